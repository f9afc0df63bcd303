// Fee of a balance inquiry as the terminal configuration record holds it
// (the card host's row), shown by the balance-fee message box.
#ifndef PAYTERM_DISPLAY_BALANCEFEE_H
#define PAYTERM_DISPLAY_BALANCEFEE_H

#include <stdint.h>

uint32_t display_balance_inquiry_fee();

#endif
