// The second menu tree, for the e-purse and the value-added services: the
// supervisor's menu with its operations, the bank-card menu, the loyalty menu
// with the purse menu below it, the purse reports, and the value-added
// service menus. No entry of the operator's menu tree leads here yet.
//
// They follow the menu tree's conventions: a list starts on item 0 and comes
// back with the last chosen item highlighted; a time-out below (-125) returns
// at once; Esc in a list (-50) returns to the menu above.
#ifndef PAYTERM_APP_MENUS_PURSE_PURSEMENUS_H
#define PAYTERM_APP_MENUS_PURSE_PURSEMENUS_H

#include <cstdint>

// -40 when the supervisor password fails; -125; else the list's leaving code.
int32_t Display_supervisor_menu();
// -125 or the list's leaving code.
int32_t Display_operation_menu();
// The list's leaving code; the actions' results are shown, not returned.
int32_t Display_operation_purse_menu();
// The first negative code met: the list's, or that of the menu it opened
// (leaving the report or the manual menu also leaves this one).
int32_t Display_kartbanki_menu();
// The loyalty menu, shown once: its item opens the purse menu.
void Display_loyalty_menu();
// One pass of the purse menu: settlement, charge, password change, reports,
// unblocking. The charge and the unblocking ask the cashier's password
// first; a failed gate leaves at once.
void Display_sub_purse_menu();
// One pass of the purse report menu.
void Display_report_purse_menu();
// The value-added service menus: the list's leaving code.
int32_t Display_operation_vas_menu();
int32_t Display_vas_score();
int32_t Display_vas_off();
int32_t Display_online_score();
int32_t Display_online_off();
int32_t Display_epurse_off();
int32_t Display_loyalty_off();
int32_t Display_epurse_score();
int32_t Display_loyalty_score();

#endif
