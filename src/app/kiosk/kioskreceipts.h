// The printouts of the kiosk's bakery sales: the customer and baker receipt
// of a sale, the reprint of the last sale, a receipt for other products, a
// bread-card balance, the seller's sales report and the report of all
// users' payments. Persian; money as the kiosk sent it, in Toman.
//
// Each printout is one print job, drawn in blocks, each block on a clean
// page; the result is 0, or the result of the first hand-off that failed
// (minus the printer status word, or the engine's error), so a block lost
// in the middle never passes for a printed receipt. A missing logo picture
// prints no logo and is no failure.
#ifndef PAYTERM_APP_KIOSK_KIOSKRECEIPTS_H
#define PAYTERM_APP_KIOSK_KIOSKRECEIPTS_H

#include <cstdint>

#include "kioskrecords.h"

int32_t print_kiosk_receipt(st_KioskReceipt receipt, bool customer);
int32_t print_kiosk_lastReceipt(KioskLastReceipt report);
int32_t print_kiosk_productSaleReceipt(KioskProductSaleReceipt report);
int32_t print_kiosk_reportCardBalance(CardBalance Balance);
int32_t print_kiosk_report(KioskReport report);
int32_t print_kiosk_reportAllUsersSale(KioskReportAllUsersSale report);

// One bread line of the bakery receipt's table (whichBread 0, 1 or 2): the
// line total as sent, the unit price (total / count; empty when the count is
// not above 0 or the total has more than 18 digits), the count, the name. A
// kind of 255 draws nothing.
void print_kiosk_breadType(st_KioskReceipt receipt, int whichBread, int horizontalMargin);
// A four-column row: A (0-25 % of the width), B (25-45 %), C (45-60 %) in
// Windows-1256, D (60-100 %) in UTF-8, each centred in its band; an empty
// column draws nothing.
void print_kiosk_tableRow(const char *columnA, const char *columnB, const char *columnC, const char *columnD);
// The UTF-8 name of a bread kind; the empty text for BREAD_NONE and unknown
// kinds.
const char *kiosk_type_to_mbs(DefinedBreadType breadType);

#endif
