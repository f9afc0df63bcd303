// The purse card operations' test bench: the three simulated cards in their
// slots (purse SAM, licence SAM, charge card) opened as start-up opens them,
// a purse card in the field, and the records of one operation. Shared by the
// tests, the fuzz target and the benchmark.
#ifndef TESTS_PURSE_CARD_CARDTEST_H
#define TESTS_PURSE_CARD_CARDTEST_H

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cardfix.h"
#include "cardinterface.h"
#include "globaldefinitions.h"
#include "menus.h"
#include "multimessagedisplay.h"
#include "pos_iccard.h"
#include "pos_kb.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/iccard.h"
#include "sim/keypad.h"
#include "sim/nfc.h"
#include "sim/purse_card.h"
#include "singelmifare.h"
#include "singlesam.h"

namespace cardtest {

using Bytes = std::vector<uint8_t>;

constexpr const char *kCardFile = "card.txt";
constexpr const char *kPan = "6037991234567890123";
// The card wait drops a key it finds before the card: the first key of a
// script that types at a prompt after the wait.
constexpr int kDroppedByTheWait = KEY_UP;

inline sim::PurseCard standardCard() {
    sim::PurseCard card;
    card.pan = kPan;
    card.charges = 200000;
    card.purchases = 50000;
    card.purchases_copy = 50000;
    card.pin = "1234";
    return card;
}

// The date word of the operations' date (Jalali 1402/06/15).
inline uint16_t today() { return sim::purse_date_word(1402, 6, 15); }

// An amount in Rials into PurseData.amount (little-endian in bytes 1 to 4)
// and its text.
inline void setAmount(purse::PurseData &p, uint32_t rials) {
    p.amount[0] = 0;
    for (int i = 0; i < 4; ++i)
        p.amount[1 + i] = static_cast<uint8_t>(rials >> (8 * i));
    std::snprintf(p.amountStr, sizeof p.amountStr, "%u", rials);
}

inline bool writeCard(const sim::PurseCard &card, const char *file = kCardFile) {
    std::string error;
    return cardfix::write_purse_card(sim::state_path(file), card, error);
}

inline bool placeCard(const sim::PurseCard &card) {
    std::string error;
    return writeCard(card) && sim::nfc_place(kCardFile, error);
}

inline std::string imageText(const char *file = kCardFile) {
    std::string text;
    unsigned mode = 0;
    sim::read_private_file(sim::state_path(file), text, mode);
    return text;
}

inline sim::MifareImage image(const char *file = kCardFile) {
    sim::MifareImage out;
    std::string error;
    sim::mifare_image_load(sim::state_path(file), out, error);
    return out;
}

inline sim::PurseCard cardState(const char *file = kCardFile) {
    sim::PurseCard card;
    std::string error;
    cardfix::read_purse_card(sim::state_path(file), card, error);
    return card;
}

// The blocks two images differ in.
inline std::vector<int> changedBlocks(const sim::MifareImage &a, const sim::MifareImage &b) {
    std::vector<int> out;
    for (int i = 0; i < sim::kMifareBlocks; ++i)
        if (a.blocks[i] != b.blocks[i])
            out.push_back(i);
    return out;
}

// GET KEY entries as the SAMs give them, for scripted SAMs.
inline Bytes keyEntries(const sim::PurseCard &card, int groups) {
    Bytes out(static_cast<std::size_t>(10 * groups), 0);
    const uint8_t first[2] = {sim::kPurseIdentityBlock, sim::kPurseDayBlock};
    const auto master = cardfix::key_bytes(cardfix::kMasterKey);
    for (int g = 0; g < groups; ++g) {
        out[10 * g] = first[g];
        out[10 * g + 3] = 0x60;
        const auto key = sim::purse_card_key(master, card.uid.data(), first[g] / 4, 0x60);
        std::memcpy(&out[10 * g + 4], key.data(), 6);
    }
    return out;
}

inline Bytes withStatus(Bytes data, uint16_t sw = 0x9000) {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    return data;
}

class Bench {
public:
    // Cards in their slots, the slots opened as start-up opens them, the
    // standard purse card in the field.
    bool setUp(int pinOrders = 1) {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        sim::reset_display();
        sim::icc_reset();
        sim::nfc_reset();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        // The new-PIN prompts of a PIN change, as start-up installs them.
        registerMenuServices();
        GlobalDefinitions::curLang = LangPrnt_English;
        GlobalDefinitions::RightToLeft = false;
        std::string error;
        cardfix::PurseSam sam;
        sam.pin_orders = pinOrders;
        if (!cardfix::write_card_file(sim::state_path("sam.card"), sam, error) ||
            !cardfix::write_card_file(sim::state_path("licence.card"), cardfix::LicenceSam{}, error) ||
            !cardfix::write_card_file(sim::state_path("charge.card"), cardfix::ChargeCard{}, error) ||
            !sim::icc_insert(sim::IccSlot::sam1, "sam.card", error) ||
            !sim::icc_insert(sim::IccSlot::sam2, "licence.card", error) ||
            !sim::icc_insert(sim::IccSlot::user, "charge.card", error))
            return false;
        if (!openSlots())
            return false;
        const uint8_t terminal[4] = {0x1A, 0x2B, 0x3C, 0x4D};
        std::memcpy(purse::PurseLogic::posID, terminal, 4);
        SingelMifare::initialize();
        if (!placeCard(standardCard()))
            return false;
        prepare(10000);
        return true;
    }
    void tearDown() {
        SingleSam::smart_close(SingleSam::ifd_sam1);
        SingleSam::smart_close(SingleSam::ifd_sam3);
        SingleSam::smart_close(SingleSam::ifd_smart_card);
        sim::icc_reset();
        sim::nfc_reset();
        sim::clear_keys();
    }
    // The slots opened as start-up does (after a slot's card changed).
    bool openSlots() {
        char serial[9] = {0}, licence[9] = {0};
        const bool ok = epurse_sam_init() == 0 && epurse_sam_charge_init(serial) == 0 &&
                        epurse_sam_charge_licence(licence) == 0;
        std::memcpy(purse::ChargeTransaction::samID, serial, 9);
        std::memcpy(purse::ChargeTransaction::samIDLicence, licence, 9);
        return ok;
    }
    // Fresh records of an operation of `rials` at 1402/06/15 10:30:45.
    void prepare(uint32_t rials, int hour = 10) {
        card = purse::PurseData();
        data = purse::CardData();
        setAmount(card, rials);
        dt_set(1402, 6, 15, hour, 30, 45, &card.transactionDate);
        card.transactionType = 1;
    }
    // A scripted purse SAM in slot sam1: GET KEY answered as the model does,
    // other commands by `answer` (its result is the whole answer).
    void scriptPurseSam(std::function<Bytes(const Bytes &frame)> answer) {
        const sim::PurseCard purse = standardCard();
        sim::icc_insert_script(sim::IccSlot::sam1, [purse, answer](const Bytes &frame) {
            if (frame.size() > 2 && frame[1] == 0x78)
                return withStatus(keyEntries(purse, frame[2] == 1 ? 2 : 1));
            return answer(frame);
        });
        SingleSam::smart_init(SingleSam::ifd_sam1, ICC_DEVICE_SAM1);
    }
    unsigned commands(sim::IccSlot slot, uint8_t ins) const {
        unsigned n = 0;
        for (const sim::IccExchange &e : sim::icc_log(slot))
            n += e.ins == ins ? 1 : 0;
        return n;
    }

    purse::CardInterface cards;
    purse::PurseData card;
    purse::CardData data;
};

} // namespace cardtest

#endif
