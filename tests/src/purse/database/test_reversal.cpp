// The reversal queue: what a stored reversal keeps (card number enciphered),
// newest-first loading, the states and their count, removal, creation times
// on the terminal clock and the start-up rebuild without TRACK2.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "alterdatabase.h"
#include "dbtest.h"
#include "errors.h"
#include "reversal.h"
#include "sim/core.h"
#include "sim/ped.h"

namespace {

const char kCard[] = "6037991234567890123";

// A Reversal object loads the newest row when it is constructed, so the tests look at the queue by
// making new objects. SetUp runs first_init after task_AlterDatabase, so each test begins with the
// table already in its rebuilt form.
class ReversalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::ped_clear_faults();
        dbtest::freshFromInit();
        dbtest::loadStoredDataKey();
        task_AlterDatabase();
        Reversal::first_init();
    }
    void TearDown() override {
        sim::ped_clear_faults();
        dbtest::removeDatabase();
    }

    // A reversal message with the given fields.
    static void storeMessage(const std::map<int, std::string> &fields) {
        FE_ISO8583_MSG msg;
        ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
        for (const auto &f : fields)
            ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(f.first, f.second.c_str(), &msg));
        Reversal r;
        EXPECT_EQ(1, r.insert(&msg));
        FE_ISO8583_MSG_Free(&msg);
    }

    static void storeWithStan(const char *stan) {
        storeMessage({{2, kCard}, {3, "000000"}, {4, "000000012000"}, {11, stan}});
    }

    // name goes into the statement unchanged, so an unusual column name must come already quoted.
    // A missing row and a NULL value give two different texts.
    static std::string column(const char *name, long long uid) {
        return dbtest::queryText(std::string("SELECT ") + name +
                                 " FROM reversal_db WHERE UID = " + std::to_string(uid) + ";");
    }

    // Counts by SQL, by default all rows, as the condition 1 is true for each. Reversal::count can
    // give less, since it leaves out some states.
    static std::string count(const char *where = "1") {
        return dbtest::queryText(std::string("SELECT COUNT(*) FROM reversal_db WHERE ") + where +
                                 ";");
    }
};

// ---- insert: one row per message, columns as the fields give them ----

struct InsertCase {
    const char *name;
    std::map<int, std::string> fields;
    std::map<std::string, std::string> columns; // "<null>" for NULL
};

class ReversalInsert : public ReversalTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(ReversalInsert, StoresColumnsFromFields) {
    storeMessage(GetParam().fields);
    ASSERT_EQ("1", count());
    const long long uid = std::stoll(dbtest::queryText("SELECT MAX(UID) FROM reversal_db;"));
    for (const auto &c : GetParam().columns)
        EXPECT_EQ(c.second, column(c.first.c_str(), uid)) << c.first;
    // A new row starts as BRAND_NEW, stored as 1. ISSHOWN starts as NULL, which a loaded record
    // shows as 0.
    EXPECT_EQ("1", column("ISVALID", uid));
    EXPECT_EQ("<null>", column("ISSHOWN", uid));
}

