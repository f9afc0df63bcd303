// The simulated contactless field: polls, keys and access conditions, the
// states that drop an authentication, the image file after each write,
// tears and injected failures, and the control commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardfix.h"
#include "pos_nfc.h"
#include "sim/core.h"
#include "sim/nfc.h"

namespace {

// Plays a reader against simulated cards whose contents live in image files. A test builds an
// image, saves it and places it in the field, then must poll, authenticate a sector and only then
// read or write its blocks. Results are checked twice, by the return code of the call and by
// loading the image file again. The field is shared by the whole process and holds the card, the
// authentication, the counts and any injected failure, so tests reset it before they start.
const uint8_t kUid[4] = {0x21, 0x43, 0x65, 0x87};
const uint8_t kKeyA[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const uint8_t kKeyB[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

// A card whose sector 1 (blocks 4-7) has keys A and B above and data
// conditions `data`, trailer condition `trailer`; every other sector keeps
// the transport configuration.
sim::MifareImage image_with(uint8_t data, uint8_t trailer) {
    sim::MifareImage image;
    std::memcpy(image.blocks[0].data(), kUid, 4);
    // The check byte is the XOR of the four UID bytes: 0x21 ^ 0x43 ^ 0x65 ^ 0x87 = 0x80.
    image.blocks[0][4] = kUid[0] ^ kUid[1] ^ kUid[2] ^ kUid[3];
    // Blocks 3, 7, 11 and so on are the last of their sectors and hold the keys. The 0xFF fill
    // makes both keys six FF bytes, then bytes 6 to 8 take the access conditions.
    for (int t = 3; t < sim::kMifareBlocks; t += 4) {
        const auto access = sim::mifare_access_bytes({0, 0, 0, 1});
        std::memset(image.blocks[t].data(), 0xFF, 16);
        std::memcpy(&image.blocks[t][6], access.data(), 3);
    }
    // Replaces the trailer the loop has just given sector 1: key A in bytes 0 to 5, access
    // conditions in 6 to 8, key B in 10 to 15.
    sim::MifareBlock &trailerBlock = image.blocks[7];
    std::memcpy(trailerBlock.data(), kKeyA, 6);
    const auto access = sim::mifare_access_bytes({data, data, data, trailer});
    std::memcpy(&trailerBlock[6], access.data(), 3);
    trailerBlock[9] = 0x69;
    std::memcpy(&trailerBlock[10], kKeyB, 6);
    // Blocks 4, 5 and 6 are filled with 0x44, 0x45 and 0x46, so a later 0x45 in block 5 means that
    // it was not written.
    for (int b = 4; b < 7; ++b)
        image.blocks[b].fill(static_cast<uint8_t>(0x40 + b));
    return image;
}

class Field : public ::testing::Test {
protected:
    void SetUp() override {
        sim::nfc_reset();
        // With data condition 4 key A can only read and key B can also write. Tests that write to
        // this card therefore authenticate with key B.
        place(image_with(4, 3));
        reader = mif_open(NFC_DEVICE);
        ASSERT_GE(reader, 0);
    }
    void TearDown() override { sim::nfc_reset(); }

    // The file has to exist before nfc_place can load it, and both calls take the name within the
    // state directory. A test may call this again to swap the card that SetUp placed.
    void place(const sim::MifareImage &image, const char *name = "card.txt") {
        ASSERT_TRUE(sim::mifare_image_save(sim::state_path(name), image));
        std::string error;
        ASSERT_TRUE(sim::nfc_place(name, error)) << error;
    }
    // The buffer starts as zeros, so bytes the poll does not set read as 0 in the caller's record,
    // which must have room for NFC_TARGET_RECORD_SIZE bytes.
    int poll(uint8_t *record = nullptr) {
        uint8_t buffer[NFC_TARGET_RECORD_SIZE] = {0};
        uint32_t length = sizeof buffer;
        const int rc = compat_InListPassiveTarget(reader, 0, 0, 0, &length, buffer);
        if (record != nullptr)
            std::memcpy(record, buffer, sizeof buffer);
        return rc;
    }
    // Passes kUid every time, so it suits only cards built by image_with.
    int auth(uint8_t block, uint8_t type, const uint8_t *key) {
        return mifare_one_authenticate(reader, block, type, key, kUid);
    }
    // Asks the field which file is in use and parses it afresh, so the result shows what was
    // stored and not what the simulator holds in memory.
    sim::MifareImage on_disk() {
        sim::MifareImage image;
        std::string error;
        EXPECT_TRUE(sim::mifare_image_load(sim::nfc_card_path(), image, error)) << error;
        return image;
    }

    int reader = -1;
    uint8_t data[16] = {0};
};

TEST_F(Field, PollAnswersWithTheUidOnlyWhileACardIsThere) {
    uint8_t record[NFC_TARGET_RECORD_SIZE];
    ASSERT_EQ(NFC_OK, poll(record));
    EXPECT_EQ(1, record[0]);
    EXPECT_EQ(0x08, record[3]);
    EXPECT_EQ(4, record[4]);
    // The UID's length is in byte 4 and the UID itself starts at byte 5.
    EXPECT_EQ(0, std::memcmp(record + 5, kUid, 4));
    sim::nfc_remove();
    EXPECT_EQ(NFC_ERR_NOTARGET, poll());
    EXPECT_EQ(NFC_ERR_NOTARGET, auth(4, MIFARE_KEY_A, kKeyA));
    uint32_t small = 8;
    // The card is already gone, yet the answer is a parameter error and not "no target": the size
    // of the buffer is checked first.
    EXPECT_EQ(NFC_ERR_PARAM, compat_InListPassiveTarget(reader, 0, 0, 0, &small, record));
}

// Data block conditions C1 C2 C3 (0-7) with a trailer condition that keeps
// key B secret (3) or readable (1): what key A and key B may do.
struct AccessCase {
    uint8_t data;
    uint8_t trailer;
    uint8_t key;
    bool read;
    bool write;
};

class Access : public Field, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(Access, FollowsTheTrailer) {
    const AccessCase &c = GetParam();
    place(image_with(c.data, c.trailer));
    ASSERT_EQ(NFC_OK, poll());
    // Has to succeed even where the case allows nothing. The access conditions are applied to the
    // read and the write, not to the authentication.
    ASSERT_EQ(NFC_OK, auth(5, c.key, c.key == MIFARE_KEY_A ? kKeyA : kKeyB));
    EXPECT_EQ(c.read ? NFC_OK : NFC_ERR_ACCESS, mifare_one_read_block(reader, 5, data));
    uint8_t next[16];
    std::memset(next, 0x99, sizeof next);
    EXPECT_EQ(c.write ? NFC_OK : NFC_ERR_ACCESS, mifare_one_write_block(reader, 5, next));
    // A refused write must also leave the file alone. For condition 2 with key A the read works,
    // the write is refused and block 5 still starts with 0x45.
    EXPECT_EQ(c.write ? 0x99 : 0x45, on_disk().blocks[5][0]);
}

constexpr uint8_t A = MIFARE_KEY_A, B = MIFARE_KEY_B;
// Conditions 0 to 7 each run once per key with trailer 3, which makes 16 cases. The last two
// repeat condition 0 with trailer 1, where key B loses the read and write it had with trailer 3.
INSTANTIATE_TEST_SUITE_P(Conditions, Access,
                         ::testing::Values(AccessCase{0, 3, A, true, true}, AccessCase{0, 3, B, true, true},
                                           AccessCase{2, 3, A, true, false}, AccessCase{2, 3, B, true, false},
                                           AccessCase{4, 3, A, true, false}, AccessCase{4, 3, B, true, true},
                                           AccessCase{6, 3, A, true, false}, AccessCase{6, 3, B, true, true},
                                           AccessCase{1, 3, A, true, false}, AccessCase{1, 3, B, true, false},
                                           AccessCase{3, 3, A, false, false}, AccessCase{3, 3, B, true, true},
                                           AccessCase{5, 3, A, false, false}, AccessCase{5, 3, B, true, false},
                                           AccessCase{7, 3, A, false, false}, AccessCase{7, 3, B, false, false},
                                           // key B readable: it opens nothing
                                           AccessCase{0, 1, A, true, true}, AccessCase{0, 1, B, false, false}));

TEST_F(Field, BlockZeroAndTrailersAreNeverWritten) {
    place(image_with(0, 1));
    ASSERT_EQ(NFC_OK, poll());
    // Sector 0 keeps the FF keys and data condition 0, which would let key A write a data block.
    // The refusal for block 0 thus comes from the block itself and not from its conditions.
    ASSERT_EQ(NFC_OK, auth(0, MIFARE_KEY_A, reinterpret_cast<const uint8_t *>("\xFF\xFF\xFF\xFF\xFF\xFF")));
    EXPECT_EQ(NFC_ERR_ACCESS, mifare_one_write_block(reader, 0, data));
    EXPECT_EQ(NFC_ERR_ACCESS, mifare_one_write_block(reader, 3, data));
    // A trailer reads back without key A.
    ASSERT_EQ(NFC_OK, mifare_one_read_block(reader, 3, data));
    // Key A is stored as FF bytes, so a 0 here shows that it was masked, while the access byte
    // after it reads back as stored.
    EXPECT_EQ(0, data[0]);
    EXPECT_EQ(0xFF, data[6]);
    EXPECT_EQ(0u, sim::nfc_counts().writes);
}

TEST_F(Field, AnAuthenticationHoldsForOneSectorUntilAFailureHaltOrReset) {
    ASSERT_EQ(NFC_OK, poll());
    EXPECT_EQ(NFC_ERR_ACCESS, mifare_one_read_block(reader, 4, data)) << "not authenticated yet";
    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_A, kKeyA));
    // Block 4 was authenticated and block 6 is read: the right covers the sector, blocks 4 to 7,
    // and ends before block 8.
    EXPECT_EQ(NFC_OK, mifare_one_read_block(reader, 6, data));
    EXPECT_EQ(NFC_ERR_ACCESS, mifare_one_read_block(reader, 8, data)) << "another sector";

    EXPECT_EQ(NFC_ERR_AUTH, auth(4, 0x62, kKeyA)) << "only 0x60 and 0x61 are key types";
    EXPECT_EQ(NFC_ERR_ACCESS, mifare_one_read_block(reader, 4, data)) << "a failure drops it";
    EXPECT_EQ(NFC_ERR_AUTH, auth(4, MIFARE_KEY_A, kKeyB));

    // No new poll is needed after a failed authentication. It drops the right to the sector but
    // leaves the card selected.
    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_A, kKeyA));
    ASSERT_EQ(NFC_OK, auth(8, MIFARE_KEY_A, reinterpret_cast<const uint8_t *>("\xFF\xFF\xFF\xFF\xFF\xFF")));
    EXPECT_EQ(NFC_ERR_ACCESS, mifare_one_read_block(reader, 4, data)) << "a sector change drops it";

    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_A, kKeyA));
    ASSERT_EQ(NFC_OK, mifare_one_halt(reader));
    // After a halt the error is "no target" and no longer "access", since the card itself has
    // stopped answering. The field reset alone does not select it again, so a poll follows.
    EXPECT_EQ(NFC_ERR_NOTARGET, mifare_one_read_block(reader, 4, data));
    EXPECT_EQ(NFC_ERR_NOTARGET, poll()) << "a halted card waits for a field reset";
    ASSERT_EQ(NFC_OK, iso14443_reset_picc(reader));
    ASSERT_EQ(NFC_OK, poll());

    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_A, kKeyA));
    sim::nfc_remove();
    std::string error;
    ASSERT_TRUE(sim::nfc_place("card.txt", error));
    // The same file is back in the field, but the card has not been polled since, so it counts as
    // a new one.
    EXPECT_EQ(NFC_ERR_NOTARGET, mifare_one_read_block(reader, 4, data)) << "removal drops it";
}

