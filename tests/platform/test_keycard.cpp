// The simulated key card in the user-card slot: its applet, its three PINs
// with their tries kept in the card file, which PIN opens which command,
// rights that end at power-down and at SELECT, and its key reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cardfix.h"
#include "ped.h"
#include "pos_iccard.h"
#include "sim/core.h"
#include "sim/iccard.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kAid = {0x57, 0x12, 0x14, 0xBB, 0x20, 0x04, 0x82, 0x79, 0x30};

// Builds a command as header, data length, data, two zero bytes and le in the last byte. For the
// nine-byte kAid that makes 17 bytes: the length 9 at index 4, the data at 5 to 13 and le at 16.
// The length has one byte, so data must not exceed 255 bytes.
Bytes frame(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes &data = {}, uint8_t le = 0) {
    Bytes f(data.size() + 8, 0);
    f[0] = cla;
    f[1] = ins;
    f[2] = p1;
    f[3] = p2;
    f[4] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), f.begin() + 5);
    f.back() = le;
    return f;
}

// The test card's PINs, two digits a byte.
const Bytes kPin1 = {0x12, 0x34, 0x56, 0x78};
// Shares reference 1 with kPin1. The tests send two bytes for this PIN and four for the other.
const Bytes kWritePin = {0x13, 0x57};
const Bytes kReadPin = {0x24, 0x68};

Bytes select_aid() { return frame(0x00, 0xA4, 0x04, 0x00, kAid); }
// The reference goes into P2: 2 for the read PIN, 1 for both PIN 1 and the write PIN. A wrong
// four-byte PIN under reference 1 is counted in pin1-tries.
Bytes verify(uint8_t ref, const Bytes &pin) { return frame(0x80, 0x20, 0x00, ref, pin); }
// P2 picks the key: 0 the master key, 1 the MAC key, 2 the PIN key. The le value limits how many
// key bytes come back.
Bytes get_key(uint8_t which, uint8_t le = 16) { return frame(0x20, 0x01, 0x00, which, {}, le); }

// Reads the card file as it is now, so a test can see what the card wrote back, such as tries,
// PINs and keys.
std::string file_text() {
    std::string text;
    unsigned mode = 0;
    sim::read_private_file(sim::state_path("key.card"), text, mode);
    return text;
}

class KeyCard : public ::testing::Test {
protected:
    // The card is written and inserted before the slot is opened and powered, so every test starts
    // with a powered card, full tries, no applet selected and no PIN verified.
    void SetUp() override {
        sim::icc_reset();
        insert(cardfix::KeyCard());
        handle_ = iccard_open_cardslot(ICC_DEVICE_USER);
        ASSERT_GE(handle_, 0);
        power();
    }
    void TearDown() override {
        iccard_close_cardslot(handle_);
        sim::icc_reset();
    }
    // Writes the file anew, which also puts the tries back. A test that needs the counted tries
    // must call icc_insert itself.
    void insert(const cardfix::KeyCard &card) {
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("key.card"), card, error)) << error;
        ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "key.card", error)) << error;
    }
    void power() {
        uint8_t atr[40];
        uint32_t length = sizeof atr;
        ASSERT_EQ(ICC_OK, iccard_power_up(handle_, 3, 0, &length, atr));
    }
    // The answer: data and status.
    Bytes send(const Bytes &command) {
        // The length goes in as the room in the buffer and comes back as the bytes received, to
        // which the answer is then cut.
        Bytes answer(305);
        uint32_t length = 305;
        EXPECT_EQ(ICC_OK, iccard_exchange_apdu(handle_, static_cast<uint32_t>(command.size()), command.data(),
                                               &length, answer.data()));
        answer.resize(length);
        return answer;
    }
    // Joins the last two bytes, high byte first: 0x69 and 0x82 give 0x6982. An answer too short
    // for a status gives 0, which matches no status expected here.
    uint16_t sw(const Bytes &command) {
        const Bytes a = send(command);
        return a.size() < 2 ? 0 : static_cast<uint16_t>(a[a.size() - 2] << 8 | a.back());
    }
    int handle_ = -1;
};

