// The purse card operations against the simulated SAMs, charge card and
// field: purchases with and without the card PIN, the SAMs' refusals, the
// hot list and the kiosk's card check, balance, charge, unblock, PIN change
// and credit, the history and card-number decoders, and cards pulled
// between writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardtest.h"
#include "dbtest.h"
#include "errors.h"
#include "hotlist.h"
#include "lerrors.h"
#include "pos_sys.h"

namespace {

using cardtest::Bytes;
using cardtest::withStatus;

// Runs purse card operations on a simulated bench and checks four things after them: the result
// code, the operation's records, the commands the SAM received and the blocks changed on the card.
// SetUp renews the database, opens the bench and keeps the card's image for later comparison. An
// operation runs to its end inside one call, so keys, faults and tears have to be scripted before
// it. Derived fixtures vary the number of orders before the PIN, the card's state and the moment
// the card leaves the field.
class Purse : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::freshFromInit();
        // pinOrders() is virtual and is asked here rather than in a constructor, so an override in
        // a derived fixture takes effect. If the bench does not open, the test body is skipped.
        ASSERT_TRUE(bench.setUp(pinOrders()));
        // Taken after the bench is up, because setUp writes the card file.
        before = cardtest::image();
    }
    void TearDown() override { bench.tearDown(); }
    virtual int pinOrders() const { return 1; }

    // Starts with fresh records, which also empties data.pan. Tests that name a card beforehand
    // therefore call prepare and samTransaction themselves.
    int32_t purchase(uint32_t rials) {
        bench.prepare(rials);
        return bench.cards.samTransaction(bench.card, bench.data, false);
    }
    // The card PIN typed at the prompt after the card wait.
    void typePin(const std::string &digits, bool enter = true) {
        // Without this key the card wait would swallow the first digit, and "1234" would reach the
        // prompt as "234".
        sim::script_key(cardtest::kDroppedByTheWait);
        sim::script_digits(digits);
        if (enter)
            sim::script_key(KEY_ENTER);
    }
    // Compares with the image from SetUp, not with the state before the last operation, so the
    // changes of several operations add up.
    std::vector<int> changed() const { return cardtest::changedBlocks(before, cardtest::image()); }
    unsigned buys() const { return bench.commands(sim::IccSlot::sam1, 0x79); }

    cardtest::Bench bench;
    sim::MifareImage before;
};

// ---- purchases ----

TEST_F(Purse, APurchaseWithoutPinWritesValueDayAndHistory) {
    ASSERT_EQ(0, purchase(10000));
    EXPECT_STREQ(cardtest::kPan, bench.data.pan);
    // 200000 charged less 50000 spent gives 150000; the purchase takes 10000 of it.
    EXPECT_EQ(140000u, bench.data.balance);
    // Kind, month and day, time, amount, new balance and terminal id. Kind 1 is a purchase, 2 a
    // charge.
    EXPECT_STREQ("1,0615,103045,10000,140000,1A2B3C4D", bench.data.historyStr);
    // A complete purchase changes three blocks; the tear cases below count their writes against
    // this number.
    EXPECT_EQ((std::vector<int>{10, 12, 17}), changed());
    const sim::PurseCard after = cardtest::cardState();
    EXPECT_EQ(60000u, after.purchases);
    EXPECT_EQ(1, after.counter);
    EXPECT_EQ(cardtest::today(), after.day);
    EXPECT_EQ(10000u, after.day_sum);
    EXPECT_TRUE(sim::screen_has_text("Please wait"));
    EXPECT_EQ(1u, buys());
    EXPECT_EQ(0, sim::icc_log(sim::IccSlot::sam1).back().p1) << "no PIN";
}