TEST_F(Field, ASevenByteUidCardOnlyAnswersThePoll) {
    std::string error;
    ASSERT_TRUE(cardfix::write_seven_byte_card(sim::state_path("seven.txt"), {1, 2, 3, 4, 5, 6, 7}, error));
    ASSERT_TRUE(sim::nfc_place("seven.txt", error)) << error;
    uint8_t record[NFC_TARGET_RECORD_SIZE];
    ASSERT_EQ(NFC_OK, poll(record));
    EXPECT_EQ(7, record[4]);
    EXPECT_EQ(0x44, record[2]);
    // Calls the driver directly because auth() would pass kUid. The UID here comes from the poll's
    // own record, so a wrong UID is not the reason for the refusal.
    EXPECT_EQ(NFC_ERR_AUTH, mifare_one_authenticate(reader, 4, MIFARE_KEY_A,
                                                    reinterpret_cast<const uint8_t *>("\xFF\xFF\xFF\xFF\xFF\xFF"),
                                                    record + 5));
}

TEST_F(Field, EachWriteIsInTheImageFileAtOnce) {
    ASSERT_EQ(NFC_OK, poll());
    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_B, kKeyB));
    sim::MifareImage expected = on_disk();
    uint8_t next[16];
    for (uint8_t b = 4; b < 7; ++b) {
        std::memset(next, b, sizeof next);
        ASSERT_EQ(NFC_OK, mifare_one_write_block(reader, b, next));
        std::memcpy(expected.blocks[b].data(), next, 16);
        // Compares the text of the whole card, so a write that also changed another block would be
        // noticed. The loop stops before block 7, the trailer.
        EXPECT_EQ(sim::mifare_image_text(expected), sim::mifare_image_text(on_disk())) << "after block " << int(b);
    }
    EXPECT_EQ(3u, sim::nfc_counts().writes);
}

