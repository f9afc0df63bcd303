// Receipts printed again from the receipt store, in the print language and
// direction of the moment: one stored receipt as a customer, merchant or
// recovery copy; the newest stored receipt (of a kind); one found by its
// trace or reference number, with the merchant copy on request; the listing
// of the newest approved receipts. And the merchant copy of a bill payment,
// which nothing calls.
//
// A card number prints only as the receipt frame's mask; a voucher sale's
// charge code only on the recovery copy of an approved voucher sale. A store
// error (a database exception) takes the entry point's nothing-found path.
#ifndef PAYTERM_PRINTER_REPRINTS_H
#define PAYTERM_PRINTER_REPRINTS_H

#include <cstdint>

#include "printdatabase.h"

struct _ISO8583Packet_;

// Print modes of a stored receipt.
enum ReprintMode {
    EReprint_Recovery = -1, // the customer copy of a receipt never printed
    EReprint_Customer = 0,  // the customer copy again
    EReprint_Merchant = 1,  // the merchant copy
};

// One stored receipt in `mode`: the footer's result (0 or -40), or the
// logo's failure; the right-to-left twin also stops at a failed hand-off and
// returns it.
int32_t print_transaction(printdatabase prn, int mode);
int32_t print_transactionRightToLeft(printdatabase prn, int mode);
int32_t print_transactionLeftToRight(printdatabase prn, int mode);

// The newest stored receipt of `transaction_type` (27 also takes 23, -1 any)
// in `mode`: the print's result, or -128 when the store has none (nothing
// printed or shown).
int32_t print_last_transaction(int mode, int transaction_type);
int32_t print_last_transactionRightToLeft(int mode, int transaction_type);
int32_t print_last_transactionLeftToRight(int mode, int transaction_type);

// Asks for a trace number (6 digits) / reference number (12 digits), prints
// the receipt found as the customer copy and offers the merchant copy for
// 20 s. 0 after the merchant copy; -50 for an empty entry, nothing found
// (message 230 with a beep; 119 on a store error), Esc or no answer; the
// entry's own result (-50, -125) otherwise.
int find_print_withSTAN();
int find_print_withRRN();
// The merchant copy of a row found.
void find_print_withSTAN_Merchant(printdatabase prn);
void find_print_withRRN_Merchant(printdatabase prn);

// The newest `number` approved receipts, newest first, each in blocks of
// its own; no merchant block, no footer. Nothing when none is stored.
void print_last_transactions(int number);
void print_last_transactionsRightToLeft(int number);
void print_last_transactionsLeftToRight(int number);

// The merchant copy of a bill payment behind the 20-second prompt, always
// in Persian and right to left (the language and direction of the moment
// come back after). -1 on Esc or without an answer, else the hand-off
// result before the footer.
int32_t print_Receipt_saleSecondBill(_ISO8583Packet_ *p);
int32_t print_Receipt_saleSecondBillRightToLeft(_ISO8583Packet_ *p);
int32_t print_Receipt_saleSecondBillLeftToRight(_ISO8583Packet_ *p);

#endif
