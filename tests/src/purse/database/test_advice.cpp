// The advice queue: the row an approved request leaves (processing code by
// advice type, card number enciphered), loading the first row, removal by
// row and by STAN, the calendar-day rule on the terminal clock and the
// start-up repair of older tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "advice.h"
#include "alterdatabase.h"
#include "dbtest.h"
#include "iso8583.h"
#include "sim/core.h"
#include "sim/ped.h"

namespace {

// These sixteen digits are the part before the '=' in the track 2 that approved() writes, so the
// two literals have to change together. The insert test expects them back in clear after loading.
const char kCard[] = "6037991234567890";

// Gives a test its own new database, a virtual clock and a loaded data key. Rows are written
// through Advice and then checked with plain SQL, so a mistake shared by Advice's writing and
// reading cannot hide.
class AdviceTest : public ::testing::Test {
  protected:
    // The database has to exist before task_AlterDatabase and Advice::first_init work on its
    // tables. The data key is loaded because insert enciphers the card number and fails when it
    // cannot.
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::ped_clear_faults();
        dbtest::freshFromInit();
        dbtest::loadStoredDataKey();
        task_AlterDatabase();
        Advice::first_init();
    }
    // A test may leave a PED fault set, so the faults are cleared here as well as in SetUp and do
    // not reach tests of other fixtures.
    void TearDown() override {
        sim::ped_clear_faults();
        dbtest::removeDatabase();
    }

    // An approved request as the card flow hands it over: message type
    // already advanced to the advice type.
    static ISO8583Packet approved(int messageType, const char *stan) {
        ISO8583Packet p;
        // Fields that are not set below stay zero, so text fields read as empty strings.
        std::memset(&p, 0, sizeof p);
        // The packet holds the type in eight bits, so a messageType above 255 would be cut off;
        // the literal 71 in the table below fits.
        p.message_type = static_cast<uint8_t>(messageType);
        // No other field set here carries the card number, so insert has to take it from the
        // digits before the '='.
        std::strcpy(p.tr2, "6037991234567890=25011010000000000000");
        std::strcpy(p.amount, "000000120000");
        std::strcpy(p.stan, stan);
        std::strcpy(p.refNumber, "123456789012");
        std::strcpy(p.authResp, "654321");
        // The year has two digits, and month, day, hour, minute and second are single digits on
        // purpose to check padding: 3 and 7 become LOCAL_DATE "0307", and 9, 5, 4 become
        // LOCAL_TIME "090504".
        p.greDateTime.year = 26;
        p.greDateTime.month = 3;
        p.greDateTime.day = 7;
        p.greDateTime.hour = 9;
        p.greDateTime.minute = 5;
        p.greDateTime.second = 4;
        return p;
    }

    // Returns the UID that insert leaves in the object. The check is an EXPECT because the fatal
    // ASSERT macros cannot be used in a function that returns a value.
    static int64_t store(int messageType, const char *stan) {
        ISO8583Packet p = approved(messageType, stan);
        Advice a;
        EXPECT_EQ(0, a.insert(&p, "001", "12345678", "123456789012345"));
        return a.uid;
    }

    static std::string column(const char *name, long long uid) {
        return dbtest::queryText(std::string("SELECT ") + name +
                                 " FROM advice_db WHERE UID = " + std::to_string(uid) + ";");
    }
    static std::string rows() { return dbtest::queryText("SELECT COUNT(*) FROM advice_db;"); }
};

// ---- processing code by advice type ----

struct CodeCase {
    int messageType;
    const char *processCode;
};

// AdviceTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AdviceProcessCode : public AdviceTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AdviceProcessCode, ChosenByMessageType) {
    const int64_t uid = store(GetParam().messageType, "000001");
    EXPECT_EQ(GetParam().processCode, column("PROCESS_CODE", uid));
}

// Two types share "170000", and the last three entries show "666666" for types without a code of
// their own, including the bare number 71.
INSTANTIATE_TEST_SUITE_P(Types, AdviceProcessCode,
                         ::testing::Values(CodeCase{EMessageType_AdviceSale, "000000"},
                                           CodeCase{EMessageType_AdviceBillPayment, "170000"},
                                           CodeCase{EMessageType_AdvicePrepaid, "190000"},
                                           CodeCase{EMessageType_AdviceSpecial, "160000"},
                                           CodeCase{EMessageType_AdviceSaleBill, "170000"},
                                           CodeCase{EMessageType_AdviceTopUp, "666666"},
                                           CodeCase{71, "666666"}, // toll payment
                                           CodeCase{EMessageType_Advice, "666666"}));