TEST_F(Purse, APurchaseOverTheNoPinLimitAsksThePinAfterTheSamsOrder) {
    typePin("1234");
    ASSERT_EQ(0, purchase(50000));
    EXPECT_EQ(100000u, bench.data.balance);
    const std::vector<sim::IccExchange> log = sim::icc_log(sim::IccSlot::sam1);
    ASSERT_EQ(2u, buys());
    // The first BUY, sent without a PIN, returned an order to be written before the prompt; the
    // PIN goes out with the second.
    EXPECT_EQ(1, log.back().p1) << "the second BUY carries the PIN";
    const sim::PurseCard after = cardtest::cardState();
    // The order written before the prompt sets the count to 1, as the abandoned entry below shows.
    // Zero here means that the orders after a right PIN took it back.
    EXPECT_EQ(0, after.wrong_pin) << "the PIN the SAM read was right";
    EXPECT_EQ(100000u, after.purchases);
    EXPECT_EQ(0u, sim::scripted_keys_left());
}

TEST_F(Purse, TheCardPinIsTypedAsStarsAndAnAbandonedEntrySendsNothing) {
    // Two digits and no Enter: the script runs dry at the prompt and the entry ends as cancelled.
    typePin("12", false);
    EXPECT_EQ(purse::EEr_Canceled, purchase(50000));
    EXPECT_TRUE(sim::screen_has_text("**")) << "the PIN screen as it was left";
    EXPECT_FALSE(sim::screen_has_text("12"));
    EXPECT_EQ(1u, buys()) << "no second BUY with the digits typed so far";
    EXPECT_EQ((std::vector<int>{10}), changed()) << "only the SAM's order before the PIN";
    // The try is counted before the PIN is asked, so leaving the prompt does not give it back.
    EXPECT_EQ(1, cardtest::cardState().wrong_pin);
}

TEST_F(Purse, AFailedOrderBeforeThePinEndsThePurchase) {
    typePin("1234");
    sim::nfc_fail(sim::NfcOp::write, 10);
    // Nothing has reached the card yet, hence the plain write error and not EEr_CardWrite, which
    // the tear cases want once a block is written.
    EXPECT_EQ(purse::EEr_MIF_WriteBlock, purchase(50000));
    // Six keys were scripted. The card wait took one; the four digits and Enter are left.
    EXPECT_EQ(5u, sim::scripted_keys_left()) << "the PIN was never asked";
    EXPECT_TRUE(changed().empty());
}

TEST_F(Purse, AWrongPinIsTheSamsRefusal) {
    typePin("9999");
    EXPECT_EQ(purse::EEr_INCORRECT_TRIES_REMANING, purchase(50000));
    const sim::PurseCard after = cardtest::cardState();
    EXPECT_EQ(1, after.wrong_pin);
    EXPECT_EQ(150000u, after.balance());
}

TEST_F(Purse, ASamThatKeepsAskingForThePinGetsThreePasses) {
    bench.scriptPurseSam([](const Bytes &frame) {
        if (frame[1] != 0x79)
            return withStatus({});
        // 119 data bytes with status 1 make a full BUY reply that asks for a PIN. The order starts
        // at byte 1: block number, key type, then the six key bytes.
        Bytes reply(119, 0);
        reply[0] = 1;
        reply[1] = 13; // an order for block 13 with key B of sector 3
        reply[2] = 0x61;
        // The card's real key for sector 3 (13 / 4), so that the writes succeed and can be
        // counted.
        const auto key = sim::purse_card_key(cardfix::key_bytes(cardfix::kMasterKey),
                                             cardtest::standardCard().uid.data(), 3, 0x61);
        std::memcpy(&reply[3], key.data(), 6);
        return withStatus(reply);
    });
    for (int i = 0; i < 3; ++i)
        typePin("1234");
    EXPECT_EQ(purse::EEr_OperationFailed, purchase(50000));
    // One BUY without a PIN and one after each of the three entries. The order in the fourth reply
    // is dropped and the purchase fails.
    EXPECT_EQ(4u, buys());
    EXPECT_EQ(3u, sim::nfc_counts().writes) << "the fourth order is not written";
}

// The SAM of this bench gives two orders to write before the PIN instead of one.
class PurseTwoOrders : public Purse {
protected:
    int pinOrders() const override { return 2; }
};

