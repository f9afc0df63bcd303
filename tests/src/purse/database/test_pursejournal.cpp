// The offline purse journals: stored purchases and charges with their STANs
// and totals, upload windows of 8 (repeated until acknowledged), the reading
// rules of both journals, card numbers enciphered at rest, and a process
// killed between a row and its counters.
#include "dbtest.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "alterdatabase.h"
#include "errors.h"
#include "batchcontrol.h"
#include "pursejournal.h"
#include "sim/core.h"
#include "sim/ped.h"

namespace {

using purse::CardData;
using purse::ChargeTransaction;
using purse::CltrTransaction;
using purse::PurseData;
using purse::SaleTransaction;
using purse::TotalCltr;

// Each test starts from a fresh database, stores operations through the static helpers and checks
// them through the record classes, raw SQL or a full dump. The helpers that return a value use
// EXPECT, because ASSERT returns nothing and would not compile in them.
class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        purse::installBatchControlSchemaHooks();
        task_AlterDatabase();
        std::strcpy(ChargeTransaction::samID, "0A1B2C3D");
    }
    void TearDown() override {
        sim::ped_clear_faults();
        purse::database::setFaultHook(nullptr);
    }

  public:
    // Fills both halves of an operation with fixed values that the tests compare later. It resets
    // p and q first, so a caller that wants another value, such as a preset STAN, must set it
    // after this call.
    static void operation(PurseData &p, CardData &q, const char *amount, uint32_t ctc = 42,
                          const char *pan = "6362141234567890123") {
        p = PurseData();
        q = CardData();
        std::snprintf(p.amountStr, sizeof p.amountStr, "%s", amount);
        dt_set(1395, 7, 12, 14, 5, 9, &p.transactionDate);
        p.chargetool = 1;
        p.chargeIsComplete = true;
        std::snprintf(q.pan, sizeof q.pan, "%s", pan);
        q.CTC = ctc;
        std::strcpy(q.historyStr, "H1");
        q.balance = 90000;
        q.remainCharge = 700000;
    }
    // The STAN a stored operation got.
    static uint32_t purchase(const char *amount = "5000") {
        PurseData p;
        CardData q;
        operation(p, q, amount);
        EXPECT_EQ(0, SaleTransaction().insert(p, q));
        return p.stan;
    }
    static uint32_t charge(bool complete = true, const char *amount = "20000") {
        PurseData p;
        CardData q;
        operation(p, q, amount, 7, complete ? "6362141234567890123" : "0000000000000000000");
        p.chargeIsComplete = complete;
        EXPECT_EQ(0, ChargeTransaction().insert(p, q));
        return p.stan;
    }
    // The result of storing an operation that may be refused; its STAN field
    // must then stay as the caller left it.
    static int refusedPurchase(const char *amount) {
        PurseData p;
        CardData q;
        operation(p, q, amount);
        // 4242 is a mark: the counter of a fresh database starts at 0 and is nowhere near it.
        // Finding it again after insert shows that a refusal leaves the caller's record alone.
        p.stan = 4242;
        const int rc = SaleTransaction().insert(p, q);
        EXPECT_EQ(4242u, p.stan);
        return rc;
    }
    static int refusedCharge(const char *amount) {
        PurseData p;
        CardData q;
        operation(p, q, amount, 7);
        p.stan = 4242;
        const int rc = ChargeTransaction().insert(p, q);
        EXPECT_EQ(4242u, p.stan);
        return rc;
    }
};

TEST_F(Journal, TheFirstPurchaseGetsTheCounterAndMovesTheTotals) {
    EXPECT_EQ(0u, purchase("5000"));
    EXPECT_EQ(1u, purchase("2500"));
    TotalCltr totals;
    EXPECT_EQ(2u, totals.stan);
    // Control row 1 belongs to purchases and row 2 to charges; the sum is 5000 + 2500 = 7500.
    CltrTransaction control(1);
    EXPECT_EQ(2, control.lastId);
    EXPECT_EQ(2, control.countTransaction);
    EXPECT_EQ(7500, control.sumTransaction);

    // Purchases and charges share the one counter.
    EXPECT_EQ(2u, charge());
    EXPECT_EQ(1, CltrTransaction(2).countTransaction);
}

