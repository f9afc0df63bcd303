// What the purse SAM and the charge card share: the key entries of GET KEY,
// the write orders and the common head of the operation inputs (card UID,
// both block groups, card date and time, terminal id). Private to
// platform/sim/iccard.
#ifndef PAYTERM_SIM_ICCARD_PURSE_OPS_H
#define PAYTERM_SIM_ICCARD_PURSE_OPS_H

#include "iccard_models.h"
#include "sim/purse_card.h"

namespace simicc {

// Bytes 0 to 107 of the purchase, charge and unblock inputs (the balance and
// PIN-change inputs hold only the UID and group 1).
struct PurseInput {
    uint8_t uid[4] = {0, 0, 0, 0};
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t terminal[4] = {0, 0, 0, 0};
    sim::PurseCard card; // groups 1 and 2 as read
};
// False when the input is shorter than `length` or its card number is not
// BCD. With `length` 52 only the UID and group 1 are read.
bool read_purse_input(const Bytes &data, std::size_t length, PurseInput &in);

// GET KEY 80 78 P1 00 with the card UID: the key entries of the groups the
// operation of P1 reads. `p1_groups` maps P1 values to 1 or 2 groups (rows
// end with a 0 P1); another P1 is 6B 00.
struct KeyRule {
    uint8_t p1;
    int groups;
};
Response answer_get_key(const CardState &state, const Apdu &apdu, const KeyRule *rules);

// A 24-byte write order of `block` with key B of its sector.
void put_order(uint8_t *out, const Bytes &master, const uint8_t uid[4], uint8_t block, const sim::MifareBlock &data);
// The history read order: block, key type, key A of the history sector.
void put_history_read(uint8_t *out, const Bytes &master, const uint8_t uid[4], uint8_t block);
// The history block an operation that brings the counter to `counter` writes.
uint8_t history_block(uint16_t counter);
// The card number bytes (identity block bytes 0 to 9).
void put_pan(uint8_t *out, const sim::PurseCard &card);

} // namespace simicc

#endif