TEST_F(PurseTwoOrders, BothOrdersAreWrittenBeforeThePinAndEscEndsIt) {
    sim::script_keys({cardtest::kDroppedByTheWait, KEY_CANCEL});
    EXPECT_EQ(purse::EEr_Canceled, purchase(50000));
    EXPECT_EQ((std::vector<int>{10, 13}), changed());
    // Both orders came in the reply to a single BUY.
    EXPECT_EQ(1u, buys());
    typePin("1234");
    ASSERT_EQ(0, purchase(50000));
    // The cancelled purchase took no money: 150000 - 50000.
    EXPECT_EQ(100000u, bench.data.balance);
}

// ---- the SAM's refusals: nothing is written ----

struct Refusal {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they just
    // alter the standard card before it is placed.
    void (*setUp)(sim::PurseCard &card);
    uint32_t amount;
    int32_t result;
};

class Refusals : public Purse, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, LeaveTheCardAsItWas) {
    sim::PurseCard card = cardtest::standardCard();
    GetParam().setUp(card);
    ASSERT_TRUE(cardtest::placeCard(card));
    // Read after the altered card is in the field. The image kept by SetUp is of the standard card
    // and would differ anyway.
    const std::string image = cardtest::imageText();
    EXPECT_EQ(GetParam().result, purchase(GetParam().amount));
    EXPECT_EQ(image, cardtest::imageText());
}

