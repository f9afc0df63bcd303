// The idle screen and the logo screens, read back from the simulated
// display: date and time of the terminal clock in the display language's
// calendar, the card host's terminal id, the pending-reversal and advice
// marks, and which logo picture was drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "advice.h"
#include "database.h"
#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "idlescreen.h"
#include "logos.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "reversal.h"
#include "sim/core.h"
#include "sim/display.h"
#include "testing.h"

namespace {

// The same bare names serve twice: as sources under PAYTERM_BINARY_ROOT and as copies in the
// working directory, which is where the tests put and remove the pictures.
const char *const kLogoFiles[] = {LOGO_STARTUP_EN_FILE, LOGO_STARTUP_FILE, LOGO_IDLE_FILE,
                                  LOGO_BANK_FILE, LOGO_BRAND_FILE};

// A failed ASSERT_TRUE returns from this helper alone, so SetUp runs on to its end; googletest
// then skips the test body because a fatal failure is on record.
void copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << from << " (built by the logo_images target)";
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Dark runs along pixel row y, inside the picture's frame.
int barsOnRow(int y) {
    const std::vector<uint8_t> dots = sim::screen_pixels();
    int runs = 0;
    bool inRun = false;
    // The scan leaves out the columns at both edges, so the frame's vertical lines are not counted
    // as bars.
    for (int x = 2; x < sim::kScreenWidth - 3; ++x) {
        const bool ink = dots[static_cast<size_t>(y) * sim::kScreenWidth + x] != 0;
        // A bar counts once, where light turns to dark: dots 0 1 1 0 1 give two runs, however wide
        // each is.
        if (ink && !inRun)
            ++runs;
        inRun = ink;
    }
    return runs;
}

// Gives each test fresh logo files, a fresh database and a fixed clock, so tests may delete
// pictures or insert rows without affecting the next one.
class Screens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { clsMultiMessageDisplay::initilizeMessageForDisplay(); }

    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::reset_display();
        for (const char *f : kLogoFiles)
            copyFile(std::string(PAYTERM_BINARY_ROOT) + "/" + f, f);
        // The database is closed before its file is removed and replaced, so that no session
        // carries on with the previous test's file.
        purse::database::testing::closeDatabase();
        std::remove("transactions.db");
        copyFile(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", "transactions.db");
        Advice::first_init();
        Reversal::first_init();
        PurseConfig config(2);
        // Eight digits that the marks test later expects to read back from the idle screen.
        std::strcpy(config.tid, "12345678");
        config.update();
        // Saturday 7 March 2026, 09:05:30: 16 Esfand 1404.
        const unsigned char clock[7] = {0x26, 0x03, 0x07, 0x09, 0x05, 0x30, 0x00};
        // Each byte holds two decimal digits written as hex, year first: 0x09, 0x05 is five past
        // nine.
        ASSERT_EQ(0, sysSetTime(clock));
    }
    // Language and font outlive a single test, so both go back to Persian here.
    void TearDown() override {
        use(LangPrnt_Persian);
        purse::database::testing::closeDatabase();
    }

    // The language is set first so that the font chosen next is the one for the new language.
    static void use(DefinedLanguagePrint lang) {
        Display_SetLanguage(lang);
        setFontForLanguage(-1);
    }

    // Adds rows with STAN counting up from 1: pending(3, 1) makes reversals 1, 2 and 3, each
    // marked valid, and advice 1. The session ends with the function, before the caller draws a
    // screen.
    static void pending(int reversals, int advices) {
        purse::database::Session s;
        for (int i = 0; i < reversals; ++i)
            s.sql() << "INSERT INTO reversal_db (PAN, STAN, ISVALID) VALUES ('', ?, 1);"
                    << std::to_string(i + 1) << cppdb::exec;
        for (int i = 0; i < advices; ++i)
            s.sql() << "INSERT INTO advice_db (PAN, STAN) VALUES ('', ?);" << std::to_string(i + 1)
                    << cppdb::exec;
    }

