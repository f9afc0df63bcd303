// The menu engine's item tables. The menu tree above fills the language
// tables (createMenus); the engine owns their storage, so that it reads them
// without depending on the layer that fills them. The constant Persian tables
// and titles are generated from texts/display_texts.txt in Windows-1256.
#include "menu_tables.h"

#include "display_texts.h"

// Static storage starts zeroed, so until createMenus has run the first row of each writable table
// is empty and getMenuSize counts 0 items. The size here must equal the one in the header. It also
// caps the list: a completely filled table has no empty row to end it, so the row count has to be
// passed as the limit.
char main_menu[4][kMenuRowSize];
char cashier_menu[9][kMenuRowSize];
char manager_menu[10][kMenuRowSize];
char report_menu[6][kMenuRowSize];
char typeLastReport_menu[4][kMenuRowSize];
char manual_menu[4][kMenuRowSize];
char supervisor_menu[10][kMenuRowSize];
char operation_menu[2][kMenuRowSize];
char operation_purse_menu[6][kMenuRowSize];
char payment_menu[4][kMenuRowSize];
char pre_paid_menu[4][kMenuRowSize];
char select_chargeType_menu[2][kMenuRowSize];
char topup_operation_menu[2][kMenuRowSize];
char HAMRAH_menu[5][kMenuRowSize];
char IRANCEL_menu[5][kMenuRowSize];
char RIGHTEL_menu[5][kMenuRowSize];
char TALIA_menu[3][kMenuRowSize];
char DRAVIK_menu[3][kMenuRowSize];
char terminal_menu[12][kMenuRowSize];
char report_purse_menu[7][kMenuRowSize];
char operation_vas_menu[2][kMenuRowSize];
char payment_type_menu[3][kMenuRowSize];
char active_menu[2][kMenuRowSize];
char purse_vas_titles[4][kMenuRowSize];

// A const at namespace scope is private to its file by default; the extern declarations in the
// included header are what let the engine link to these tables.
const char connection_menu[2][kMenuRowSize] = {"HDLC", "LAN"};
// The engine returns the index of the chosen row, so the row order is part of the contract: DHCP
// is item 5. All seven rows are used, so a scan with limit 7 meets no empty row and returns 7.
const char localNetSetting_menu[7][kMenuRowSize] = {"IP",   "subnetMask", "gateWay",    "DNS1",
                                                    "DNS2", "DHCP",       "Poll Status"};
const char tms_menu[4][kMenuRowSize] = {"TMS IP", "TMS PORT", "TMS PHONE", "TMS TIME"};
const char manager_pstn_menu[5][kMenuRowSize] = {"NII", "prefix", "phone", "Dial Timeout",
                                                 "Idle Timeout"};
const char manager_setting_menu[3][kMenuRowSize] = {"NET setting", "PSTN setting", "TMS setting"};
const char manager_net_menu[5][kMenuRowSize] = {"IP", "port", "SSL IP", "SSL port", "SSL flag"};
const char url_menu[10][kMenuRowSize] = {"Organ ID",  "Provider ID", "SVC NO",  "sub-SVC NO",
                                         "host",      "port",        "content", "card check",
                                         "logo mode", "IP flag"};
const char online_ofline_menu[2][kMenuRowSize] = {"Online", "Offline"};

// Pointer and text are both const, so a title is fixed for the whole run, unlike the tables
// createMenus fills.
const char *const kMenuTitleRtl_hamrah = display_texts::kFaMenuTitleHamrah;
const char *const kMenuTitleRtl_irancell = display_texts::kFaMenuTitleIrancell;
const char *const kMenuTitleRtl_talia = display_texts::kFaMenuTitleTalia;
const char *const kMenuTitleRtl_rightel = display_texts::kFaMenuTitleRightel;
const char *const kMenuTitleRtl_dravik = display_texts::kFaMenuTitleDravik;
const char *const kMenuTitleRtl_bankcard = display_texts::kFaMenuTitleBankcard;
const char *const kMenuTitleRtl_scard = display_texts::kFaMenuTitleScard;
const char *const kMenuTitleRtl_loyalty = "";
const char *const kMenuTitleRtl_purse = display_texts::kFaMenuTitlePurse;
const char *const kMenuTitleRtl_epurse = display_texts::kFaMenuTitleEpurse;
