// Settlement rows of accepted upload windows: stored, listed by print batch,
// marked printed and dropped by the next accepted window; and the two
// settlement thresholds with their defaults.
#include "dbtest.h"

#include <algorithm>
#include <cstring>

#include "alterdatabase.h"
#include "settelment.h"

namespace {

// The tests take settlement rows through their whole life: inserted, grouped by print batch,
// selected, marked with status 1 and removed. One template runs the same cycle for sale and charge
// rows, and each test then checks that the other kind's table stayed empty. Each test starts from
// a freshly initialised and altered database, so row counts are exact. The settings test covers
// the two thresholds, whose defaults stand in for a missing row or a NULL column.
class Settelment : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase();
    }

  public:
    // Public because runCycle, which is no member of the fixture, builds its rows here. The status
    // is not set, so the 0 read back later does not come from this function.
    template <class R> static R row(int batch, int printBatch, const char *ref) {
        R r;
        r.uid = 0;
        r.reset();
        r.batch = batch;
        r.stan = 77;
        r.sumTransaction = 5000;
        r.countTransaction = 3;
        std::strcpy(r.refNumber, ref);
        std::strcpy(r.date, "1403/05/09");
        std::strcpy(r.time, "14:05:09");
        r.printBatch = printBatch;
        return r;
    }
};

// Four rows are stored: three in print batch 7 and one in batch 8, which stays unprinted to the
// end.
template <class R> void runCycle(const char *table) {
    for (int i = 0; i < 3; ++i) {
        R r = Settelment::row<R>(1, 7, "123456789012");
        r.insert();
    }
    R unprinted = Settelment::row<R>(2, 8, "999");
    unprinted.insert();

    R accessor;
    // Three rows share batch 7, yet it must be listed once. The list is sorted because no order is
    // relied on.
    std::vector<int> batches = accessor.getPrintBatchNumbers();
    std::sort(batches.begin(), batches.end());
    ASSERT_EQ((std::vector<int>{7, 8}), batches);

    std::list<R> seven;
    // The count has to be right before going on, since front() of an empty list is undefined.
    ASSERT_EQ(3, accessor.select(seven, 7));
    const R &first = seven.front();
    EXPECT_EQ(1, first.batch);
    EXPECT_EQ(77u, first.stan);
    EXPECT_EQ(5000, first.sumTransaction);
    EXPECT_EQ(3, first.countTransaction);
    EXPECT_STREQ("123456789012", first.refNumber);
    EXPECT_STREQ("1403/05/09", first.date);
    EXPECT_STREQ("14:05:09", first.time);
    EXPECT_EQ(0, first.status);

    std::list<R> none;
    EXPECT_EQ(0, accessor.select(none, 9));
    EXPECT_TRUE(none.empty());

    accessor.remove(); // nothing printed yet: nothing goes
    EXPECT_EQ("4", dbtest::queryText(std::string("SELECT count(*) FROM ") + table + ";"));

    // Each copy carries its selected row's values, so updateStatus changes the stored rows
    // although the list itself keeps status 0.
    for (R r : seven) {
        r.status = 1;
        r.updateStatus();
    }
    accessor.remove(); // the next accepted window drops the printed rows first
    EXPECT_EQ("1", dbtest::queryText(std::string("SELECT count(*) FROM ") + table + ";"));
    // Of the four rows the three with status 1 are gone, and the one left must be that of batch 8.
    EXPECT_EQ("8", dbtest::queryText(std::string("SELECT PRINTBATCH FROM ") + table + ";"));
}

TEST_F(Settelment, SaleRowsGoThroughStoredPrintedRemoved) {
    runCycle<purse::SettelmentSale>("settel_sale_db");
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM settel_charge_db;"));
}

TEST_F(Settelment, ChargeRowsLiveInTheirOwnTable) {
    runCycle<purse::SettelmentCharge>("settel_charge_db");
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM settel_sale_db;"));
}

TEST_F(Settelment, LongTextsAreCutToTheirFields) {
    // Written by raw SQL, so the overlong texts are in the table and the cutting has to happen on
    // reading. The 16-character reference keeps 12 characters, the date 11 and the time 9.
    dbtest::rawExec(
        "INSERT INTO settel_sale_db (BATCH, STAN, SUM_TR, COUNT_TR, REF_NO, STATUS, DATE, TIME, "
        "PRINTBATCH) VALUES (1, 2, 3, 4, '1234567890123456', 0, '1403/05/09-extra', '14:05:09:99', "
        "5);");
    std::list<purse::SettelmentSale> rows;
    ASSERT_EQ(1, purse::SettelmentSale().select(rows, 5));
    EXPECT_STREQ("123456789012", rows.front().refNumber);
    EXPECT_STREQ("1403/05/09-", rows.front().date);
    EXPECT_STREQ("14:05:09:", rows.front().time);
}

TEST_F(Settelment, SettingsDefaultTo100And1AndAreWrittenBack) {
    {
        // Read from the freshly set up database, before its settings row is deleted below.
        purse::SettelmentSetting s;
        EXPECT_EQ(100, s.maxCountTr);
        EXPECT_EQ(1, s.maxCountDay);
    }
    dbtest::rawExec("DELETE FROM settel_setting_db;");
    {
        purse::SettelmentSetting s; // a missing row is written with the defaults
        EXPECT_EQ(100, s.maxCountTr);
        EXPECT_EQ(1, s.maxCountDay);
        EXPECT_EQ("100",
                  dbtest::queryText("SELECT MAX_COUNT_TR FROM settel_setting_db WHERE UID = 1;"));
        s.maxCountTr = 250;
        // Each threshold has its own update, and both values must be found by the new object
        // below.
        s.updateCountTr();
        s.maxCountDay = 3;
        s.updatemaxDate();
    }
    purse::SettelmentSetting again;
    EXPECT_EQ(250, again.maxCountTr);
    EXPECT_EQ(3, again.maxCountDay);

    // The fallback works column by column: the day threshold returns to 1 while the stored 250
    // stays.
    dbtest::rawExec("UPDATE settel_setting_db SET MAX_COUNT_DAY = NULL;");
    purse::SettelmentSetting nullDay;
    EXPECT_EQ(250, nullDay.maxCountTr);
    EXPECT_EQ(1, nullDay.maxCountDay);
}

} // namespace