    // The shown text drawn at `col` on the top row, "<none>" without one.
    static std::string textAt(int col, int row) {
        for (const sim::ScreenText &t : sim::screen_texts())
            if (t.col == col && t.row == row && t.size <= sim::kSmallFontMax)
                return t.text;
        return "<none>";
    }
    // The shown text record of `text`; an empty record (no text) without one.
    static sim::ScreenText textWith(const std::string &text) {
        for (const sim::ScreenText &t : sim::screen_texts())
            if (t.text == text)
                return t;
        return sim::ScreenText();
    }
};

// ---- the marks, in both layouts ----

struct MarkCase {
    const char *name;
    DefinedLanguagePrint lang;
    // How many rows to insert, not how many marks to expect; any count above zero gives a single
    // R.
    int reversals;
    int advices;
    const char *marks;   // the two characters at column 55
    const char *topLine; // row 0 as the screen record joins it
};

class IdleMarks : public Screens, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(IdleMarks, TopRowAndTerminalId) {
    const MarkCase &c = GetParam();
    use(c.lang);
    pending(c.reversals, c.advices);
    taskDisplay_showDefaultScreen();

    // The right-hand side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(c.marks, textAt(55, 0));
    const std::vector<std::string> rows = sim::screen_rows();
    // Fatal on purpose: the lines below index into rows.
    ASSERT_EQ(static_cast<size_t>(sim::kScreenRows), rows.size());
    EXPECT_EQ(c.topLine, rows[0]);
    EXPECT_EQ("12345678", rows[7]); // small-font row 14
    EXPECT_EQ(0, sim::led_brightness("arrow_up"));
    EXPECT_EQ(0, sim::led_brightness("arrow_down"));
}

// Three reversals and one advice still read "RS", so the marks tell presence and not quantity.
// Each mark keeps its own character cell: an advice alone is " S", with a blank where R would be.
// Arabic shares the Persian layout and calendar, while English swaps date and time around the
// marks.
INSTANTIATE_TEST_SUITE_P(
    Pending, IdleMarks,
    ::testing::Values(
        MarkCase{"PersianNone", LangPrnt_Persian, 0, 0, "  ", "09:05    1404/12/16"},
        MarkCase{"PersianReversal", LangPrnt_Persian, 1, 0, "R ", "09:05 R  1404/12/16"},
        MarkCase{"PersianAdvice", LangPrnt_Persian, 0, 2, " S", "09:05  S 1404/12/16"},
        MarkCase{"PersianBoth", LangPrnt_Persian, 3, 1, "RS", "09:05 RS 1404/12/16"},
        MarkCase{"ArabicBoth", LangPrnt_Arabic, 1, 1, "RS", "09:05 RS 1404/12/16"},
        MarkCase{"EnglishNone", LangPrnt_English, 0, 0, "  ", "2026/03/07    09:05"},
        MarkCase{"EnglishReversal", LangPrnt_English, 1, 0, "R ", "2026/03/07 R  09:05"},
        MarkCase{"EnglishAdvice", LangPrnt_English, 0, 1, " S", "2026/03/07  S 09:05"},
        MarkCase{"EnglishBoth", LangPrnt_English, 2, 2, "RS", "2026/03/07 RS 09:05"}),
    [](const ::testing::TestParamInfo<MarkCase> &i) { return std::string(i.param.name); });

// The row stays in the table with ISVALID 0, so a mark drawn for the mere presence of a row would
// fail here.
TEST_F(Screens, DisabledReversalShowsNoMark) {
    pending(1, 0);
    {
        purse::database::Session s;
        s.sql() << "UPDATE reversal_db SET ISVALID = 0;" << cppdb::exec;
    }
    Display_logo_default();
    EXPECT_EQ("  ", textAt(55, 0));
}