// ---- what a row keeps ----

TEST_F(AdviceTest, InsertStoresTheApprovedRequest) {
    const int64_t now = 1800000000;
    ASSERT_TRUE(sim::set_terminal_seconds(now));
    ISO8583Packet p = approved(EMessageType_AdviceSale, "000042");
    Advice a;
    // A value other than 0 makes it visible that insert resets the counter in the object as well
    // as in the row.
    a.repeat = 7;
    ASSERT_EQ(0, a.insert(&p, "001", "12345678", "123456789012345"));
    EXPECT_EQ(std::stoll(dbtest::queryText("SELECT MAX(UID) FROM advice_db;")), a.uid);
    EXPECT_EQ(0, a.repeat);
    EXPECT_STREQ("", a.stan); // the object's other fields are not filled

    // Values are compared as text, so leading zeros count. AMOUNT2 repeats the amount, NII, TID
    // and MID come from the arguments of insert, and CARD_ENTRY "021" comes from neither the
    // arguments nor a field that approved() sets.
    const struct {
        const char *column;
        std::string value;
    } expected[] = {
        {"AMOUNT", "000000120000"},
        {"AMOUNT2", "000000120000"},
        {"STAN", "000042"},
        {"LOCAL_TIME", "090504"},
        {"LOCAL_DATE", "0307"},
        {"CARD_ENTRY", "021"},
        {"NII", "001"},
        {"POSCM", "00"},
        {"RefNumber", "123456789012"},
        {"AuthResponse", "654321"},
        {"TID", "12345678"},
        {"MID", "123456789012345"},
        {"YEAR", "26"},
        {"REPEAT", "0"},
        {"CREATIONTIME", std::to_string(now)},
    };
    for (const auto &e : expected)
        EXPECT_EQ(e.value, column(e.column, a.uid)) << e.column;

    const std::string stored = column("PAN", a.uid);
    // The stored text is longer than the sixteen digits of the card, and the last ten digits of
    // the card must not appear in it in clear.
    EXPECT_EQ(48u, stored.size());
    EXPECT_EQ(std::string::npos, stored.find("1234567890"));

    // A second object is used so that the values come from the row and not from what insert left
    // behind. Loading also deciphers the card number.
    Advice loaded;
    ASSERT_TRUE(loaded.selectToSendAdvice(0));
    EXPECT_STREQ(kCard, loaded.pan);
    EXPECT_STREQ("000042", loaded.stan);
    EXPECT_STREQ("654321", loaded.authResp);
    EXPECT_EQ(26, loaded.year);
    EXPECT_EQ(static_cast<uint32_t>(now), loaded.creationTime);
}

TEST_F(AdviceTest, CardNumberThatCannotBeEncipheredIsNeverStored) {
    // With the cipher failing, insert has to give up without leaving a row: the error is returned,
    // uid is -1 and the table stays empty.
    sim::ped_fail(sim::PedCall::tdea);
    ISO8583Packet p = approved(EMessageType_AdviceSale, "000001");
    Advice a;
    EXPECT_EQ(EEr_OperationFailed, a.insert(&p, "001", "12345678", "123456789012345"));
    EXPECT_EQ(-1, a.uid);
    EXPECT_EQ("0", rows());
    EXPECT_EQ(EEr_InvalidPointer, a.insert(nullptr, "001", "1", "1"));
}

// ---- loading and removing ----

TEST_F(AdviceTest, EmptyQueue) {
    EXPECT_FALSE(Advice::checkAdviceNeeded());
    EXPECT_EQ(0u, Advice::count());
    Advice a;
    // The preset values show that an empty queue leaves the object alone. This differs from asking
    // past the last row of a filled queue, which resets it.
    a.uid = 42;
    std::strcpy(a.stan, "000009");
    EXPECT_FALSE(a.selectToSendAdvice(0));
    EXPECT_EQ(42, a.uid); // unchanged
    EXPECT_STREQ("000009", a.stan);
}

