// Shared set-up of the main program's tests: the terminal's working files in
// the test's own working directory, the screen in English, a clean reader and
// keypad.
#ifndef TESTS_SRC_APP_APPTEST_H
#define TESTS_SRC_APP_APPTEST_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "alterdatabase.h"
#include "displaylanguage.h"
#include "multimessagedisplay.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/magstripe.h"
#include "sim/ped.h"
#include "testing.h"
#include "visualstring.h"

namespace apptest {

inline std::string buildFile(const char *name) { return std::string(PAYTERM_BINARY_ROOT) + "/" + name; }

inline void copy(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << from;
    // A test program started in the build folder itself would copy each
    // built file onto itself and empty it for every later run.
    std::error_code same;
    ASSERT_FALSE(std::filesystem::equivalent(from, to, same)) << "run the test in its own folder, not where " << from << " is";
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

inline std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The database and settings a first start makes, schema run, settings open.
inline void workingFiles(const std::string &extraSettings = "") {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    std::remove("transactions.db-journal");
    copy(buildFile("transactions.init.db"), "transactions.db");
    std::string ini = fileText(buildFile("pos5927.init.ini"));
    {
        std::ofstream out("pos5927.ini", std::ios::binary | std::ios::trunc);
        out << ini << extraSettings;
    }
    task_AlterDatabase();
    ASSERT_GE(ini_init(2048, "pos5927.ini", nullptr), 0);
}

// The logo pictures an installation holds beside the working files.
inline void logos() {
    for (const char *f : {"orvex.jpg", "orvex1.jpg", "orvex_en.jpg", "zelmar.jpg", "vomb.jpg", "shaparak_prn.jpg"})
        copy(buildFile(f), f);
}

// English screen texts, so a test reads the catalogue's texts as they are.
inline void englishScreen() {
    clsMultiMessageDisplay::initilizeMessageForDisplay();
    Display_SetLanguage(LangPrnt_English);
}

// A right-to-left text (UTF-8, or Windows-1256 with cp1256) as the screen
// records it: in display order.
inline std::string visual(const std::string &text, bool cp1256 = false) {
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = text.c_str();
    vs.inputLength = text.size();
    vs.inputCodePage = cp1256 ? EArabic1256 : EUtf8;
    char out[512];
    return bidi_visualize_line(&vs, out, sizeof out) >= 0 ? std::string(out) : std::string();
}

// The screen shows the right-to-left text.
inline bool showsRtl(const std::string &text, bool cp1256 = false) {
    return sim::screen_has_text(visual(text, cp1256));
}

inline void cleanDevices() {
    sim::clear_keys();
    sim::reset_magstripe();
    sim::reset_sound_counts();
    sim::reset_display();
}

} // namespace apptest

#endif
