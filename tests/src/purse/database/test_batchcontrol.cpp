// The upload windows of the offline journals and the e-purse STAN and batch
// counters, driven the way the journals and the settlement request use them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "alterdatabase.h"
#include "batchcontrol.h"
#include "dbtest.h"
#include "pursedata.h"
#include "pursejournal.h"
#include "sim/core.h"
#include "tools.h"

namespace {

using dbtest::queryText;

// Starts from a new database with its tables brought up to date. The rows of the control tables
// are left to the tests, since creating them on first use is part of what is checked.
class BatchControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock stands still, so "now" is one moment for the whole test.
        sim::use_virtual_clock(true);
        dbtest::loadStoredDataKey(); // the journal enciphers its card numbers
        dbtest::freshFromInit();
        task_AlterDatabase();
        // The flag is static and window selection can leave it set, so without this a refused
        // upload in one test would change the next.
        purse::CltrTransaction::duplicateSettelment = false;
    }
};

// Gives the current time in the text form of the DATE_TIME column. Callers compare the first 13
// characters, which reach as far as the hour, as in "1403-01-01T08".
std::string nowText()
{
    DateTime now;
    dt_reset(&now);
    helper::Tools().getCurrentTime(&now);
    char text[32] = {0};
    helper::Tools::toStringxxxx(now, text);
    return text;
}

TEST_F(BatchControlTest, FirstLoadCreatesAnEmptyAcknowledgedWindow)
{
    // With the row gone, constructing CltrTransaction(1) has to create it instead of loading it.
    dbtest::rawExec("DELETE FROM batchCTRL_db;");
    {
        purse::CltrTransaction row(1);
        EXPECT_EQ(1, row.uid);
        EXPECT_EQ(1, row.beginId);
        // The window is half open, so begin and end both at 1 mean that no purchase is in it.
        EXPECT_EQ(1, row.endId);
        EXPECT_EQ(1, row.responce);
        EXPECT_EQ(0, row.lastId);
        EXPECT_EQ(0, row.sumTransaction);
        EXPECT_EQ(0, row.countTransaction);
        EXPECT_STREQ("", row.stan);
        EXPECT_NE(0, dt_is_valid(&row.lastSettDate));
    }
    EXPECT_EQ("1|1|1|0|0|0|0", queryText("SELECT BEGIN_ID || '|' || END_ID || '|' || RESPONCE || '|' || LAST_ID || "
                                         "'|' || SUM_TR || '|' || COUNT_TR || '|' || STAN FROM batchCTRL_db "
                                         "WHERE UID = 1;"));
    EXPECT_EQ(nowText().substr(0, 13), queryText("SELECT DATE_TIME FROM batchCTRL_db WHERE UID = 1;").substr(0, 13));
    // The object that created the row had an empty stan while the column received 0, so loading
    // the row again gives "0".
    purse::CltrTransaction again(1);
    EXPECT_STREQ("0", again.stan);
    EXPECT_EQ("1", queryText("SELECT COUNT(*) FROM batchCTRL_db;"));
}

TEST_F(BatchControlTest, TotalsRowIsCreatedWhenMissing)
{
    dbtest::rawExec("DELETE FROM totalCTRL_db;");
    purse::TotalCltr totals;
    EXPECT_EQ(1u, totals.batch);
    EXPECT_EQ(0u, totals.stan);
    EXPECT_EQ(1, totals.uid);
    EXPECT_EQ("1|1|0", queryText("SELECT UID || '|' || BATCH || '|' || STAN FROM totalCTRL_db;"));
}

TEST_F(BatchControlTest, SchemaStepWritesTheTotalsRowThroughItsHook)
{
    // The hook lets the schema step fill the recreated table. The row is read with SQL because
    // constructing a TotalCltr would create a missing row itself and hide a hook that did nothing.
    purse::installBatchControlSchemaHooks();
    dbtest::rawExec("DROP TABLE totalCTRL_db;");
    task_AlterDatabase();
    EXPECT_EQ("1|1|0", queryText("SELECT UID || '|' || BATCH || '|' || STAN FROM totalCTRL_db;"));
    EXPECT_EQ("<none>", queryText("SELECT UID FROM batchCTRL_db WHERE UID = 1;"));
    // The hooks are shared by the whole program, so they are emptied again before other tests run
    // task_AlterDatabase.
    purse::database::schemaHooks() = purse::database::SchemaHooks();
}

