// The menu engine: every list menu of the terminal is drawn and walked here.
// The caller names a menu by its number and the item to highlight first; the
// result is the chosen item from 0, -50 (EEr_OperationCanceled) on Esc or for
// a menu without items, -125 (EEr_OperationTimedOut) after 20 s without a
// navigation key, or `selected` itself for a number that has no menu.
#ifndef PAYTERM_DISPLAY_MENU_H
#define PAYTERM_DISPLAY_MENU_H

#include <cstddef>

#include "menu_tables.h"

enum _menu_list {
    EMenu_main = 1,
    EMenu_cashier = 2,
    EMenu_CashierReports = 3,
    EMenu_CashierOperations = 4,
    EMenu_service = 5,
    EMenu_supervisor = 6,
    EMenu_supervisorSetting = 7,
    EMenu_supOperations = 8,
    EMenu_supConnectionType = 10,
    EMenu_supSettingGPRS = 11,
    EMenu_supSettingPSTN = 12,
    EMenu_supSettingURL = 13,
    EMenu_card = 14,
    EMenu_prepaid = 15,
    EMenu_charge_hamrahe_aval = 16,
    EMenu_charge_irancell = 17,
    EMenu_charge_talia = 18,
    EMenu_charge_rightel = 19,
    EMenu_charge_dravik = 20,
    EMenu_kartbanki = 21,
    EMenu_scard = 23,
    EMenu_CashierReportType = 24,
    EMenu_localNetSetting = 25,
    EMenu_loyalty = 26,
    EMenu_settelment_type = 33,
    EMenu_supSettingTerminal = 34,
    EMenu_sub_purse = 35,
    EMenu_topup_operation = 36,
    EMenu_tms_setting = 37,
    EMenu_modir = 38,
    EMenu_operation_purse = 39,
    EMenu_charge_purse = 40,
    EMenu_report_purse = 41,
    EMenu_operation_vas = 42,
    EMenu_payment_type = 43,
    EMenu_active = 44,
    EMenu_ChargeType = 45,
    EMenu_ChargeWimax = 46,
    EMenu_OnlineOffline = 47,
    EMenu_managerSettingPSTN = 48,
    EMenu_managerSetting = 49,
    EMenu_managerSettingGPRS = 50,
};

// Shows menu `number` in the layout of the display direction
// (GlobalDefinitions::RightToLeft).
int Display_menu(int number, int selected);
// The left-to-right and the right-to-left layout of every menu.
int Display_menu_LeftToRight(int number, int selected);
int Display_menu_RightToLeft(int number, int selected);

// The left-to-right list (English texts, plain output) and the right-to-left
// list (Windows-1256 texts, reordered when the display is right to left).
// `menu` is the first row of the table, `count` its row count.
int lcd_menu(const char *pszTitle, const char (*menu)[kMenuRowSize], int count, int select);
int lcd_menuPr(const char *pszTitle, const char (*menu)[kMenuRowSize], int count, int select);

// Index of the first empty row among the first `maxSize` rows, or `maxSize`.
std::size_t getMenuSize(const char (*menu)[kMenuRowSize], std::size_t maxSize);

#endif