TEST_F(KeyCard, NothingBeforeItsAppletIsSelected) {
    EXPECT_EQ(0x6985, sw(verify(2, kReadPin)));
    // Selecting an AID that is not the card's own answers 6A82, and the right one can still be
    // selected afterwards.
    EXPECT_EQ(0x6A82, sw(frame(0x00, 0xA4, 0x04, 0x00, {0xA0, 0x00, 0x00, 0x00, 0x01, 0x01})));
    EXPECT_EQ(0x9000, sw(select_aid()));
    EXPECT_EQ(0x9000, sw(verify(2, kReadPin)));
}

struct Right {
    const char *name;
    Bytes command;
    uint8_t ref;       // the PIN that opens it
    Bytes pin;
    uint16_t without;  // its status without that PIN
};

class Rights : public KeyCard, public ::testing::WithParamInterface<Right> {};

// Each command answers 69 82 until its own PIN was verified.
TEST_P(Rights, EachCommandNeedsItsOwnPin) {
    const Right &r = GetParam();
    ASSERT_EQ(0x9000, sw(select_aid()));
    EXPECT_EQ(r.without, sw(r.command));
    // Another PIN does not open it.
    const bool write = r.ref == 1 && r.pin.size() == 2;
    // Picks a PIN that must not open the command. Commands of the write PIN get the read PIN, and
    // the others get the write PIN. For get_master_by_pin1 this shows that the write PIN does not
    // count as PIN 1, though both use reference 1.
    ASSERT_EQ(0x9000, sw(write ? verify(2, kReadPin) : verify(1, kWritePin)));
    EXPECT_EQ(r.without, sw(r.command));
    ASSERT_EQ(0x9000, sw(verify(r.ref, r.pin)));
    EXPECT_EQ(0x9000, sw(r.command));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Commands that change a key or PIN do not disturb the next case, as SetUp writes
// a fresh card.
INSTANTIATE_TEST_SUITE_P(
    Commands, Rights,
    ::testing::Values(Right{"get_mac_key", get_key(1), 2, kReadPin, 0x6982},
                      Right{"get_pin_key", get_key(2), 2, kReadPin, 0x6982},
                      Right{"get_block", frame(0x20, 0x02, 0x00, 0x03, {}, 250), 2, kReadPin, 0x6982},
                      Right{"get_master_by_pin1", get_key(0), 1, kPin1, 0x6982},
                      Right{"put_key", frame(0x20, 0x00, 0x00, 0x01, Bytes(16, 0x44)), 1, kWritePin, 0x6982},
                      Right{"change_read_pin", frame(0x80, 0x40, 0, 0, {0x99, 0x99}), 2, kReadPin, 0x6982},
                      Right{"change_write_pin", frame(0x80, 0x30, 0, 0, {0x99, 0x99}), 1, kWritePin, 0x6982}),
    [](const ::testing::TestParamInfo<Right> &i) { return std::string(i.param.name); });

TEST_F(KeyCard, ReadsGiveTheKeysAndBlocksOfItsFile) {
    ASSERT_EQ(0x9000, sw(select_aid()));
    ASSERT_EQ(0x9000, sw(verify(2, kReadPin)));
    // Default values, the same as the card SetUp inserted, so its fields are the expected answers.
    const cardfix::KeyCard card;
    // The read PIN opens the master key too, besides PIN 1.
    Bytes a = send(get_key(0));
    // Sixteen key bytes and two status bytes.
    ASSERT_EQ(18u, a.size());
    EXPECT_EQ(cardfix::key_bytes(card.master), Bytes(a.begin(), a.begin() + 16));
    a = send(get_key(1, 8)); // Le shorter than the key: that many bytes
    EXPECT_EQ(10u, a.size());
    a = send(get_key(2, 32)); // Le past the key: the key
    EXPECT_EQ(cardfix::key_bytes(card.pin), Bytes(a.begin(), a.end() - 2));
    // The four blocks together decipher (ECB, 8 bytes at a time across the
    // block borders) to the working-key layout.
    Bytes blocks;
    for (uint8_t i = 1; i <= 4; ++i) {
        a = send(frame(0x20, 0x02, 0x00, i, {}, 250));
        ASSERT_EQ(252u, a.size());
        blocks.insert(blocks.end(), a.begin(), a.end() - 2);
    }
    const Bytes master = cardfix::key_bytes(card.master);
    // Deciphers in place, and only once the blocks are joined: 250 is not a multiple of 8, so a
    // cipher block can straddle two of them, while the 1000 bytes together make 125 whole ones.
    for (std::size_t at = 0; at < blocks.size(); at += 8)
        ASSERT_EQ(0, TDEA(&blocks[at], &blocks[at], master.data(), 16, PED_TDEA_DECRYPT_BLOCK));
    EXPECT_EQ(cardfix::key_card_layout(), blocks);
    // Blocks are numbered 1 to 4, so 5 is refused by its parameter.
    EXPECT_EQ(0x6B00, sw(frame(0x20, 0x02, 0x00, 0x05, {}, 250)));
}

TEST_F(KeyCard, WrongPinsCostTriesKeptInTheFileUntilBlocked) {
    ASSERT_EQ(0x9000, sw(select_aid()));
    const Bytes wrong = {0x00, 0x00};
    EXPECT_EQ(0x9804, sw(verify(2, wrong)));
    EXPECT_EQ(0x9804, sw(verify(2, wrong)));
    // The card starts with three tries, and two wrong PINs leave one.
    EXPECT_NE(std::string::npos, file_text().find("read-pin-tries 1"));
    // Pulled and put back: the card still counts them.
    std::string error;
    // Inserted without rewriting the file, so the remaining try must come from what the card
    // stored. The next wrong PIN uses it up and still answers 9804; only the verify after that
    // answers 6983.
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "key.card", error)) << error;
    power();
    ASSERT_EQ(0x9000, sw(select_aid()));
    EXPECT_EQ(0x9804, sw(verify(2, wrong)));
    EXPECT_EQ(0x6983, sw(verify(2, kReadPin))) << "blocked: even the right PIN";
    EXPECT_EQ(0x9000, sw(verify(1, kWritePin))) << "the other PINs keep their tries";
}

