// Card payments asked from outside the keypad: by the cash register over the
// ECR link and by the mini kiosk. Each shows the amount, asks the operator to
// confirm it, waits for the card and runs the transaction driver on the
// request record `packet`; the outcome is answered with the tagged payment
// reply text.
//
// The reply text is a decimal length prefix and a body of items, each a
// 2-character tag, a 3-digit length and the value: RS (result), TR (STAN),
// RN (retrieval reference), TM (terminal id), AM (amount), PN (card number,
// its 7th to 12th characters replaced by "-"), TI (Jalali date and time,
// "yyyy/mm/dd-hh:mm:ss") and the trailer "PD0011". The kiosk form has a
// 3-digit prefix and is built from `packet`; the cash register's has a
// 4-digit prefix and is built from the receipt store.
//
// Run on the thread that owns the terminal at that moment: the main thread
// for the kiosk, the ECR thread while the main loop waits at its pause.
#ifndef PAYTERM_APP_ECR_ECRPAYMENT_H
#define PAYTERM_APP_ECR_ECRPAYMENT_H

#include <cstddef>
#include <string>

// Room a reply text of either form needs, its terminator included.
constexpr std::size_t kPaymentReplySize = 160;

// Amounts are at most this many decimal digits (Rials).
constexpr std::size_t kPaymentAmountDigits = 12;

// Kiosk-form replies of a payment that did not reach the card host.
#define KIOSK_REPLY_CANCELLED "013RS00205PD0011"
#define KIOSK_REPLY_NO_CARD "013RS00203PD0011"

// Cash-register replies that carry no payment.
#define ECR_REPLY_FAILED "0013RS00299PD0011"
#define ECR_REPLY_UNKNOWN_KIND "RS003100"

// A purchase of `len` characters of `amount` (decimal digits, at most 12):
// the amount and "Rial" on the screen, Enter to confirm (Esc or 20 s
// refuses), then up to 60 s for the card (Esc cancels), then the driver.
// The kiosk-form reply goes into `res` (room for `resSize` characters with
// the terminator; cut to fit when smaller than kPaymentReplySize).
// 0 approved; -40 not approved (declined, no reply, not sent, refused by
// the driver, or an amount that is not 1 to 12 digits: nothing is shown or
// sent then and the reply is the cancelled one); -50 refused or cancelled
// ("013RS00205PD0011"); -125 no card within 60 s ("013RS00203PD0011").
int taskPayValue_miniKiosk(const char *amount, int len, char *res, std::size_t resSize = kPaymentReplySize);

// A toll payment: as the purchase, with the toll name, plate number and
// system name kept in additional1..3 of the request (each cut to its field)
// and the request marked as a toll payment for its receipt. No reply text.
// 0 approved; -40 not approved; -50 refused, cancelled or no card.
int taskPayETC_miniKiosk(const char *amount, int len, const char *toolName, int lenTool, const char *plateNo,
                         int lenPlate, const char *systemName, int lenSys);

// The kiosk-form reply of the request in `packet`, as the payments build it:
// RS is packet's response code (100 when the request got no reply the parse
// accepted), TM the terminal id of PurseConfig row 1.
std::string ecr_kioskReply();

// The cash register's reply to an approved payment: from the newest stored
// receipt when it is the one of `packet`'s STAN, otherwise from `packet`
// itself; TM is the terminal id of PurseConfig row 2.
std::string ecr_approvedReply();

// "PN" value: the first 6 characters of a card number, six "-", then its
// 13th to 16th characters. A number shorter than 16 characters keeps "-"
// where it has none.
std::string ecr_maskedCard(const char *cardNumber);

#endif
