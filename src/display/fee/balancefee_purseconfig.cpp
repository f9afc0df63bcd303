// Kept apart from the catalogue so that only this file sees the record's
// header and its database.
#include "balancefee.h"

#include "purseconfig.h"

namespace {
// Row of config_db that holds the card host's settings.
constexpr unsigned kCardHostConfigRow = 2;
} // namespace

uint32_t display_balance_inquiry_fee()
{
    PurseConfig config(kCardHostConfigRow);
    return config.balanceInqueryFee;
}
