// The purse card design shared by the SAM models and the fixture maker:
// keys, block encodings and whole images.
#include "sim/purse_card.h"

#include <cstring>

#include "iccard_models.h"

namespace sim {
namespace {

using simicc::le16;
using simicc::le32;
using simicc::put_le16;
using simicc::put_le32;

// Converts between a PurseCard and the blocks of a MIFARE card, and derives the card's keys and
// PIN check from a master key and the UID. purse_card_image validates a card, writes the sector
// trailers and then places the encoded blocks; purse_card_read goes the other way through
// purse_decode_groups. Encoders and decoder repeat the same byte offsets by hand, so a change of
// layout has to be made on both sides. Numbers of more than one byte are stored low byte first.
bool all_digits(const std::string &text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789") == std::string::npos;
}

// Fills all 16 bytes: key A in 0 to 5, access bits in 6 to 8, one general byte at 9, key B in 10
// to 15.
void put_trailer(MifareBlock &trailer, const uint8_t keyA[6], const std::array<uint8_t, 4> &conditions,
                 const uint8_t keyB[6]) {
    std::memcpy(trailer.data(), keyA, 6);
    const auto access = mifare_access_bytes(conditions);
    std::memcpy(trailer.data() + 6, access.data(), 3);
    trailer[9] = 0x69;
    std::memcpy(trailer.data() + 10, keyB, 6);
}

} // namespace

// Day takes bits 0 to 4, month 5 to 8 and years since 1390 bits 9 to 14. 1420-12-29 gives 30 * 512
// + 12 * 32 + 29 = 15773. Later dates give larger words, but only for the years 1390 to 1453;
// beyond them the year wraps.
uint16_t purse_date_word(int year, int month, int day) {
    return static_cast<uint16_t>((day & 0x1F) | (month & 0x0F) << 5 | ((year - 1390) & 0x3F) << 9);
}

// The key is the first six bytes of an HMAC over UID, sector and key type, so the same master
// gives different input for each card, sector and key. Anything that opens the card must build the
// same six input bytes in this order.
std::array<uint8_t, 6> purse_card_key(const std::vector<uint8_t> &master, const uint8_t uid[4], int sector,
                                      uint8_t key_type) {
    simicc::Bytes data(uid, uid + 4);
    data.push_back(static_cast<uint8_t>(sector));
    data.push_back(key_type);
    const simicc::Bytes mac = simicc::hmac(master, data);
    std::array<uint8_t, 6> key{};
    std::memcpy(key.data(), mac.data(), key.size());
    return key;
}

std::array<uint8_t, 4> purse_pin_check(const std::vector<uint8_t> &master, const uint8_t uid[4],
                                       const uint8_t pin_bcd[2]) {
    // The prefix makes this input nine bytes long against six for a card key, so the two never
    // hash the same data under one master.
    simicc::Bytes data = {'p', 'i', 'n'};
    data.insert(data.end(), uid, uid + 4);
    data.insert(data.end(), pin_bcd, pin_bcd + 2);
    const simicc::Bytes mac = simicc::hmac(master, data);
    std::array<uint8_t, 4> check{};
    std::memcpy(check.data(), mac.data(), check.size());
    return check;
}

// Packs two digits a byte: "1234" becomes 12 34. A refused PIN leaves bcd untouched.
bool purse_pin_bcd(const std::string &pin, uint8_t bcd[2]) {
    if (!all_digits(pin, 4))
        return false;
    bcd[0] = static_cast<uint8_t>((pin[0] - '0') << 4 | (pin[1] - '0'));
    bcd[1] = static_cast<uint8_t>((pin[2] - '0') << 4 | (pin[3] - '0'));
    return true;
}

MifareBlock purse_identity_block(const PurseCard &card) {
    MifareBlock b{};
    // A leading 0 nibble, then the 19 digits.
    const std::string digits = "0" + card.pan;
    // Twenty digits fill ten bytes, so a number starting 12345 is stored as 01 23 45. The size
    // test stops the loop early on a shorter number.
    for (std::size_t i = 0; i < 10 && 2 * i + 1 < digits.size(); ++i)
        b[i] = static_cast<uint8_t>((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
    b[10] = card.state;
    put_le16(&b[11], card.expiry);
    return b;
}

MifareBlock purse_value_block(const PurseCard &card) {
    MifareBlock b{};
    put_le32(&b[0], card.purchases);
    put_le32(&b[4], card.charges);
    put_le16(&b[8], card.counter);
    b[10] = card.wrong_pin;
    put_le16(&b[11], card.last_day);
    return b;
}

// Holds the day's total plus copies of the counter and purchase total from the value block.
// purse_repair_group2 compares these copies to see whether this block missed an update.
MifareBlock purse_day_block(const PurseCard &card) {
    MifareBlock b{};
    put_le16(&b[0], card.day);
    put_le32(&b[2], card.day_sum);
    put_le16(&b[6], card.counter_copy);
    put_le32(&b[8], card.purchases_copy);
    return b;
}

// group1 is three blocks in a row, with identity at 0 and value at 32; the middle one is not read
// here. A nibble above 9 fails before card is touched.
bool purse_decode_groups(const uint8_t group1[48], const uint8_t group2[48], PurseCard &card) {
    std::string pan;
    for (int i = 0; i < 10; ++i) {
        const int hi = group1[i] >> 4, lo = group1[i] & 0x0F;
        if (hi > 9 || lo > 9)
            return false;
        pan += static_cast<char>('0' + hi);
        pan += static_cast<char>('0' + lo);
    }
    // Drops the leading nibble that purse_identity_block puts in front of the 19 digits.
    card.pan = pan.substr(1);
    card.state = group1[10];
    card.expiry = le16(&group1[11]);
    const uint8_t *value = group1 + 32;
    card.purchases = le32(&value[0]);
    card.charges = le32(&value[4]);
    card.counter = le16(&value[8]);
    card.wrong_pin = value[10];
    card.last_day = le16(&value[11]);
    card.day = le16(&group2[0]);
    card.day_sum = le32(&group2[2]);
    card.counter_copy = le16(&group2[6]);
    card.purchases_copy = le32(&group2[8]);
    return true;
}

// Brings the day block up to date when its counter copy differs from the value block. With
// purchases 500, copy 300 and a day sum of 100, the missed 200 makes the sum 300 on the same day,
// or 200 when last_day is another day. The sum must be worked out before day and purchases_copy
// are overwritten.
void purse_repair_group2(PurseCard &card) {
    if (card.counter_copy == card.counter)
        return;
    const uint32_t missed = card.purchases - card.purchases_copy;
    card.day_sum = (card.day == card.last_day ? card.day_sum : 0) + missed;
    card.day = card.last_day;
    card.counter_copy = card.counter;
    card.purchases_copy = card.purchases;
}

MifareBlock purse_history_block(uint16_t date, uint16_t time, uint32_t amount, bool purchase, uint32_t balance,
                                const uint8_t terminal_id[4]) {
    MifareBlock b{};
    put_le16(&b[0], date);
    put_le16(&b[2], time);
    // The amount has 24 bits, up to 16777215. This write also clears byte 7, so the purchase flag
    // has to be set after it.
    put_le32(&b[4], amount & 0x00FFFFFFu);
    b[7] = purchase ? 1 : 0;
    put_le32(&b[8], balance);
    std::memcpy(&b[12], terminal_id, 4);
    return b;
}

bool purse_card_image(const std::vector<uint8_t> &master, const PurseCard &card, MifareImage &image,
                      std::string &error) {
    if (!all_digits(card.pan, 19)) {
        error = "the card number is 19 digits";
        return false;
    }
    uint8_t pin[2] = {0, 0};
    if (!purse_pin_bcd(card.pin, pin)) {
        error = "the card PIN is 4 digits";
        return false;
    }
    // Built apart and copied out at the end, so a refused card leaves image unchanged.
    MifareImage out;
    out.uid_length = 4;
    MifareBlock &maker = out.blocks[0];
    std::memcpy(maker.data(), card.uid.data(), 4);
    // The check byte is the XOR of the four UID bytes: 01 02 03 04 gives 04.
    maker[4] = static_cast<uint8_t>(card.uid[0] ^ card.uid[1] ^ card.uid[2] ^ card.uid[3]);
    maker[5] = 0x08;
    maker[6] = 0x04;
    maker[7] = 0x00;
    const uint8_t transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Every sector first gets the transport keys; the loop after it replaces the trailers of
    // sectors 2 to 4, so the order must stay. The trailer is a sector's fourth block, block 11 for
    // sector 2.
    for (int sector = 0; sector < kMifareBlocks / 4; ++sector)
        put_trailer(out.blocks[sector * 4 + 3], transport, {0, 0, 0, 1}, transport);
    for (int sector = 2; sector <= 4; ++sector) {
        const auto a = purse_card_key(master, card.uid.data(), sector, 0x60);
        const auto b = purse_card_key(master, card.uid.data(), sector, 0x61);
        // Data read with A or B, written with B; the trailer only with B.
        put_trailer(out.blocks[sector * 4 + 3], a.data(), {4, 4, 4, 3}, b.data());
    }
    PurseCard issued = card;
    // An expiry of 0 means none was given; the default goes into the copy, and the caller's card
    // keeps its 0.
    if (issued.expiry == 0)
        issued.expiry = purse_date_word(1420, 12, 29);
    out.blocks[kPurseIdentityBlock] = purse_identity_block(issued);
    // Only the four check bytes go onto the card, not the PIN digits, which is why purse_card_read
    // returns an empty PIN.
    const auto check = purse_pin_check(master, card.uid.data(), pin);
    std::memcpy(out.blocks[kPursePinBlock].data(), check.data(), check.size());
    out.blocks[kPurseValueBlock] = purse_value_block(issued);
    out.blocks[kPurseDayBlock] = purse_day_block(issued);
    image = out;
    return true;
}

bool purse_card_read(const MifareImage &image, PurseCard &card) {
    if (image.uid_length != 4)
        return false;
    uint8_t group1[48], group2[48];
    for (int i = 0; i < 3; ++i) {
        std::memcpy(group1 + 16 * i, image.blocks[kPurseIdentityBlock + i].data(), 16);
        std::memcpy(group2 + 16 * i, image.blocks[kPurseDayBlock + i].data(), 16);
    }
    // Starts from the caller's card, so fields the image does not carry keep their values, and
    // card itself changes only on success.
    PurseCard read = card;
    if (!purse_decode_groups(group1, group2, read))
        return false;
    std::memcpy(read.uid.data(), image.blocks[0].data(), 4);
    read.pin.clear();
    card = read;
    return true;
}

// Takes both letter cases. Empty text succeeds with no bytes; an odd length or a foreign
// character, such as the x of a 0x prefix, fails and leaves bytes as it was.
bool hex_to_bytes(const std::string &hex, std::vector<uint8_t> &bytes) {
    if (hex.size() % 2 != 0)
        return false;
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int v[2];
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i + static_cast<std::size_t>(k)];
            v[k] = c >= '0' && c <= '9' ? c - '0'
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : -1;
            if (v[k] < 0)
                return false;
        }
        out.push_back(static_cast<uint8_t>(v[0] << 4 | v[1]));
    }
    bytes.swap(out);
    return true;
}

} // namespace sim
