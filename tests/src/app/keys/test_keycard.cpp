// The master key from the manager's SLE4442 key card into master slot 2, on
// the virtual clock: cards made by keycardgen in every form that loads (a
// zero byte in place of the padding, lower-case digits) and every one that
// must not (another key-card key, a short block, key text that is not
// hexadecimal, a wrong password), an empty slot, a left password entry, a
// failed read and a failed PIN pad write. Whatever the way out, the card is
// closed, the slot holds its old key unless the load succeeded, and no
// secret reaches the output or the screen.
#include <gtest/gtest.h>

#include <string>

#include "apptest.h"
#include "cardfix.h"
#include "database.h"
#include "errors.h"
#include "keycard.h"
#include "keycardgen.h"
#include "keycardkey.h"
#include "password_prompts.h"
#include "ped.h"
#include "pos_iccard.h"
#include "pos_kb.h"
#include "pos_sys.h"
#include "sim/iccard.h"
#include "sim/keypad.h"
#include "sim/ped.h"
#include "sim/sle4442.h"
#include "singlesam.h"
#include "sle4442.h"

namespace {

const char kStoredDataKey[] = "112233445566778899AABBCCDDEEFF10";
const char kOldMaster[] = "00000000111111112222222233333333";

void writeKey(uint32_t type, uint32_t slot, const char *hex) {
    const std::vector<uint8_t> key = cardfix::key_bytes(hex);
    if (type == PED_KEY_MASTER)
        ASSERT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, slot, 16, key.data()));
    else
        ASSERT_EQ(0, ped_write_pin_key(slot, slot, 16, key.data()));
}

struct Case {
    const char *name;
    void (*edit)(keycardgen::KeyCardImage &card);
    const char *typed; // the password typed; null: Esc
    int expected;
};

const Case kCases[] = {
    {"as written", [](keycardgen::KeyCardImage &) {}, "1357", 0},
    {"zero byte ends the text", [](keycardgen::KeyCardImage &c) { c.zero_end = true; }, "1357", 0},
    {"lower-case digits", [](keycardgen::KeyCardImage &c) { c.lower = true; }, "1357", 0},
    {"lower-case master key given", [](keycardgen::KeyCardImage &c) { c.master = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"; },
     "1357", 0},
    {"wrong password", [](keycardgen::KeyCardImage &) {}, "1358", EEr_OperationFailed},
    {"another key-card key", [](keycardgen::KeyCardImage &c) { c.key = "AnotherCardKey16"; }, "1357",
     EEr_OperationFailed},
    {"32-byte block", [](keycardgen::KeyCardImage &c) { c.short_block = true; }, "1357", EEr_OperationFailed},
    {"32-byte block without padding",
     [](keycardgen::KeyCardImage &c) {
         c.short_block = true;
         c.zero_end = true;
     },
     "1357", EEr_OperationFailed},
    {"key text not hexadecimal",
     [](keycardgen::KeyCardImage &c) { c.block_text = "313335370F1E2D3C4B5A69788796A5B4C3D2E1FG"; }, "1357",
     EEr_OperationFailed},
    {"password entry left", [](keycardgen::KeyCardImage &) {}, nullptr, kPasswordEntryCanceled},
};

class KeyCard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
        sim::icc_reset();
        sim::ped_reset();
        sim::sle_clear_faults();
        apptest::workingFiles();
        writeKey(PED_KEY_MASTER, 3, kStoredDataKey);
        writeKey(PED_KEY_PIN, 3, kStoredDataKey);
        writeKey(PED_KEY_MASTER, kKeyCardMasterSlot, kOldMaster);
        ASSERT_TRUE(purse::database::protectKeyCardKey());
        // The user-card slot as the charge card's start-up leaves it: open.
        SingleSam::ifd_smart_card = iccard_open_cardslot("/dev/usercard");
        ASSERT_GE(SingleSam::ifd_smart_card, 0);
    }
    void TearDown() override {
        iccard_close_cardslot(SingleSam::ifd_smart_card);
        SingleSam::ifd_smart_card = -1;
        sim::icc_reset();
        sim::ped_reset();
        sim::use_virtual_clock(false);
    }
    void insert(const keycardgen::KeyCardImage &card) {
        std::string error;
        ASSERT_TRUE(keycardgen::write_key_card(sim::state_path("key.card"), card, error)) << error;
        ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "key.card", error)) << error;
    }
    void type(const char *password) {
        if (password == nullptr) {
            sim::script_key(KEY_CANCEL);
            return;
        }
        sim::script_digits(password);
        sim::script_key(KEY_ENTER);
    }
    std::string master() { return sim::ped_key_check_value(PED_KEY_MASTER, kKeyCardMasterSlot); }
    bool cardOpen() {
        unsigned char b;
        return sle4442_read(SingleSam::ifd_smart_card, 0, 1, &b) != SLE_ERR_NOT_OPEN;
    }
    void expectNoSecret(const std::string &out, const keycardgen::KeyCardImage &card) {
        for (const std::string &secret : {card.master, std::string(keycardgen::kKeyCardKey), card.password,
                                          std::string("0F1E2D3C4B5A"), std::string("0f1e2d3c4b5a")}) {
            EXPECT_EQ(std::string::npos, out.find(secret)) << secret;
            for (const std::string &row : sim::screen_rows())
                EXPECT_EQ(std::string::npos, row.find(secret)) << row;
        }
    }
};

