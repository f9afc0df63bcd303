// SAM and charge-card replies of any length and any bytes through every
// purse card operation: nothing is read or written past a buffer (the
// sanitizers watch), and no block reaches the card unless the operation's
// reply was a 90 00 reply of its full length whose status byte allows writes
// (0, or 1 and 2 for the orders a purchase writes before the PIN).
//
// Input: an operation byte, an option byte, then a sequence of replies that
// every command of every slot takes in turn, each a length byte and that many
// bytes (the input's end gives empty replies). Two length values are
// shortcuts deep into the operations: 0xFF answers a GET KEY with the card's
// true key entries, and 0xFE L (then L bytes) gives those bytes with the
// true keys put into the write and history orders where the operation's reply
// keeps them, so that fuzzed orders reach the card.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cardtest.h"

namespace {

using cardtest::Bytes;

const sim::PurseCard &purse() {
    static const sim::PurseCard card = cardtest::standardCard();
    return card;
}

// The true key of the order at `at` (block number first) when the order lies
// within the reply's data (the reply less SW1 SW2).
void putKey(Bytes &reply, std::size_t at, uint8_t type) {
    if (reply.size() < 2 || at + 8 > reply.size() - 2)
        return;
    const auto key = sim::purse_card_key(cardfix::key_bytes(cardfix::kMasterKey), purse().uid.data(),
                                         reply[at] / 4, type);
    reply[at + 1] = type;
    std::memcpy(&reply[at + 2], key.data(), 6);
}

void putKeys(uint8_t ins, Bytes &reply) {
    std::vector<std::size_t> orders;
    std::size_t history = 0;
    switch (ins) {
    case 0x79: orders = {1, 25, 49}; history = 109; break;
    case 0x88: orders = {1, 25, 49}; history = 99; break;
    case 0x49:
    case 0x85: orders = {1}; break;
    default: return;
    }
    for (std::size_t o : orders)
        putKey(reply, o, 0x61);
    if (history != 0)
        putKey(reply, history, 0x60);
}

struct Replies {
    const uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    Bytes take(std::size_t length) {
        Bytes out(length, 0);
        for (std::size_t i = 0; i < length && at < size; ++i)
            out[i] = data[at++];
        return out;
    }
    Bytes next(const Bytes &frame) {
        if (at >= size)
            return {};
        const uint8_t ins = frame.size() > 2 ? frame[1] : 0;
        const uint8_t length = data[at++];
        if (length == 0xFF) {
            if (ins != 0x78)
                return {};
            const int groups = frame[2] == 1 || frame[2] == 4 ? 2 : 1;
            return cardtest::withStatus(cardtest::keyEntries(purse(), groups));
        }
        if (length == 0xFE) {
            Bytes reply = take(at < size ? data[at++] : 0);
            putKeys(ins, reply);
            return reply;
        }
        return take(length);
    }
};

Replies g_replies;
// Whether the last operation reply allows the writes that follow it.
bool g_writesAllowed = false;
unsigned g_writesSeen = 0;

void checkWrites() {
    const unsigned writes = sim::nfc_counts().writes;
    if (writes != g_writesSeen && !g_writesAllowed) {
        std::fprintf(stderr, "a block was written after a refused SAM reply\n");
        std::abort();
    }
    g_writesSeen = writes;
}

// The operation replies and the lengths the terminal reads of them.
bool allows(uint8_t ins, const Bytes &reply, bool &operation) {
    std::size_t wanted = 0;
    switch (ins) {
    case 0x79: wanted = 119; break;
    case 0x88: wanted = 117; break;
    case 0x49: wanted = 51; break;
    case 0x85: wanted = 25; break;
    default: operation = false; return false;
    }
    operation = true;
    if (reply.size() < wanted + 2 || reply[reply.size() - 2] != 0x90 || reply.back() != 0x00)
        return false;
    return reply[0] == 0 || (ins == 0x79 && (reply[0] == 1 || reply[0] == 2));
}

Bytes answer(const Bytes &frame) {
    checkWrites();
    Bytes reply = g_replies.next(frame);
    bool operation = false;
    const bool ok = allows(frame.size() > 1 ? frame[1] : 0, reply, operation);
    if (operation)
        g_writesAllowed = ok;
    return reply;
}

cardtest::Bench &bench() {
    static cardtest::Bench *b = [] {
        auto *made = new cardtest::Bench;
        if (!made->setUp()) {
            std::fprintf(stderr, "the bench did not start\n");
            std::abort();
        }
        // The initial database: an empty hot list and the deployment values.
        std::ifstream from(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
        std::ofstream to("transactions.db", std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
        for (sim::IccSlot slot : {sim::IccSlot::sam1, sim::IccSlot::sam2, sim::IccSlot::user})
            sim::icc_insert_script(slot, answer);
        SingleSam::smart_init(SingleSam::ifd_sam1, ICC_DEVICE_SAM1);
        SingleSam::smart_init(SingleSam::ifd_sam3, ICC_DEVICE_SAM2);
        SingleSam::smart_init(SingleSam::ifd_smart_card, ICC_DEVICE_USER);
        return made;
    }();
    return *b;
}

// Keys for the prompts an operation may reach: the PIN, or the old and new
// PINs of a change.
void scriptKeys() {
    sim::clear_keys();
    sim::script_key(cardtest::kDroppedByTheWait);
    for (int i = 0; i < 3; ++i) {
        sim::script_digits("1234");
        sim::script_key(KEY_ENTER);
    }
}

void operation(int which, uint8_t option) {
    cardtest::Bench &b = bench();
    b.prepare(option * 1000u + 1u);
    if (option & 1)
        std::strcpy(b.data.pan, "2271560481");
    g_writesAllowed = false;
    g_writesSeen = sim::nfc_counts().writes;
    scriptKeys();
    switch (which) {
    case 0: b.cards.samTransaction(b.card, b.data, false); break;
    case 1: b.cards.balanceDirect(b.card, b.data); break;
    case 2: b.cards.samCharge(b.card, b.data); break;
    case 3: b.cards.samOnBlockCard(b.card, b.data); break;
    case 4: b.cards.ChangeMifarePasswd(b.card); break;
    case 5: b.cards.cardChargeBalance(b.data); break;
    default: b.cards.getMasterCard(); break;
    }
    checkWrites();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    cardtest::Bench &b = bench();
    (void)b;
    if (size < 2)
        return 0;
    // A card written by the last input starts again as issued.
    if (sim::nfc_counts().writes > 0 || !sim::nfc_card_present()) {
        sim::nfc_reset();
        cardtest::placeCard(cardtest::standardCard());
    }
    g_replies = Replies{data + 2, size - 2, 0};
    operation(data[0] % 7, data[1]);
    return 0;
}