// The amounts sit next to the values that refuse them: 150001 is one Rial over the balance, and
// the expiry date is the day before the purchase. 150001 would also need a PIN, yet the unchanged
// image shows that no order was written before the refusal.
INSTANTIATE_TEST_SUITE_P(
    Sam, Refusals,
    ::testing::Values(
        Refusal{"BalanceNotSufficient", [](sim::PurseCard &) {}, 150001, purse::EEr_MojodiNakafi},
        Refusal{"DailyAmountExceeded",
                [](sim::PurseCard &c) {
                    // The card's day is set to the purchase's date, so the 95000 is spending of
                    // that same day and another 10000 goes over the limit.
                    c.day = c.last_day = cardtest::today();
                    c.day_sum = 95000;
                },
                10000, purse::EEr_Over_DailyAmount},
        Refusal{"BlockedByTheIssuer", [](sim::PurseCard &c) { c.state = sim::kPurseStateBlocked; }, 10000,
                purse::EEr_CardBlock},
        Refusal{"ThreeWrongPins", [](sim::PurseCard &c) { c.wrong_pin = 3; }, 10000, purse::EEr_CardBlock},
        Refusal{"Expired", [](sim::PurseCard &c) { c.expiry = sim::purse_date_word(1402, 6, 14); }, 10000,
                purse::EEr_CARD_EXPIRATIONDATE}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(Purse, AHotListedCardIsRefusedBeforeItsWrites) {
    hotlist listed;
    std::strcpy(listed.cardid, cardtest::kPan);
    // Goes into the database that SetUp renews, so the entry does not reach other tests.
    listed.insert();
    EXPECT_EQ(purse::EEr_CardBlock, purchase(10000));
    EXPECT_TRUE(changed().empty()) << "the image is unchanged byte for byte";
    // With a PIN the SAM's order before the PIN comes first.
    typePin("1234");
    EXPECT_EQ(purse::EEr_CardBlock, purchase(50000));
    // The try count is written before the hot list stops the purchase; the balance stays at
    // 150000.
    EXPECT_EQ((std::vector<int>{10}), changed());
    EXPECT_EQ(150000u, cardtest::cardState().balance());
}

TEST_F(Purse, TheKioskNamesTheCardByItsUid) {
    // UID 21 43 65 87 read little-endian: 0x87654321.
    bench.prepare(10000);
    std::strcpy(bench.data.pan, "2271560481");
    EXPECT_EQ(0, bench.cards.samTransaction(bench.card, bench.data, false));
    for (const char *other : {"2271560480", "227156048", "22715604810"}) {
        // Must come before the copy, because prepare clears data.pan.
        bench.prepare(10000);
        std::strcpy(bench.data.pan, other);
        EXPECT_EQ(other == std::string("22715604810") ? 0 : purse::EEr_WrongCard,
                  bench.cards.samTransaction(bench.card, bench.data, false))
            << other;
    }
    // With the SAM gone, a wrong card is still reported as a wrong card, so the UID is compared
    // before the SAM is needed. The right UID gets past that check and then fails on the missing
    // SAM.
    sim::icc_remove(sim::IccSlot::sam1);
    bench.prepare(10000);
    std::strcpy(bench.data.pan, "1111111111");
    EXPECT_EQ(purse::EEr_WrongCard, bench.cards.samTransaction(bench.card, bench.data, false))
        << "refused even without a SAM";
    bench.prepare(10000);
    std::strcpy(bench.data.pan, "2271560481");
    EXPECT_EQ(purse::EEr_OperationFailed, bench.cards.samTransaction(bench.card, bench.data, false));
}

TEST_F(Purse, ACardNumberThatIsNotDecimalIsRefusedBeforeAnyWrite) {
    bench.scriptPurseSam([](const Bytes &frame) {
        if (frame[1] != 0x79)
            return withStatus({});
        Bytes reply(119, 0);
        reply[78] = 0xFF; // charges
        // The low half of 0x0A is no decimal digit, while the reply is otherwise complete and has
        // status 0. The refusal therefore comes from decoding the number.
        reply[83] = 0x0A;
        return withStatus(reply);
    });
    EXPECT_EQ(purse::EEr_OperationFailed, purchase(10000));
    EXPECT_EQ(0u, sim::nfc_counts().writes);
    EXPECT_STREQ("", bench.data.pan);
}

TEST_F(Purse, AnEmptyUidIsRefusedByEveryOperation) {
    sim::PurseCard card = cardtest::standardCard();
    // Just the first byte is zero, and that is enough for the UID to count as empty.
    card.uid = {0x00, 0x11, 0x22, 0x33};
    ASSERT_TRUE(cardtest::placeCard(card));
    purse::CardInterface &c = bench.cards;
    EXPECT_EQ(purse::EEr_SerialNumberNotValid, purchase(10000));
    EXPECT_EQ(purse::EEr_SerialNumberNotValid, c.balanceDirect(bench.card, bench.data));
    EXPECT_EQ(purse::EEr_SerialNumberNotValid, c.samCharge(bench.card, bench.data));
    EXPECT_EQ(purse::EEr_SerialNumberNotValid, c.samOnBlockCard(bench.card, bench.data));
    EXPECT_EQ(purse::EEr_SerialNumberNotValid, c.ChangeMifarePasswd(bench.card));
    EXPECT_EQ(0u, sim::nfc_counts().writes);
}

// ---- balance, charge, unblock, PIN change, credit ----

TEST_F(Purse, TheBalanceIsChargesLessPurchases) {
    ASSERT_EQ(0, bench.cards.balanceDirect(bench.card, bench.data));
    EXPECT_EQ(150000u, bench.data.balance);
    sim::nfc_remove();
    // The bench runs on the virtual clock, so the limit below measures simulated waiting and does
    // not depend on the machine's speed.
    const uint32_t started = sysGetTimerCount();
    EXPECT_EQ(purse::EEr_SerialNumberNotValid, bench.cards.balanceDirect(bench.card, bench.data));
    EXPECT_LT(sysGetTimerCount() - started, 100u) << "one look, no wait";
}

TEST_F(Purse, AChargeLowersTheChargeCardsCredit) {
    bench.prepare(20000);
    ASSERT_EQ(0, bench.cards.samCharge(bench.card, bench.data));
    EXPECT_EQ(170000u, bench.data.balance);
    EXPECT_STREQ(cardtest::kPan, bench.data.pan);
    EXPECT_STREQ("2,0615,103045,20000,170000,1A2B3C4D", bench.data.historyStr);
    EXPECT_EQ((std::vector<int>{10, 12, 17}), changed());
    // The simulated charge card keeps its credit in its file: 1000000 - 20000. The line end in the
    // search text keeps a longer number from matching.
    EXPECT_NE(std::string::npos, cardtest::imageText("charge.card").find("credit 980000\n"));
    ASSERT_EQ(0, bench.cards.cardChargeBalance(bench.data));
    EXPECT_EQ(980000u, bench.data.remainCharge);
    // One Rial more than the credit left.
    bench.prepare(980001);
    EXPECT_EQ(purse::EEr_OverCardChargeBalance, bench.cards.samCharge(bench.card, bench.data));
}

TEST_F(Purse, AChargeWithoutTheRightLicenceIsRefused) {
    std::string error;
    cardfix::LicenceSam other;
    other.licence = cardfix::kMasterKey;
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("licence.card"), other, error));
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam2, "licence.card", error));
    // The licence is read when the slots are opened, so a changed card has no effect until they
    // are opened again.
    ASSERT_TRUE(bench.openSlots());
    EXPECT_EQ(purse::EEr_ChargeLicence, bench.cards.samCharge(bench.card, bench.data));
    EXPECT_TRUE(changed().empty());
    EXPECT_NE(std::string::npos, cardtest::imageText("charge.card").find("credit 1000000\n"));
}