TEST_F(Journal, CardNumbersAreEncipheredAtRest) {
    purchase();
    charge();
    for (const char *table : {"purchase_db", "charge_db"}) {
        // The query names no row, so each table must hold exactly one. The text at rest has 48
        // characters for 19 digits, so a buffer sized for the plain number is too short for it.
        const std::string stored = dbtest::queryText(std::string("SELECT PAN FROM ") + table + ";");
        EXPECT_EQ(48u, stored.size()) << table;
        EXPECT_EQ(std::string::npos, stored.find("6362141234567890123")) << table;
    }
    SaleTransaction last;
    ASSERT_EQ(0, last.selectLastTr());
    EXPECT_STREQ("6362141234567890123", last.pan);
    EXPECT_EQ(42u, last.ctc);
    EXPECT_STREQ("5000", last.amount);
    EXPECT_STREQ("90000", last.cardBalance);
    EXPECT_STREQ("0", last.stan);
    EXPECT_STREQ("H1", last.additional1);
    char text[32] = {0};
    dt_to_string(&last.dateTime, EFMT_DT_ISO_8601_J, text, sizeof text);
    EXPECT_STREQ("1395-07-12T14:05:09", text);
}

TEST_F(Journal, AnOperationWhoseCardNumberCannotBeEncipheredStoresNothing) {
    const std::string before = dbtest::dump();
    // The fault stays set until it is cleared, so it hits both journals. A refused insert must
    // leave rows, STAN and totals as they were, which the equal dumps show.
    sim::ped_fail(sim::PedCall::tdea);
    EXPECT_EQ(EEr_OperationFailed, refusedPurchase("5000"));
    EXPECT_EQ(EEr_OperationFailed, refusedCharge("5000"));
    sim::ped_clear_faults();
    EXPECT_EQ(before, dbtest::dump());
    EXPECT_EQ(0u, purchase()); // the STAN the refused ones did not take
}

TEST_F(Journal, WindowsOfEightUntilNothingIsLeft) {
    for (int i = 0; i < 20; ++i)
        purchase("100");
    // First and last UID of each window: 20 rows give 8, 8 and 4. UIDs start at 1 and STANs at 0,
    // so the row with UID 9 carries STAN 8.
    const int expected[][2] = {{1, 8}, {9, 16}, {17, 20}};
    for (const auto &w : expected) {
        std::list<SaleTransaction> window;
        ASSERT_EQ(w[1] - w[0] + 1, SaleTransaction().select(window));
        EXPECT_FALSE(CltrTransaction::duplicateSettelment);
        CltrTransaction control(1);
        EXPECT_EQ(w[0], control.beginId);
        // endId is exclusive: UIDs 1 to 8 are kept as 1 and 9, the short last window as 17 and 21.
        // A responce of 0 marks the window as open.
        EXPECT_EQ(w[1] + 1, control.endId);
        EXPECT_EQ(0, control.responce);
        EXPECT_EQ(std::to_string(w[0] - 1), window.front().stan);
        // remove plays the part of the acknowledgement. Without it the next select would return
        // the same eight rows again.
        SaleTransaction().remove();
    }
    std::list<SaleTransaction> none;
    EXPECT_EQ(0, SaleTransaction().select(none));
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM purchase_db;"));
}

TEST_F(Journal, AnUnacknowledgedWindowIsSentAgainAndNewRowsWaitBehindIt) {
    for (int i = 0; i < 10; ++i)
        purchase("100");
    std::list<SaleTransaction> first, again;
    ASSERT_EQ(8, SaleTransaction().select(first));
    const std::string before =
        dbtest::queryText("SELECT BEGIN_ID || ',' || END_ID || ',' || RESPONCE FROM "
                          "batchCTRL_db WHERE UID = 1;");
    purchase("100"); // behind the open window
    // The open window keeps its bounds in the control row, so select reads UIDs 1 to 8 again,
    // raises duplicateSettelment and leaves the control row unchanged. UID 11 has to wait for a
    // later window.
    ASSERT_EQ(8, SaleTransaction().select(again));
    EXPECT_TRUE(CltrTransaction::duplicateSettelment);
    EXPECT_EQ(before, dbtest::queryText(
                          "SELECT BEGIN_ID || ',' || END_ID || ',' || RESPONCE FROM batchCTRL_db "
                          "WHERE UID = 1;"));
    EXPECT_STREQ(first.back().stan, again.back().stan);

    std::list<SaleTransaction> all;
    EXPECT_EQ(11, SaleTransaction().selectAll(all)); // the open window included

    // Deletes UIDs 1 to 8 and leaves 9, 10 and 11. Sum and count go to zero although three rows
    // remain, so they cannot serve as a count of the journal.
    SaleTransaction().remove();
    EXPECT_EQ("3", dbtest::queryText("SELECT count(*) FROM purchase_db;"));
    CltrTransaction control(1);
    EXPECT_EQ(0, control.sumTransaction);
    EXPECT_EQ(0, control.countTransaction);
    EXPECT_EQ(1, control.responce);
}

