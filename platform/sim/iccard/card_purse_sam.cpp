// The purse SAM model: keys of purchase, balance and PIN change, and the
// blocks a purchase or a PIN change writes (see sim/purse_card.h for the
// card it works on).
//
// Card file lines:
//   model purse-sam
//   serial HEX8         chip serial number
//   master-key HEX      16 to 32 bytes: the issuer key the card keys come from
//   pin-orders 1|2      write orders before the PIN (default 1)
#include <cstring>

#include "iccard_models.h"
#include "purse_ops.h"

namespace simicc {
namespace {

constexpr KeyRule kKeyRules[] = {{1, 2}, {2, 1}, {3, 1}, {0, 0}};

constexpr std::size_t kBuyInput = 122;
constexpr std::size_t kBuyReply = 119;
constexpr std::size_t kBalanceInput = 52;
constexpr std::size_t kBalanceReply = 32;
// The 52 bytes of a balance frame come first, then the old PIN at 52 and the new one at 54, two
// bytes each.
constexpr std::size_t kChangePinInput = 56;
constexpr std::size_t kChangePinReply = 25;
constexpr uint32_t kAmountLimit = 1u << 24;

// The PIN is not stored in readable form: the check value is computed again from the issuer key,
// the UID and the PIN, and its first four bytes are compared with bytes 16 to 19 of the group.
bool pin_matches(const Bytes &master, const PurseInput &in, const uint8_t pin[2], const uint8_t *group1) {
    const auto check = sim::purse_pin_check(master, in.uid, pin);
    return std::memcmp(check.data(), group1 + 16, 4) == 0;
}

// Both nibbles of each byte must be decimal digits: 12 34 passes, 1A 34 does not.
bool pin_is_bcd(const uint8_t pin[2]) {
    return (pin[0] >> 4) < 10 && (pin[0] & 0x0F) < 10 && (pin[1] >> 4) < 10 && (pin[1] & 0x0F) < 10;
}

// Ends in a refusal, in a request for the PIN or in a completed purchase. Byte 0 of the reply
// tells the last two apart: the number of orders to write before the PIN is asked for, or 0 when
// the purchase orders follow. With the PIN, the terminal sends the command again with P1 = 1.
Response buy(CardState &state, const Apdu &apdu) {
    if (apdu.p1 > 1 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    PurseInput in;
    if (apdu.data.size() != kBuyInput)
        return status(kSwWrongLength);
    if (!read_purse_input(apdu.data, kBuyInput, in))
        return status(kSwWrongData);
    const Bytes master = file_bytes(state, "master-key");
    const uint8_t *d = apdu.data.data();
    const uint32_t amount = le32(d + 110);
    const uint32_t maxDaily = le32(d + 114);
    const uint32_t maxNoPin = le32(d + 118);
    const bool pinGiven = apdu.p1 == 1;
    sim::PurseCard card = in.card;
    if (amount == 0 || amount >= kAmountLimit)
        return status(kSwWrongData);
    // A try is counted before the PIN is seen, so the third try itself may
    // still be checked.
    if (card.state != sim::kPurseStateActive || card.wrong_pin > (pinGiven ? 3 : 2))
        return status(kSwBlocked);
    if (card.expiry < in.date)
        return status(kSwExpired);
    if (amount > card.balance())
        return status(kSwNoBalance);
    // The repair works on a copy, because the PIN request below must build its block from the
    // purse exactly as it was read.
    sim::PurseCard today = card;
    sim::purse_repair_group2(today);
    // A sum stored on another day counts as 0 for today.
    const uint32_t daySum = today.day == in.date ? today.day_sum : 0;
    // A limit of 0 means no daily limit. The limit itself may be reached: with 700 spent and a
    // limit of 1000, 300 passes and 301 is refused.
    if (maxDaily != 0 && daySum + amount > maxDaily)
        return status(kSwDailyLimit);

    Bytes out(kBuyReply, 0);
    if (pinGiven) {
        // No order goes out for a wrong PIN, since the try was already counted by the order of the
        // earlier PIN request. A correct PIN goes straight on to the purchase.
        if (!pin_matches(master, in, d + 108, d + 4))
            return status(kSwWrongPin);
    } else if (maxNoPin != 0 && amount > maxNoPin) {
        // The PIN is needed: first count the try on the card.
        const uint8_t orders = state.file.has("pin-orders") ? static_cast<uint8_t>(file_amount(state, "pin-orders")) : 1;
        // Only the count changes here, not the totals. A count of 2 becomes 3, which the check
        // above still accepts with a PIN but no longer without one.
        sim::PurseCard tried = card;
        tried.wrong_pin = static_cast<uint8_t>(card.wrong_pin + 1);
        out[0] = orders;
        put_order(&out[1], master, in.uid, sim::kPurseValueBlock, sim::purse_value_block(tried));
        // The second order notes the amount in bytes 0 to 3 and the date in bytes 4 and 5 of the
        // pending block; the rest of the block is zero.
        if (orders == 2) {
            sim::MifareBlock pending{};
            put_le32(pending.data(), amount);
            put_le16(&pending[4], in.date);
            put_order(&out[25], master, in.uid, sim::kPursePendingBlock, pending);
        }
        return with_data(out);
    }

    // The day fields come from the repaired copy, while the purchase total and the counter below
    // are built from the purse as read.
    sim::PurseCard after = today;
    after.purchases = card.purchases + amount;
    after.counter = static_cast<uint16_t>(card.counter + 1);
    // This also takes back the try that was counted before the PIN was seen.
    after.wrong_pin = 0;
    after.last_day = in.date;
    after.day = in.date;
    // The local sum is used because the stored one may belong to an earlier day.
    after.day_sum = daySum + amount;
    after.counter_copy = after.counter;
    after.purchases_copy = after.purchases;
    // As in a charge, the counter after the step picks the history block, for the order and for
    // the read at 109 alike.
    const uint8_t history = history_block(after.counter);
    out[0] = 0;
    // The day block is at 1 and the value block at 25; a charge reply has these two the other way
    // round.
    put_order(&out[1], master, in.uid, sim::kPurseDayBlock, sim::purse_day_block(after));
    put_order(&out[25], master, in.uid, sim::kPurseValueBlock, sim::purse_value_block(after));
    put_order(&out[49], master, in.uid, history,
              sim::purse_history_block(in.date, in.time, amount, true, after.balance(), in.terminal));
    // Each total has four bytes and a zero byte after it, so the next one starts five bytes on.
    put_le32(&out[73], after.purchases);
    put_le32(&out[78], after.charges);
    put_pan(&out[83], after);
    put_history_read(&out[109], master, in.uid, history);
    return with_data(out);
}

// Needs nothing from the SAM's own file: the totals come from the purse data in the frame and go
// back unsubtracted, purchases at 1 and charges at 6.
Response balance(CardState &, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    PurseInput in;
    if (apdu.data.size() != kBalanceInput)
        return status(kSwWrongLength);
    if (!read_purse_input(apdu.data, kBalanceInput, in))
        return status(kSwWrongData);
    Bytes out(kBalanceReply, 0);
    put_le32(&out[1], in.card.purchases);
    put_le32(&out[6], in.card.charges);
    return with_data(out);
}

Response change_pin(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    PurseInput in;
    if (apdu.data.size() != kChangePinInput)
        return status(kSwWrongLength);
    // Only the first 52 bytes are purse data, hence the balance length for a longer frame.
    if (!read_purse_input(apdu.data, kBalanceInput, in))
        return status(kSwWrongData);
    const uint8_t *d = apdu.data.data();
    // Only the new PIN is tested for digits; the old one has to match the stored check value
    // anyway.
    if (!pin_is_bcd(d + 54))
        return status(kSwWrongData);
    if (in.card.state != sim::kPurseStateActive)
        return status(kSwBlocked);
    const Bytes master = file_bytes(state, "master-key");
    if (!pin_matches(master, in, d + 52, d + 4))
        return status(kSwWrongPin);
    // The new check value goes to the start of the block and the rest is zero. Later PIN
    // comparisons use its first four bytes.
    sim::MifareBlock pinBlock{};
    const auto check = sim::purse_pin_check(master, in.uid, d + 54);
    std::memcpy(pinBlock.data(), check.data(), check.size());
    Bytes out(kChangePinReply, 0);
    put_order(&out[1], master, in.uid, sim::kPursePinBlock, pinBlock);
    return with_data(out);
}

Response answer(CardState &state, const Apdu &apdu) {
    bool answered = false;
    Response common = answer_common(state, apdu, kPurseApplet, {0x80}, answered);
    if (answered)
        return common;
    switch (apdu.ins) {
    case 0x78:
        return answer_get_key(state, apdu, kKeyRules);
    case 0x79:
        return buy(state, apdu);
    case 0x82:
        return balance(state, apdu);
    case 0x85:
        return change_pin(state, apdu);
    default:
        return status(kSwInsUnknown);
    }
}

} // namespace

extern const CardModel kPurseSamModel;
// The pin-orders line is the only optional one; buy takes 1 when it is missing.
const CardModel kPurseSamModel = {
    "purse-sam",
    {0x3B, 0x68, 0x00, 0x00, 0x50, 0x53, 0x41, 0x4D, 0x31, 0x00, 0x00, 0x00},
    {{"serial", true, valid_serial, "8 hexadecimal digits"},
     {"master-key", true, valid_key, "16 to 32 bytes in hexadecimal"},
     {"pin-orders", false, valid_orders, "1 or 2"}},
    answer,
};

} // namespace simicc