TEST_F(Purse, UnblockClearsTheWrongPinCount) {
    sim::PurseCard card = cardtest::standardCard();
    card.wrong_pin = 3;
    ASSERT_TRUE(cardtest::placeCard(card));
    EXPECT_EQ(purse::EEr_CardBlock, purchase(10000));
    ASSERT_EQ(0, bench.cards.samOnBlockCard(bench.card, bench.data));
    EXPECT_EQ(0, cardtest::cardState().wrong_pin);
    EXPECT_EQ(0, purchase(10000));
    // The local copy still has three wrong PINs as well, but unblocking lifts the PIN block alone
    // and not the issuer's.
    card.state = sim::kPurseStateBlocked;
    ASSERT_TRUE(cardtest::placeCard(card));
    EXPECT_EQ(purse::EEr_CardBlock, bench.cards.samOnBlockCard(bench.card, bench.data));
}

TEST_F(Purse, AnUnblockReplyWithoutStatusZeroWritesNothing) {
    const sim::PurseCard purse = cardtest::standardCard();
    sim::icc_insert_script(sim::IccSlot::user, [purse](const Bytes &frame) {
        if (frame[1] == 0x78)
            return withStatus(cardtest::keyEntries(purse, 2));
        Bytes reply(51, 0);
        // Status 1 lets a purchase write its order before the PIN; for an unblock nothing but 0
        // allows a write, even in a reply of full length ending in 90 00.
        reply[0] = 1;
        reply[1] = 10;
        reply[2] = 0x61;
        return withStatus(reply);
    });
    SingleSam::smart_init(SingleSam::ifd_smart_card, ICC_DEVICE_USER);
    EXPECT_EQ(purse::EEr_OperationFailed, bench.cards.samOnBlockCard(bench.card, bench.data));
    EXPECT_EQ(0u, sim::nfc_counts().writes);
}

TEST_F(Purse, APinChangeTakesTheOldPinAndTheNewOneTwice) {
    sim::script_key(cardtest::kDroppedByTheWait);
    sim::script_digits("1234");
    sim::script_key(KEY_ENTER);
    sim::script_digits("5678");
    sim::script_key(KEY_ENTER);
    sim::script_digits("5678");
    sim::script_key(KEY_ENTER);
    ASSERT_EQ(0, bench.cards.ChangeMifarePasswd(bench.card));
    // A PIN change touches a single block, none of those a purchase writes.
    EXPECT_EQ((std::vector<int>{9}), changed());
    typePin("5678");
    EXPECT_EQ(0, purchase(50000)) << "the new PIN buys";

    sim::script_key(cardtest::kDroppedByTheWait);
    sim::script_digits("5678");
    sim::script_key(KEY_ENTER);
    sim::script_digits("1111");
    sim::script_key(KEY_ENTER);
    sim::script_digits("2222");
    sim::script_key(KEY_ENTER);
    // The successful change above has already sent this command, so the count is compared before
    // and after instead of with zero.
    const unsigned changes = bench.commands(sim::IccSlot::sam1, 0x85);
    EXPECT_EQ(purse::EEr_OperationFailed, bench.cards.ChangeMifarePasswd(bench.card));
    EXPECT_EQ(changes, bench.commands(sim::IccSlot::sam1, 0x85)) << "entries that differ reach no SAM";

    sim::script_key(cardtest::kDroppedByTheWait);
    sim::script_digits("0000");
    sim::script_key(KEY_ENTER);
    sim::script_digits("1111");
    sim::script_key(KEY_ENTER);
    sim::script_digits("1111");
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(purse::EEr_OperationFailed, bench.cards.ChangeMifarePasswd(bench.card)) << "a wrong old PIN";
    sim::script_keys({cardtest::kDroppedByTheWait, KEY_CANCEL});
    EXPECT_EQ(purse::EEr_Canceled, bench.cards.ChangeMifarePasswd(bench.card));
}

