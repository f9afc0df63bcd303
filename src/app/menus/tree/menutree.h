// The operator's shell: the main menu the idle screen opens with the menu
// key, the cashier and manager menus behind the role password gate, and the
// menus one level below them.
//
// Every handler shows its list until the operator leaves it. The list starts
// on item 0 and comes back with the last chosen item highlighted; an empty
// row shows the list again. A time-out anywhere below (-125) returns at once
// through every menu to the idle screen; Esc in a list (-50) returns to the
// menu above, which shows itself again.
#ifndef PAYTERM_APP_MENUS_TREE_MENUTREE_H
#define PAYTERM_APP_MENUS_TREE_MENUTREE_H

#include <cstdint>

// Roles of the password gate.
enum PasswordRole { EPassword_Manager = 0, EPassword_Supervisor = 1, EPassword_Cashier = 2 };

// The role password gate: the daily supervisor and manager passwords are
// made from today's date first. 0 for the right password; -100 when the
// cashier or manager role is locked (no attempts left); the entry's own
// result when it was cancelled (-5) or timed out (-125); -1 after a wrong
// password, once the attempts left were shown.
int32_t get_password(int32_t type);

// 0 when the operator leaves; -125 when a menu below ended by time-out.
int32_t Display_main_menu();
// The gate's failing result; the language chooser's result after a language
// change; -125; else the list's leaving code.
int32_t Display_cashier_menu();
// -50 when the gate fails; -125; else the list's leaving code.
int32_t Display_manager_menu();
// Reprints and reports: -125; -128 when no receipt of the kind asked for is
// stored; -50 when the kind list was left; else the list's leaving code.
int32_t Display_report_menu_banki();
// The card host's settings: -125 or the list's leaving code.
int32_t Display_manager_setting_menu();
int32_t Display_manager_net_menu();
int32_t Display_manager_pstn_menu();
int32_t Display_tms_menu();
// Terminal information and factory reset: -1 when refused (a reversal or an
// advice is pending); -125; else the list's leaving code.
int32_t Display_terminal_menu();
// The local network: -125 or the list's leaving code.
int32_t Display_local_net_setting();
// Manual host operations (no menu leads to it): the list's leaving code.
int32_t Display_manual_menu();

// The registration with the card host, which loads the working keys: its
// result.
int32_t task_supConfig();
// The daily logon, which brings the merchant details: its result.
int32_t task_cashier_dologin();
// The registration without the manager's screens (no menu leads to it): its
// outcome shown as success or failure, the registration's result.
int32_t task_cashier_doregister();

#endif
