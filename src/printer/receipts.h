// The receipts of card transactions: the customer receipt of every finished
// request (print_Receipt), the receipt of a declined request with its
// response-code band, the merchant copies, the paper-out recovery prompt and
// the storing of a finished transaction in the receipt store.
//
// Every body has a right-to-left twin (Persian and Arabic) and a
// left-to-right twin (English); the plain name picks one by
// GlobalDefinitions::RightToLeftPrint. Each receipt is one printout (one
// Dfb::PrintJob) from its logo to its footer; a merchant copy is a printout
// of its own, printed after the customer's.
//
// The records are the request record of the flow (in practice `packet`):
// texts are read within their arrays, values are printed through "%s", and a
// card number only ever prints as the receipt frame's mask. The voucher code
// of a voucher sale prints on the customer receipt only.
//
// They run on the thread of the card flow (main or ECR thread); the prompts
// read the keypad of the terminal, in slices of kbGetKeyMs.
#ifndef PAYTERM_PRINTER_RECEIPTS_H
#define PAYTERM_PRINTER_RECEIPTS_H

#include <cstdint>

struct _ISO8583Packet_;

// ---- customer receipts ----

// The receipt of a finished request by its message type: 0 printed; -40 the
// logo or the footer could not be printed; -21 the body failed (footer not
// printed) or the type has no body (logo and merchant block printed).
// Types: 11 balance, 21 purchase (subtype 28 toll payment), 22 and 24 bill
// payment, 23 voucher sale, 27 top-up, 41 42 43 45 reversals; 81 the
// configuring notice, then the merchant block and footer; 82 the failure
// printout alone after the logo, and 0 (see terminalprintouts.h).
int print_Receipt(_ISO8583Packet_ *p);

// The bodies, called by print_Receipt inside its printout: 0, or the result
// of the hand-off where the body stopped (minus the printer status word, or
// the amount band's result).
int print_Receipt_sale(_ISO8583Packet_ *p);
int print_Receipt_saleRightToLeft(_ISO8583Packet_ *p);
int print_Receipt_saleLeftToRight(_ISO8583Packet_ *p);
int print_Receipt_payETC(_ISO8583Packet_ *p);
int print_Receipt_payETCRightToLeft(_ISO8583Packet_ *p);
int print_Receipt_payETCLeftToRight(_ISO8583Packet_ *p);
int print_receipt_balanceInquiry(_ISO8583Packet_ *p);
int print_receipt_balanceInquiryRightToLeft(_ISO8583Packet_ *p);
int print_receipt_balanceInquiryLeftToRight(_ISO8583Packet_ *p);
int print_receipt_billPayment(_ISO8583Packet_ *p);
int print_receipt_billPaymentRightToLeft(_ISO8583Packet_ *p);
int print_receipt_billPaymentLeftToRight(_ISO8583Packet_ *p);
int print_receipt_prepaidCardSale(_ISO8583Packet_ *p);
int print_receipt_prepaidCardSaleRightToLeft(_ISO8583Packet_ *p);
int print_receipt_prepaidCardSaleLeftToRight(_ISO8583Packet_ *p);
int print_Receipt_topup(_ISO8583Packet_ *p);
int print_Receipt_topupRightToLeft(_ISO8583Packet_ *p);
int print_Receipt_topupLeftToRight(_ISO8583Packet_ *p);
int print_receipt_reversal(_ISO8583Packet_ *p);
int print_receipt_reversalRightToLeft(_ISO8583Packet_ *p);
int print_receipt_reversalLeftToRight(_ISO8583Packet_ *p);

// One white-on-black "Get Configuration" band; 0. Nothing calls it.
int print_Receipt_tms(_ISO8583Packet_ *p);

// ---- declined transactions ----

// The customer receipt of a declined request (its response-code band, or for
// a top-up refused by its operator (response code 0) the operator's code),
// then the merchant copy by the response code: 34, 43, 63 and 92 printed at
// once after an alarm; 48 offered (Enter prints it, Esc or 20 s not); other
// codes none. 0, or the failure of the logo, the footer or the merchant copy.
int print_Receipt_unsuccessful(_ISO8583Packet_ *p);
int print_Receipt_unsuccessfulRightToLeft(_ISO8583Packet_ *p);
int print_Receipt_unsuccessfulLeftToRight(_ISO8583Packet_ *p);

// The response-code band: "<text of the code's row> / <code>" white on
// black, in a block of its own (what the caller drew is handed first). The
// result of its last hand-off. One twin serves both directions.
int print_receipt_unsuccessRescode(unsigned char rc);
int print_receipt_unsuccessRescodeRightToLeft(unsigned char rc);

// The merchant copy of a declined request, after the alarm when `alarm` is
// set (a blinking screen asking for a key, at most 15 s, Enter ends it).
// The first failed hand-off, else the footer's result.
int print_Receipt_unsuccessfulMerchant(_ISO8583Packet_ *p, bool alarm);
int print_Receipt_unsuccessfulMerchantRightToLeft(_ISO8583Packet_ *p);
int print_Receipt_unsuccessfulMerchantLeftToRight(_ISO8583Packet_ *p);

// ---- merchant copy of an approved transaction ----

// Asks "Merchant Print?" for 20 s; -1 on Esc or without an answer, else the
// result of the hand-off before the footer. It follows the customer receipt
// of the same record (cardno, currentdate and currenttime are that
// receipt's).
int print_Receipt_saleSecond(_ISO8583Packet_ *p);
int print_Receipt_saleSecondRightToLeft(_ISO8583Packet_ *p);
int print_Receipt_saleSecondLeftToRight(_ISO8583Packet_ *p);

// ---- paper out, and the receipt store ----

// "No paper" until the printer has paper again, then "print the last
// transaction?" until Enter: 0. It never gives up.
int print_last_unsuccessful();

// Stores the finished transaction in the receipt store (the voucher code
// enciphered) and says on the console whether it was stored: 0 stored, -40
// not (a kind the store does not keep, or a store error, which is caught).
int print_Receipt_saleSaveData(_ISO8583Packet_ *p);

#endif
