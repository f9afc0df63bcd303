// The menu engine: a title and a window of three items, walked with the arrow
// keys or chosen by digit, with the 20-second idle limit of every modal screen.
#include "menu.h"

#include <cstdint>
#include <cstring>

#include "errors.h"
#include "globaldefinitions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"

#include "multimessagedisplay.h"
#include "taskdisplay.h"

namespace {

constexpr uint32_t kIdleLimitMs = 20000;
constexpr int kKeyWaitMs = 100;
// The three items stand on rows 2, 4 and 6, under the title on row 0.
constexpr int kWindowRows = 3;

constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyUp = 0xF002;
constexpr int kKeyDown = 0xF003;

// Mode words: centred title; item rows of each layout, 0x10 added for the
// highlighted item (bit 0: the text is given in display order).
constexpr uint32_t kTitleMode = 0x41;
constexpr uint32_t kItemModeLtr = 0x101;
constexpr uint32_t kItemModeRtl = 0x201;
constexpr uint32_t kHighlight = 0x10;

// Decides the text output, the item mode, the item column and whether Display_init runs on
// leaving; the key handling is the same for both.
enum class Layout { LeftToRight, RightToLeft };

// The catalogue entry `n` in the display language; an empty title when the
// language value is not one of the three.
const char *title(int n) {
    // The number indexes the catalogue unchecked, so it must be an existing entry; the callers
    // here pass constants.
    const char *t =
        clsMultiMessageDisplay::MessagesForDisplay[n].GetText(GlobalDefinitions::curLang);
    return t != nullptr ? t : "";
}

// The left-to-right branch hands the text over as an argument of \"%s\", so a percent sign in an
// item is not read as a format.
void drawText(Layout layout, int col, int row, uint32_t mode, const char *text) {
    if (layout == Layout::LeftToRight)
        lcdDisplay(col, row, mode, "%s", text);
    else
        lcdDisplayMulLang(col, row, mode, text);
}

void arrowLeds(int brightness) {
    led_set_brightness("arrow_down", brightness);
    led_set_brightness("arrow_up", brightness);
}

// The loop behind both layouts. Returns the zero-based index of the chosen item, or a negative
// code for Esc, an empty list or the time limit, so the sign tells a choice from an abandoned
// menu. `count` is an upper limit: the list may end earlier at a blank row.
int runList(Layout layout, const char *pszTitle, const char (*menu)[kMenuRowSize], int count,
            int select) {
    // A negative count has to be caught before the cast, which would turn -1 into a huge row
    // count.
    const std::size_t rows = (menu == nullptr || count < 0) ? 0 : static_cast<std::size_t>(count);
    const int n = static_cast<int>(getMenuSize(menu, rows));
    if (select < 0)
        select = 0;
    // A highlight past the list would let Enter return an item that does not
    // exist; keep it on the last item.
    if (n > 0 && select >= n)
        select = n - 1;

    // Leaves before the lights go on and before the modulo-like wrapping below, which needs at
    // least one item. The code is the one Esc gives, so a caller cannot tell an empty list from a
    // cancelled one.
    if (n == 0) {
        if (layout == Layout::LeftToRight)
            Display_init();
        lcdCls();
        return EEr_OperationCanceled;
    }

    arrowLeds(255);
    // Time runs from the last arrow key, or from the opening of the menu when none has been
    // pressed.
    uint32_t timer = sysGetTimerCount();
    int result = 0;
    bool done = false;
    while (!done) {
        if (sysGetTimerCount() - timer > kIdleLimitMs) {
            result = EEr_OperationTimedOut;
            break;
        }
        lcdCls();
        drawText(layout, 0, 0, kTitleMode, pszTitle != nullptr ? pszTitle : "");
        // The window keeps the highlighted item in sight, at the bottom row
        // once the operator has gone past the third item.
        const int first = select < kWindowRows ? 0 : select - (kWindowRows - 1);
        // With six items and `select` 4, `first` is 2 and items 2, 3 and 4 are drawn, the
        // highlight on the bottom row. Up from item 0 wraps to 5 and shows items 3 to 5. The
        // second condition stops lists shorter than the window.
        for (int i = 0; i < kWindowRows && first + i < n; ++i) {
            const int item = first + i;
            const uint32_t base = layout == Layout::LeftToRight ? kItemModeLtr : kItemModeRtl;
            // The highlight is one added bit: 0x101 becomes 0x111, and 0x201 becomes 0x211.
            const uint32_t mode = item == select ? (base | kHighlight) : base;
            drawText(layout, layout == Layout::LeftToRight ? 2 : 0, 2 + 2 * i, mode, menu[item]);
        }
        lcdFlip();

        for (;;) {
            // The wait needs its own test, since the outer loop comes round only after the
            // highlight has moved. `done` carries the decision out, as the break ends just the
            // inner loop.
            if (sysGetTimerCount() - timer > kIdleLimitMs) {
                result = EEr_OperationTimedOut;
                done = true;
                break;
            }
            // Drops what was queued before this slice, so a key pressed while the screen was being
            // drawn does not act on the new picture.
            kbFlush();
            const int key = kbGetKeyMs(kKeyWaitMs);
            if (key == kKeyEnter) {
                // Clamping at the start and wrapping on the arrows keep `select` within 0 to n -
                // 1, so it can be returned unchecked.
                result = select;
                done = true;
                break;
            }
            if (key == kKeyEsc) {
                result = EEr_OperationCanceled;
                done = true;
                break;
            }
            // A digit chooses at once, without Enter and even when its item is outside the window:
            // '3' returns 2. Items past the ninth can be reached only with the arrows.
            if (key >= '1' && key <= '9') {
                if (key - '1' < n) {
                    result = key - '1';
                    done = true;
                    break;
                }
                // A digit beyond the list is ignored and does not restart the idle time.
                continue;
            }
            if (key == kKeyUp) {
                // The ends are joined: with five items, Up from 0 goes to 4 and Down from 4 goes
                // to 0.
                select = select == 0 ? n - 1 : select - 1;
                timer = sysGetTimerCount();
                break;
            }
            if (key == kKeyDown) {
                select = select == n - 1 ? 0 : select + 1;
                timer = sysGetTimerCount();
                break;
            }
            // Any other key, or none: wait on without drawing.
        }
    }

    // Every way out of the loop passes here, so the lights go off after a choice, Esc and the time
    // limit alike.
    arrowLeds(0);
    if (layout == Layout::LeftToRight)
        Display_init();
    lcdCls();
    return result;
}

// Takes the row count from the array type, so adding a row to a table needs no change at the call.
// A blank row still ends the list earlier.
template <std::size_t N>
int ltr(const char *t, const char (&table)[N][kMenuRowSize], int selected) {
    return lcd_menu(t, table, static_cast<int>(N), selected);
}

// The same deduction for the right-to-left list.
template <std::size_t N>
int rtl(const char *t, const char (&table)[N][kMenuRowSize], int selected) {
    return lcd_menuPr(t, table, static_cast<int>(N), selected);
}

// The constant English settings lists, shown with the left-to-right list in
// both layouts. Menus 7, 11 and 12 are given no rows: they show nothing and
// return -50. False when `number` is not one of them.
bool englishConstantMenu(int number, int selected, int &result) {
    // The match is reported apart from `result`, because 0 and negative values are ordinary menu
    // outcomes and could not also mean \"not mine\". `result` is left untouched when no case
    // matches.
    switch (number) {
    case EMenu_supervisorSetting:
        result = lcd_menu("setting menu", manager_setting_menu, 0, selected);
        return true;
    case EMenu_supConnectionType:
        result = ltr("connection menu", connection_menu, selected);
        return true;
    case EMenu_supSettingGPRS:
        result = lcd_menu("net menu", manager_net_menu, 0, selected);
        return true;
    case EMenu_supSettingPSTN:
        result = lcd_menu("pstn menu", manager_pstn_menu, 0, selected);
        return true;
    case EMenu_supSettingURL:
        result = ltr("url menu", url_menu, selected);
        return true;
    case EMenu_localNetSetting:
        result = ltr("net menu", localNetSetting_menu, selected);
        return true;
    case EMenu_tms_setting:
        result = ltr("tms setting", tms_menu, selected);
        return true;
    case EMenu_OnlineOffline:
        result = ltr("Select", online_ofline_menu, selected);
        return true;
    case EMenu_managerSettingPSTN:
        // This and the next two cases show the same tables that were given a count of 0 above,
        // here with all their rows. The menu number therefore decides whether the list opens, not
        // the table.
        result = ltr("pstn menu", manager_pstn_menu, selected);
        return true;
    case EMenu_managerSetting:
        result = ltr("setting menu", manager_setting_menu, selected);
        return true;
    case EMenu_managerSettingGPRS:
        result = ltr("net menu", manager_net_menu, selected);
        return true;
    default:
        return false;
    }
}

} // namespace

