// Whole offline purchases and charges through the purse logic: the kiosk's
// amount and card number in, the card read and debited through the SAM, the
// journal row, the kiosk reply; every way it can fail, cards pulled between
// writes, and what must never be shown.
#include <gtest/gtest.h>

#include "logictest.h"
#include "lerrors.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "sim/iccard.h"
#include "sim/ped.h"
#include "swdata.h"

namespace {

using logictest::Bench;

// Runs each purchase as the kiosk would, against a card whose balance is known to be 200000. The
// kiosk helper returns the result code and leaves the answer in reply, while the journal is read
// from the database and the card from the simulator. A test can therefore check that all three
// tell the same story.
class Purchase : public Bench {
  protected:
    void SetUp() override {
        Bench::SetUp();
        sim::PurseCard card = cardtest::standardCard();
        // The counter and its copy are set together so that the card is consistent. The image is
        // taken after the card is placed, as the reference for imageUnchanged.
        card.purchases = card.purchases_copy = 0; // a card of 200000
        ASSERT_TRUE(cardtest::placeCard(card));
        before = cardtest::image();
    }
    // Passing a null uid makes a purchase without a card number to compare. A new PurseLogic is
    // built for each call, so whatever must last from one purchase to the next has to come from
    // the database.
    int32_t kiosk(const char *amount, const char *uid = "2271560481") {
        // A marker, so that a path which returns without writing an answer is noticed.
        reply = "unchanged";
        char a[32], u[32];
        std::snprintf(a, sizeof a, "%s", amount);
        std::snprintf(u, sizeof u, "%s", uid == nullptr ? "" : uid);
        purse::PurseLogic logic;
        return logic.purchase(a, true, &reply, uid != nullptr, u);
    }
    bool imageUnchanged() const { return cardtest::changedBlocks(before, cardtest::image()).empty(); }

    std::string reply;
    sim::MifareImage before;
};

// The reply is a three-digit length followed by fields, each a two-letter tag, a three-digit
// length and a value. AM0041500 is thus AM, 004, 1500. The leading length does not count itself:
// in 013RS00204PD0011 the two fields take 7 + 6 = 13 characters.
TEST_F(Purchase, AKioskPurchaseIsDebitedStoredAndAnswered) {
    ASSERT_EQ(0, kiosk("1500"));
    EXPECT_EQ(198500u, cardtest::cardState().balance());
    EXPECT_EQ(1, rows("purchase_db"));
    // Numbering starts at 0, so the first reply carries TR, length 001 and value 0.
    EXPECT_EQ("0", dbtest::queryText("SELECT STAN FROM purchase_db;"));
    EXPECT_EQ("1500", dbtest::queryText("SELECT AMOUNT FROM purchase_db;"));
    EXPECT_EQ("198500", dbtest::queryText("SELECT CARDBALANCE FROM purchase_db;"));

    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(std::stoul(reply.substr(0, 3)), reply.size() - 3);
    EXPECT_EQ("RS00200", reply.substr(3, 7));
    EXPECT_NE(std::string::npos, reply.find("TR0010"));
    EXPECT_NE(std::string::npos, reply.find("TM00887654321"));
    EXPECT_NE(std::string::npos, reply.find("AM0041500"));
    // Card number 6037991234567890123: characters 4-9, six dashes, 16-19.
    EXPECT_NE(std::string::npos, reply.find("PN016799123------0123"));
    EXPECT_NE(std::string::npos, reply.find("ID0102271560481"));
    EXPECT_NE(std::string::npos, reply.find("TI0191402/06/15-10:30:45"));
    EXPECT_EQ("PD0011", reply.substr(reply.size() - 6));
    EXPECT_EQ(std::string::npos, reply.find("RN"));
}

// The second purchase takes stan 1, and the balance is 200000 - 1500 - 2000 = 196500.
TEST_F(Purchase, TheNextPurchaseCarriesTheNextStan) {
    ASSERT_EQ(0, kiosk("1500"));
    ASSERT_EQ(0, kiosk("2000"));
    EXPECT_NE(std::string::npos, reply.find("TR0011"));
    EXPECT_EQ(196500u, cardtest::cardState().balance());
}

// The length in front of the stan follows its digits: 12345 gives 005, where a single digit gives
// 001.
TEST_F(Purchase, AStanOfFiveDigitsIsItsOwnLength) {
    dbtest::rawExec("UPDATE totalCTRL_db SET STAN = 12345;");
    ASSERT_EQ(0, kiosk("1500"));
    EXPECT_NE(std::string::npos, reply.find("TR00512345"));
}

// An amount of 50000 asks for the card PIN, whereas the 1500 used elsewhere does not. The card is
// placed again because its PIN has to be on it before the purchase starts.
TEST_F(Purchase, APinPurchaseTypesStarsAndShowsNoSecret) {
    sim::PurseCard card = cardtest::standardCard();
    card.purchases = card.purchases_copy = 0;
    card.pin = "7395";
    ASSERT_TRUE(cardtest::placeCard(card));
    typePin("7395");
    testing::internal::CaptureStdout();
    // The result is kept and asserted only after the capture has ended. An assertion that returned
    // earlier would leave stdout captured.
    const int32_t rc = kiosk("50000");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, rc);
    EXPECT_EQ(150000u, cardtest::cardState().balance());
    // Everything an operator, the kiosk or a reader of the database could see is searched at once,
    // for the PIN and for the full card number.
    const std::string everything = out + screen() + reply + dbtest::dump();
    for (const char *secret : {"7395", cardtest::kPan})
        EXPECT_EQ(std::string::npos, everything.find(secret)) << secret;
}