TEST_F(Field, ATornWriteLeavesItsBlockAndTheCardLeaves) {
    ASSERT_EQ(NFC_OK, poll());
    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_B, kKeyB));
    // Lets one more write finish and then takes the card away: the write to block 4 returns NFC_OK
    // and is in the file, and the write to block 5 finds no target.
    ASSERT_TRUE(sim::run_command("nfc-tear 1").ok);
    uint8_t next[16];
    std::memset(next, 0x77, sizeof next);
    EXPECT_EQ(NFC_OK, mifare_one_write_block(reader, 4, next));
    EXPECT_EQ(NFC_ERR_NOTARGET, mifare_one_write_block(reader, 5, next));
    EXPECT_FALSE(sim::nfc_card_present());
    sim::MifareImage image;
    std::string error;
    // Loads the file by its name, as the field no longer has a card to ask about.
    ASSERT_TRUE(sim::mifare_image_load(sim::state_path("card.txt"), image, error));
    EXPECT_EQ(0x77, image.blocks[4][0]);
    EXPECT_EQ(0x45, image.blocks[5][0]);
}

TEST_F(Field, AnInjectedFailureHitsTheNextSuchOperationOnce) {
    ASSERT_EQ(NFC_OK, poll());
    // The three failures are armed together, and each waits for its own operation and block. That
    // is why the read of block 4 passes while the one set for block 5 is still pending.
    ASSERT_TRUE(sim::run_command("nfc-fail auth 4").ok);
    ASSERT_TRUE(sim::run_command("nfc-fail read 5").ok);
    ASSERT_TRUE(sim::run_command("nfc-fail write 6").ok);
    EXPECT_EQ(NFC_ERR_IO, auth(4, MIFARE_KEY_B, kKeyB));
    ASSERT_EQ(NFC_OK, auth(4, MIFARE_KEY_B, kKeyB));
    EXPECT_EQ(NFC_OK, mifare_one_read_block(reader, 4, data));
    EXPECT_EQ(NFC_ERR_IO, mifare_one_read_block(reader, 5, data));
    // Works without authenticating again, so an injected read error does not cost the right to the
    // sector, unlike a failed authentication.
    EXPECT_EQ(NFC_OK, mifare_one_read_block(reader, 5, data));
    EXPECT_EQ(NFC_ERR_IO, mifare_one_write_block(reader, 6, data));
    EXPECT_EQ(NFC_OK, mifare_one_write_block(reader, 6, data));
}