TEST_F(KeyCard, TheRightPinGivesItsTriesBack) {
    ASSERT_EQ(0x9000, sw(select_aid()));
    EXPECT_EQ(0x9804, sw(verify(1, {0x00, 0x00, 0x00, 0x00})));
    EXPECT_NE(std::string::npos, file_text().find("pin1-tries 2"));
    EXPECT_EQ(0x9000, sw(verify(1, kPin1)));
    EXPECT_NE(std::string::npos, file_text().find("pin1-tries 3"));
}

TEST_F(KeyCard, RightsEndAtPowerDownAndAtSelect) {
    ASSERT_EQ(0x9000, sw(select_aid()));
    ASSERT_EQ(0x9000, sw(verify(2, kReadPin)));
    ASSERT_EQ(0x9000, sw(get_key(1)));
    ASSERT_EQ(0x9000, sw(select_aid()));
    // The key was readable just before, so the refusal comes from the second SELECT alone.
    EXPECT_EQ(0x6982, sw(get_key(1)));
    ASSERT_EQ(0x9000, sw(verify(2, kReadPin)));
    ASSERT_EQ(ICC_OK, iccard_power_down(handle_));
    power();
    // After power-up the applet has to be selected again. Without this the refusal would be 6985
    // and would prove nothing about the PIN.
    ASSERT_EQ(0x9000, sw(select_aid()));
    EXPECT_EQ(0x6982, sw(get_key(1)));
}

