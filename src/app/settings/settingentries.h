// The manager's settings entries: connection type, the card host's network,
// dial-up and terminal-management (TMS) settings, the terminal information
// and the factory reset, and the settings-file entries no menu reaches.
//
// Each entry loads the record it works on, runs one keypad dialogue and
// writes the record back only when the dialogue ended with a value to keep.
// Unless noted the result is 0 (ended normally: saved, or nothing to save),
// -50 on Esc and -125 after 20 s without a key. Esc and a time-out never
// change a record, the settings file or the modem layer.
//
// `type` is the row of ConnectionConfig / PurseConfig to work on (2 the card
// host, 1 the e-purse switch).
#ifndef PAYTERM_APP_SETTINGS_SETTINGENTRIES_H
#define PAYTERM_APP_SETTINGS_SETTINGENTRIES_H

#include <cstdint>

// ---- connection ----

// Dial-up HDLC or LAN for the card host (online) or the e-purse switch; then
// the modem and the network layer are brought in line with both rows. The
// chosen index (0 dial-up, 1 LAN), or the list's -50 / -125.
int32_t task_supConnectionType(bool online);

// ---- card host network ----

// Host address: 7 to 15 characters, a host name too (the link resolves it).
int32_t task_supsetting_ip(uint32_t type);
// Ports take 1 to 65535; another number beeps and is not saved (-21).
// Otherwise the number editor's result.
int32_t task_supsetting_port(uint32_t type);
// The TLS address: four numbers 0-255 only (the switch's certificate names
// it as an IP address); it goes to center / ips as well. Anything else beeps
// and is not saved (result 0).
int32_t task_supsetting_ips(uint32_t type);
int32_t task_supsetting_ports(uint32_t type);
// TLS on or off, also kept in center / ssl.
int32_t task_supsetting_ssl(uint32_t type);

// ---- card host dial-up ----

// Network international identifier: 1 to 3 digits.
int32_t task_supsetting_nii(uint32_t type);
// Dial prefix: up to 4 digits, "null" for none, kept in the row and in
// center / prefix; the dial numbers are reloaded. -40 when the settings file
// holds no readable prefix.
int32_t task_supsetting_prefix(uint32_t type);
// The three dial numbers (up to 14 digits each, "null" when empty), up and
// down switch between them; the dial numbers are reloaded on Enter.
int32_t task_supsetting_phone(uint32_t type);
// Seconds; the number editor's result.
int32_t task_supsetting_dialtimeo(uint32_t type);
int32_t task_supsetting_idletimeo(uint32_t type);

// ---- TMS (PurseConfig row 2, PasswordConfig row 1) ----

// Four numbers 0-255; anything else beeps and is not saved (result 0).
int32_t task_supsetting_tms_ip();
// 1 to 65535, first digit not 0.
int32_t task_supsetting_tms_port();
// Up to 14 digits; Enter on an empty entry clears the number.
int32_t task_supsetting_tms_phone();
// The download schedule, shown only; Enter 0, Esc -50.
int32_t task_supsetting_tms_time();
// The TMS login: 5 to 15 characters, stored only on Enter. The password is
// typed under stars from an empty entry and stored enciphered; a store the
// PIN pad refuses shows "Operation failed".
int32_t task_supsetting_tms_username();
int32_t task_supsetting_tms_password();

// ---- terminal information (PurseConfig row 2) ----

// Shown for 2 s; always 0.
int32_t task_supsetting_tid();
int32_t task_supsetting_caid();
int32_t task_supsetting_MPCode();
int32_t task_supsetting_MPhoneNum();
// The Persian merchant name and address (Persian text editor).
int32_t task_supsetting_MName();
int32_t task_supsetting_MAddress();
// The English name (up to 30 characters) and address (up to 99).
int32_t task_supsetting_MName_En();
int32_t task_supsetting_MAddress_En();

// Factory reset after a confirmation: one transaction empties the reversal
// queue and the receipt store, clears the daily logon and the card host's
// terminal and merchant identity, sets the card host to dial-up and resets
// the cashier password. Esc or 20 s without a key change nothing. Always 0;
// "Operation failed" when the reset was not stored.
int32_t task_supsetting_ResetConf();

// ---- settings-file entries no menu reaches ----
// Each waits at most 20 s for a key; 0, -50 or -125.

int32_t task_supsetting_logomode();
int32_t task_supsetting_ipflag();
int32_t task_supsetting_cardcheck();
// 1 organid, 2 providerid, 3 serviceno, 4 subserviceno, 6 urlport; any other
// value returns 0 at once.
int32_t task_supSetting_urlparam(uint8_t param);
// center / phone1 .. phone3 (parameter 1 to 3) := text, "null" when empty.
void helper_set_param(uint8_t parameter, const char *text);
// The screen turn-off time in minutes (device / turnofftime).
int32_t task_cashier_idletimeo();

#endif