TEST_F(AdviceTest, SelectTakesRowsLowestUidFirst) {
    store(EMessageType_AdviceSale, "000001");
    store(EMessageType_AdviceBillPayment, "000002");
    EXPECT_TRUE(Advice::checkAdviceNeeded());
    EXPECT_EQ(2u, Advice::count());

    Advice a;
    // The argument is a position counted from 0 in UID order, not a UID. A negative position is
    // refused even though rows exist.
    EXPECT_FALSE(a.selectToSendAdvice(-1));
    ASSERT_TRUE(a.selectToSendAdvice(0));
    EXPECT_STREQ("000001", a.stan);
    EXPECT_STREQ("000000", a.proccess_code);
    ASSERT_TRUE(a.selectToSendAdvice(1));
    EXPECT_STREQ("000002", a.stan);
    // Past the last row: false, the object reset.
    EXPECT_FALSE(a.selectToSendAdvice(2));
    EXPECT_EQ(-1, a.uid);
    EXPECT_STREQ("", a.stan);
}

TEST_F(AdviceTest, RemoveDeletesExactlyItsRow) {
    const int64_t first = store(EMessageType_AdviceSale, "000001");
    Advice a;
    ISO8583Packet p = approved(EMessageType_AdviceSale, "000002");
    ASSERT_EQ(0, a.insert(&p, "001", "12345678", "123456789012345"));
    // The UID is kept aside because remove() sets a.uid to -1, and the query after it still needs
    // the number.
    const int64_t second = a.uid;
    EXPECT_EQ(1, a.remove());
    EXPECT_EQ(-1, a.uid);
    EXPECT_EQ("<none>", column("STAN", second));
    EXPECT_EQ("000001", column("STAN", first));
    // The result is 1 here too, so a return value of 1 does not prove that a row was deleted.
    EXPECT_EQ(1, a.remove()); // uid -1: nothing
    EXPECT_EQ("1", rows());
}

TEST_F(AdviceTest, RemoveByStanDeletesEveryRowOfThatStan) {
    store(EMessageType_AdviceSale, "000005");
    store(EMessageType_AdviceSale, "000005");
    const int64_t other = store(EMessageType_AdviceSale, "000006");
    // Two rows carry this STAN and both go, yet the result is 1: it is not the number of deleted
    // rows.
    EXPECT_EQ(1, Advice::remove("000005"));
    EXPECT_EQ("1", rows());
    EXPECT_EQ("000006", column("STAN", other));
}

TEST_F(AdviceTest, IncreaseRepeatWritesItsRow) {
    Advice a;
    ISO8583Packet p = approved(EMessageType_AdviceSale, "000001");
    ASSERT_EQ(0, a.insert(&p, "001", "12345678", "123456789012345"));
    // insert stored 0, so one call brings the row to 1.
    a.increaseRepeat();
    EXPECT_EQ("1", column("REPEAT", a.uid));
}

// ---- calendar-day rule on the terminal clock ----

struct DayCase {
    const char *name;
    int64_t createdOffset; // seconds from the start of today; INT64_MIN: NULL column
    bool beforeToday;
};

class AdviceDay : public AdviceTest, public ::testing::WithParamInterface<DayCase> {};

TEST_P(AdviceDay, CreatedBeforeToday) {
    // 1800000000 % 86400 is 28800, so today is 1799971200, a whole number of days.
    const int64_t today = 1800000000 - 1800000000 % 86400; // local midnight
    // The clock stands at noon. An offset of -1 is then just 43201 seconds old and still counts as
    // before today, which tells a calendar rule from a rule on age.
    ASSERT_TRUE(sim::set_terminal_seconds(today + 12 * 3600));
    const int64_t uid = store(EMessageType_AdviceSale, "000001");
    {
        purse::database::Session s;
        // The NULL update needs no WHERE because the table holds the one row stored above.
        if (GetParam().createdOffset == INT64_MIN)
            s.sql() << "UPDATE advice_db SET CREATIONTIME = NULL;" << cppdb::exec;
        else
            s.sql() << "UPDATE advice_db SET CREATIONTIME = ? WHERE UID = ?;"
                    << static_cast<long long>(today + GetParam().createdOffset)
                    << static_cast<long long>(uid) << cppdb::exec;
    }
    Advice a;
    ASSERT_TRUE(a.selectToSendAdvice(0));
    EXPECT_EQ(GetParam().beforeToday, a.createdBeforeToday());
}

