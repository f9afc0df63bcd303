// The transaction kind and its data, asked of the operator before a card
// request is built: the amount of a purchase, the bill id and payment id of
// a bill payment (checked by their check digits, the amount taken from the
// payment id), the operator and product of a top-up or voucher sale. The
// entry fills `packet` and, when the card has not been read yet, waits for
// the swipe. It also holds the Enter/Esc confirmation prompt of the ECR and
// kiosk payments.
//
// Amounts and ids are kept and checked as digit texts: a 12-digit amount
// never passes through an integer.
//
// Runs on the thread of the card flow. Time limits are measured on the
// platform tick with unsigned differences (so they hold across its wrap) and
// keys are read in kbGetKeyMs slices.
#ifndef PAYTERM_APP_TRANSACTION_TRANSACTIONINFO_H
#define PAYTERM_APP_TRANSACTION_TRANSACTIONINFO_H

#include <cstdint>

// Operator numbers of the top-up data (Rightel is 4, not its menu position).
enum {
    EOperator_MCI = 1,
    EOperator_Irancell = 2,
    EOperator_Rightel = 4,
};

// Asks the kind (menu of kinds; card_action := the item + 1) and its data
// into `packet`; with `getCardInfo` waits up to 20 s for the swipe after it.
// 0 when all was entered (and the card read); -125 when the kind menu or the
// swipe wait timed out; -50 when anything was cancelled, refused or timed
// out otherwise (the paper check, a digit entry, a product menu, a bill that
// does not check, a menu choice naming no product). Nothing is stored or
// sent here.
int helper_getTransactionInfo(bool getCardInfo);

// Checks the bill in `packet` (additional1 the bill id, additional2 the
// payment id), takes its amount and asks the operator to confirm it. 0 on
// Enter; -40 when a check digit, the amount or the bill type is wrong
// ("Bill data incorrect" shown); -50 on any other key or none within 10 s.
int helper_parseBillInfo();

// 0 when the three check digits of the bill id and payment id in `packet`
// are right, else -40.
int helper_checkBillCRC();

// The check digit of the first `datalen` characters of `data_in` into
// *crcvalue: weights 2 to 7 from the right, the sum modulo 11, "0" for a
// remainder of 0 or 1, else 11 less it. 0; -20 for a length below 1, a
// character that is not a digit, or a null pointer.
int helper_makeCRCBill(const char *data_in, int datalen, char *crcvalue);

// The bill-type character ('1' to '6' or '9') of the bill id in `packet`,
// as its character code; -20 for an id of 5 digits or fewer or another
// character.
int helper_billGetType();

// `packet`'s amount := the payment id without its last 5 digits, then
// "000" (the id carries the amount in thousands of Rials). 0; -20 for a
// payment id of 5 digits or fewer, or one whose amount would not fit 12
// digits.
int helper_billGetAmount();

// The charge kind (voucher sale: message type 23, top-up: 27), the operator
// and its product, by menu. Sets `packet`'s amount and product code
// (additional3) and the out arguments; returns the product number (11 to
// 505). -50 when a menu is left, or when the choice names no product (an
// operator past the third, a blank product row).
int helper_getPrepaidCardProduct(int32_t &selectedOperator, int32_t &topUpOperation, int32_t &amount);

// The confirmation prompt ("Confirmation     Refuse" on row 6, the screen
// cleared first when `clear`): true on Enter, false on Esc; with a non-zero
// `timeout` false after 20 s whatever the value given, with 0 it waits for a
// key without limit.
bool helper_printBillReceipt(bool clear, int32_t timeout);

#endif