TEST(FieldCommands, RefuseWhatTheyDoNotTake) {
    sim::nfc_reset();
    ASSERT_TRUE(sim::replace_private_file(sim::state_path("short.txt"), "00\n"));
    sim::MifareImage bad = image_with(4, 3);
    // Each access bit is stored together with its inverse, so flipping a single bit makes the two
    // disagree. The image can still be written as text, and it is the placing that refuses it.
    bad.blocks[7][6] ^= 0x01; // access bytes no longer agree with their copies
    ASSERT_TRUE(sim::replace_private_file(sim::state_path("access.txt"), sim::mifare_image_text(bad)));
    // Names that are absolute or climb out with ".." are refused along with files that are absent,
    // too short or inconsistent, and commands with a wrong or surplus argument.
    for (const char *line : {"nfc-place", "nfc-place /etc/passwd", "nfc-place ../card.txt", "nfc-place a/../../x",
                             "nfc-place missing.txt", "nfc-place short.txt", "nfc-place access.txt", "nfc-tear",
                             "nfc-tear x", "nfc-fail erase 4", "nfc-fail read 64", "nfc-remove now"}) {
        EXPECT_FALSE(sim::run_command(line).ok) << line;
    }
    EXPECT_FALSE(sim::nfc_card_present());
    // Succeeds with no card in the field, so a script may call it at any time.
    EXPECT_TRUE(sim::run_command("nfc-remove").ok);
}