TEST_F(KeyCard, LoadsTheMasterKeyOnlyFromACardItCanReadWhole) {
    const std::string oldKey = cardfix::check_value(kOldMaster);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        writeKey(PED_KEY_MASTER, kKeyCardMasterSlot, kOldMaster);
        keycardgen::KeyCardImage card;
        c.edit(card);
        insert(card);
        type(c.typed);
        testing::internal::CaptureStdout();
        const uint32_t start = sysGetTimerCount();
        EXPECT_EQ(c.expected, taskMagneticCard_ped_plain());
        const uint32_t spent = sysGetTimerCount() - start;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.expected == 0 ? cardfix::check_value(card.master) : oldKey, master());
        EXPECT_FALSE(cardOpen());
        expectNoSecret(out, card);
        if (c.expected == 0) {
            // The prompt, two decodings and the success screen.
            EXPECT_GE(spent, 10000u);
            EXPECT_TRUE(apptest::showsRtl("موفقیت آمیز"));
        }
        sim::clear_keys();
    }
}

TEST_F(KeyCard, EmptySlotFailedReadAndFailedWrite) {
    const std::string oldKey = cardfix::check_value(kOldMaster);
    keycardgen::KeyCardImage card;
    // No card: the platform's code, no password asked.
    EXPECT_EQ(SLE_ERR_NOCARD, taskMagneticCard_ped_plain());
    EXPECT_EQ(oldKey, master());

    insert(card);
    type("1357");
    sim::sle_fail_read(1);
    EXPECT_EQ(EEr_OperationFailed, taskMagneticCard_ped_plain());
    EXPECT_FALSE(cardOpen());
    EXPECT_EQ(oldKey, master());

    type("1357");
    sim::ped_fail(sim::PedCall::write_master_key, PED_RET_STORE, 1);
    EXPECT_EQ(PED_RET_STORE, taskMagneticCard_ped_plain());
    EXPECT_FALSE(cardOpen());
    EXPECT_EQ(oldKey, master());

    // The same card loads once the pad takes keys again.
    type("1357");
    EXPECT_EQ(0, taskMagneticCard_ped_plain());
    EXPECT_EQ(cardfix::check_value(card.master), master());
}

TEST_F(KeyCard, NoUsableKeyCardKeyRefusesEveryCard) {
    {
        purse::database::Session s;
        s.sql() << "UPDATE defaults_db SET VALUE = 'short' WHERE NAME = 'keycard_key';" << cppdb::exec;
    }
    keycardgen::KeyCardImage card;
    insert(card);
    type("1357");
    EXPECT_EQ(EEr_OperationFailed, taskMagneticCard_ped_plain());
    EXPECT_EQ(cardfix::check_value(kOldMaster), master());
    EXPECT_FALSE(cardOpen());
}

} // namespace
