// The simulated SLE4442 card and its library (virtual clock, scripted
// keys): reads at any time once opened, read faults, writes only after the
// PSC, three tries kept on the card and then locked for good; the key-card
// dialogue's PSC and key parts shown as stars only; sle-image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardfix.h"
#include "pos_iccard.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/iccard.h"
#include "sim/keypad.h"
#include "sim/sle4442.h"
#include "sle4442.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts from the same state: a fresh card file made from card_ and put in the user
// slot, an empty key queue, no armed faults and the virtual clock running.
class Sle : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::icc_reset();
        sim::clear_keys();
        // A fault armed by sle-fail stays armed until it is used, so a leftover one could hit the
        // first read of the next test.
        sim::sle_clear_faults();
        insert(card_);
    }
    void TearDown() override {
        sim::icc_reset();
        sim::clear_keys();
        sim::use_virtual_clock(false);
    }
    // A failed ASSERT only leaves this helper, but because SetUp calls it, the fatal failure also
    // makes gtest skip the test body.
    void insert(const cardfix::SleCard &card) {
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("sle.card"), card, error)) << error;
        ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "sle.card", error)) << error;
    }
    // The tests pick lines by position: 0 is the counter, 1 and 2 are the key parts, 3 is the
    // combined key. EXPECT is used because ASSERT cannot return from a function that yields a
    // value.
    std::vector<std::string> image() {
        std::vector<std::string> lines;
        EXPECT_TRUE(sim::sle_image(sim::IccSlot::user, lines));
        return lines;
    }
    // The digits and Enter, as the operator types them.
    static void type(const std::string &text) {
        // Keys are queued before the dialogue runs, so the order of type() calls must match the
        // order in which the dialogue asks.
        sim::script_digits(text);
        sim::script_key(KEY_ENTER);
    }
    // Every shown row holds no digit or letter of what was typed.
    static void expect_only_stars(const std::string &secret) {
        for (const std::string &row : sim::screen_rows())
            EXPECT_EQ(std::string::npos, row.find(secret)) << row;
    }
    cardfix::SleCard card_;
};

TEST_F(Sle, ReadsOnceOpenedWithinTheCard) {
    const int slot = iccard_open_cardslot(ICC_DEVICE_USER);
    ASSERT_GE(slot, 0);
    uint8_t buf[16];
    // Opening the slot does not open the card in it; a read between the two calls is refused.
    EXPECT_EQ(SLE_ERR_NOT_OPEN, sle4442_read(slot, 224, 16, buf));
    ASSERT_EQ(SLE_OK, sle4442_open(slot));
    ASSERT_EQ(SLE_OK, sle4442_read(slot, 224, 16, buf));
    EXPECT_EQ(cardfix::key_bytes(card_.part1), Bytes(buf, buf + 16));
    // The card holds 256 bytes, at 0 to 255; seven bytes from 250 would end at 256, one past the
    // last.
    EXPECT_EQ(SLE_ERR_PARAM, sle4442_read(slot, 250, 7, buf));
    EXPECT_EQ(SLE_ERR_PARAM, sle4442_read(slot, -1, 1, buf));
    EXPECT_EQ(SLE_ERR_PARAM, sle4442_read(slot, 0, 1, nullptr));
    // One read is made to fail. The next one succeeds without reopening, so a read fault does not
    // end the session.
    ASSERT_TRUE(sim::run_command("sle-fail read 1").ok);
    EXPECT_EQ(SLE_ERR_READ, sle4442_read(slot, 224, 16, buf));
    EXPECT_EQ(SLE_OK, sle4442_read(slot, 224, 16, buf));
    EXPECT_EQ(SLE_OK, sle4442_close(slot));
    EXPECT_EQ(SLE_ERR_NOT_OPEN, sle4442_close(slot));
    // The slot stays open while the card leaves it, so the refusal comes from the missing card and
    // not from a bad slot.
    sim::icc_remove(sim::IccSlot::user);
    EXPECT_EQ(SLE_ERR_NOCARD, sle4442_open(slot));
    iccard_close_cardslot(slot);
}

TEST_F(Sle, AnotherCardIsNoSle4442) {
    std::string error;
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("key.card"), cardfix::KeyCard(), error)) << error;
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "key.card", error)) << error;
    const int slot = iccard_open_cardslot(ICC_DEVICE_USER);
    EXPECT_EQ(SLE_ERR_NOCARD, sle4442_open(slot));
    iccard_close_cardslot(slot);
    // No keys are scripted, so this answer has to come from the card check and not from an entry.
    EXPECT_EQ(SLE_ERR_NOCARD, sleCard_changePassword());
    EXPECT_FALSE(sim::run_command("sle-image").ok);
}

