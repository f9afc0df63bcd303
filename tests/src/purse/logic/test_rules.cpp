// The purse logic's rules on the virtual clock: operator messages of result
// codes, when a settlement is due, the print-batch counters, the login and
// settlement bookkeeping, the settlement throttle, the actions a settlement
// reply asks for (each once per call), and the purse screens.
#include <gtest/gtest.h>

#include "displaypurse.h"
#include "logictest.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "sim/display.h"
#include "sim/keypad.h"

namespace {

using logictest::Bench;
using switchsim::epurse::Outcome;
using switchsim::epurse::Verdict;

// Drives one PurseLogic object against the simulated clock, screen and switch. Purchases are put
// straight into the journal, so settlements can be tested without a card. Expected messages are
// drawn by shownBy and compared as screen rows, which keeps the wording out of the tests.
class Rules : public Bench {
  protected:
    // Each row is worth 1000, so n rows add up to n times 1000. A failed insert ends only this
    // helper, though the test is still marked as failed.
    static void storePurchases(int n) {
        for (int i = 0; i < n; ++i) {
            purse::PurseData p;
            purse::CardData q;
            std::snprintf(p.amountStr, sizeof p.amountStr, "%s", "1000");
            std::snprintf(q.pan, sizeof q.pan, "%s", cardtest::kPan);
            ASSERT_EQ(0, purse::SaleTransaction().insert(p, q));
        }
    }
    // Draws on the real simulated screen, so it replaces what was shown there and may also beep.
    static std::vector<std::string> shownBy(uint8_t message) {
        lcdCls();
        show_message(0, 2, 0x40, message);
        return sim::screen_rows();
    }
    // Gives status and date as one text, such as "1 240305". Row 1 belongs to the login and row 2
    // to the last settlement.
    static std::string loginRow(int id) {
        return dbtest::queryText("SELECT STATUS || ' ' || DATE FROM ctrllogin_db WHERE ID = " +
                                 std::to_string(id) + ";");
    }
    purse::PurseLogic logic;
};

// ---- operator messages ----

struct Message {
    int32_t code;
    uint8_t message;
    // Whether the handler adds a beep of its own to those that come with the message.
    bool beeps;
};

class Messages : public Rules, public ::testing::WithParamInterface<Message> {};

TEST_P(Messages, ShowTheirTextAndBeepWhereTheyShould) {
    // Taken before the handler runs, because both draw on the same screen.
    const std::vector<std::string> expected = shownBy(GetParam().message);
    // SetUp cleared the counts, so this is what showing the message costs by itself. The handler
    // may add exactly one beep to it, or none.
    const unsigned ownBeeps = sim::sound_counts().sysBeef;
    sim::reset_sound_counts();
    logic.errorHandler(GetParam().code);
    EXPECT_EQ(expected, sim::screen_rows());
    EXPECT_EQ(ownBeeps + (GetParam().beeps ? 1u : 0u), sim::sound_counts().sysBeef);
}

// The last entry is a code that nothing defines: it must fall back to the same text as a failed
// operation.
INSTANTIATE_TEST_SUITE_P(
    Codes, Messages,
    ::testing::Values(Message{purse::EEr_CardNotFound, EMessage_Card_not_detect, true},
                      Message{purse::EEr_WrongCard, EMessage_invalid_card, true},
                      Message{purse::EEr_Over_DailyAmount, Emessage_daily_overflow, true},
                      Message{purse::EEr_CardWrite, EMessage_Ereadcard, true},
                      Message{purse::EEr_ONLINE_ERROR2, EMessage_CardNeedToOnline, true},
                      Message{EEr_NET_Receive, EMessage_khataertebat, true},
                      Message{EEr_ISO8583_MacNotVerified, EMessage_khataamniat, false},
                      Message{purse::EEr_OperationFailed, EMessage_namovafagh, false},
                      Message{-12345, EMessage_namovafagh, false}));

TEST_F(Rules, SuccessOnlyClearsTheScreen) {
    lcdDisplay(0, 2, 0x40, "%s", "left over");
    lcdFlip();
    logic.errorHandler(0);
    EXPECT_FALSE(sim::screen_has_text("left over"));
    EXPECT_EQ(0u, sim::sound_counts().total());
}

// The pause runs on the virtual clock, so the second is measured without the test waiting for it.
TEST_F(Rules, AnErrorWithBeepPausesASecond) {
    const uint32_t start = sysGetTimerCount();
    logic.errorHandler(purse::EEr_Over_DailyAmount);
    EXPECT_GE(sysGetTimerCount() - start, 1000u);
}

// ---- settlement due ----

TEST_F(Rules, ASettlementIsDueByCountOrByAge) {
    // The last settlement is dated today first, so that only the count can make one due. The limit
    // lies between 99 and 100 pending purchases.
    purse::CltrTransaction control(1);
    helper::Tools().getCurrentTime(&control.lastSettDate);
    control.updateTime();
    storePurchases(99);
    EXPECT_FALSE(logic.isSettelTime()) << "99 pending, settled today";
    storePurchases(1);
    EXPECT_TRUE(logic.isSettelTime()) << "100 pending";

    dbtest::rawExec("DELETE FROM purchase_db;");
    // Read anew, because the first control object dates from before the hundred inserts. Setting
    // lastId just below endId leaves nothing pending.
    purse::CltrTransaction empty(1);
    empty.lastId = empty.endId - 1;
    empty.updateSale();
    EXPECT_FALSE(logic.isSettelTime()) << "nothing pending, settled today";
    // One day later a settlement is due by age, even with nothing pending.
    setClock(0x23, 0x09, 0x07);
    EXPECT_TRUE(logic.isSettelTime()) << "settled yesterday";
}

// The counter returns its value from before the change. It goes 0, 1, 2 and back to 1 while the
// calls return 0, 1, 2 and 1, and an amount of 0 just reads it.
TEST_F(Rules, ThePrintBatchCounterStartsAtZero) {
    EXPECT_EQ(0, logic.getBatchPrint(true, 1));
    EXPECT_EQ(1, logic.getBatchPrint(true, 1));
    EXPECT_EQ(2, logic.getBatchPrint(true, -1));
    EXPECT_EQ(1, logic.getBatchPrint(true, 0));
    EXPECT_EQ(0, logic.getBatchPrint(false, 0)) << "the charges count apart";
}

// ---- login and settlement bookkeeping ----

TEST_F(Rules, TheLoginRowHoldsItsDate) {
    setClock(0x24, 0x03, 0x05);
    // With the table empty, the first update has to create its row. The later ones change the
    // status and keep one row for each id.
    dbtest::rawExec("DELETE FROM ctrllogin_db;");
    EXPECT_EQ(0, logic.updateLoginInfo(true));
    EXPECT_EQ("1 240305", loginRow(1));
    EXPECT_EQ(0, logic.updateLoginInfo(false));
    EXPECT_EQ("0 240305", loginRow(1));
    EXPECT_EQ(0, logic.updateLastSettelmentDate());
    EXPECT_EQ("0 240305", loginRow(2));
}

// Two days are still accepted: a login on 2 March holds on 4 March and is refused on 5 March. The
// settlement date follows the same rule.
TEST_F(Rules, ALoginOlderThanTwoDaysAsksForANewOne) {
    setClock(0x24, 0x03, 0x02);
    logic.updateLoginInfo(true);
    logic.updateLastSettelmentDate();
    setClock(0x24, 0x03, 0x04);
    EXPECT_EQ(0, logic.checkForLoginOffline());
    EXPECT_EQ(0, logic.checkForSettelmentOffline());
    setClock(0x24, 0x03, 0x05);
    EXPECT_EQ(purse::EEr_OperationFailed, logic.checkForLoginOffline());
    EXPECT_EQ(shownBy(EMessage_force_login), sim::screen_rows());
    EXPECT_EQ(purse::EEr_OperationFailed, logic.checkForSettelmentOffline());
    // A failed login fails at once; a clock set back makes nothing old.
    setClock(0x24, 0x03, 0x04);
    logic.updateLoginInfo(false);
    EXPECT_EQ(purse::EEr_OperationFailed, logic.checkForLoginOffline());
    logic.updateLoginInfo(true);
    // The stored date now lies in the future. The difference must not be taken for a great age.
    setClock(0x24, 0x02, 0x01);
    EXPECT_EQ(0, logic.checkForLoginOffline());
    // Without a row there is no proof of any login, so the check fails.
    dbtest::rawExec("DELETE FROM ctrllogin_db;");
    EXPECT_EQ(purse::EEr_OperationFailed, logic.checkForLoginOffline());
}

// ---- settlement ----

TEST_F(Rules, TheAutomaticSettlementIsThrottled) {
    // One hundred purchases meet the count limit. They leave in 13 messages, which is eight to a
    // message with four in the last.
    storePurchases(100);
    EXPECT_EQ(0, logic.settelment(60000, 1)) << "due by count";
    EXPECT_EQ(13u, sw().settlements().size());
    // A second call within the 60000 ms is cancelled before it asks whether a settlement is due.
    // Once the time has passed the call succeeds, yet the request count stays at 13.
    EXPECT_EQ(EEr_OperationCanceled, logic.settelment(60000, 1));
    sim::advance_clock(60000);
    EXPECT_EQ(0, logic.settelment(60000, 1)) << "not due any more: nothing sent";
    EXPECT_EQ(13u, sw().requests().size());
}

// An operator's settlement does not wait for the hundred: three purchases are enough. With nothing
// left, it reports that there is no data, where the automatic one returns 0.
TEST_F(Rules, AnOperatorSettlementRecordsItsDate) {
    dbtest::rawExec("DELETE FROM ctrllogin_db;");
    storePurchases(3);
    EXPECT_EQ(0, logic.settelment(0, 2));
    EXPECT_EQ("0 230906", loginRow(2));
    EXPECT_EQ(0, rows("purchase_db"));
    EXPECT_EQ(purse::EEr_DataIsNotExist, logic.settelment(0, 2));
}

// Answer 38 asks for a login. The declined settlement is followed by an 0800 login and then by the
// settlement again, and the caller sees only the final success.
TEST_F(Rules, ALoginAskedForRunsOnceAndSettlesAgain) {
    storePurchases(2);
    sw().script(Outcome(Verdict::decline, "38"));
    EXPECT_EQ(0, logic.settelment(0, 2));
    ASSERT_EQ(3u, sw().requests().size());
    EXPECT_EQ("0500", sw().requests()[0].mti);
    EXPECT_EQ("0800", sw().requests()[1].mti);
    EXPECT_EQ("920000", sw().requests()[1].processingCode);
    EXPECT_EQ("0500", sw().requests()[2].mti);
    EXPECT_EQ(0, rows("purchase_db"));
    EXPECT_EQ("1", dbtest::queryText("SELECT STATUS FROM ctrllogin_db WHERE ID = 1;"));
}

// Each action may run once in a call, which keeps a switch that repeats its demand from holding
// the terminal in a loop. The second 38 is therefore returned, and the purchases stay pending.
TEST_F(Rules, ASwitchThatKeepsAskingGetsItsCodeBack) {
    storePurchases(2);
    // settle 38 -> login -> settle 97 -> hot list -> settle 38: asked again.
    sw().script(Outcome(Verdict::decline, "38"));
    sw().script(Outcome());
    sw().script(Outcome(Verdict::decline, "97"));
    sw().script(Outcome());
    sw().script(Outcome(Verdict::decline, "38"));
    EXPECT_EQ(38, logic.settelment(0, 2));
    ASSERT_EQ(5u, sw().requests().size());
    EXPECT_EQ("950000", sw().requests()[3].processingCode);
    EXPECT_EQ(2, rows("purchase_db"));
    // A new call may start every action once more.
    sw().script(Outcome(Verdict::decline, "38"));
    EXPECT_EQ(0, logic.settelment(0, 2));
    EXPECT_EQ(0, rows("purchase_db"));
}

// Answer 98 asks for the configuration. When that request is declined with 89, the caller gets the
// 89, not the 98 that started it.
TEST_F(Rules, AConfigurationAskedForOnAnUnallocatedTerminalGives89) {
    storePurchases(1);
    sw().script(Outcome(Verdict::decline, "98"));
    sw().script(Outcome(Verdict::decline, "89"));
    EXPECT_EQ(89, logic.settelment(0, 2));
    EXPECT_EQ(shownBy(EMessage_adam_takhsisi_tid), sim::screen_rows());
}

// A dropped frame reaches the logic as an empty reply, which the transport turns into
// EEr_NET_Receive. After either failure the purchase must stay in the journal, since nothing
// proves that the switch has booked it.
TEST_F(Rules, ALinkFailureStopsTheSettlement) {
    storePurchases(1);
    sw().script(Outcome(Verdict::drop));
    EXPECT_EQ(EEr_NET_Receive, logic.settelment(0, 2));
    sw().script(Outcome(Verdict::badmac));
    EXPECT_EQ(EEr_ISO8583_MacNotVerified, logic.settelment(0, 2));
    EXPECT_EQ(1, rows("purchase_db"));
}

// ---- screens ----

class Screens : public Rules {
  protected:
    purse::DisplayPurse display;
    purse::PurseData data;
};

TEST_F(Screens, AKioskAmountBecomesTheAmountField) {
    std::strcpy(data.amountStr, "1234500");
    EXPECT_EQ(0, display.purchaseKiosk(data));
    // 1234500 is 0x12D644. The field starts with a zero byte and then holds the number with its
    // lowest byte first: 44 D6 12 00.
    const uint8_t expected[5] = {0x00, 0x44, 0xD6, 0x12, 0x00};
    EXPECT_EQ(0, std::memcmp(expected, data.amount, 5));
    EXPECT_EQ(1, data.transactionType);
    // The year is counted from 1380: the clock's 2023 date is 1402 in the Jalali calendar, stored
    // as 22.
    EXPECT_EQ(22u, data.transactionDate.year); // 1402/06/15
    EXPECT_EQ(6u, data.transactionDate.month);
    EXPECT_EQ(15u, data.transactionDate.day);
}

TEST_F(Screens, AKeypadAmountLeftOrEmptyIsNoAmount) {
    sim::script_keys({KEY_CANCEL});
    EXPECT_EQ(purse::EEr_InputInfoNotEnough, display.purchase(data));
    sim::script_keys({KEY_ENTER});
    EXPECT_EQ(purse::EEr_InputInfoNotEnough, display.purchase(data));
    // No key is scripted for this call, so it ends by itself and must give the same code as
    // leaving the screen or confirming an empty amount.
    EXPECT_EQ(purse::EEr_InputInfoNotEnough, display.purchase(data)) << "time-out";
    sim::script_digits("25000");
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(0, display.purchase(data));
    EXPECT_STREQ("25000", data.amountStr);
}

TEST_F(Screens, TheCardPinIsFourDigitsAsStars) {
    sim::script_digits("4821");
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(0, display.getPin(data));
    // Two digits are packed into each byte, so 4821 becomes 0x48 and 0x21.
    EXPECT_EQ(0x48, data.pin[0]);
    EXPECT_EQ(0x21, data.pin[1]);
    EXPECT_FALSE(sim::screen_has_text("4821"));
    // Enter does not complete a short PIN: two digits are refused in the same way as a cancel.
    sim::script_digits("48");
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(purse::EEr_InputInfoNotEnough, display.getPin(data));
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(purse::EEr_InputInfoNotEnough, display.getPin(data));
}

// A result of 48 keeps the remaining charge on the screen for at least four seconds of virtual
// time. A result of 20 must beep exactly once.
TEST_F(Screens, TheResultOfADeclineShowsItsMessage) {
    purse::CardData card;
    card.resCode = 48;
    card.remainCharge = 70000;
    const uint32_t start = sysGetTimerCount();
    display.showResult(card);
    EXPECT_GE(sysGetTimerCount() - start, 4000u);
    EXPECT_TRUE(sim::screen_has_text("70000"));
    EXPECT_GE(sim::sound_counts().sysBeef, 1u);

    sim::reset_sound_counts();
    card.resCode = 20;
    display.showResult(card);
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
}

TEST_F(Screens, TheBalanceIsGroupedByThousands) {
    EXPECT_EQ(0, display.balance(1234500));
    EXPECT_TRUE(sim::screen_has_text("1,234,500")) << screen();
}

TEST_F(Screens, TheTotalsShowTheStoredSumAndCount) {
    storePurchases(3);
    // The totals screen waits for a key, so Enter is scripted before it opens. The three purchases
    // of 1000 make 3000.
    sim::script_key(KEY_ENTER);
    display.Display_total_incom();
    EXPECT_TRUE(sim::screen_has_text("3000")) << screen();
}

} // namespace