// Counts the rows before the first one that starts with a null character, so a table may be
// declared longer than its list. Rows \"A\", \"B\", \"\", \"C\" give 2, and \"C\" is never
// offered. Without a blank row the count stops at `maxSize` and nothing beyond it is read.
std::size_t getMenuSize(const char (*menu)[kMenuRowSize], std::size_t maxSize) {
    if (menu == nullptr)
        return 0;
    for (std::size_t i = 0; i < maxSize; ++i)
        if (menu[i][0] == '\0')
            return i;
    return maxSize;
}

// Items start at column 2, and Display_init runs before the final clear, also when the list is
// empty.
int lcd_menu(const char *pszTitle, const char (*menu)[kMenuRowSize], int count, int select) {
    return runList(Layout::LeftToRight, pszTitle, menu, count, select);
}

// Items start at column 0 and go through the multi-language output; Display_init is not called on
// leaving.
int lcd_menuPr(const char *pszTitle, const char (*menu)[kMenuRowSize], int count, int select) {
    return runList(Layout::RightToLeft, pszTitle, menu, count, select);
}

// Tries the English settings lists first, then pairs the number with its title and table. The
// result is the index in that table or a negative code from the list. A number found in neither
// place draws nothing and gives `selected` back.
int Display_menu_LeftToRight(int number, int selected) {
    int result = 0;
    if (englishConstantMenu(number, selected, result))
        return result;
    switch (number) {
    case EMenu_main:
        // The title is looked up on each call and so follows the display language of that moment;
        // the table is the same in both layouts.
        return ltr(title(10), main_menu, selected);
    case EMenu_cashier:
        return ltr(title(15), cashier_menu, selected);
    case EMenu_CashierReports:
        return ltr(title(21), report_menu, selected);
    case EMenu_CashierOperations:
        return ltr(title(27), manual_menu, selected);
    case EMenu_supervisor:
        return ltr(title(31), supervisor_menu, selected);
    case EMenu_supOperations:
        return ltr(title(36), operation_menu, selected);
    case EMenu_card:
        return ltr(title(1), payment_menu, selected);
    case EMenu_prepaid:
        return ltr(title(6), pre_paid_menu, selected);
    case EMenu_charge_hamrahe_aval:
        return ltr(title(176), HAMRAH_menu, selected);
    case EMenu_charge_irancell:
        return ltr(title(178), IRANCEL_menu, selected);
    case EMenu_charge_talia:
        return ltr(title(180), TALIA_menu, selected);
    case EMenu_charge_rightel:
        return ltr(title(179), RIGHTEL_menu, selected);
    case EMenu_charge_dravik:
        return ltr(title(177), DRAVIK_menu, selected);
    case EMenu_CashierReportType:
        return ltr(title(22), typeLastReport_menu, selected);
    case EMenu_supSettingTerminal:
        return ltr(title(46), terminal_menu, selected);
    case EMenu_topup_operation:
        return ltr(title(161), topup_operation_menu, selected);
    case EMenu_modir:
        return ltr(title(45), manager_menu, selected);
    case EMenu_operation_purse:
        return ltr(title(36), operation_purse_menu, selected);
    case EMenu_report_purse:
        // The titles of these four menus come from a table of their own, not through GetText, so
        // the display language does not select them.
        return ltr(purse_vas_titles[0], report_purse_menu, selected);
    case EMenu_operation_vas:
        return ltr(purse_vas_titles[1], operation_vas_menu, selected);
    case EMenu_payment_type:
        return ltr(purse_vas_titles[2], payment_type_menu, selected);
    case EMenu_active:
        return ltr(purse_vas_titles[3], active_menu, selected);
    case EMenu_ChargeType:
        return ltr(title(6), select_chargeType_menu, selected);
    case EMenu_ChargeWimax:
        // The same table as EMenu_charge_irancell under another title, so an index names the same
        // row in both menus.
        return ltr(title(9), IRANCEL_menu, selected);
    default:
        return selected;
    }
}

