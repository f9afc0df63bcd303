// The menu engine walked with scripted keys on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "globaldefinitions.h"
#include "menu.h"
#include "menus.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"

namespace {

// Starts each test in English with no keys queued, a cleared display and lights that count as
// never set.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        sim::reset_display();
        sim::reset_leds();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        setLanguage(LangPrnt_English);
    }

    // The lists are rebuilt after both globals change, since which menus exist depends on the
    // direction. Any language but English counts as right to left.
    static void setLanguage(DefinedLanguagePrint lang) {
        GlobalDefinitions::curLang = lang;
        GlobalDefinitions::RightToLeft = lang != LangPrnt_English;
        createMenus();
    }

    static std::string row(int r) { return sim::screen_rows().at(static_cast<std::size_t>(r)); }

    // The texts shown on an item row (2, 4, 6).
    static std::vector<sim::ScreenText> itemsOnScreen() {
        // Title row 0 is left out, so the size of the result is the number of items in the window.
        std::vector<sim::ScreenText> out;
        for (const sim::ScreenText &t : sim::screen_texts())
            if (t.row == 2 || t.row == 4 || t.row == 6)
                out.push_back(t);
        return out;
    }
};

struct WalkCase {
    const char *name;
    int menu;
    // Zero-based index of the item highlighted at the start; some cases put it out of range on
    // purpose.
    int selected;
    // Left empty where the menu has to return without waiting for a key.
    std::vector<int> script;
    // A zero-based item index, an error code, or the selected value handed back when there is no
    // such menu.
    int result;
};

