// The frame every card-payment receipt shares: receipt printing's start-up,
// the terminal and merchant identity printed on receipts, the merchant block
// and the footer, amounts with thousands separators, the amount band, the
// masked card number and the issuer line.
//
// Each printing function here is a printout of its own unless the caller
// holds a Dfb::PrintJob around it (a receipt holds one from its logo to its
// footer); blocks it prints are handed to the printer before it returns.
#ifndef PAYTERM_PRINTER_RECEIPTFRAME_H
#define PAYTERM_PRINTER_RECEIPTFRAME_H

#include <cstddef>

// ---- module state of the receipts (NUL-terminated) ----

// Terminal id and merchant id of the card host (config row 2), blanks
// trimmed; reloaded by helper_loadConfigInformation before every receipt.
extern char terminalID_inv[12];
extern char merchantID_inv[20];
// Masked card number of the current receipt (helper_setCardno): last four
// digits, six '*', first six digits, so that with the right-to-left base
// direction of every printed line it reads first six, stars, last four.
extern char cardno[17];
// Date "%02d/%02d/%02d" and time "%02d:%02d:%02d" of the current receipt.
extern char currentdate[12];
extern char currenttime[12];

// ---- start-up ----

// Loads the identity, then starts the print engine: 0 when the printer is
// ready, else the engine's negative code (start-up then stops at the
// printer-fault message).
int taskPrinter_init();
// Copies tid and mid of config row 2 into terminalID_inv and merchantID_inv.
void helper_loadConfigInformation();
// Nothing to load on this terminal; kept for its callers.
void helper_loaddata();

// ---- helpers ----

// Removes trailing and then leading spaces in place; returns the length the
// text had on entry (0 for null).
int helper_trimString(char *text);
// The digits with a ',' before every group of three from the right into
// `result` (16 bytes, cleared first): leading zeros skipped, "0" when only
// zeros are given; "" for more than 12 digits after the zeros or a
// non-digit.
void helper_print_num(char *result, const char *digits);
// Masks the card number that begins the track-2 data (the digits before
// '=' or 'D'): 13 to 19 digits give its last four digits, six '*' and its
// first six digits (16 characters); fewer (or more) digits give one '*' per
// digit, at most 16. Never copies track data. `masked` needs 17 bytes.
// Returns the masked length, -2 for a null `masked`, -10 for a short one.
int helper_maskCardNumber(const char *track2, char *masked, size_t size);
// Fills `cardno` from the track-2 data (every receipt sets it this way).
void helper_setCardno(const char *track2);

// ---- frame blocks ----

// The merchant block: the merchant name (UTF-8; its English form for the
// English print language) and phone; nothing when the name is empty or
// begins with '0'. 0, or -40 on a printer fault.
int print_MerchantName();
int print_MerchantNameLeftToRight();
// Receipt line 3 when set, a dashed rule and the paper feed before the tear.
// 0 or -40.
int print_footer();
// The amount band: a label and "<amountText> <Rial>" on one line (on two
// when the text is too long), in a block of its own: background 1 hands off
// what was drawn and draws white on black, 0 hands off and draws normally,
// any other value draws on. Types 118 (successful amount), 125 (receivable)
// and 210 (discounted amount). The first failed hand-off (minus the printer
// status), else 0; -1 for another type, with nothing drawn.
int helper_compute_space(unsigned int type, const char *amountText, unsigned char background);
int helper_compute_spaceRightToLeft(unsigned int type, const char *amountText,
                                    unsigned char background);
int helper_compute_spaceLeftToRight(unsigned int type, const char *amountText,
                                    unsigned char background);
// The issuer line in a block of its own: `cardno` and the issuing bank named
// by the first prefix of the deployment's table found in it; nothing when
// none is. The card type (from the seventh character of the track-2 data) is
// written to the console with the bank, never printed. 0, or the first
// failed hand-off.
int helper_print_Bank(const char *track2);

// ---- prompts and products ----

// "Merchant Print?" with the Enter / Esc legend: true on Enter, false on Esc,
// false after 20 s when `timeout` is not 0 (else it waits for a key).
bool helper_AskMergantRecipt(bool clear, int timeout);
// One centred line naming a prepaid top-up product (codes 11, 21, 51, 101
// MCI; 12, 22, 52, 102 Irancell; 23, 53, 103 Talia; 104, 204, 504 the card
// brand). 0, or -21 for another code.
int helper_printRequestedCardData(int prepaidproduct);

#endif