TEST_F(Purse, TheChargeCardsCredit) {
    ASSERT_EQ(0, bench.cards.cardChargeBalance(bench.data));
    EXPECT_EQ(1000000u, bench.data.remainCharge);
    // Makes the card refuse the credit command, so the status word has to be looked at and not
    // just the data.
    sim::icc_answer(sim::IccSlot::user, 0x89, 0x6A82);
    EXPECT_EQ(purse::EEr_OperationFailed, bench.cards.cardChargeBalance(bench.data));
}

// ---- decoders ----

struct HistoryCase {
    Bytes block;
    const char *text;
};

class History : public ::testing::TestWithParam<HistoryCase> {};

// The first block read by hand: CF 06 is 0x06CF, with day 15 in the low five bits and month 6 in
// the next four. AD A7 is 0xA7AD: hour 10, minute 30, second 45. The lowest bit of byte 7 gives
// the kind, and its next three bits belong to the amount, so 0x02 there makes 0x02002710 =
// 33564432. The block of 0xFF bytes shows that no field is range-checked.
TEST_P(History, DecodesToItsText) {
    Bytes block = GetParam().block;
    char text[50];
    // Filled with a non-zero byte, so that a missing terminator shows in the comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(0, purse::CardInterface::makeFromHistory(block.data(), text));
    EXPECT_STREQ(GetParam().text, text);
}

// Day 15 of month 6, 10:30:45, amount 10000, balance 100000, terminal ABCDEF01;
// byte 7 carries the kind, and neither it nor byte 7's top four bits are
// part of the amount.
INSTANTIATE_TEST_SUITE_P(
    Blocks, History,
    ::testing::Values(
        HistoryCase{{0xCF, 0x06, 0xAD, 0xA7, 0x10, 0x27, 0x00, 0x00, 0xA0, 0x86, 0x01, 0x00, 0xAB, 0xCD, 0xEF, 0x01},
                    "2,0615,103045,10000,100000,ABCDEF01"},
        HistoryCase{{0xCF, 0x06, 0xAD, 0xA7, 0x10, 0x27, 0x00, 0x01, 0xA0, 0x86, 0x01, 0x00, 0xAB, 0xCD, 0xEF, 0x01},
                    "1,0615,103045,10000,100000,ABCDEF01"},
        HistoryCase{{0xCF, 0x06, 0xAD, 0xA7, 0x10, 0x27, 0x00, 0xF1, 0xA0, 0x86, 0x01, 0x00, 0xAB, 0xCD, 0xEF, 0x01},
                    "1,0615,103045,10000,100000,ABCDEF01"},
        HistoryCase{{0xCF, 0x06, 0xAD, 0xA7, 0x10, 0x27, 0x00, 0x02, 0xA0, 0x86, 0x01, 0x00, 0xAB, 0xCD, 0xEF, 0x01},
                    "2,0615,103045,33564432,100000,ABCDEF01"},
        HistoryCase{Bytes(16, 0xFF), "1,1531,156363,251658239,4294967295,FFFFFFFF"}));

struct PanCase {
    Bytes bcd;
    const char *pan;
};

class CardNumbers : public ::testing::TestWithParam<PanCase> {};

// Ten BCD bytes hold 20 digits. The first is left out, so 06 03 79 91 ... becomes "6037991...", 19
// digits, although the return value is 20.
TEST_P(CardNumbers, DropTheirFirstDigit) {
    purse::CardInterface cards;
    char pan[21];
    std::memset(pan, 'x', sizeof pan);
    EXPECT_EQ(20, cards.getPan(GetParam().bcd.data(), pan));
    EXPECT_STREQ(GetParam().pan, pan);
}