class MenuWalk : public MenuTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(MenuWalk, ReturnsTheChosenItem) {
    const WalkCase &c = GetParam();
    sim::script_keys(c.script);
    EXPECT_EQ(Display_menu(c.menu, c.selected), c.result);
    // Leftover keys would mean that the menu returned too early, even if its result happened to
    // match.
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

// Digits count from one and results from zero, so '9' gives 8. In the three-item main menu '4' is
// ignored and the '3' after it gives 2. Three downs from item 0 pass 1 and 2 and wrap to 0. A
// start of -4 becomes 0, and 7 becomes 2, the last item.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuWalk,
    ::testing::Values(
        // The main menu has three items in its four rows.
        WalkCase{
            "DownWrapsToTheFirst", EMenu_main, 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, 0},
        WalkCase{"UpOnTheFirstIsTheLast", EMenu_main, 0, {KEY_UP, KEY_ENTER}, 2},
        WalkCase{"EnterTakesTheHighlight", EMenu_main, 1, {KEY_ENTER}, 1},
        WalkCase{"DigitChoosesAtOnce", EMenu_cashier, 0, {'9'}, 8},
        WalkCase{"DigitBeyondTheListIsIgnored",
                 EMenu_CashierOperations,
                 0,
                 {'6', '0', KEY_DOWN, KEY_ENTER},
                 1},
        WalkCase{"DigitPastTheItemsInTheRowsIsIgnored", EMenu_main, 0, {'4', '3'}, 2},
        WalkCase{"EscCancels", EMenu_cashier, 3, {KEY_DOWN, KEY_CANCEL}, EEr_OperationCanceled},
        WalkCase{
            "OtherKeysWaitOn", EMenu_main, 0, {KEY_MENU, KEY_ALPHA, KEY_BACKSPACE, KEY_ENTER}, 0},
        WalkCase{"NegativeSelectedIsTheFirst", EMenu_main, -4, {KEY_ENTER}, 0},
        WalkCase{"SelectedPastTheListStaysOnTheLast", EMenu_main, 7, {KEY_ENTER}, 2},
        WalkCase{"EmptyListCancels", EMenu_supervisorSetting, 0, {}, EEr_OperationCanceled},
        WalkCase{"NumberWithoutMenuGivesSelected", EMenu_settelment_type, 5, {}, 5},
        WalkCase{"OutOfRangeNumberGivesSelected", 99, 2, {}, 2},
        WalkCase{"PurseMenusExistOnlyRightToLeft", EMenu_charge_purse, 3, {}, 3},
        WalkCase{"SecondMenuNumberOfATable", EMenu_ChargeWimax, 0, {KEY_UP, KEY_ENTER}, 3}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

// Two downs reach the bottom row; the third moves the highlight to index 3 and shifts the window
// by one, so "Reports" leaves the top and items 1 to 3 remain.
TEST_F(MenuTest, WindowScrollsToKeepTheHighlightOnTheBottomRow) {
    sim::script_keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    ASSERT_EQ(Display_menu(EMenu_cashier, 0), 3);
    // The list clears the screen when it ends, without showing it: the last
    // shown screen is the window with the fourth item highlighted.
    EXPECT_EQ(row(0), "Cashier menu");
    EXPECT_EQ(row(2), "Terminal Setting");
    EXPECT_EQ(row(4), "network setting");
    EXPECT_EQ(row(6), "Print Software version");
    const std::vector<sim::ScreenText> items = itemsOnScreen();
    ASSERT_EQ(items.size(), 3u);
    for (const sim::ScreenText &t : items) {
        EXPECT_EQ(t.col, 2);
        // The highlighted item differs from the others by 0x010 in its mode; after the scroll it
        // is the one on row 6.
        EXPECT_EQ(t.mode, t.row == 6 ? 0x111u : 0x101u) << t.text;
    }
}

// One down moves the highlight inside the window, so the list does not scroll.
TEST_F(MenuTest, FirstWindowShowsTheFirstThreeItems) {
    sim::script_keys({KEY_DOWN, KEY_ENTER});
    ASSERT_EQ(Display_menu(EMenu_cashier, 0), 1);
    EXPECT_EQ(row(2), "Reports");
    EXPECT_EQ(row(4), "Terminal Setting");
    EXPECT_EQ(row(6), "network setting");
}

TEST_F(MenuTest, TimesOutAfterTwentySecondsAndSwitchesTheArrowsOff) {
    const uint64_t start = sim::runtime_us();
    EXPECT_EQ(Display_menu(EMenu_main, 0), EEr_OperationTimedOut);
    // Measured on the virtual clock in microseconds and divided by 1000; the limit has to pass,
    // with at most 200 ms on top.
    const uint64_t waited_ms = (sim::runtime_us() - start) / 1000;
    EXPECT_GT(waited_ms, 20000u);
    EXPECT_LE(waited_ms, 20200u);
    EXPECT_EQ(sim::led_brightness("arrow_up"), 0);
    EXPECT_EQ(sim::led_brightness("arrow_down"), 0);
}

TEST_F(MenuTest, TimeOutHoldsAcrossTheTickWrap) {
    // Puts the 32-bit tick counter 5000 ticks before its wrap, so it returns to zero during the
    // wait. The elapsed time is taken from the 64-bit runtime instead, which does not wrap here.
    sim::set_tick_count(0x100000000ull - 5000);
    const uint64_t start = sim::runtime_us();
    EXPECT_EQ(Display_menu(EMenu_main, 0), EEr_OperationTimedOut);
    const uint64_t waited_ms = (sim::runtime_us() - start) / 1000;
    EXPECT_GT(waited_ms, 20000u);
    EXPECT_LE(waited_ms, 20200u);
}

TEST_F(MenuTest, EmptyListAndMissingMenuLeaveTheLightsAlone) {
    EXPECT_EQ(Display_menu(EMenu_supervisorSetting, 0), EEr_OperationCanceled);
    EXPECT_EQ(Display_menu(EMenu_settelment_type, 1), 1);
    // -1 is a light not set since reset_leds in SetUp; 0 would mean that the menu had switched it
    // off.
    EXPECT_EQ(sim::led_brightness("arrow_up"), -1);
}

TEST_F(MenuTest, MenuWithoutTableDoesNotTouchTheScreen) {
    lcdCls();
    lcdDisplay(0, 3, 0x40, "%s", "idle");
    lcdFlip();
    EXPECT_EQ(Display_menu(EMenu_settelment_type, 0), 0);
    lcdFlip(); // whatever was drawn in the back buffer would show now
    EXPECT_EQ(row(3), "idle");
}

// Unlike a number without a menu, an existing but empty list does clear the drawing buffer. The
// flip after the call brings that buffer to the display.
TEST_F(MenuTest, EmptyListClearsTheScreen) {
    lcdCls();
    lcdDisplay(0, 3, 0x40, "%s", "idle");
    lcdFlip();
    EXPECT_EQ(Display_menu(EMenu_supSettingGPRS, 0), EEr_OperationCanceled);
    lcdFlip();
    EXPECT_EQ(row(3), "");
}

TEST_F(MenuTest, RightToLeftListIsUsedForPersian) {
    setLanguage(LangPrnt_Persian);
    sim::script_keys({KEY_DOWN, KEY_ENTER});
    ASSERT_EQ(Display_menu(EMenu_cashier, 0), 1);
    const std::vector<sim::ScreenText> items = itemsOnScreen();
    ASSERT_EQ(items.size(), 3u);
    for (const sim::ScreenText &t : items) {
        EXPECT_EQ(t.col, 0);
        // Right-to-left items have 0x200 in the mode where English ones have 0x100; the 0x010 of
        // the highlight is the same in both.
        EXPECT_EQ(t.mode, t.row == 4 ? 0x211u : 0x201u) << t.text;
        EXPECT_FALSE(t.text.empty());
        // No lower-case Latin letter may appear, which rules out the English list being drawn with
        // right-to-left modes.
        EXPECT_EQ(t.text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << t.text;
    }
}

TEST_F(MenuTest, ConnectionMenuStaysTheEnglishListInPersian) {
    setLanguage(LangPrnt_Persian);
    sim::script_keys({KEY_DOWN, KEY_ENTER});
    ASSERT_EQ(Display_menu(EMenu_supConnectionType, 0), 1);
    EXPECT_EQ(row(0), "connection menu");
    EXPECT_EQ(row(2), "HDLC");
    EXPECT_EQ(row(4), "LAN");
    // The mask drops the highlight digit, so 0x111 and 0x101 both count as left to right.
    for (const sim::ScreenText &t : itemsOnScreen())
        EXPECT_EQ(t.mode & 0xF00u, 0x100u) << t.text;
}

TEST_F(MenuTest, PurseChargeMenuShowsItsPersianAmounts) {
    setLanguage(LangPrnt_Persian);
    // The digit chooses the fourth item although the window shows three, so an item need not be
    // visible to be picked.
    sim::script_keys({'4'});
    EXPECT_EQ(Display_menu(EMenu_charge_purse, 0), 3);
    EXPECT_EQ(itemsOnScreen().size(), 3u);
}

// The size is the index of the first empty row, capped by the count: "four" behind the gap is not
// counted, and a count of 1 stops before the gap is reached. A null table has size 0 whatever
// count is passed.
TEST(MenuSize, EndsAtTheFirstEmptyRowOrTheCount) {
    const char table[4][kMenuRowSize] = {"one", "two", "", "four"};
    EXPECT_EQ(getMenuSize(table, 4), 2u);
    EXPECT_EQ(getMenuSize(table, 1), 1u);
    EXPECT_EQ(getMenuSize(table, 0), 0u);
    const char full[2][kMenuRowSize] = {"a", "b"};
    EXPECT_EQ(getMenuSize(full, 2), 2u);
    EXPECT_EQ(getMenuSize(nullptr, 3), 0u);
}

} // namespace
