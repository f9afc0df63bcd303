// The purse card as the simulated SAMs and the charge card see it: our own
// test design, written for the simulator, not a description of any real
// card. The terminal never reads this layout; it only carries blocks between
// the card and the SAMs. The fixture maker (tools/cardfix) and the card
// models share it.
//
// A MIFARE Classic 1K card with a 4-byte UID:
//   sector 2 (group 1, blocks 8-10):
//     8  [0..9] card number, 10 BCD bytes (a 0 nibble, then 19 digits);
//        [10] state (0 active, 1 blocked by the issuer); [11..12] expiry
//        date word
//     9  [0..3] PIN check value: HMAC-SHA-256(master, "pin" | UID | the PIN
//        as 2 BCD bytes), first 4 bytes
//     10 [0..3] total purchases, [4..7] total charges, [8..9] operation
//        counter, [10] wrong-PIN count, [11..12] date word of the last
//        operation
//   sector 3 (group 2, blocks 12-14):
//     12 [0..1] day (date word), [2..5] the day's purchases, [6..7] copy of
//        the counter, [8..11] copy of the total purchases
//     13 [0..3] amount of a purchase waiting for its PIN, [4..5] its date word
//   sector 4: history, blocks 16-18; the operation that brings the counter
//     to c writes block 16 + c % 3:
//        [0..3] date word | time word << 16, [4..6] amount (the SAMs take
//        no amount of 2^24 or more), [7] 1 for a purchase, 0 for a charge,
//        [8..11] balance after it, [12..15] terminal id.
// Numbers are little-endian. Date word: day bits 0-4, month 5-8, Jalali year
// less 1390 in bits 9-14. Time word: second 0-5, minute 6-11, hour mod 16 in
// 12-15. Sectors 2 to 4 have key A (reads) and key B (writes), each the first
// 6 bytes of HMAC-SHA-256(master, UID | sector | key type 0x60 or 0x61);
// their data blocks are read with either key and written only with key B.
// The other sectors keep the transport keys FF FF FF FF FF FF.
//
// An operation writes group 1's block 10 first (the value change), then
// group 2's block 12, then the history block. A card pulled after the first
// write keeps the change; group 2's counter copy then lags and the next
// operation rebuilds group 2 from group 1.
#ifndef PAYTERM_SIM_PURSE_CARD_H
#define PAYTERM_SIM_PURSE_CARD_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/nfc.h"

namespace sim {

constexpr uint8_t kPurseIdentityBlock = 8;
constexpr uint8_t kPursePinBlock = 9;
constexpr uint8_t kPurseValueBlock = 10;
constexpr uint8_t kPurseDayBlock = 12;
constexpr uint8_t kPursePendingBlock = 13;
constexpr uint8_t kPurseHistoryBlock = 16;
constexpr int kPurseHistoryEntries = 3;
constexpr uint8_t kPurseStateActive = 0;
constexpr uint8_t kPurseStateBlocked = 1;

struct PurseCard {
    std::array<uint8_t, 4> uid{{0x21, 0x43, 0x65, 0x87}};
    std::string pan = "6037991234567890123"; // 19 digits
    uint8_t state = kPurseStateActive;
    uint16_t expiry = 0;   // date word; 0: see purse_card_image
    std::string pin = "1234"; // 4 digits; empty when read back from an image
    uint8_t wrong_pin = 0; // wrong-PIN count
    uint32_t purchases = 0;
    uint32_t charges = 0;
    uint16_t counter = 0;
    uint16_t last_day = 0;
    // group 2
    uint16_t day = 0;
    uint32_t day_sum = 0;
    uint16_t counter_copy = 0;
    uint32_t purchases_copy = 0;

    // Charges less purchases (0 when purchases are more).
    uint32_t balance() const { return charges > purchases ? charges - purchases : 0; }
};

// Date word of a Jalali date (year 1390 to 1453).
uint16_t purse_date_word(int year, int month, int day);

std::array<uint8_t, 6> purse_card_key(const std::vector<uint8_t> &master, const uint8_t uid[4], int sector,
                                      uint8_t key_type);
std::array<uint8_t, 4> purse_pin_check(const std::vector<uint8_t> &master, const uint8_t uid[4],
                                       const uint8_t pin_bcd[2]);
// "1234" -> 12 34; false unless 4 digits.
bool purse_pin_bcd(const std::string &pin, uint8_t bcd[2]);

// The blocks of the groups: encode one, decode all.
MifareBlock purse_identity_block(const PurseCard &card);
MifareBlock purse_value_block(const PurseCard &card);
MifareBlock purse_day_block(const PurseCard &card);
// Group 1 (blocks 8-10) and group 2 (blocks 12-14), 48 bytes each, into
// `card` (the PIN stays as it was). False when the card number is not 20 BCD
// digits.
bool purse_decode_groups(const uint8_t group1[48], const uint8_t group2[48], PurseCard &card);
// Group 2 as it stands after the last operation recorded in group 1: a lagging
// counter copy means the last operation's group 2 write never came, and its
// purchases are put to the day of the last operation.
void purse_repair_group2(PurseCard &card);

// A history entry.
MifareBlock purse_history_block(uint16_t date, uint16_t time, uint32_t amount, bool purchase, uint32_t balance,
                                const uint8_t terminal_id[4]);

// A whole card image issued under `master` with `card` as its state (an
// expiry of 0 becomes the last day of 1420); the history is empty. False
// when the card number or the PIN is malformed.
bool purse_card_image(const std::vector<uint8_t> &master, const PurseCard &card, MifareImage &image,
                      std::string &error);
// The state of a card image (no keys needed): false when it is not a purse
// card of this design.
bool purse_card_read(const MifareImage &image, PurseCard &card);

// Hexadecimal text to bytes; false for an odd length or another character.
bool hex_to_bytes(const std::string &hex, std::vector<uint8_t> &bytes);

} // namespace sim

#endif