TEST_F(KeyCard, WritesKeysAndPinsIntoItsFile) {
    ASSERT_EQ(0x9000, sw(select_aid()));
    ASSERT_EQ(0x9000, sw(verify(1, kWritePin)));
    ASSERT_EQ(0x9000, sw(frame(0x20, 0x00, 0x00, 0x00, Bytes(16, 0x5A))));
    EXPECT_NE(std::string::npos, file_text().find("master-key 5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A"));
    // One byte short of a key, so the length is refused.
    EXPECT_EQ(0x6700, sw(frame(0x20, 0x00, 0x00, 0x01, Bytes(15, 0x5A))));
    // The half-byte A is no decimal digit, so 1A 00 is refused and the write PIN stays 1357 until
    // the next command.
    EXPECT_EQ(0x6A80, sw(frame(0x80, 0x30, 0, 0, {0x1A, 0x00}))) << "a PIN is digits";
    ASSERT_EQ(0x9000, sw(frame(0x80, 0x30, 0, 0, {0x90, 0x12})));
    EXPECT_NE(std::string::npos, file_text().find("write-pin 9012"));
    ASSERT_EQ(0x9000, sw(select_aid()));
    // The old PIN now counts as a wrong one and costs a try, but the new PIN still works after it.
    EXPECT_EQ(0x9804, sw(verify(1, kWritePin)));
    EXPECT_EQ(0x9000, sw(verify(1, {0x90, 0x12})));
}

TEST_F(KeyCard, ACardWithoutAKeySaysSoAndVersionAnswers) {
    cardfix::KeyCard card;
    card.pin.clear();
    std::string error;
    ASSERT_FALSE(cardfix::write_card_file(sim::state_path("key.card"), card, error)); // the fixture wants all three
    // As the fixture will not write a card lacking a key, the file is made from the text of
    // key.card with one line taken out.
    ASSERT_TRUE(sim::replace_private_file(sim::state_path("nopin.card"),
                                          [] {
                                              std::string t = file_text();
                                              const auto at = t.find("pin-key ");
                                              // Erases from the start of the line up to and
                                              // including its newline, hence the + 1, so no blank
                                              // line stays behind.
                                              return t.erase(at, t.find('\n', at) - at + 1);
                                          }()));
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "nopin.card", error)) << error;
    power();
    ASSERT_EQ(0x9000, sw(select_aid()));
    ASSERT_EQ(0x9000, sw(verify(2, kReadPin)));
    // The read PIN is verified, so 6A82 here means the key is absent, not that access is refused.
    // The MAC key still answers.
    EXPECT_EQ(0x6A82, sw(get_key(2)));
    EXPECT_EQ(0x9000, sw(get_key(1)));
    const Bytes v = send(frame(0x80, 0x01, 0, 0, Bytes(64, 0), 64));
    // The 64 bytes asked for and the status. The same command with 10 data bytes is refused for
    // its length.
    EXPECT_EQ(66u, v.size());
    EXPECT_EQ(0x6700, sw(frame(0x80, 0x01, 0, 0, Bytes(10, 0), 64)));
}

TEST_F(KeyCard, ItsFileIsCheckedWhenInserted) {
    std::string error;
    ASSERT_TRUE(sim::replace_private_file(sim::state_path("bad.card"), "model key-card\nserial 00000001\n"));
    EXPECT_FALSE(sim::icc_insert(sim::IccSlot::user, "bad.card", error));
    // The message has to name the first line that is lacking, so that whoever edits a card file
    // can put it right.
    EXPECT_NE(std::string::npos, error.find("needs the line pin1"));
    cardfix::KeyCard card;
    // A letter among the digits makes the fixture refuse the card before it gets to the simulator.
    card.read_pin = "12a4";
    EXPECT_FALSE(cardfix::write_card_file(sim::state_path("bad.card"), card, error));
}

} // namespace
