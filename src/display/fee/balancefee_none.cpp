// Build without the terminal configuration record: no fee is known, so the
// balance-fee box shows 0.
#include "balancefee.h"

uint32_t display_balance_inquiry_fee()
{
    return 0;
}
