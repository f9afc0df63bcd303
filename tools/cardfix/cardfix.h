// The fixture maker of the e-purse: purse card images for the simulated
// field, card files for the simulated slots, and the balance read back from
// an image. Test equipment: the keys here are test keys of the simulated
// SAMs, nothing a terminal holds.
#ifndef PAYTERM_TOOLS_CARDFIX_H
#define PAYTERM_TOOLS_CARDFIX_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/purse_card.h"

namespace cardfix {

// Test keys shared by the files made here unless others are given.
extern const char *const kMasterKey;  // purse cards' issuer key (purse SAM, charge card)
extern const char *const kLicenceKey; // licence SAM and charge card

std::vector<uint8_t> key_bytes(const std::string &hex);

// A purse card image file (mode 0600) of `card`, issued under `master_hex`.
bool write_purse_card(const std::string &path, const sim::PurseCard &card, std::string &error,
                      const std::string &master_hex = kMasterKey);
// A card image whose UID is 7 bytes (it only answers the poll).
bool write_seven_byte_card(const std::string &path, const std::vector<uint8_t> &uid, std::string &error);

struct PurseSam {
    std::string serial = "01AB00FF";
    std::string master = kMasterKey;
    int pin_orders = 1; // write orders before the PIN: 1 or 2
};
struct LicenceSam {
    std::string serial = "0C0D0E0F";
    std::string licence = kLicenceKey;
};
struct ChargeCard {
    std::string serial = "0A1B2C3D";
    std::string master = kMasterKey;
    std::string licence = kLicenceKey;
    uint32_t credit = 1000000;
    std::string card_pin = "4321";
};
// Card files (mode 0600).
bool write_card_file(const std::string &path, const PurseSam &sam, std::string &error);
bool write_card_file(const std::string &path, const LicenceSam &sam, std::string &error);
bool write_card_file(const std::string &path, const ChargeCard &card, std::string &error);

// The purse card state of an image file.
bool read_purse_card(const std::string &path, sim::PurseCard &card, std::string &error);

} // namespace cardfix

#endif