TEST_F(Journal, ChargesKeepTheirOwnRulesForReading) {
    charge(true, "1000");
    charge(false, "2000");
    ChargeTransaction last;
    ASSERT_EQ(0, last.selectLastTr()); // the newest completed one
    EXPECT_STREQ("1000", last.amount);
    EXPECT_STREQ("0A1B2C3D", last.additional2);
    EXPECT_EQ(1, last.tool);
    EXPECT_STREQ("700000", last.balanceSam);
    // The stored flag runs the other way from PurseData: a charge with chargeIsComplete false is
    // stored as 1. Code that reads CHARGECOMPLETED must not take 1 for done.
    EXPECT_EQ("1", dbtest::queryText("SELECT CHARGECOMPLETED FROM charge_db WHERE UID = 2;"));

    for (int i = 0; i < 8; ++i)
        charge();
    std::list<ChargeTransaction> window, rest;
    // Ten rows are stored. The window takes UIDs 1 to 8, the incomplete row 2 among them, and
    // selectAll returns just 9 and 10. For purchases selectAll includes the open window.
    ASSERT_EQ(8, ChargeTransaction().select(window));
    EXPECT_EQ(1, std::next(window.begin())->chargeIsCompleted); // row 2, the incomplete one
    EXPECT_EQ(2, ChargeTransaction().selectAll(rest));          // not the open window
    ChargeTransaction().remove();
    rest.clear();
    EXPECT_EQ(2, ChargeTransaction().selectAll(rest));
}

TEST_F(Journal, EmptyJournalsAndNullBalances) {
    SaleTransaction sale;
    EXPECT_EQ(purse::kJournalEmpty, sale.selectLastTr());
    ChargeTransaction chargeRecord;
    EXPECT_EQ(purse::kJournalEmpty, chargeRecord.selectLastTr());
    // An incomplete charge alone still makes selectLastTr report an empty journal, though the
    // table holds a row.
    charge(false);
    EXPECT_EQ(purse::kJournalEmpty, chargeRecord.selectLastTr());

    purchase();
    charge();
    dbtest::rawExec(
        "UPDATE purchase_db SET CARDBALANCE = NULL; UPDATE charge_db SET CARDBALANCE = NULL, "
        "SAMBALANCE = NULL;");
    ASSERT_EQ(0, sale.selectLastTr());
    EXPECT_STREQ("0", sale.cardBalance);
    ASSERT_EQ(0, chargeRecord.selectLastTr());
    EXPECT_STREQ("0", chargeRecord.balanceCard);
    EXPECT_STREQ("0", chargeRecord.balanceSam);
}

TEST_F(Journal, NoTwoStoredOperationsShareAStanAfterTheCounterWraps) {
    purchase(); // STAN 0
    purchase(); // STAN 1
    // After 999999 the counter starts over. STANs 0 and 1 are held by stored rows, so 2 is the
    // first free one and the counter then stands at 3.
    dbtest::rawExec("UPDATE totalCTRL_db SET STAN = 999999;");
    EXPECT_EQ(999999u, purchase());
    EXPECT_EQ(2u, purchase()); // 1 is still stored: the counter steps past it
    EXPECT_EQ(3u, TotalCltr().stan);
}

TEST_F(Journal, AnOperationWhoseTotalNoLongerFitsIsRefusedAndStoresNothing) {
    for (int row : {1, 2}) {
        CltrTransaction control(row); // writes the control row
        // The total is put 3647 below the largest signed 32-bit value, 2147483647. Adding 5000
        // would give 2147485000 and is refused; adding 3000 gives 2147483000 and fits.
        dbtest::rawExec("UPDATE batchCTRL_db SET SUM_TR = 2147480000 WHERE UID = " +
                        std::to_string(row) + ";");
        const std::string before = dbtest::dump();
        EXPECT_EQ(EEr_InvalidFormat, row == 1 ? refusedPurchase("5000") : refusedCharge("5000"));
        EXPECT_EQ(before, dbtest::dump()) << row;
        // What still fits is stored as before.
        const uint32_t stan = row == 1 ? purchase("3000") : charge(true, "3000");
        EXPECT_EQ(2147483000, CltrTransaction(row).sumTransaction) << stan;
    }
}

TEST_F(Journal, AKillBetweenTheRowAndItsCountersLeavesNeither) {
    purchase();
    const std::string before = dbtest::dump();
    for (const char *point : {"purchase_db-inserted", "charge_db-inserted"}) {
        // The block runs in a child process, which exits with 77 when it reaches the named point.
        // The hook is set in the child alone, so the parent goes on without it.
        EXPECT_EXIT(
            {
                dbtest::killAt(point);
                if (std::string(point) == "purchase_db-inserted")
                    Journal::purchase();
                else
                    Journal::charge();
            },
            ::testing::ExitedWithCode(77), "");
        // Closing the parent's connection makes the dump open the database again and read what the
        // killed child left behind, as a restarted program would.
        purse::database::testing::closeDatabase();
        EXPECT_EQ(before, dbtest::dump()) << point;
    }
    EXPECT_EQ(1u, purchase()); // the next one gets the STAN the killed one did not keep
}

} // namespace
