// The cashier's reports over a Jalali date range of the receipt store: the
// details report (one line per sale, bill payment, voucher sale, special
// payment and top-up, with a count and a total) and the totals report (count
// and amount per kind, and the grand total). Reversals are on neither.
//
// Amounts are read as 64-bit numbers of their 12 digits and summed in 64
// bits; a stored amount that is not 1 to 12 digits adds nothing (the console
// names its trace number). A long details report is handed to the printer in
// as many blocks as its lines need.
#ifndef PAYTERM_PRINTER_REPORTS_H
#define PAYTERM_PRINTER_REPORTS_H

#include <vector>

#include "printdatabase.h"

// Ask for the start and stop dates (today's date offered) and the kind
// (sales, bill payments, top-ups and voucher sales, all), then print. Esc or
// a time-out prints nothing; an empty or invalid range shows message 230
// with a beep (after the store's own message for an invalid one), a store
// error message 119. The details report refuses more than 1000 rows
// (message 229).
void find_all_transactions();
void find_total_transactions();

// Print the report of `rows` for the range (the dates are shortened in place
// to YY/MM/DD for the head) and the kind asked for.
void print_all_reportRightToLeft(char *startDate, char *stopDate, std::vector<printdatabase> rows,
                                 int transaction_type);
void print_all_reportLeftToRight(char *startDate, char *stopDate, std::vector<printdatabase> rows,
                                 int transaction_type);
void print_total_reportRightToLeft(char *startDate, char *stopDate,
                                   std::vector<printdatabase> rows, int transaction_type);
void print_total_reportLeftToRight(char *startDate, char *stopDate,
                                   std::vector<printdatabase> rows, int transaction_type);

#endif