INSTANTIATE_TEST_SUITE_P(Bcd, CardNumbers,
                         ::testing::Values(PanCase{{0x09, 0x87, 0x65, 0x43, 0x21, 0x09, 0x87, 0x65, 0x43, 0x21},
                                                   "9876543210987654321"},
                                           PanCase{{0x06, 0x03, 0x79, 0x91, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23},
                                                   "6037991234567890123"},
                                           PanCase{Bytes(10, 0x00), "0000000000000000000"}));

// ---- card time ----

TEST_F(Purse, TheCardTimeKeepsTheHourModuloSixteen) {
    for (int hour = 0; hour < 24; ++hour) {
        bench.prepare(100, hour);
        ASSERT_EQ(0, bench.cards.samTransaction(bench.card, bench.data, false)) << hour;
        const uint16_t time = static_cast<uint16_t>(bench.data.history[2] | bench.data.history[3] << 8);
        // The card's time word has four bits for the hour and six each for minute and second. Hour
        // 17 is stored as 1: 4096 + 1920 + 45 = 0x17AD, printed as 013045.
        EXPECT_EQ(static_cast<uint16_t>((hour % 16) << 12 | 30 << 6 | 45), time) << hour;
        char expected[50];
        // The purchases add up on one card: after the one at hour h, h + 1 of them are paid, so
        // hour 0 leaves 149900.
        std::snprintf(expected, sizeof expected, "1,0615,%02d3045,100,%u,1A2B3C4D", hour % 16,
                      150000u - 100u * static_cast<unsigned>(hour + 1));
        EXPECT_STREQ(expected, bench.data.historyStr) << hour;
        EXPECT_EQ(hour, static_cast<int>(bench.card.transactionDate.hour)) << "the record keeps the clock's hour";
    }
}

// ---- cards pulled between writes ----

struct TearCase {
    // The balance columns hold what the next read of the card must show, not what the torn
    // operation reported.
    unsigned writes; // completed before the card left
    int32_t purchase;
    uint32_t balanceAfterPurchase;
    int32_t charge;
    uint32_t balanceAfterCharge;
};

class Tears : public Purse, public ::testing::WithParamInterface<TearCase> {
protected:
    uint32_t balanceNext() {
        std::string error;
        // Puts the card file back as the tear left it; cardtest::placeCard would write a new card
        // over it.
        EXPECT_TRUE(sim::nfc_place(cardtest::kCardFile, error));
        bench.prepare(0);
        EXPECT_EQ(0, bench.cards.balanceDirect(bench.card, bench.data));
        return bench.data.balance;
    }
};

TEST_P(Tears, OfAPurchaseAreReportedWithWhatReachedTheCard) {
    const TearCase &c = GetParam();
    sim::nfc_tear(c.writes);
    EXPECT_EQ(c.purchase, purchase(10000));
    // The writes of one operation go to different blocks, so changed blocks and completed writes
    // are the same number.
    EXPECT_EQ(c.writes, changed().size());
    if (c.purchase == purse::EEr_CardWrite) {
        // The debit is on the card; the purse logic records it from these.
        EXPECT_STREQ(cardtest::kPan, bench.data.pan);
        EXPECT_EQ(140000u, bench.data.balance);
    }
    // All three writes were done, so the purchase counts as successful and just its history text
    // is missing.
    if (c.writes == 3) {
        EXPECT_STREQ("", bench.data.historyStr) << "the history read found no card";
    }
    EXPECT_EQ(c.balanceAfterPurchase, balanceNext());
    // The next purchase rebuilds a group 2 the tear left behind.
    ASSERT_EQ(0, purchase(10000));
    const sim::PurseCard after = cardtest::cardState();
    EXPECT_EQ(after.counter, after.counter_copy);
    // Without a write the first purchase never reached the card. After one or more, both purchases
    // count, even where the tear came before the day's group was complete.
    EXPECT_EQ(c.writes == 0 ? 10000u : 20000u, after.day_sum);
}

