// The language picker driven by scripted keys on the virtual clock: each of
// its results, the highlighted item it shows, the fonts of its items and the
// idle limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "displaylanguage.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "languagepicker.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "visualstring.h"

namespace {

std::string visual(const char *utf8) {
    char out[128] = {};
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = utf8;
    vs.inputLength = std::strlen(utf8);
    vs.inputCodePage = EUtf8;
    bidi_visualize_line(&vs, out, sizeof out);
    return out;
}

class Picker : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { clsMultiMessageDisplay::initilizeMessageForDisplay(); }

    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::reset_display();
        sim::clear_keys();
        sim::reset_leds();
    }
    void TearDown() override {
        sim::clear_keys();
        Display_SetLanguage(LangPrnt_Persian);
        Display_SetPrintLanguage(LangPrnt_Persian);
        setFontForLanguage(-1);
    }

    // The shown item text on `row`; an empty record without one.
    static sim::ScreenText item(int row) {
        for (const sim::ScreenText &t : sim::screen_texts())
            if (t.row == row && t.col == 0)
                return t;
        return sim::ScreenText();
    }
};

struct PickCase {
    const char *name;
    bool display;                 // display language, else receipt language
    DefinedLanguagePrint current; // the language being picked for
    std::vector<int> keys;
    int result;
    int highlightedRow; // row of the highlighted item on the last screen; 0: none
};

class PickerResults : public Picker, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickerResults, ReturnsAndShows) {
    const PickCase &c = GetParam();
    // The other language is set apart, so a picker reading the wrong one
    // starts on the wrong item.
    const DefinedLanguagePrint other =
        c.current == LangPrnt_English ? LangPrnt_Persian : LangPrnt_English;
    Display_SetLanguage(c.display ? c.current : other);
    Display_SetPrintLanguage(c.display ? other : c.current);
    setFontForLanguage(-1);
    const DefinedLanguagePrint displayBefore = GlobalDefinitions::curLang;
    const std::string fontBefore = sim::current_font();
    sim::script_keys(c.keys);

    EXPECT_EQ(c.result, lcd_menuChangeLanguage(c.display));
    EXPECT_EQ(0u, sim::scripted_keys_left());

    const sim::ScreenText persian = item(2);
    const sim::ScreenText english = item(4);
    EXPECT_EQ(visual("فارسی"), persian.text);
    EXPECT_EQ("English", english.text);
    EXPECT_EQ(c.highlightedRow == 2 ? 0x211u : 0x201u, persian.mode);
    EXPECT_EQ(c.highlightedRow == 4 ? 0x211u : 0x201u, english.mode);
    // Each item in its own language's font; the display's own font after.
    EXPECT_NE(std::string::npos, persian.font.find("PYekan20"));
    EXPECT_NE(std::string::npos, english.font.find("BALRG1"));
    EXPECT_EQ(displayBefore, GlobalDefinitions::curLang);
    EXPECT_EQ(fontBefore, sim::current_font());
    // The picker chooses; it changes no language itself.
    EXPECT_EQ(c.display ? other : c.current, GlobalDefinitions::curLangPrint);
    EXPECT_EQ(0, sim::led_brightness("arrow_up"));
    EXPECT_EQ(0, sim::led_brightness("arrow_down"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickerResults,
    ::testing::Values(
        PickCase{"PersianEnter", true, LangPrnt_Persian, {KEY_ENTER}, 0, 2},
        PickCase{"EnglishEnter", true, LangPrnt_English, {KEY_ENTER}, 1, 4},
        PickCase{"PersianDown", true, LangPrnt_Persian, {KEY_DOWN, KEY_ENTER}, 1, 4},
        PickCase{"EnglishDownWraps", true, LangPrnt_English, {KEY_DOWN, KEY_ENTER}, 0, 2},
        PickCase{"PersianUpWraps", true, LangPrnt_Persian, {KEY_UP, KEY_ENTER}, 1, 4},
        PickCase{"OtherKeysIgnored", true, LangPrnt_Persian, {'5', KEY_MENU, KEY_ENTER}, 0, 2},
        // Arabic is no item: nothing highlighted, Enter keeps it.
        PickCase{"ArabicEnter", true, LangPrnt_Arabic, {KEY_ENTER}, 2, 0},
        PickCase{"ArabicDown", true, LangPrnt_Arabic, {KEY_DOWN, KEY_ENTER}, 0, 2},
        PickCase{"ArabicUp", true, LangPrnt_Arabic, {KEY_UP, KEY_ENTER}, 1, 4},
        PickCase{"Esc", true, LangPrnt_Persian, {KEY_DOWN, KEY_CANCEL}, EEr_OperationCanceled, 4},
        PickCase{"ReceiptEnglish", false, LangPrnt_English, {KEY_ENTER}, 1, 4},
        PickCase{"ReceiptPersianDown", false, LangPrnt_Persian, {KEY_DOWN, KEY_ENTER}, 1, 4}),
    [](const ::testing::TestParamInfo<PickCase> &i) { return std::string(i.param.name); });

TEST_F(Picker, TitleNamesWhatIsPicked) {
    Display_SetLanguage(LangPrnt_English);
    setFontForLanguage(-1);
    sim::script_key(KEY_ENTER);
    lcd_menuChangeLanguage(true);
    EXPECT_EQ(clsMultiMessageDisplay::MessagesForDisplay[MesDis_ChangeLanguage_Display].english,
              sim::screen_rows()[0]);
    sim::script_key(KEY_ENTER);
    lcd_menuChangeLanguage(false);
    EXPECT_EQ(clsMultiMessageDisplay::MessagesForDisplay[MesDis_ChangeLanguage_Print].english,
              sim::screen_rows()[0]);
}

TEST_F(Picker, TimesOutAfterTwentySecondsWithoutAKey) {
    Display_SetLanguage(LangPrnt_Persian);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationTimedOut, lcd_menuChangeLanguage(true));
    const uint32_t waited = sysGetTimerCount() - start;
    EXPECT_GT(waited, 20000u);
    EXPECT_LE(waited, 20200u);
}

TEST_F(Picker, TimeOutHoldsAcrossTheTickWrap) {
    Display_SetLanguage(LangPrnt_Persian);
    sim::set_tick_count(0xFFFFFFFFull - 5000);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationTimedOut, lcd_menuChangeLanguage(true));
    const uint32_t waited = sysGetTimerCount() - start;
    EXPECT_GT(waited, 20000u);
    EXPECT_LE(waited, 20200u);
}

} // namespace
