// The management messages with the card host (connection record 2): the
// registration that installs the terminal id, the working keys and the clock,
// and the daily logon that unlocks card transactions and brings the merchant
// data printed on receipts; besides them a login with its throttle, the
// settlement with its batch upload, and the login and configuration stamps
// of the settings file, which no menu reaches.
//
// Everything runs on the main thread, on the module's request record
// `packet` (taskMagneticCard_init must have run), and draws on the screen.
//
// Results of the exchanges: 0 on success; -40 when the host refused, the
// reply was refused ("Security error": a bad MAC or a malformed reply, which
// changes nothing), or the connection type is neither dial-up (1) nor LAN
// (2); -1 when the LAN exchange failed.
#ifndef PAYTERM_APP_MANAGEMENT_MANAGEMENT_H
#define PAYTERM_APP_MANAGEMENT_MANAGEMENT_H

#include <cstdint>
#include <string>

// ---- What the manager menus call ----

// The daily logon: runs helper_doDailyLogon. `timeInterval` is not used.
int32_t taskMagneticCard_DailyLogon(uint32_t timeInterval);
// The registration: runs helper_doRegister.
int taskMagneticCard_Config();

// Daily logon (0100 / 930000). Approved: ctrllogin_db row 1 STATUS 1, the
// merchant records of the reply stored in the card host's configuration
// row (PurseConfig row 2) with the merchant id, the notice printed.
// Declined: STATUS 0. A failed exchange or a refused reply leaves both.
int helper_doDailyLogon();
// Registration (0800 / 920000). Approved: the working keys are in the PIN
// pad (the reply's parse loads them), the clock takes the reply's month,
// day and time and keeps its year, the terminal id is stored and the notice
// printed. ctrllogin_db is not touched.
int helper_doRegister();

// The merchant texts of the daily logon, Windows-1256, as UTF-8: the
// Persian letters of the code page, the mirrored brackets and a few
// punctuation marks; ASCII and any other byte pass through unchanged.
std::string arabic1256Toutf8(const char *text);

// ---- Invoked by nothing in the terminal ----

// The clock's date-times into the module's jal_DateTime and gre_DateTime,
// then the registration. -40 when it failed, else 0.
int taskMagneticCard_Register_noWait();

// Login (0800 / 920000 as the registration, over dial-up or the network for
// every other type): refused, the reply's receipt and STATUS 0 (-40);
// approved, STATUS 1, the configuration printout and the clock (0). The
// terminal id is not written.
int helper_doLogin();
// The throttled login: -50 when `timeInterval` (seconds, 0 for none) has
// not passed since the last try; -40 when the last successful login
// (lastLogonTime row 1) is less than a day old or the login failed; 0 after
// a login, its stamp saved.
int taskMagneticCard_Login(uint32_t timeInterval);
// The login after the module's date-times are refreshed; its stamp saved and
// flagLastLoginChange set on success. -40 or 0.
int taskMagneticCard_Login_noWait();

// The settlement of the batch: -40 with "No data to send" when psp / count
// is 0; else the result of helper_sendSettlement, the line closed after it.
int taskMagneticCard_sendSettlement();
// The 0500 settlement: 0 on code 0, the batch upload's result on code 95,
// -40 when the exchange failed or after three sends answered otherwise.
int helper_sendSettlement();
// The batch upload: the totals reset, every line of the batch-upload file
// sent (an approved one counted back into the totals), then the trailer.
// 0 when the trailer is approved; -40 when an exchange failed or after three
// trailers answered otherwise.
int helper_sendBatchUpload();

// The stamp (12 digits: Jalali year after 1380, month, day, hour, minute,
// second) of jal_DateTime into psp / lastlogin (and psp / login := "yes") or
// psp / lastconfig, committed and reloaded. 0, or the store's error.
int helper_saveLastLogin();
int helper_saveLastConfig();
// psp / lastlogin or lastconfig back into lastLogin_DateTime. 0; -20 (the
// date-time unchanged) for a stamp that is not six pairs of decimal digits.
int helper_getLastLogin();
int helper_getLastConfig();
// 0 when psp / login reads "yes", else -40.
int helper_force_login();
// Whether a settlement is due: psp / maxcntsettlement is 0, or psp / count
// has reached it.
bool helper_checkSettlementNeed();
// The platform clock into gre_DateTime (date, time 00:00:00) and
// jal_DateTime (its Jalali date with the clock's time).
void helper_getCurrentTime();

#endif