struct Failure {
    const char *name;
    // Run in the test body, after SetUp, because SetUp empties the hot list and places the card
    // and would undo anything arranged earlier.
    std::function<void()> arrange;
    const char *amount;
    const char *uid;
    int32_t code;
    const char *reply;
};

class PurchaseFailures : public Purchase, public ::testing::WithParamInterface<Failure> {};

// A failed purchase must leave no row and must not use up a stan, so the next good purchase still
// gets number 0. At least one beep tells the customer.
TEST_P(PurchaseFailures, StoreNothingAndAnswerTheirCode) {
    GetParam().arrange();
    EXPECT_EQ(GetParam().code, kiosk(GetParam().amount, GetParam().uid));
    EXPECT_EQ(GetParam().reply, reply);
    EXPECT_EQ(0, rows("purchase_db"));
    EXPECT_EQ(0u, purse::TotalCltr().stan);
    EXPECT_GE(sim::sound_counts().sysBeef, 1u);
}

// The kiosk sees fewer distinctions than the caller: 04 for the wrong card, 06 for no card, 05 for
// a cancelled PIN, and 03 for the other failures listed here. The too long card number has 21
// digits, which still fits the helper's buffer and so reaches the purchase logic uncut.
const Failure kFailures[] = {
    {"WrongCard", [] {}, "1500", "2271560480", purse::EEr_WrongCard, "013RS00204PD0011"},
    {"NoCard", [] { sim::nfc_remove(); }, "1500", "2271560481", purse::EEr_CardNotFound,
     "013RS00206PD0011"},
    {"EscAtThePin",
     [] { sim::script_keys({cardtest::kDroppedByTheWait, KEY_CANCEL}); }, "50000", "2271560481",
     purse::EEr_Canceled, "013RS00205PD0011"},
    {"SamFailure", [] { sim::run_command("icc-answer sam1 79 6F00"); }, "1500", "2271560481",
     -40, "013RS00203PD0011"},
    {"HotListed",
     [] {
         hotlist listed;
         std::strcpy(listed.cardid, cardtest::kPan);
         listed.insert();
     },
     "1500", "2271560481", purse::EEr_CardBlock, "013RS00203PD0011"},
    {"AmountNotDigits", [] {}, "15a0", "2271560481", purse::EEr_OperationFailed, "013RS00203PD0011"},
    {"AmountZero", [] {}, "000", "2271560481", purse::EEr_OperationFailed, "013RS00203PD0011"},
    {"AmountTenDigits", [] {}, "1000000000", "2271560481", purse::EEr_OperationFailed,
     "013RS00203PD0011"},
    {"AmountEmpty", [] {}, "", "2271560481", purse::EEr_OperationFailed, "013RS00203PD0011"},
    {"CardNumberTooLong", [] {}, "1500", "227156048122715604812", purse::EEr_OperationFailed,
     "013RS00203PD0011"},
    {"PinPadCannotEncipher", [] { sim::ped_fail(sim::PedCall::tdea); }, "1500", "2271560481",
     purse::EEr_OperationFailed, "013RS00203PD0011"},
};

INSTANTIATE_TEST_SUITE_P(Kiosk, PurchaseFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure> &i) { return i.param.name; });

// The amount is checked before the field is polled, so a customer is not asked for a card that
// could not be used.
TEST_F(Purchase, RefusedInputNeverWaitsForTheCard) {
    EXPECT_EQ(purse::EEr_OperationFailed, kiosk("0"));
    EXPECT_EQ(0u, sim::nfc_counts().polls);
    EXPECT_TRUE(imageUnchanged());
}

// The hot list has to be consulted before the first write to the card. The failure table looks
// only at the rows and the reply, so the card itself is compared here.
TEST_F(Purchase, AHotListedCardKeepsItsImage) {
    hotlist listed;
    std::strcpy(listed.cardid, cardtest::kPan);
    listed.insert();
    EXPECT_EQ(purse::EEr_CardBlock, kiosk("1500"));
    EXPECT_TRUE(imageUnchanged());
}

