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

// ---- key cards of the key-loading libraries ----
//
// TEST VALUES: every PIN, PSC and key below belongs to the simulated cards
// only; no deployed terminal, key card or key device holds them.

// A key card ("master card"): its PINs and tries, its master, MAC and PIN
// keys, and the working keys of its four key blocks (made from
// key_card_working_key and enciphered under the master key).
struct KeyCard {
    std::string serial = "4B43A001";
    std::string pin1 = "12345678";
    std::string write_pin = "1357";
    std::string read_pin = "2468";
    int pin1_tries = 3;
    int write_pin_tries = 3;
    int read_pin_tries = 3;
    std::string master = "0123456789ABCDEFFEDCBA9876543210";
    std::string mac = "A1A2A3A4A5A6A7A8B1B2B3B4B5B6B7B8";
    std::string pin = "C1C2C3C4C5C6C7C8D1D2D3D4D5D6D7D8";
};
bool write_card_file(const std::string &path, const KeyCard &card, std::string &error);

// Working keys in the card's key blocks: PIN keys 0 to 17, MAC keys 0 to 17
// and reserve keys 0 to 3, 16 bytes each.
enum class WorkingKey { pin, mac, reserve };
std::vector<uint8_t> key_card_working_key(WorkingKey kind, int k);
// The 1000 bytes of the key blocks in the clear: PIN key k at 16 k, MAC key
// k at 408 + 16 k, reserve key r at 816 + 16 r, the rest filler.
std::vector<uint8_t> key_card_layout();

// What the PIN pad holds after the offline keys of `card` were loaded (the
// offline master key into master slot 4, then the working keys), as
// ped-slots lists it: "TYPE INDEX LENGTH CHECKVALUE" a line, by type and
// index; and the key device's keys after the card's master, PIN and MAC
// keys went in at index 1, as keydev keys lists them.
std::vector<std::string> key_card_ped_slots(const KeyCard &card);
std::vector<std::string> key_card_device_keys(const KeyCard &card);

// The PIN pad's check value (6 hexadecimal characters) of a key in hex.
std::string check_value(const std::string &hex);

// An SLE4442 custodian card: its PSC (6 digits), tries, and the two key
// parts at 224 and 240 (the key is their XOR); the rest of its memory is
// filler.
struct SleCard {
    std::string psc = "314159";
    int counter = 3;
    std::string part1 = "00112233445566778899AABBCCDDEEFF";
    std::string part2 = "0123456789ABCDEFFEDCBA9876543210";
};
bool write_card_file(const std::string &path, const SleCard &card, std::string &error);
// The key of an SLE4442 card: part 1 XOR part 2, in hex.
std::string sle_card_key(const SleCard &card);

} // namespace cardfix

#endif