TEST_F(BatchControlTest, StoredStanTextsAsTheRowHoldsThem)
{
    struct Case {
        const char *sql; // the STAN column
        const char *stan;
    };
    // NULL and a text of seven digits both load as an empty STAN; the long one is dropped, not
    // cut, as the field has room for six digits and the terminator. The number 0 reads as "0".
    const Case cases[] = {{"'000123'", "000123"}, {"NULL", ""}, {"''", ""}, {"'1234567'", ""}, {"0", "0"}};
    for (const Case &c : cases) {
        // The insert names no columns, so the values depend on the table's column order: begin 4,
        // end 9, response 0, last 12, sum 700, count 5, then the STAN under test.
        dbtest::rawExec("DELETE FROM batchCTRL_db; INSERT INTO batchCTRL_db VALUES (2, '1403-01-01T08:15:00', 4, 9, 0, "
                        "12, 700, 5, " + std::string(c.sql) + ");");
        purse::CltrTransaction row(2);
        EXPECT_STREQ(c.stan, row.stan) << c.sql;
        EXPECT_EQ(4, row.beginId);
        EXPECT_EQ(9, row.endId);
        EXPECT_EQ(0, row.responce);
        EXPECT_EQ(12, row.lastId);
        EXPECT_EQ(700, row.sumTransaction);
        EXPECT_EQ(5, row.countTransaction);
        // The year 1403 in the text comes back as 23, which is 1380 less.
        EXPECT_EQ(23u, row.lastSettDate.year);
        EXPECT_EQ(8u, row.lastSettDate.hour);
    }
}

TEST_F(BatchControlTest, NullCounterColumnRaisesTheDatabaseError)
{
    // BEGIN_ID is NULL here. Unlike a NULL STAN, which loads as empty, a NULL counter makes the
    // constructor throw.
    dbtest::rawExec("DELETE FROM batchCTRL_db; INSERT INTO batchCTRL_db VALUES (1, '1403-01-01T08:15:00', NULL, 1, 1, "
                    "0, 0, 0, '0');");
    EXPECT_ANY_THROW(purse::CltrTransaction row(1));
}

TEST_F(BatchControlTest, UpdatesWriteOnlyTheirColumnsOfAnExistingRow)
{
    purse::CltrTransaction row(1);
    row.lastId = 5;
    row.sumTransaction = 900;
    row.countTransaction = 5;
    // The table must still show 1 for BEGIN_ID after the update, although the object now says 77.
    row.beginId = 77; // not a column of updateSale
    row.updateSale();
    EXPECT_EQ("1|5|900|5", queryText("SELECT BEGIN_ID || '|' || LAST_ID || '|' || SUM_TR || '|' || COUNT_TR FROM "
                                     "batchCTRL_db WHERE UID = 1;"));

    // A row that does not exist is not created by an update.
    purse::CltrTransaction other;
    other.reset();
    // The uid is set by hand, because the constructor that takes a uid may create the row, and
    // this test needs it to be missing.
    other.uid = 7;
    other.updateSale();
    other.updateSettelment();
    other.updateTime();
    other.updateStan();
    EXPECT_EQ("<none>", queryText("SELECT UID FROM batchCTRL_db WHERE UID = 7;"));

    purse::TotalCltr totals;
    totals.stan = 41;
    totals.updateStan();
    // The two updates write one column each, so the STAN 41 has to survive the batch update.
    totals.batch = 9;
    totals.updateBatch();
    EXPECT_EQ("9|41", queryText("SELECT BATCH || '|' || STAN FROM totalCTRL_db WHERE UID = 1;"));
}

