// The operator charge card model: keys of charge and unblock, the blocks a
// charge or an unblock writes, the operator's remaining charge credit (kept
// in the card file, lowered by every charge) and the PIN-guarded master-key
// read.
//
// Card file lines:
//   model charge-card
//   serial HEX8         chip serial number
//   master-key HEX      16 to 32 bytes, the purse cards' issuer key
//   licence-key HEX     16 to 32 bytes, the licence SAM's key
//   credit N            remaining charge credit in Rials
//   card-pin NNNN       the PIN of the master-key read (A0 20)
#include <cstring>

#include "iccard_models.h"
#include "purse_ops.h"

namespace simicc {
namespace {

const Bytes kChargeApplet = {'O', 'W', 'Y', 'X', 'M', 'H', 'S', 'S', 'F', 'E', 'V', '\n', 0x00};

constexpr KeyRule kKeyRules[] = {{4, 2}, {1, 2}, {0, 0}};

// Of the 120 bytes, the first 108 go to read_purse_input, the amount sits at 112 and the licence
// at 116 to 119.
constexpr std::size_t kChargeInput = 120;
constexpr std::size_t kChargeReply = 117;
constexpr std::size_t kUnblockInput = 114;
// The one order of an unblock starts at byte 1; the bytes after it stay zero.
constexpr std::size_t kUnblockReply = 51;
// The limit itself is refused, so the largest amount of one charge is 16,777,215.
constexpr uint32_t kAmountLimit = 1u << 24;
const char *const kPinVerified = "pin-verified";

// Checks the licence, the purse and the credit in turn, then lowers the credit and answers with
// the orders that bring the purse to its new state. The purse is not touched here: its contents
// come in with the frame, and the new blocks go out in the reply.
Response charge(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    PurseInput in;
    if (apdu.data.size() != kChargeInput)
        return status(kSwWrongLength);
    if (!read_purse_input(apdu.data, 108, in))
        return status(kSwWrongData);
    const uint8_t *d = apdu.data.data();
    const uint32_t amount = le32(d + 112);
    // The licence SAM model computes the same four bytes from its own licence-key line, so both
    // card files must hold the same key.
    const Bytes licence = hmac(file_bytes(state, "licence-key"), Bytes(in.uid, in.uid + 4));
    if (std::memcmp(licence.data(), d + 116, 4) != 0)
        return status(kSwBadLicence);
    sim::PurseCard card = in.card;
    // The last test keeps the charge total within 32 bits without overflowing itself: with charges
    // at 0xFFFFFFF0 an amount of 15 still passes and 16 is refused.
    if (amount == 0 || amount >= kAmountLimit || card.charges > 0xFFFFFFFFu - amount)
        return status(kSwWrongData);
    if (card.state != sim::kPurseStateActive)
        return status(kSwBlocked);
    // A purse is still good on its expiry day; it is refused from the day after.
    if (card.expiry < in.date)
        return status(kSwExpired);
    const uint32_t credit = file_amount(state, "credit");
    if (amount > credit)
        return status(kSwNoCredit);
    // The credit is lowered only after the last refusal, so a refused charge costs nothing. The
    // change stays in memory until the slot code writes the card file back, after this answer is
    // built.
    state.file.set("credit", std::to_string(credit - amount));

    const Bytes master = file_bytes(state, "master-key");
    sim::PurseCard after = card;
    // The repair comes before the day fields are compared below. The charge total and the counter
    // are taken from the purse as read, not from the repaired copy.
    sim::purse_repair_group2(after);
    after.charges = card.charges + amount;
    // The cast wraps the 16-bit counter from 65535 to 0.
    after.counter = static_cast<uint16_t>(card.counter + 1);
    after.last_day = in.date;
    // The day sum counts purchases, so a charge does not add to it. It only starts the sum again
    // at 0 when the stored day is another one.
    if (after.day != in.date) {
        after.day = in.date;
        after.day_sum = 0;
    }
    // The copies are taken after the counter has moved on, so that both hold the values of the new
    // state.
    after.counter_copy = after.counter;
    after.purchases_copy = after.purchases;
    // The new counter picks the history block, and both the order at 49 and the history read at 99
    // must name that same block.
    const uint8_t history = history_block(after.counter);
    Bytes out(kChargeReply, 0);
    // Orders start 24 bytes apart, at 1, 25 and 49; byte 0 stays zero.
    put_order(&out[1], master, in.uid, sim::kPurseValueBlock, sim::purse_value_block(after));
    put_order(&out[25], master, in.uid, sim::kPurseDayBlock, sim::purse_day_block(after));
    put_order(&out[49], master, in.uid, history,
              sim::purse_history_block(in.date, in.time, amount, false, after.balance(), in.terminal));
    put_pan(&out[73], after);
    put_history_read(&out[99], master, in.uid, history);
    put_le32(&out[107], after.purchases);
    put_le32(&out[112], after.charges);
    return with_data(out);
}

Response unblock(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 1 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    PurseInput in;
    if (apdu.data.size() != kUnblockInput)
        return status(kSwWrongLength);
    if (!read_purse_input(apdu.data, 108, in))
        return status(kSwWrongData);
    // An issuer block stays; the terminal only clears the wrong-PIN count.
    if (in.card.state != sim::kPurseStateActive)
        return status(kSwBlocked);
    // The wrong-PIN count is part of the value block, so one order is enough and the totals go
    // back as they were.
    sim::PurseCard after = in.card;
    after.wrong_pin = 0;
    Bytes out(kUnblockReply, 0);
    put_order(&out[1], file_bytes(state, "master-key"), in.uid, sim::kPurseValueBlock, sim::purse_value_block(after));
    return with_data(out);
}

Response credit(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (!apdu.data.empty())
        return status(kSwWrongLength);
    // The credit takes bytes 1 to 4, low byte first: 1000 Rials gives E8 03 00 00. Bytes 0 and 5
    // stay zero.
    Bytes out(6, 0);
    put_le32(&out[1], file_amount(state, "credit"));
    return with_data(out);
}

Response verify_pin(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (apdu.data.size() != 4)
        return status(kSwWrongLength);
    // The PIN is compared as four characters, not as BCD. The model's table demands a 4-digit
    // card-pin line, which is what lets the comparison read four bytes.
    const std::string pin = state.file.get("card-pin");
    if (std::memcmp(apdu.data.data(), pin.data(), 4) != 0) {
        // A wrong PIN also takes back the right that an earlier correct one gave.
        state.session.erase(kPinVerified);
        return status(kSwPinRefused);
    }
    state.session[kPinVerified] = 1;
    return status(kSwOk);
}

Response master_key(CardState &state, const Apdu &apdu) {
    if (apdu.p1 > 1 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (!apdu.data.empty())
        return status(kSwWrongLength);
    // The right lasts until the next power-up, which clears the session.
    if (state.session.count(kPinVerified) == 0)
        return status(kSwPinRefused);
    // The stored key itself does not leave the card: the reply is the first 16 bytes of an HMAC
    // under it. P1 ends the label, so 0 and 1 give different values.
    Bytes label = {'m', 'a', 's', 't', 'e', 'r', apdu.p1};
    const Bytes mac = hmac(file_bytes(state, "master-key"), label);
    return with_data(Bytes(mac.begin(), mac.begin() + 16));
}

Response answer(CardState &state, const Apdu &apdu) {
    bool answered = false;
    Response common = answer_common(state, apdu, kChargeApplet, {0x80, 0xA0}, answered);
    if (answered)
        return common;
    // Class A0 has its own instruction numbers and must be settled before the switch below, which
    // looks at the instruction alone.
    if (apdu.cla == 0xA0) {
        if (apdu.ins == 0x20)
            return verify_pin(state, apdu);
        if (apdu.ins == 0xCA)
            return master_key(state, apdu);
        return status(kSwInsUnknown);
    }
    switch (apdu.ins) {
    case 0x78:
        return answer_get_key(state, apdu, kKeyRules);
    case 0x88:
        return charge(state, apdu);
    case 0x49:
        return unblock(state, apdu);
    case 0x89:
        return credit(state, apdu);
    default:
        return status(kSwInsUnknown);
    }
}

} // namespace

// A const object at namespace scope is private to its source file in C++; this declaration gives
// the model external linkage so that other files can refer to it.
extern const CardModel kChargeCardModel;
// The commands above read these lines without checking them again, so the table must go on
// demanding each of them.
const CardModel kChargeCardModel = {
    "charge-card",
    {0x3B, 0x68, 0x00, 0x00, 0x43, 0x48, 0x52, 0x47, 0x31, 0x00, 0x00, 0x00},
    {{"serial", true, valid_serial, "8 hexadecimal digits"},
     {"master-key", true, valid_key, "16 to 32 bytes in hexadecimal"},
     {"licence-key", true, valid_key, "16 to 32 bytes in hexadecimal"},
     {"credit", true, valid_amount, "Rials, a decimal number below 2^32"},
     {"card-pin", true, valid_pin, "4 digits"}},
    answer,
};

} // namespace simicc
