// Item tables of the list menus. A table is an array of 100-character rows,
// one zero-terminated item text a row; a list ends at its first empty row.
//
// The tables of the menu tree are filled in the screen language by
// createMenus; the constant ones hold fixed texts (the English settings lists
// and the Persian purse lists, the latter in Windows-1256).
#ifndef PAYTERM_DISPLAY_MENU_TABLES_H
#define PAYTERM_DISPLAY_MENU_TABLES_H

#include <cstddef>

// Bytes of one item row, terminator included.
constexpr std::size_t kMenuRowSize = 100;

// ---- Filled by createMenus in the screen language ----
extern char main_menu[4][kMenuRowSize];
extern char cashier_menu[9][kMenuRowSize];
extern char manager_menu[10][kMenuRowSize];
extern char report_menu[6][kMenuRowSize];
extern char typeLastReport_menu[4][kMenuRowSize];
extern char manual_menu[4][kMenuRowSize];
extern char supervisor_menu[10][kMenuRowSize];
extern char operation_menu[2][kMenuRowSize];
extern char operation_purse_menu[6][kMenuRowSize];
extern char payment_menu[4][kMenuRowSize];
extern char pre_paid_menu[4][kMenuRowSize];
extern char select_chargeType_menu[2][kMenuRowSize];
extern char topup_operation_menu[2][kMenuRowSize];
extern char HAMRAH_menu[5][kMenuRowSize];
extern char IRANCEL_menu[5][kMenuRowSize];
extern char RIGHTEL_menu[5][kMenuRowSize];
extern char TALIA_menu[3][kMenuRowSize];
extern char DRAVIK_menu[3][kMenuRowSize];
extern char terminal_menu[12][kMenuRowSize];
// The purse reports (41), the value-added services (42), their payment kinds
// (43) and the on/off switch (44); their titles, one row a menu in that
// order.
extern char report_purse_menu[7][kMenuRowSize];
extern char operation_vas_menu[2][kMenuRowSize];
extern char payment_type_menu[3][kMenuRowSize];
extern char active_menu[2][kMenuRowSize];
extern char purse_vas_titles[4][kMenuRowSize];

// ---- Constant English tables, the same in every language ----
extern const char connection_menu[2][kMenuRowSize];
extern const char localNetSetting_menu[7][kMenuRowSize];
extern const char tms_menu[4][kMenuRowSize];
extern const char manager_pstn_menu[5][kMenuRowSize];
extern const char manager_setting_menu[3][kMenuRowSize];
extern const char manager_net_menu[5][kMenuRowSize];
extern const char url_menu[10][kMenuRowSize];
extern const char online_ofline_menu[2][kMenuRowSize];

// ---- Constant Persian tables (Windows-1256), right-to-left screens only ----
extern const char bankcard_menu[2][kMenuRowSize];
extern const char scard_menu[3][kMenuRowSize];
extern const char LOYALTY_menu[1][kMenuRowSize];
extern const char purse_menu[5][kMenuRowSize];
extern const char EPURSE_menu[4][kMenuRowSize];

// Persian titles (Windows-1256) of the right-to-left menus that do not take
// their title from the display catalogue.
extern const char *const kMenuTitleRtl_hamrah;   // the MCI top-up amounts
extern const char *const kMenuTitleRtl_irancell; // the Irancell top-up amounts
extern const char *const kMenuTitleRtl_talia;    // the Taliya top-up amounts
extern const char *const kMenuTitleRtl_rightel;  // the Rightel top-up amounts
extern const char *const kMenuTitleRtl_dravik;   // the Dravik top-up card amounts
extern const char *const kMenuTitleRtl_bankcard; // bank-card menu
extern const char *const kMenuTitleRtl_scard;    // card menu
extern const char *const kMenuTitleRtl_loyalty;  // loyalty menu (no title)
extern const char *const kMenuTitleRtl_purse;    // purse menu
extern const char *const kMenuTitleRtl_epurse;   // purse charge amounts

#endif
