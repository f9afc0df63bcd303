// Screens a person looks at: the main menu and an amount entry in Persian and
// in English, saved as PNG for review (in the test's working folder and in
// <build>/screens/) and checked to hold ink wherever text was drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "menu.h"
#include "menus.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "tools.h"

namespace {

class Screens : public ::testing::TestWithParam<DefinedLanguagePrint> {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        sim::reset_display();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        GlobalDefinitions::curLang = GetParam();
        GlobalDefinitions::RightToLeft = GetParam() != LangPrnt_English;
        setFontForLanguage(-1);
        createMenus();
    }

    static std::string suffix() { return GetParam() == LangPrnt_English ? "en" : "fa"; }

    // Saves the shown screen and checks that every text drawn left ink in
    // its own band of dot rows, and that something was drawn at all.
    static void saveAndCheck(const std::string &name) {
        const std::string file = name + "_" + suffix() + ".png";
        ASSERT_TRUE(sim::save_screen_png(file));
        const std::vector<sim::ScreenText> texts = sim::screen_texts();
        ASSERT_FALSE(texts.empty());
        for (const sim::ScreenText &t : texts) {
            if (t.text.find_first_not_of(' ') == std::string::npos)
                continue;
            const int y0 = t.y < 0 ? 0 : t.y;
            const int y1 = t.y + t.height - 1 < sim::kScreenHeight ? t.y + t.height - 1
                                                                   : sim::kScreenHeight - 1;
            EXPECT_TRUE(sim::png_has_ink_in_rows(file, y0, y1))
                << file << " row " << t.row << ": " << t.text;
        }
        const std::filesystem::path review = std::filesystem::path(PAYTERM_BINARY_ROOT) / "screens";
        std::filesystem::create_directories(review);
        std::filesystem::copy_file(file, review / file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_P(Screens, MainMenu) {
    sim::script_keys({KEY_DOWN, KEY_ENTER});
    ASSERT_EQ(Display_menu(EMenu_main, 0), 1);
    // Title and the three items.
    EXPECT_EQ(sim::screen_texts().size(), 4u);
    saveAndCheck("main_menu");
}

TEST_P(Screens, AmountEntry) {
    uint8_t amount[13] = {0};
    sim::script_keys({'2', '5', '0', '0', '7', '5', '0', KEY_ENTER});
    helper::Tools tools;
    ASSERT_EQ(tools.helper_getString(100, amount, 12, true), 0);
    EXPECT_TRUE(sim::screen_has_text("2,500,750"));
    saveAndCheck("amount_entry");
}

INSTANTIATE_TEST_SUITE_P(Languages, Screens, ::testing::Values(LangPrnt_Persian, LangPrnt_English),
                         [](const ::testing::TestParamInfo<DefinedLanguagePrint> &info) {
                             return info.param == LangPrnt_English ? std::string("English")
                                                                   : std::string("Persian");
                         });

} // namespace