// The two edges are offset 0, which is today, and -1, which is yesterday. A time in the future
// counts as not before today, while a missing time counts as before today.
INSTANTIATE_TEST_SUITE_P(Days, AdviceDay,
                         ::testing::Values(DayCase{"MidnightToday", 0, false},
                                           DayCase{"LaterToday", 86399, false},
                                           DayCase{"LastSecondOfYesterday", -1, true},
                                           DayCase{"LastWeek", -7 * 86400, true},
                                           // The clock was set back after the row was stored.
                                           DayCase{"Tomorrow", 86400 + 60, false},
                                           DayCase{"NullColumn", INT64_MIN, true}),
                         [](const ::testing::TestParamInfo<DayCase> &i) {
                             // The name becomes part of the test's name, where googletest accepts
                             // letters, digits and underscores, so names in the table take no
                             // spaces.
                             return std::string(i.param.name);
                         });

// ---- start-up repair ----

TEST_F(AdviceTest, OlderTableGainsCreationTime) {
    // This is the table without CREATIONTIME, holding one row, so first_init has to add the column
    // without losing the row.
    dbtest::rawExec("DROP TABLE advice_db;"
                    "CREATE TABLE advice_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, "
                    "PROCESS_CODE TEXT, AMOUNT TEXT, AMOUNT2 TEXT, STAN TEXT, LOCAL_TIME TEXT, "
                    "LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT, RefNumber TEXT, "
                    "AuthResponse TEXT, TID TEXT, MID TEXT, YEAR INTEGER, REPEAT INTEGER);"
                    "INSERT INTO advice_db (PAN, STAN) VALUES ('', '000003');");
    EXPECT_EQ(0, Advice::first_init());
    const std::vector<std::string> columns = dbtest::columnsOf("advice_db");
    // Calling back() on an empty vector is undefined, so the test stops here if the table is gone.
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ("CREATIONTIME", columns.back());
    Advice a;
    ASSERT_TRUE(a.selectToSendAdvice(0));
    EXPECT_EQ(0u, a.creationTime); // NULL for the row already there
    EXPECT_TRUE(a.createdBeforeToday());
    // A second start changes nothing more.
    const std::string before = dbtest::dump();
    // The repair runs at start-up, so running it again on a repaired table must leave the whole
    // dump as it was.
    EXPECT_EQ(0, Advice::first_init());
    EXPECT_EQ(before, dbtest::dump());
}

TEST_F(AdviceTest, RebuildDropsTrack2KeepsAndRenumbersRows) {
    // The UIDs 3 and 8 leave gaps so that renumbering shows, and TRACK2 is the column that has to
    // go.
    dbtest::rawExec("DROP TABLE advice_db;"
                    "CREATE TABLE advice_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, "
                    "TRACK2 TEXT, PROCESS_CODE TEXT, AMOUNT TEXT, AMOUNT2 TEXT, STAN TEXT, "
                    "LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT, "
                    "RefNumber TEXT, AuthResponse TEXT, TID TEXT, MID TEXT, YEAR INTEGER, REPEAT "
                    "INTEGER);"
                    "INSERT INTO advice_db (UID, PAN, TRACK2, STAN, YEAR) VALUES "
                    "(3, '', '6037=1', '000003', 25), (8, '', '6037=2', '000008', 26);");
    EXPECT_EQ(0, Advice::first_init());
    const std::vector<std::string> columns = dbtest::columnsOf("advice_db");
    EXPECT_EQ((std::vector<std::string>{"UID", "PAN", "PROCESS_CODE", "AMOUNT", "AMOUNT2", "STAN",
                                        "LOCAL_TIME", "LOCAL_DATE", "CARD_ENTRY", "NII", "POSCM",
                                        "RefNumber", "AuthResponse", "TID", "MID", "YEAR", "REPEAT",
                                        "CREATIONTIME"}),
              columns);
    // The rows keep their order and get new numbers: 3 becomes 1 and 8 becomes 2. UIDs held from
    // before a rebuild therefore no longer point at the same rows.
    EXPECT_EQ("000003", column("STAN", 1));
    EXPECT_EQ("000008", column("STAN", 2));
    EXPECT_EQ("26", column("YEAR", 2));
    EXPECT_EQ("2", rows());
}

TEST_F(AdviceTest, MissingTableIsCreatedWithCreationTime) {
    dbtest::rawExec("DROP TABLE advice_db;");
    EXPECT_EQ(0, Advice::first_init());
    EXPECT_EQ("CREATIONTIME", dbtest::columnsOf("advice_db").back());
    // Storing a row proves that the new table takes the full insert, not just that it has the
    // right last column.
    store(EMessageType_AdviceSale, "000001");
    EXPECT_EQ(1u, Advice::count());
}

} // namespace