// Field 2 goes to PAN, 3 to PROCESS_CODE, 4 to AMOUNT, 11 to STAN, 12 and 13 to local time and
// date, 22 to CARD_ENTRY, 24 to NII, 25 to POSCM, 41 to TID, 42 to MID and 62 to ADDITINAL_DATA.
// Fields 37 and 49 have no column. An absent field is stored as NULL, except for PAN and the local
// time and date.
INSTANTIATE_TEST_SUITE_P(Messages, ReversalInsert,
                         ::testing::Values(
                             // The reversal the request builder stores: no 22, 25 or 62.
                             InsertCase{"AsBuilt",
                                        {{2, kCard},
                                         {3, "000000"},
                                         {4, "000000012000"},
                                         {11, "000123"},
                                         {12, "101530"},
                                         {13, "0321"},
                                         {24, "001"},
                                         {37, "123456789012"},
                                         {41, "12345678"},
                                         {42, "123456789012345"},
                                         {49, "364"}},
                                        {{"PROCESS_CODE", "000000"},
                                         {"AMOUNT", "000000012000"},
                                         {"STAN", "000123"},
                                         {"LOCAL_TIME", "101530"},
                                         {"LOCAL_DATE", "0321"},
                                         {"CARD_ENTRY", "<null>"},
                                         {"NII", "001"},
                                         {"POSCM", "<null>"},
                                         {"TID", "12345678"},
                                         {"MID", "123456789012345"},
                                         {"ADDITINAL_DATA", "<null>"}}},
                             InsertCase{"EveryKeptField",
                                        {{2, kCard},
                                         {3, "170000"},
                                         {4, "000000050000"},
                                         {11, "000124"},
                                         {12, "101531"},
                                         {13, "0322"},
                                         {22, "021"},
                                         {24, "001"},
                                         {25, "00"},
                                         {41, "12345678"},
                                         {42, "123456789012345"},
                                         {62, "bill 1234"}},
                                        {{"PROCESS_CODE", "170000"},
                                         {"CARD_ENTRY", "021"},
                                         {"POSCM", "00"},
                                         {"ADDITINAL_DATA", "bill 1234"}}},
                             // No card number, no local time or date: empty texts, not NULL.
                             InsertCase{"NoCardNoTime",
                                        {{3, "190000"}, {4, "000000010000"}, {11, "000125"}},
                                        {{"PAN", ""},
                                         {"LOCAL_TIME", ""},
                                         {"LOCAL_DATE", ""},
                                         {"CARD_ENTRY", "<null>"},
                                         {"NII", "<null>"},
                                         {"TID", "<null>"}}}),
                         [](const ::testing::TestParamInfo<InsertCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(ReversalTest, CardNumberRestsEncipheredAndLoadsInClear) {
    storeWithStan("000001");
    const std::string stored = dbtest::queryText("SELECT PAN FROM reversal_db;");
    ASSERT_EQ(48u, stored.size());
    // The stored text must be uppercase hex. The cast is needed because isxdigit is undefined for
    // a negative char value.
    for (char c : stored)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c)) << stored;
    EXPECT_EQ(std::string::npos, stored.find("1234567890"));

    Reversal r;
    EXPECT_STREQ(kCard, r.pan);
    EXPECT_STREQ("000001", r.stan);
    EXPECT_STREQ("000000012000", r.amount);
    EXPECT_EQ(Reversal::BRAND_NEW, r.isValid);
    EXPECT_EQ(0, r.isshown);
}

TEST_F(ReversalTest, CardNumberThatCannotBeEncipheredIsNeverStored) {
    sim::ped_fail(sim::PedCall::tdea);
    FE_ISO8583_MSG msg;
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
    FE_ISO8583_MSG_SetField_Str(2, kCard, &msg);
    FE_ISO8583_MSG_SetField_Str(11, "000001", &msg);
    Reversal r;
    // insert gives up as a whole: it stores neither the clear number nor a row that lacks it.
    EXPECT_EQ(EEr_OperationFailed, r.insert(&msg));
    FE_ISO8583_MSG_Free(&msg);
    EXPECT_EQ("0", count());
    // The cipher fault is still set, so the different code shows that the null check comes before
    // the enciphering.
    EXPECT_EQ(EEr_InvalidPointer, r.insert(nullptr));
}

// ---- the newest row, its state, its removal ----

TEST_F(ReversalTest, EmptyQueue) {
    Reversal r;
    // An empty queue is no error: the object gets uid 0 and the state BRAND_NEW, and static_remove
    // returns 1 with nothing to delete. The state therefore does not tell whether a row was
    // loaded; uid does.
    EXPECT_EQ(0, r.uid);
    EXPECT_EQ(Reversal::BRAND_NEW, r.isValid);
    EXPECT_EQ(0u, Reversal::count());
    EXPECT_EQ(1, Reversal::static_remove());
    r.updateValidness(Reversal::RESIDENT); // no row to change
    EXPECT_EQ("0", count());
}

TEST_F(ReversalTest, WorkedNewestFirst) {
    storeWithStan("000010");
    storeWithStan("000011");
    storeWithStan("000012");
    EXPECT_EQ(3u, Reversal::count());

    // The queue works last in, first out: the highest UID is loaded, so 000012 comes before 000011
    // and 000010.
    Reversal newest;
    EXPECT_STREQ("000012", newest.stan);
    EXPECT_EQ(std::stoll(dbtest::queryText("SELECT MAX(UID) FROM reversal_db;")), newest.uid);

    // The link marks only the loaded row RESIDENT.
    newest.updateValidness(Reversal::RESIDENT);
    EXPECT_EQ("2", column("ISVALID", newest.uid));
    EXPECT_EQ("2", count("ISVALID = 1"));
    EXPECT_EQ(Reversal::RESIDENT, Reversal().isValid);

    // An answered exchange drops the newest only.
    EXPECT_EQ(1, Reversal::static_remove());
    EXPECT_EQ(2u, Reversal::count());
    EXPECT_STREQ("000011", Reversal().stan);

    Reversal next;
    // remove sets uid to 0, so the value is saved first to check that this very row is gone.
    const long long removed = next.uid;
    EXPECT_EQ(1, next.remove());
    EXPECT_EQ(0, next.uid);
    EXPECT_EQ("<none>", column("STAN", removed));
    EXPECT_STREQ("000010", Reversal().stan);
}