// The stored total is 647 below 2147483647, the largest signed 32-bit number, so adding 1500 would
// overflow it. The check must come before the debit, because the amount could no longer be added
// to the total afterwards.
TEST_F(Purchase, ATotalPastItsFieldIsRefusedBeforeTheCard) {
    purse::CltrTransaction control(1);
    control.sumTransaction = 2147483000;
    control.updateSale();
    EXPECT_EQ(purse::EEr_OperationFailed, kiosk("1500"));
    EXPECT_EQ("013RS00203PD0011", reply);
    EXPECT_TRUE(imageUnchanged());
}

// A card pulled after N of the purchase's three writes.
struct Tear {
    unsigned writes;
    bool stored;
};

class PurchaseTears : public Purchase, public ::testing::WithParamInterface<Tear> {};

// The first write decides. Before it the card still holds 200000 and the purchase must fail
// without a trace. After it the money has left the card, so the purchase must be stored and
// answered as good even though the card was pulled.
TEST_P(PurchaseTears, KeepTheCardTheRowAndTheReplyInAgreement) {
    sim::nfc_tear(GetParam().writes);
    const int32_t rc = kiosk("1500");
    std::string error;
    // The torn card is put back from its file so that its balance can be read as the next reader
    // would find it.
    ASSERT_TRUE(sim::nfc_place(cardtest::kCardFile, error));
    const uint32_t balance = cardtest::cardState().balance();
    if (GetParam().stored) {
        EXPECT_EQ(0, rc);
        EXPECT_EQ(198500u, balance);
        EXPECT_EQ(1, rows("purchase_db"));
        EXPECT_EQ("198500", dbtest::queryText("SELECT CARDBALANCE FROM purchase_db;"));
        EXPECT_EQ("RS00200", reply.substr(3, 7));
    } else {
        EXPECT_NE(0, rc);
        EXPECT_EQ(200000u, balance);
        EXPECT_EQ(0, rows("purchase_db"));
        EXPECT_EQ("013RS00203PD0011", reply);
    }
}

INSTANTIATE_TEST_SUITE_P(AfterWrites, PurchaseTears,
                         ::testing::Values(Tear{0, false}, Tear{1, true}, Tear{2, true},
                                           Tear{3, true}));

// ---- charges ----

class Charge : public Bench {};

// The number of writes that reach the purse card before it is pulled. Three is a whole charge.
struct ChargeTear {
    unsigned writes;
    const char *code; // the stored element's processing code
};

class ChargeTears : public Charge, public ::testing::WithParamInterface<ChargeTear> {};

// The charge card is debited by the full 100000 even when no write reached the purse card, so a
// row must be stored in each case. CHARGECOMPLETED keeps the difference, and the caller gets
// EEr_UnCompleteCharge unless all three writes were made.
TEST_P(ChargeTears, AreStoredSoTheCardAndTheChargeCardAgree) {
    // Read before the tear is armed, so the reading cannot disturb it.
    const uint32_t creditBefore = [] {
        purse::CardInterface c;
        purse::CardData d;
        c.cardChargeBalance(d);
        return d.remainCharge;
    }();
    sim::nfc_tear(GetParam().writes);
    purse::PurseLogic logic;
    const int32_t rc = logic.charge(); // left-to-right screen: the first amount, 100000
    std::string error;
    ASSERT_TRUE(sim::nfc_place(cardtest::kCardFile, error));
    purse::CardInterface c;
    purse::CardData d;
    ASSERT_EQ(0, c.cardChargeBalance(d));
    EXPECT_EQ(creditBefore - 100000, d.remainCharge);
    EXPECT_EQ(1, rows("charge_db"));
    EXPECT_EQ(GetParam().writes == 3 ? 0 : EEr_UnCompleteCharge, rc);
    EXPECT_EQ(GetParam().writes == 3 ? "0" : "1",
              dbtest::queryText("SELECT CHARGECOMPLETED FROM charge_db;"));
    EXPECT_EQ("100000", dbtest::queryText("SELECT AMOUNT FROM charge_db;"));

    // Settled, the element says whether the charge was whole.
    purse::SwData data;
    // The incomplete charge is still settled. Its processing code, 960001 in place of 960000, is
    // how the switch learns of it.
    EXPECT_EQ(0, data.sendChargeTr(0));
    ASSERT_EQ(1u, sw().settlements().size());
    EXPECT_EQ(std::vector<std::string>{GetParam().code}, sw().settlements()[0].elementCodes);
}

INSTANTIATE_TEST_SUITE_P(AfterWrites, ChargeTears,
                         ::testing::Values(ChargeTear{0, "960001"}, ChargeTear{1, "960001"},
                                           ChargeTear{2, "960001"}, ChargeTear{3, "960000"}));

// The amount looked for on the screen is the credit of a charge card from which nothing has been
// charged yet.
TEST_F(Charge, UnblockPinChangeAndCreditReportSuccess) {
    purse::PurseLogic logic;
    EXPECT_EQ(0, logic.onBlock_Card());
    logic.Display_balance_chargecard();
    EXPECT_NE(std::string::npos, screen().find("1000000")) << screen();
}

} // namespace
