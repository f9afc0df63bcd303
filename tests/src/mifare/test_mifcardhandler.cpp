// The purse card in the simulated field through the card handler: the wait
// (time-out, Esc, one look, other UID lengths, its pace), the three-block
// read, the writes with the write key, failures halting the card, and the
// presence check's throttle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardfix.h"
#include "globaldefinitions.h"
#include "lerrors.h"
#include "mifcardhandler.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_nfc.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/nfc.h"
#include "sim/purse_card.h"

namespace {

// Drives the card handler against a simulated purse card on a virtual clock. Before a test runs, a
// fresh card file is written from one record and placed in the field; the same record later
// supplies the sector keys and the expected contents. Block tests select the card first, then set
// the block number, key type and keys, then read or write. The card data object carries all of
// this from call to call, while the simulator counts polls and halts and injects failures.
class Handler : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::nfc_reset();
        // A key left over from an earlier test could cancel a wait, since the wait reads the
        // keypad.
        sim::clear_keys();
        sim::reset_display();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        GlobalDefinitions::curLang = LangPrnt_English;
        std::string error;
        ASSERT_TRUE(cardfix::write_purse_card(sim::state_path("card.txt"), issued, error)) << error;
        ASSERT_TRUE(sim::nfc_place("card.txt", error)) << error;
    }
    void TearDown() override { sim::nfc_reset(); }

    // The SAM's order for the group starting at `block`.
    void order(uint8_t block) {
        card.block.blockNumber = block;
        // Key A suits reading; a test that writes must switch the type to key B after this call,
        // because each call sets it back.
        card.block.type = MIFARE_KEY_A;
        const auto master = cardfix::key_bytes(cardfix::kMasterKey);
        // A sector has four blocks, so block / 4 picks its keys: block 8 gives sector 2, block 12
        // gives sector 3.
        const auto a = sim::purse_card_key(master, issued.uid.data(), block / 4, MIFARE_KEY_A);
        const auto b = sim::purse_card_key(master, issued.uid.data(), block / 4, MIFARE_KEY_B);
        std::memcpy(card.block.keyRead, a.data(), 6);
        std::memcpy(card.block.keyWrite, b.data(), 6);
    }
    // No prompt, but the full wait for a card.
    int32_t selectCard() { return handler.select(card, false, true); }

    sim::PurseCard issued;
    purse::PurseData card;
    purse::MifCardHandler handler;
};

TEST_F(Handler, TheWaitFindsTheCardAndShowsItsPrompt) {
    EXPECT_EQ(0, handler.select(card, true, true));
    EXPECT_EQ(0, std::memcmp(card.serialNo, issued.uid.data(), 4));
    EXPECT_EQ(0, card.serialNo[4]);
    EXPECT_FALSE(sim::screen_rows()[6].empty()) << "the card prompt";
}

TEST_F(Handler, OneLookWithoutACardGivesAZeroUidAtOnce) {
    sim::nfc_remove();
    // Filled with a non-zero pattern so that the zeros checked below must have been written by
    // select.
    std::memset(card.serialNo, 0x11, sizeof card.serialNo);
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(0, handler.select(card, false, false));
    EXPECT_LT(sysGetTimerCount() - before, 50u);
    EXPECT_EQ(std::string(5, '\0'), std::string(reinterpret_cast<char *>(card.serialNo), 5));
    EXPECT_EQ(1u, sim::nfc_counts().polls);
}

TEST_F(Handler, TheWaitEndsAfterTenSecondsPollingFiftyTimesASecond) {
    sim::nfc_remove();
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(purse::EEr_CardNotFound, selectCard());
    EXPECT_GE(sysGetTimerCount() - before, 10000u);
    const unsigned polls = sim::nfc_counts().polls;
    EXPECT_GE(polls, 400u);
    // A 20 ms pace over 10000 ms gives 500 polls, plus one at the very start; the lower bound
    // leaves room for time spent outside the pauses.
    EXPECT_LE(polls, 501u);
}

TEST_F(Handler, ASevenByteUidCardDoesNotEndTheWait) {
    std::string error;
    ASSERT_TRUE(cardfix::write_seven_byte_card(sim::state_path("seven.txt"), {1, 2, 3, 4, 5, 6, 7}, error));
    ASSERT_TRUE(sim::nfc_place("seven.txt", error));
    EXPECT_EQ(purse::EEr_CardNotFound, selectCard());
}

