// What the terminal does with one kiosk request: the dispatcher, which reads
// a frame through the link and calls the handler of its command, and the
// handlers. Three requests arrive: an online card payment ("On"), an offline
// purse payment ("Of") and the passenger fares ("Sp"); "Ok" acknowledges a
// card number sent by the purse balance flow. The handlers of commands 2 to
// 9 (store a purse purchase, send the clock, print the bakery receipts and
// reports) are part of the command set, though no frame the reader accepts
// names them.
//
// Everything runs on the main thread, inside the main loop's pass: a payment
// holds the pass until its reply is written, so an ECR request waits for it.
#ifndef PAYTERM_APP_KIOSK_KIOSKHANDLERS_H
#define PAYTERM_APP_KIOSK_KIOSKHANDLERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "minikiosk.h"

// Reads one frame and serves it: -127 after a payment request, -126 for an
// "Ok", else 0 (also for every read error: nothing is answered then).
int task_handleMiniKioskData(miniKiosk &kiosk);

// "On": the online card payment of `len` amount characters. -50 for an empty
// amount (nothing sent); an amount of 13 or more characters or with a
// character that is not a digit is refused before the payment starts, with
// the failure reply. Approved: the reply is sent (once more when that send
// failed) and the result is 0. Otherwise the reply is sent once: 0 when it
// went, -40 when not.
int task_handlePayvalueKiosk(miniKiosk &kiosk, char *amount, int len);

// "Of": the offline purse payment of `len` amount characters from the card
// whose number the kiosk read (`uid`, `uidlen`, when haveUid). Results as for
// "On"; a purchase the SAM declined counts as a failure and is answered with
// the failure reply, never with an empty one.
int task_handlePayvalueKioskOffline(miniKiosk &kiosk, char *amount, int len, bool haveUid, char *uid,
                                    int uidlen);

// "Sp": the passenger fares screen (service charge when text 0 is not empty,
// else the four passengers). 0.
int task_handleShowPassenger(miniKiosk &kiosk, const miniKiosk::Passengers &passengers, bool first);

// Command 2: stores a purse purchase made elsewhere from its five fields and
// answers "OK" with "Kn". 0; -20 when the fields are too few or do not fit
// (nothing stored, no "OK"); -40 when the journal refused it or the "OK"
// could not be sent.
int task_handleSavePurchaseKiosk(miniKiosk &kiosk, char *data, int length);
// Command 3: sends the clock, "yyy/mm/dd hh.mm.ss" (the Jalali year less
// 1300), with "Ti". 0, or -40 when it could not be sent.
int task_handleSendTimeToKiosk(miniKiosk &kiosk);
// Commands 4 to 9: fill the record, print, and when the printout succeeded
// answer "OK" with the command's letters; the result is then the send's
// (1 sent, 0 not), otherwise the printout's non-zero result (-20 for a
// command 4 whose fields are too few: nothing printed). Command 4 then asks
// for the baker's copy: Enter within 5 s prints it (and the 5 s go on), any
// other key ends the wait.
int task_handlePrintReceiptKiosk(miniKiosk &kiosk, char *data, int length);
int task_handlePrintReportKiosk(miniKiosk &kiosk, char *data, int length);
int task_handleKioskProductSalePrint(miniKiosk &kiosk, char *data, int length);
int task_handlePrintLastReceipt(miniKiosk &kiosk, char *data, int length);
int task_handleKioskPrintCardBalance(miniKiosk &kiosk, char *data, int length);
int task_handlePrintReportAllUsers(miniKiosk &kiosk, char *data, int length);

// The value frame's payment: reads a value frame, pays it online and sends
// '0' (approved) or '1' with "On". -50 when the read failed or the value is
// empty (nothing sent); 0 sent, -40 not.
int task_handleMiniKioskValue(miniKiosk &kiosk);

// The kiosk status screen of a command or read error, with its beep and a
// 2 s pause. 0.
int task_showMessageKiosk(int rr);

namespace kioskhandlers {

// The online card payment the "On" request runs (the program installs the
// card flow's taskPayValue_miniKiosk): the amount text and its length in,
// the kiosk's reply text out into `res` (room for `resSize` characters with
// the terminator); 0 when approved. Null: none is installed (every online
// payment fails with the failure reply).
typedef int (*OnlinePayment)(const char *amount, int len, char *res, std::size_t resSize);
void setOnlinePayment(OnlinePayment payment);
OnlinePayment onlinePayment();

// Installs what the rest of the terminal calls of the kiosk: the dispatcher
// the purse balance flow polls while it waits for the kiosk.
void installServices();

// The passenger fares stay on the screen for a while: the main loop draws
// its idle screen only once they are released, by a key, the kiosk's next
// request or kFaresShownMs.
constexpr uint32_t kFaresShownMs = 10000;
bool screenHeld();
void releaseScreen();

// The kiosk's failure reply: no payment was made.
extern const char *const kReplyFailed;

} // namespace kioskhandlers

#endif