TEST_F(BatchControlTest, FirstInitRecreatesTheTables)
{
    purse::TotalCltr totals;
    totals.stan = 10;
    totals.updateStan();
    totals.firstInit();
    EXPECT_EQ("1|1|0", queryText("SELECT UID || '|' || BATCH || '|' || STAN FROM totalCTRL_db;"));

    purse::CltrTransaction row(1);
    // The recreated table starts with two rows. The list of columns is exact, order included, and
    // STAN is not among them.
    row.firstinit();
    EXPECT_EQ("2", queryText("SELECT COUNT(*) FROM batchCTRL_db;"));
    EXPECT_EQ((std::vector<std::string>{"UID", "DATE_TIME", "BEGIN_ID", "END_ID", "RESPONCE", "LAST_ID", "SUM_TR",
                                        "COUNT_TR"}),
              dbtest::columnsOf("batchCTRL_db"));
}

// ---- the journals' use of the records, as a table of runs ----

// The purchase journal itself stores the purchases and selects the upload
// windows; the settlement exchange around them is the caller's.
struct Journal {
    // A stored purchase: the STAN it was given.
    uint32_t store(int amount)
    {
        // insert picks the STAN and writes it into p, which is how the caller learns it.
        purse::PurseData p;
        purse::CardData q;
        std::snprintf(p.amountStr, sizeof p.amountStr, "%d", amount);
        dt_set(1403, 5, 9, 10, 0, 0, &p.transactionDate);
        std::snprintf(q.pan, sizeof q.pan, "%s", "6362141234567890123");
        EXPECT_EQ(0, purse::SaleTransaction().insert(p, q));
        return p.stan;
    }

    // The journal's window selection: the window [begin, end) as the
    // control row holds it afterwards; the number of purchases selected.
    int select(int *begin, int *end)
    {
        std::list<purse::SaleTransaction> window;
        const int n = purse::SaleTransaction().select(window);
        EXPECT_EQ(static_cast<size_t>(n), window.size());
        // The row is loaded after the selection because select itself stores the new window there.
        purse::CltrTransaction control(1);
        *begin = control.beginId;
        *end = control.endId;
        // The purchases of the window, in order: the STAN of row u is u - 1.
        int uid = control.beginId;
        // The first purchase gets STAN 0 in row 1, so window [1,4) holds the STANs 0, 1 and 2.
        // This works because a run stores its purchases before the first settlement, which also
        // advances the counter.
        for (const purse::SaleTransaction &t : window)
            EXPECT_EQ(std::to_string(uid++ - 1), t.stan);
        return n;
    }

    // The settlement exchange: fields 11 and 60 of the request, then the
    // reply's effect.
    void settle(bool accepted, std::string *field11, std::string *field60)
    {
        purse::CltrTransaction control(1);
        purse::TotalCltr totals;
        char text[16];
        // A repeated upload sends the STAN kept in the control row. A new one takes the running
        // counter and stores it before the outcome is known, so that a later repeat can find it.
        if (purse::CltrTransaction::duplicateSettelment) {
            *field11 = control.stan;
        } else {
            std::snprintf(text, sizeof text, "%06u", totals.stan);
            *field11 = text;
            // The copy is as long as the field, which fits "%06u" as long as the counter stays
            // below 1000000.
            std::memcpy(control.stan, text, sizeof control.stan); // six digits and the terminator
            control.updateStan();
        }
        std::snprintf(text, sizeof text, "%06u", totals.batch);
        *field60 = text;

        totals.stan += 1; // a reply came, whatever it says
        totals.updateStan();
        // A refusal leaves the batch number and the window as they are, so the next selection
        // offers the same window again as a duplicate.
        if (!accepted)
            return;
        totals.batch += 1;
        totals.updateBatch();
        purse::SaleTransaction().remove(); // the accepted window goes
    }
};

struct Upload {
    bool accepted;
    const char *window;  // "[begin,end)" selected
    bool duplicate;      // duplicateSettelment after the selection
    const char *field11; // STAN sent
    const char *field60; // batch sent
};

// One run stores the purchases first, given as amounts, and then goes through the uploads in
// order.
struct JournalRun {
    const char *name;
    std::vector<int> purchases;
    std::vector<Upload> uploads;
    const char *after; // totals "STAN|BATCH" after the run
};

class BatchRunTest : public BatchControlTest, public ::testing::WithParamInterface<JournalRun> {};

