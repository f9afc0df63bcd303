// The menus' actions that are more than a settings entry: the merchant-copy
// switch, the manual sending of the card host's reversal and advices, and
// the actions with the e-purse switch (login, configuration
// download, registration, settlement limits).
//
// Each reports to the operator on the screen; none shows a key or a
// password.
#ifndef PAYTERM_APP_ACTIONS_ACTIONS_H
#define PAYTERM_APP_ACTIONS_ACTIONS_H

#include <cstdint>

// The merchant-copy flag of the card host's row: shown, flipped with up or
// down, stored with Enter (0). Esc (-50) and 20 s without up or down (-125)
// keep the stored flag, even when it was flipped on the screen; so does a
// flag that could not be stored (-40).
int32_t task_cashier_secendReceipt();

// Login to the e-purse switch; the outcome is recorded for the purse's
// daily checks and shown.
void task_dologin_offline();
// Configuration download from the e-purse switch: its result, shown as
// success, "Not allocated" (-89) or failure.
int32_t task_supConfig_offline();
// Registration with the e-purse switch; a success also records the last
// login as failed, so that the purse logs in again before it sells.
void task_supRegister_offline();
// The card host's stored reversal, then its advices, sent now: "No data to
// send" when there is neither; each failure shown; success shown only when
// both queues went out. The modem is hung up and the card host's network
// link closed afterwards.
void task_cashier_dosettlement();

// The e-purse settlement limits: the number of purchases and the number of
// days that make a settlement due, each edited and stored unless left.
void settelment_setting();

#endif