TEST(FieldImage, TextRoundTripsAndRefusesOtherForms) {
    sim::MifareImage image = image_with(4, 3);
    image.uid_length = 7;
    sim::MifareImage back;
    std::string error;
    ASSERT_TRUE(sim::mifare_image_parse(sim::mifare_image_text(image), back, error)) << error;
    EXPECT_EQ(7, back.uid_length);
    EXPECT_EQ(sim::mifare_image_text(image), sim::mifare_image_text(back));
    std::string text = sim::mifare_image_text(image_with(4, 3));
    // The text is still intact in this check and the next, so each refusal is due to the line put
    // in front. The text itself is damaged only afterwards, with a letter that is no hex digit.
    EXPECT_FALSE(sim::mifare_image_parse("uid-length 5\n" + text, back, error));
    EXPECT_FALSE(sim::mifare_image_parse("# note\n" + text, back, error));
    text[0] = 'G';
    EXPECT_FALSE(sim::mifare_image_parse(text, back, error));
    // Transport configuration FF 07 80: data 000, trailer 001.
    const auto transport = sim::mifare_access_bytes({0, 0, 0, 1});
    // Only the trailer's C3 bit is set. Byte 0 holds the inverses of C2 and C1, all ones, so FF.
    // Byte 1 holds C1 and the inverse of C3, 0 and 0111, so 07. Byte 2 holds C3 and C2, 1000 and
    // 0, so 80.
    EXPECT_EQ(0xFF, transport[0]);
    EXPECT_EQ(0x07, transport[1]);
    EXPECT_EQ(0x80, transport[2]);
}

} // namespace