TEST_P(BatchRunTest, WindowsAndCounters)
{
    const JournalRun &run = GetParam();
    { purse::CltrTransaction first(1); } // the row exists from its first use on
    Journal journal;
    // The counter starts at 0 in a new database, so the STAN equals the index of the purchase.
    for (size_t i = 0; i < run.purchases.size(); ++i)
        EXPECT_EQ(i, journal.store(run.purchases[i]));
    int sum = 0;
    for (int a : run.purchases)
        sum += a;
    // For the amounts 1000, 2000 and 500 this is "3|3500|3".
    EXPECT_EQ(std::to_string(run.purchases.size()) + "|" + std::to_string(sum) + "|" +
                  std::to_string(run.purchases.size()),
              queryText("SELECT LAST_ID || '|' || SUM_TR || '|' || COUNT_TR FROM batchCTRL_db WHERE UID = 1;"));

    for (const Upload &u : run.uploads) {
        int begin = 0, end = 0;
        // The selection has to come before settle, because it sets the duplicate flag that settle
        // reads. Without a window the remaining checks mean nothing, so the run stops.
        ASSERT_GT(journal.select(&begin, &end), 0) << run.name;
        EXPECT_EQ(u.window, "[" + std::to_string(begin) + "," + std::to_string(end) + ")") << run.name;
        EXPECT_EQ(u.duplicate, purse::CltrTransaction::duplicateSettelment) << run.name << " " << u.window;
        std::string f11, f60;
        journal.settle(u.accepted, &f11, &f60);
        EXPECT_EQ(u.field11, f11) << run.name << " " << u.window;
        EXPECT_EQ(u.field60, f60) << run.name << " " << u.window;
        // The control row has to hold the STAN just sent, for a new upload and for a repeated one.
        EXPECT_EQ(u.field11, queryText("SELECT STAN FROM batchCTRL_db WHERE UID = 1;"));
        EXPECT_EQ(u.accepted ? "1" : "0", queryText("SELECT RESPONCE FROM batchCTRL_db WHERE UID = 1;"));
    }
    int begin = 0, end = 0;
    // After a refused last upload the window is still waiting, so an empty selection is expected
    // just for runs that ended accepted or had no uploads.
    if (run.uploads.empty() || run.uploads.back().accepted) {
        EXPECT_EQ(0, journal.select(&begin, &end)) << run.name;
    }
    EXPECT_EQ(run.after, queryText("SELECT STAN || '|' || BATCH FROM totalCTRL_db WHERE UID = 1;")) << run.name;
    if (!run.uploads.empty() && run.uploads.back().accepted) {
        EXPECT_EQ("1|0|0", queryText("SELECT RESPONCE || '|' || SUM_TR || '|' || COUNT_TR FROM batchCTRL_db WHERE "
                                     "UID = 1;"));
        EXPECT_EQ(nowText().substr(0, 13),
                  queryText("SELECT DATE_TIME FROM batchCTRL_db WHERE UID = 1;").substr(0, 13));
    }
}

// The final STAN is the number of purchases plus the number of replies: refused_then_sent_again
// ends at 3 + 2 = 5, though both uploads sent 000003. The batch moves on acceptance alone. Twenty
// purchases go out in windows of 8, 8 and 4, ending at STAN 20 + 3 = 23 and batch 4.
INSTANTIATE_TEST_SUITE_P(
    Journals, BatchRunTest,
    ::testing::Values(
        JournalRun{"three_accepted", {1000, 2000, 500}, {{true, "[1,4)", false, "000003", "000001"}}, "4|2"},
        JournalRun{"refused_then_sent_again",
            {1000, 2000, 500},
            {{false, "[1,4)", false, "000003", "000001"}, {true, "[1,4)", true, "000003", "000001"}},
            "5|2"},
        JournalRun{"refused_twice",
            {1000, 2000, 500},
            {{false, "[1,4)", false, "000003", "000001"}, {false, "[1,4)", true, "000003", "000001"}},
            "5|1"},
        JournalRun{"twenty_in_three_windows",
            std::vector<int>(20, 100),
            {{true, "[1,9)", false, "000020", "000001"},
             {true, "[9,17)", false, "000021", "000002"},
             {true, "[17,21)", false, "000022", "000003"}},
            "23|4"},
        JournalRun{"nothing_stored", {}, {}, "0|1"}),
    [](const ::testing::TestParamInfo<JournalRun> &info) { return std::string(info.param.name); });

} // namespace