// The right-to-left counterpart, with the same order of lookup and the same results. It also knows
// numbers that the left-to-right switch leaves to its default, such as EMenu_loyalty and
// EMenu_scard, so a new menu has to be entered in each switch that should show it.
int Display_menu_RightToLeft(int number, int selected) {
    int result = 0;
    if (englishConstantMenu(number, selected, result))
        return result;
    switch (number) {
    case EMenu_main:
        return rtl(title(10), main_menu, selected);
    case EMenu_cashier:
        return rtl(title(15), cashier_menu, selected);
    case EMenu_CashierReports:
        return rtl(title(21), report_menu, selected);
    case EMenu_CashierOperations:
        return rtl(title(27), manual_menu, selected);
    case EMenu_supervisor:
        return rtl(title(31), supervisor_menu, selected);
    case EMenu_supOperations:
        return rtl(title(36), operation_menu, selected);
    case EMenu_card:
        return rtl(title(1), payment_menu, selected);
    case EMenu_prepaid:
        return rtl(title(6), pre_paid_menu, selected);
    case EMenu_charge_hamrahe_aval:
        // The five charge menus from here on take fixed title texts in this layout, where the
        // left-to-right one uses catalogue entries 176 to 180. A change to such a title has to be
        // made in both places.
        return rtl(kMenuTitleRtl_hamrah, HAMRAH_menu, selected);
    case EMenu_charge_irancell:
        return rtl(kMenuTitleRtl_irancell, IRANCEL_menu, selected);
    case EMenu_charge_talia:
        return rtl(kMenuTitleRtl_talia, TALIA_menu, selected);
    case EMenu_charge_rightel:
        return rtl(kMenuTitleRtl_rightel, RIGHTEL_menu, selected);
    case EMenu_charge_dravik:
        return rtl(kMenuTitleRtl_dravik, DRAVIK_menu, selected);
    case EMenu_kartbanki:
        return rtl(kMenuTitleRtl_bankcard, bankcard_menu, selected);
    case EMenu_scard:
        return rtl(kMenuTitleRtl_scard, scard_menu, selected);
    case EMenu_CashierReportType:
        return rtl(title(22), typeLastReport_menu, selected);
    case EMenu_loyalty:
        return rtl(kMenuTitleRtl_loyalty, LOYALTY_menu, selected);
    case EMenu_supSettingTerminal:
        return rtl(title(46), terminal_menu, selected);
    case EMenu_sub_purse:
        return rtl(kMenuTitleRtl_purse, purse_menu, selected);
    case EMenu_topup_operation:
        return rtl(title(161), topup_operation_menu, selected);
    case EMenu_modir:
        return rtl(title(45), manager_menu, selected);
    case EMenu_operation_purse:
        return rtl(title(36), operation_purse_menu, selected);
    case EMenu_charge_purse:
        return rtl(kMenuTitleRtl_epurse, EPURSE_menu, selected);
    case EMenu_report_purse:
        return rtl(purse_vas_titles[0], report_purse_menu, selected);
    case EMenu_operation_vas:
        return rtl(purse_vas_titles[1], operation_vas_menu, selected);
    case EMenu_payment_type:
        return rtl(purse_vas_titles[2], payment_type_menu, selected);
    case EMenu_active:
        return rtl(purse_vas_titles[3], active_menu, selected);
    case EMenu_ChargeType:
        return rtl(title(6), select_chargeType_menu, selected);
    case EMenu_ChargeWimax:
        return rtl(title(9), IRANCEL_menu, selected);
    default:
        return selected;
    }
}

// Reads the direction flag on every call, so a language set with Display_SetLanguage applies from
// the next menu on. Persian and Arabic both take the right-to-left branch. `selected` is the item
// highlighted at first, counted from 0.
int Display_menu(int number, int selected) {
    return GlobalDefinitions::RightToLeft ? Display_menu_RightToLeft(number, selected)
                                          : Display_menu_LeftToRight(number, selected);
}
