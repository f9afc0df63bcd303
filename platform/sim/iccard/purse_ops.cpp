// Key entries, write orders and operation inputs of the purse card models.
#include "purse_ops.h"

#include <cstring>

#include "pos_nfc.h"

namespace simicc {

// Decodes operation inputs into a PurseInput and builds the pieces of purse answers that carry
// card keys. Each key is derived anew from the master key, the card UID and the sector (block /
// 4), and nothing is kept between calls. The put functions write to the caller's buffer without a
// length check: 24 bytes for an order, 8 for a history read, 10 for the card number.
bool read_purse_input(const Bytes &data, std::size_t length, PurseInput &in) {
    if (data.size() < length || length < 52)
        return false;
    std::memcpy(in.uid, data.data(), 4);
    uint8_t group2[48] = {0};
    // `length`, not the data size, decides what is read: at 52, group 2 stays zero even when more
    // bytes follow.
    if (length >= 100)
        std::memcpy(group2, data.data() + 52, 48);
    if (!sim::purse_decode_groups(data.data() + 4, group2, in.card))
        return false;
    std::memcpy(in.card.uid.data(), in.uid, 4);
    if (length >= 108) {
        in.date = le16(&data[100]);
        in.time = le16(&data[102]);
        std::memcpy(in.terminal, &data[104], 4);
    }
    return true;
}

Response answer_get_key(const CardState &state, const Apdu &apdu, const KeyRule *rules) {
    int groups = 0;
    // A P1 of 0 ends the table, so it can never match; of duplicate rows the last wins.
    for (const KeyRule *r = rules; r->p1 != 0; ++r)
        if (r->p1 == apdu.p1)
            groups = r->groups;
    if (groups == 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (apdu.data.size() != 4)
        return status(kSwWrongLength);
    const Bytes master = file_bytes(state, "master-key");
    Bytes out(static_cast<std::size_t>(10 * groups), 0);
    // Indexed by group, so a rule may ask for at most 2.
    const uint8_t firstBlock[2] = {sim::kPurseIdentityBlock, sim::kPurseDayBlock};
    for (int g = 0; g < groups; ++g) {
        uint8_t *entry = out.data() + 10 * g;
        // Bytes 1 and 2 of the entry stay zero. The second entry starts at 10, its key at 14.
        entry[0] = firstBlock[g];
        entry[3] = MIFARE_KEY_A;
        const auto key = sim::purse_card_key(master, apdu.data.data(), firstBlock[g] / 4, MIFARE_KEY_A);
        std::memcpy(entry + 4, key.data(), 6);
    }
    return with_data(out);
}

void put_order(uint8_t *out, const Bytes &master, const uint8_t uid[4], uint8_t block, const sim::MifareBlock &data) {
    out[0] = block;
    out[1] = MIFARE_KEY_B;
    const auto key = sim::purse_card_key(master, uid, block / 4, MIFARE_KEY_B);
    std::memcpy(out + 2, key.data(), 6);
    std::memcpy(out + 8, data.data(), 16);
}

void put_history_read(uint8_t *out, const Bytes &master, const uint8_t uid[4], uint8_t block) {
    out[0] = block;
    out[1] = MIFARE_KEY_A;
    const auto key = sim::purse_card_key(master, uid, block / 4, MIFARE_KEY_A);
    std::memcpy(out + 2, key.data(), 6);
}

uint8_t history_block(uint16_t counter) {
    // The history is a ring: a counter equal to kPurseHistoryEntries lands on the first block
    // again.
    return static_cast<uint8_t>(sim::kPurseHistoryBlock + counter % sim::kPurseHistoryEntries);
}

void put_pan(uint8_t *out, const sim::PurseCard &card) {
    const sim::MifareBlock identity = sim::purse_identity_block(card);
    std::memcpy(out, identity.data(), 10);
}

} // namespace simicc