TEST_F(ReversalTest, CountSkipsDisabledAndNullStates) {
    storeWithStan("000001"); // BRAND_NEW
    storeWithStan("000002");
    storeWithStan("000003");
    storeWithStan("000004");
    {
        // The session ends with the block, before Reversal reads the table. The four rows then
        // hold the states 1, 2, 0 and NULL.
        purse::database::Session s;
        s.sql() << "UPDATE reversal_db SET ISVALID = 2 WHERE STAN = '000002';" << cppdb::exec;
        s.sql() << "UPDATE reversal_db SET ISVALID = 0 WHERE STAN = '000003';" << cppdb::exec;
        s.sql() << "UPDATE reversal_db SET ISVALID = NULL WHERE STAN = '000004';" << cppdb::exec;
    }
    // States 1 and 2 count, 0 and NULL do not, which makes 2 of 4 rows. Loading still picks the
    // NULL row, so an object can hold a row even when the count is 0.
    EXPECT_EQ(2u, Reversal::count());

    // The NULL row is still the newest and loads with the reset state.
    Reversal newest;
    EXPECT_STREQ("000004", newest.stan);
    EXPECT_EQ(Reversal::BRAND_NEW, newest.isValid);
}

TEST_F(ReversalTest, ShownMarksEveryRow) {
    storeWithStan("000001");
    storeWithStan("000002");
    // Works on the table and needs no loaded object: both rows are marked, where updateValidness
    // changes the loaded row alone.
    Reversal::updateIsshown();
    EXPECT_EQ("2", count("ISSHOWN = 1"));
    EXPECT_EQ(1, Reversal().isshown);
}

TEST_F(ReversalTest, LongStoredTextsAreClippedToTheirFields) {
    {
        purse::database::Session s;
        // Raw SQL stores texts longer than the record's fields. Loading clips the STAN from 9 to 6
        // characters, the NII from 5 to 3 and the additional data from 1500 to 999.
        s.sql() << "INSERT INTO reversal_db (PAN, STAN, NII, ADDITINAL_DATA, ISVALID) VALUES "
                   "('', ?, ?, ?, 1);"
                << "123456789"
                << "00123" << std::string(1500, 'x') << cppdb::exec;
    }
    Reversal r;
    EXPECT_STREQ("123456", r.stan);
    EXPECT_STREQ("001", r.nii);
    EXPECT_EQ(999u, std::string(r.additional).size());
}

TEST_F(ReversalTest, UpdateStanWritesTheLoadedRow) {
    storeWithStan("000001");
    Reversal r;
    // Changes the object and its row together, so the object can be used on without loading it
    // again.
    r.updateStan("000777");
    EXPECT_STREQ("000777", r.stan);
    EXPECT_EQ("000777", column("STAN", r.uid));
}

// ---- creation time on the terminal clock ----

TEST_F(ReversalTest, CreationTimeIsTheTerminalClock) {
    const int64_t now = 1800000000;
    // The clock has to be set before the message is stored, since the row is stamped with the time
    // at insert.
    ASSERT_TRUE(sim::set_terminal_seconds(now));
    storeWithStan("000001");
    Reversal r;
    EXPECT_EQ(static_cast<uint32_t>(now), r.creationTime);
    EXPECT_EQ(std::to_string(now), column("CREATIONTIME", r.uid));
}

struct AgeCase {
    int64_t created; // 0: stored before creation times were kept
    int64_t now;
    bool old;
};

class ReversalAge : public ReversalTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(ReversalAge, OlderThanTwoDays) {
    const AgeCase &c = GetParam();
    // The queue is empty and the creation time is put in by hand, so the result depends on the two
    // times of the case alone.
    Reversal r;
    r.creationTime = static_cast<uint32_t>(c.created);
    ASSERT_TRUE(sim::set_terminal_seconds(c.now));
    // 172800 seconds are two days, 2 * 86400, and the limit itself is not yet old; one second more
    // is. With the clock set back by 3600 seconds the row is not old either, whereas a plain
    // unsigned 32-bit difference would wrap to 4294963696 and pass the limit.
    EXPECT_EQ(c.old, r.olderThan(172800));
}

const int64_t kT = 1800000000;
INSTANTIATE_TEST_SUITE_P(Ages, ReversalAge,
                         ::testing::Values(AgeCase{0, kT, true},            // before the column
                                           AgeCase{kT, kT, false},          // just stored
                                           AgeCase{kT, kT + 172800, false}, // exactly two days
                                           AgeCase{kT, kT + 172801, true},  // past two days
                                           AgeCase{kT, kT - 3600, false},   // clock set back
                                           AgeCase{kT, kT - 10 * 86400, false})); // far back