TEST_P(Tears, OfAChargeLeaveItIncomplete) {
    const TearCase &c = GetParam();
    sim::nfc_tear(c.writes);
    bench.prepare(20000);
    // A charge reports the same incomplete result for 0, 1 and 2 writes, where a purchase tells
    // the untouched card apart.
    EXPECT_EQ(c.charge, bench.cards.samCharge(bench.card, bench.data));
    EXPECT_EQ(c.writes, changed().size());
    EXPECT_STREQ(cardtest::kPan, bench.data.pan);
    EXPECT_EQ(c.balanceAfterCharge, balanceNext());
}

// The first write already moves the money: the balance is 140000 or 170000 from one write on.
// Three writes are a whole operation, so both results are 0 there.
INSTANTIATE_TEST_SUITE_P(AfterWrites, Tears,
                         ::testing::Values(TearCase{0, purse::EEr_MIF_WriteBlock, 150000, EEr_UnCompleteCharge, 150000},
                                           TearCase{1, purse::EEr_CardWrite, 140000, EEr_UnCompleteCharge, 170000},
                                           TearCase{2, purse::EEr_CardWrite, 140000, EEr_UnCompleteCharge, 170000},
                                           TearCase{3, 0, 140000, 0, 170000}));

// ---- what leaves the terminal ----

TEST_F(Purse, APinPurchaseShowsNoPinKeyCardNumberOrUid) {
    sim::PurseCard card = cardtest::standardCard();
    // "1234" also occurs inside the card number, so a hit on it could not be told from the number.
    card.pin = "7395";
    ASSERT_TRUE(cardtest::placeCard(card));
    typePin("7395");
    testing::internal::CaptureStdout();
    const int32_t rc = purchase(50000);
    // Fetched before the ASSERT below, because a failed ASSERT returns at once and stdout would
    // stay captured.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, rc);
    std::string shown;
    for (const std::string &row : sim::screen_rows())
        shown += row + "\n";
    for (const char *command : {"icc-log user", "icc-log sam1", "icc-log sam2", "help"})
        for (const std::string &line : sim::run_command(command).lines)
            shown += line + "\n";
    const auto master = cardfix::key_bytes(cardfix::kMasterKey);
    // PIN and UID are listed in the forms a log might give them: plain, as spaced hex bytes, and
    // the UID also as the decimal number the kiosk uses.
    std::vector<std::string> secrets = {"7395", "73 95", cardtest::kPan, "1234567890", "21436587", "2271560481",
                                        "21 43 65 87"};
    // Sectors 2 to 4 cover blocks 8 to 19, which include the blocks the operations above write.
    for (int sector = 2; sector <= 4; ++sector) {
        for (uint8_t type : {0x60, 0x61}) {
            const auto key = sim::purse_card_key(master, card.uid.data(), sector, type);
            char hex[13], lower[13];
            for (int i = 0; i < 6; ++i) {
                // Size 3 leaves room for two digits and the terminator, which the next byte's
                // digits overwrite.
                std::snprintf(hex + 2 * i, 3, "%02X", key[static_cast<std::size_t>(i)]);
                std::snprintf(lower + 2 * i, 3, "%02x", key[static_cast<std::size_t>(i)]);
            }
            secrets.push_back(hex);
            secrets.push_back(lower);
        }
    }
    for (const std::string &secret : secrets) {
        EXPECT_EQ(std::string::npos, out.find(secret)) << secret << " in the output";
        EXPECT_EQ(std::string::npos, shown.find(secret)) << secret << " on the screen or a control reply";
    }
    EXPECT_EQ(0, bench.card.pin[0] | bench.card.pin[1]) << "the PIN is wiped";
    // The length is given explicitly, so all eight bytes are compared and not just those before
    // the first zero.
    EXPECT_EQ(std::string(8, '\0'), std::string(reinterpret_cast<char *>(bench.card.block.keyRead), 8));
    EXPECT_EQ(std::string(8, '\0'), std::string(reinterpret_cast<char *>(bench.card.block.keyWrite), 8));
}

} // namespace