TEST_F(Handler, EscWinsOverACardThatIsThere) {
    sim::script_keys({'5', KEY_CANCEL});
    // The first look drops the 5 and finds the card.
    EXPECT_EQ(0, selectCard());
    // The card is still in the field, yet the queued cancel key decides the result.
    EXPECT_EQ(purse::EEr_Canceled, selectCard());
}

TEST_F(Handler, ThreeBlocksUnderOneAuthentication) {
    ASSERT_EQ(0, selectCard());
    order(8);
    ASSERT_EQ(0, handler.readThreeBlock(card));
    // Blocks 8, 9 and 10 were read, and the number stops one past the last, at the sector trailer.
    EXPECT_EQ(11, card.block.blockNumber);
    const sim::MifareBlock identity = sim::purse_identity_block(issued);
    EXPECT_EQ(0, std::memcmp(card.block.dataBlock[0], identity.data(), 10)) << "the card number";

    order(8);
    sim::nfc_fail(sim::NfcOp::read, 9);
    EXPECT_EQ(purse::EEr_MIF_ReadBlock, handler.readThreeBlock(card));
    // On failure the number stays at the block that failed.
    EXPECT_EQ(9, card.block.blockNumber);
    EXPECT_EQ(1u, sim::nfc_counts().halts);
    order(8);
    EXPECT_EQ(purse::EEr_MIF_AuthByKey, handler.readThreeBlock(card)) << "a halted card answers nothing";
}

TEST_F(Handler, WritesUseTheWriteKeyAndFailuresHaltTheCard) {
    ASSERT_EQ(0, selectCard());
    order(12);
    card.block.type = MIFARE_KEY_B;
    for (int i = 0; i < 3; ++i)
        std::memset(card.block.dataBlock[i], 0x30 + i, 16);
    ASSERT_EQ(0, handler.writeThreeBlock(card));
    EXPECT_EQ(15, card.block.blockNumber);
    sim::MifareImage image;
    std::string error;
    ASSERT_TRUE(sim::mifare_image_load(sim::state_path("card.txt"), image, error));
    // The third buffer, filled with 0x32, went to block 14; the card file is loaded again to show
    // that the write reached it.
    EXPECT_EQ(0x32, image.blocks[14][15]);

    // The number stands at 15, the sector trailer, so it must be set back before writing again.
    order(12);
    card.block.type = MIFARE_KEY_B;
    const uint8_t data[16] = {9};
    EXPECT_EQ(0, handler.writeBlock(card, data));
    card.block.type = MIFARE_KEY_A; // key B's bytes named as key A
    EXPECT_EQ(purse::EEr_MIF_AuthByKey, handler.writeBlock(card, data));
    EXPECT_EQ(1u, sim::nfc_counts().halts);
    // The failed authentication halted the card, so it has to be selected again before the next
    // write.
    ASSERT_EQ(0, selectCard());
    order(12);
    card.block.type = MIFARE_KEY_B;
    sim::nfc_fail(sim::NfcOp::write, 12);
    EXPECT_EQ(purse::EEr_MIF_WriteBlock, handler.writeBlock(card, data));
    EXPECT_EQ(2u, sim::nfc_counts().halts);
}

TEST_F(Handler, ThePresenceCheckIsThrottledByItsInterval) {
    // Puts the first check well beyond the 2000 ms interval.
    sim::advance_clock(5000);
    EXPECT_EQ(0, purse::MifCardHandler::cardExist(2000));
    sim::advance_clock(1000);
    EXPECT_EQ(purse::EEr_Canceled, purse::MifCardHandler::cardExist(2000));
    sim::advance_clock(1000);
    // 2000 ms after the first check it looks again, so the refused call halfway did not restart
    // the interval.
    EXPECT_EQ(0, purse::MifCardHandler::cardExist(2000));
    sim::nfc_remove();
    EXPECT_EQ(-45, purse::MifCardHandler::cardExist(0));
    // An interval of 0 never throttles, so a second call at once still reports the missing card.
    EXPECT_EQ(-45, purse::MifCardHandler::cardExist(0));
}

} // namespace