// ---- start-up rebuild ----

TEST_F(ReversalTest, RebuildDropsTrack2KeepsAndRenumbersRows) {
    // Builds a table that still has TRACK2, with gaps in its UIDs, a NULL state and an extra
    // column. That column's name contains a quote, which SQL writes doubled, so the rebuild has to
    // quote names in its own statements.
    dbtest::rawExec(
        "DROP TABLE reversal_db;"
        "CREATE TABLE reversal_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, TRACK2 TEXT, "
        "PROCESS_CODE TEXT, AMOUNT TEXT, STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY "
        "TEXT, NII TEXT, POSCM TEXT, TID TEXT, MID TEXT, ADDITINAL_DATA TEXT, ISVALID INTEGER, "
        "CREATIONTIME integer not null default 0, ISSHOWN INTEGER, \"odd\"\"name\" VARCHAR(10));"
        "INSERT INTO reversal_db (UID, PAN, TRACK2, STAN, ISVALID, \"odd\"\"name\") VALUES "
        "(5, '', '6037=2501', '000005', 1, 'a'), (9, '', '6037=2502', '000009', 2, 'b'), "
        "(12, '', '6037=2503', '000012', NULL, 'c');");
    EXPECT_EQ(0, Reversal::first_init());

    const std::vector<std::string> columns = dbtest::columnsOf("reversal_db");
    EXPECT_EQ((std::vector<std::string>{"UID", "PAN", "PROCESS_CODE", "AMOUNT", "STAN",
                                        "LOCAL_TIME", "LOCAL_DATE", "CARD_ENTRY", "NII", "POSCM",
                                        "TID", "MID", "ADDITINAL_DATA", "ISVALID", "CREATIONTIME",
                                        "ISSHOWN", "odd\"name"}),
              columns);
    // The rows keep their order but are numbered afresh: UIDs 5, 9 and 12 become 1, 2 and 3. A UID
    // remembered from before the rebuild no longer names the same row.
    EXPECT_EQ("000005", column("STAN", 1));
    EXPECT_EQ("000009", column("STAN", 2));
    EXPECT_EQ("000012", column("STAN", 3));
    EXPECT_EQ("2", column("ISVALID", 2));
    EXPECT_EQ("<null>", column("ISVALID", 3));
    EXPECT_EQ("c", column("\"odd\"\"name\"", 3));
    EXPECT_EQ("3", count());
    // Numbering goes on from the rebuilt rows.
    storeWithStan("000013");
    // Without the rebuild the next UID would have been 13, one past the old highest.
    EXPECT_EQ("000013", column("STAN", 4));
}

TEST_F(ReversalTest, TableWithoutTrack2IsLeftAsItIs) {
    storeWithStan("000001");
    storeWithStan("000002");
    const std::string before = dbtest::dump();
    // SetUp has already run first_init, so this is a second call. Without a TRACK2 column it must
    // not renumber or rewrite anything, which allows it to run at each start.
    EXPECT_EQ(0, Reversal::first_init());
    EXPECT_EQ(before, dbtest::dump());
}

TEST_F(ReversalTest, MissingTableIsCreated) {
    dbtest::rawExec("DROP TABLE reversal_db;");
    // first_init creates the table when there is none, so the insert that follows has a place to
    // store its row.
    EXPECT_EQ(0, Reversal::first_init());
    storeWithStan("000001");
    EXPECT_EQ(1u, Reversal::count());
}

TEST_F(ReversalTest, RefusedRebuildChangesNothing) {
    // A declared type that is no type name cannot go into the statements.
    dbtest::rawExec(
        "DROP TABLE reversal_db;"
        "CREATE TABLE reversal_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, "
        "TRACK2 TEXT, STAN \"TEXT);DROP TABLE x;--\", ISVALID INTEGER);"
        "INSERT INTO reversal_db (PAN, TRACK2, STAN, ISVALID) VALUES ('', 't', 's', 1);");
    const std::string before = dbtest::dump();
    // Column types cannot be bound as parameters and have to go into the statements as text. The
    // type of STAN here contains a closing bracket and a semicolon and would end a statement
    // early, so the rebuild throws. The VARCHAR(10) of the earlier test is accepted.
    EXPECT_THROW(Reversal::first_init(), std::runtime_error);
    // After the throw the table must still have its row and its TRACK2 column; a rebuild stopped
    // halfway could lose stored reversals.
    EXPECT_EQ(before, dbtest::dump());
}

} // namespace