TEST_F(Sle, KeyPartsGoOnTheCardAfterThePscAndComeBackXored) {
    const std::string part = "FEDCBA98765432100123456789ABCDEF";
    type(card_.psc);
    type(part);
    ASSERT_EQ(SLE_OK, sleCard_copykeytocard(2));
    expect_only_stars(card_.psc);
    // The local copy follows the write so that sle_card_key() works out the expected XOR from the
    // old part 1 and the new part 2.
    card_.part2 = part;
    const std::vector<std::string> lines = image();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("counter 3", lines[0]);
    EXPECT_EQ("part2 " + cardfix::check_value(part), lines[2]);
    EXPECT_EQ("key " + cardfix::check_value(cardfix::sle_card_key(card_)), lines[3]);

    uint8_t key[16];
    // Reading the key back runs its own PSC entry; the one given for the write does not carry
    // over.
    type(card_.psc);
    ASSERT_EQ(SLE_OK, sleCard_copykeyfromcard(key));
    EXPECT_EQ(cardfix::key_bytes(cardfix::sle_card_key(card_)), Bytes(key, key + 16));
}

TEST_F(Sle, ThreeWrongPscsLockTheCardForGood) {
    uint8_t key[16];
    // The counter goes 3, 2, 1, 0. The third wrong try still answers SLE_ERR_PSC; SLE_ERR_LOCKED
    // comes from the next call on.
    for (int i = 0; i < 3; ++i) {
        type("000000");
        EXPECT_EQ(SLE_ERR_PSC, sleCard_copykeyfromcard(key));
    }
    EXPECT_EQ("counter 0", image()[0]);
    type(card_.psc);
    EXPECT_EQ(SLE_ERR_LOCKED, sleCard_copykeyfromcard(key));
    // Taken out and put back it stays locked: the counter is on the card.
    std::string error;
    // The existing file is inserted again directly. The insert() helper would rewrite it from
    // card_ and so bring back a full counter.
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "sle.card", error)) << error;
    type(card_.psc);
    EXPECT_EQ(SLE_ERR_LOCKED, sleCard_changePassword());
}

TEST_F(Sle, TheRightPscGivesTheTriesBack) {
    uint8_t key[16];
    type("999999");
    EXPECT_EQ(SLE_ERR_PSC, sleCard_copykeyfromcard(key));
    EXPECT_EQ("counter 2", image()[0]);
    type(card_.psc);
    EXPECT_EQ(SLE_OK, sleCard_copykeyfromcard(key));
    EXPECT_EQ("counter 3", image()[0]);
}

TEST_F(Sle, EntriesThatAreNotDigitsOrHexCostNoTryAndWriteNothing) {
    // The part 1 line holds a check value, which is enough to tell later whether the part was
    // changed.
    const std::string before = image()[1];
    // The entry keeps its six characters, but the last is now '.', so it is refused without being
    // tried on the card.
    sim::script_digits("314151");
    sim::script_key(KEY_ALPHA); // '1' steps to '.' on key 1
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(SLE_ERR_ENTRY, sleCard_copykeytocard(1));
    type(card_.psc);
    // The PSC is right this time and the part has its 32 characters; only the final 'L' is not
    // hex, so the refusal is about the part alone.
    sim::script_digits("00112233445566778899001122334455");
    sim::script_key(KEY_ALPHA);
    sim::script_key(KEY_ALPHA);
    sim::script_key(KEY_ALPHA); // '5' -> 'J' -> 'K' -> 'L'
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(SLE_ERR_ENTRY, sleCard_copykeytocard(1));
    EXPECT_EQ("counter 3", image()[0]);
    EXPECT_EQ(before, image()[1]);
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(SLE_ERR_CANCEL, sleCard_copykeytocard(1));
    // Only parts 1 and 2 exist; no keys are queued for this call.
    EXPECT_EQ(SLE_ERR_PARAM, sleCard_copykeytocard(3));
}

TEST_F(Sle, PscChangedWhenBothNewEntriesAgree) {
    // The order is the old PSC, the new one, then the new one again. After a mismatch the old PSC
    // must still open the card, which the second round relies on.
    type(card_.psc);
    type("271828");
    type("271829");
    EXPECT_EQ(SLE_ERR_MISMATCH, sleCard_changePassword());
    type(card_.psc);
    type("271828");
    type("271828");
    ASSERT_EQ(SLE_OK, sleCard_changePassword());
    expect_only_stars("271828");
    uint8_t key[16];
    // The old PSC now costs a try.
    type(card_.psc);
    EXPECT_EQ(SLE_ERR_PSC, sleCard_copykeyfromcard(key));
    type("271828");
    EXPECT_EQ(SLE_OK, sleCard_copykeyfromcard(key));
}

TEST_F(Sle, ImageCommandShowsCheckValuesOnly) {
    const sim::Reply r = sim::run_command("sle-image user");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ((std::vector<std::string>{"counter 3", "part1 " + cardfix::check_value(card_.part1),
                                        "part2 " + cardfix::check_value(card_.part2),
                                        "key " + cardfix::check_value(cardfix::sle_card_key(card_))}),
              r.lines);
    EXPECT_FALSE(sim::run_command("sle-image sam9").ok);
    EXPECT_FALSE(sim::run_command("sle-fail write").ok);
}

} // namespace