TEST_F(Screens, DateAndTimeSitAtOppositeEnds) {
    use(LangPrnt_Persian);
    Display_logo_default();
    sim::ScreenText date = textWith("1404/12/16");
    sim::ScreenText time = textWith("09:05");
    ASSERT_FALSE(date.text.empty());
    ASSERT_FALSE(time.text.empty());
    EXPECT_EQ(0x201u, date.mode);
    // Start plus width equal to the screen width means the text ends on the last pixel column.
    EXPECT_EQ(sim::kScreenWidth, date.x + date.width); // right end
    EXPECT_EQ(0x101u, time.mode);
    EXPECT_EQ(0, time.x); // left end

    // Redrawn without a reset in between, so the English layout has to replace the Persian one:
    // date at the left, time at the right.
    use(LangPrnt_English);
    Display_logo_default();
    date = textWith("2026/03/07");
    ASSERT_FALSE(date.text.empty());
    EXPECT_EQ(0, date.x);
    time = textWith("09:05");
    ASSERT_FALSE(time.text.empty());
    EXPECT_EQ(sim::kScreenWidth, time.x + time.width);
    // The normal font is back for whatever draws next.
    EXPECT_EQ(14 + 2, sim::current_font_size());
}

TEST_F(Screens, ClockChangeShowsOnTheNextPass) {
    use(LangPrnt_Persian);
    // 20 March 2026 is the last day of 1404; 21 March is Nowruz 1405.
    const unsigned char nowruz[7] = {0x26, 0x03, 0x21, 0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(0, sysSetTime(nowruz));
    Display_logo_default();
    // A date that was not drawn comes back as an empty record, so the comparison fails and prints
    // "" instead of crashing.
    EXPECT_EQ("1405/01/01", textWith("1405/01/01").text);
    EXPECT_EQ("00:01", textWith("00:01").text);
}

// ---- which picture each screen draws ----

struct LogoCase {
    const char *name;
    // A plain function pointer lets one test body run every logo screen.
    void (*screen)();
    DefinedLanguagePrint lang;
    int probeRow; // a pixel row through the picture's bars
    int bars;     // the generator gives each picture its own number of bars
};

class LogoScreens : public Screens, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(LogoScreens, DrawTheirPicture) {
    // The language must be chosen before drawing, because the startup screen picks its picture by
    // it: one bar for English, two for Persian and Arabic.
    use(GetParam().lang);
    GetParam().screen();
    EXPECT_EQ(GetParam().bars, barsOnRow(GetParam().probeRow));
}

// The five pictures have one to five bars, so a screen that draws another's picture gives a wrong
// count. The probe row is 24 for the startup pictures and 32 for the others.
INSTANTIATE_TEST_SUITE_P(
    Pictures, LogoScreens,
    ::testing::Values(LogoCase{"StartupEnglish", Display_logo_munrik, LangPrnt_English, 24, 1},
                      LogoCase{"StartupPersian", Display_logo_munrik, LangPrnt_Persian, 24, 2},
                      LogoCase{"StartupArabic", Display_logo_munrik, LangPrnt_Arabic, 24, 2},
                      LogoCase{"Idle", Display_logo_default, LangPrnt_Persian, 32, 3},
                      LogoCase{"Bank", Display_logo_zelmar, LangPrnt_Persian, 32, 4},
                      LogoCase{"Brand", Display_logo, LangPrnt_Persian, 32, 5}),
    [](const ::testing::TestParamInfo<LogoCase> &i) { return std::string(i.param.name); });

TEST_F(Screens, StartupScreenSaysPleaseWait) {
    use(LangPrnt_English);
    Display_logo_munrik();
    // The expected words come from the message table itself, so rewording the message does not
    // break the test.
    const char *wait = clsMultiMessageDisplay::MessagesForDisplay[MesDis_MontazerTxt].english;
    const std::vector<std::string> rows = sim::screen_rows();
    EXPECT_EQ(wait, rows[7]);
}

TEST_F(Screens, MissingPictureLeavesAnEmptyArea) {
    // Removes the working copies; SetUp of the next test puts them back.
    for (const char *f : kLogoFiles)
        std::remove(f);
    use(LangPrnt_English);
    Display_logo_zelmar();
    // The bank screen draws nothing besides its picture here, so the whole display can be checked.
    EXPECT_FALSE(sim::screen_has_ink(0, 0, sim::kScreenWidth - 1, sim::kScreenHeight - 1));
    pending(1, 1);
    Display_logo_default();
    EXPECT_EQ("RS", textAt(55, 0));
    // The idle screen still has its text at the top, so this check is limited to a band inside the
    // picture area, around probe row 32.
    EXPECT_FALSE(sim::screen_has_ink(2, 24, sim::kScreenWidth - 3, 40));
}

} // namespace
