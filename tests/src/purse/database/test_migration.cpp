// Schema creation and the versioned migrations: databases left by older
// builds at every version end at version 5 with every column and no clear
// card number, a second start changes nothing, and a step killed half-way
// leaves its version.
#include "dbtest.h"

#include <strings.h>

#include <map>
#include <set>

#include "alterdatabase.h"
#include "defaults.h"
#include "passwordconfig.h"
#include "sim/ped.h"
#include "utility/encryption.h"

namespace {

// Tables as an old build left them: every column that a later upgrade adds
// is missing; the columns only the initial database ever supplied are there.
const char *const kOldTables = R"SQL(
CREATE TABLE batchCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, BEGIN_ID INTEGER, END_ID INTEGER,
  RESPONCE INTEGER, LAST_ID INTEGER, SUM_TR INTEGER, COUNT_TR INTEGER);
CREATE TABLE center_db (UID INTEGER PRIMARY KEY, CONNECTION_TYPE INTEGER, SMS TEXT, SSL_IP TEXT,
  SSL_PORT INTEGER, IP TEXT, PORT1 INTEGER, PORT2 INTEGER, PORT3 INTEGER, APN TEXT, GPRS_TIMEOUT INTEGER,
  SSL_ACTIVE INTEGER, PHONE1 TEXT, PHONE2 TEXT, PHONE3 TEXT, PREFIX TEXT, DIAL_TIMEOUT INTEGER,
  CONNECTION_TIMEOUT INTEGER);
CREATE TABLE config_db (UID INTEGER PRIMARY KEY, NII TEXT, TID TEXT, MID TEXT, M_NAME TEXT, M_ADDRESS TEXT,
  RECP_L2 TEXT, RECP_L3 TEXT, PHONE TEXT, POSTAL_CODE, SCHEDULE_TYPE, SCHEDULE_DT, TMS_TYPE, TMS_PHONE,
  TMS_IP TEXT, TMS_PORT TEXT, TMS_TIME TEXT, ACTIVE TEXT, M_NAME_En TEXT, M_ADDRESS_En TEXT,
  sec_receipt INTEGER, firstTime INTEGER);
INSERT INTO config_db (UID, NII, TID, MID, M_NAME, M_ADDRESS, RECP_L2, firstTime)
  VALUES (2, '12', '22334455', '123456789012345', 'Shop', 'Street 1', 'old line', 1);
CREATE TABLE password_db (UID INTEGER PRIMARY KEY, SPASS TEXT, CPASS TEXT, MPASS INTEGER, MLOCK INTEGER,
  SLOCK INTEGER, CLOCK INTEGER, TMSPASS TEXT, TMSUSER TEXT, generator_key INTEGER);
CREATE TABLE settel_sale_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER, SUM_TR INTEGER,
  COUNT_TR INTEGER, REF_NO TEXT);
INSERT INTO settel_sale_db VALUES (1, 3, 17, 5000, 2, 'R1');
CREATE TABLE purchase_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, CTC INTEGER, AMOUNT TEXT,
  DATE_TIME TEXT, STAN INTEGER, HISTORY TEXT);
INSERT INTO purchase_db (PAN, CTC, AMOUNT) VALUES ('6037991234567890', 4, '1000');
CREATE TABLE charge_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, CTC INTEGER, AMOUNT TEXT,
  DATE_TIME TEXT, STAN INTEGER, HISTORY TEXT, SAMID TEXT, CHARGETOOLS INTEGER);
CREATE TABLE settel_charge_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER, SUM_TR INTEGER,
  COUNT_TR INTEGER, REF_NO TEXT);
CREATE TABLE advice_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, PROCESS_CODE TEXT, AMOUNT TEXT,
  AMOUNT2 TEXT, STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT,
  RefNumber TEXT, TID TEXT, MID TEXT, YEAR INTEGER, REPEAT INTEGER);
CREATE TABLE reversal_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, PROCESS_CODE TEXT, AMOUNT TEXT,
  STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT, TID TEXT, MID TEXT,
  ADDITINAL_DATA TEXT);
INSERT INTO reversal_db (PAN, STAN) VALUES ('', '000123');
CREATE TABLE print (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, TRANSACTIONTYPE INTEGER NOT NULL,
  PAN TEXT NOT NULL, STAN TEXT NOT NULL, REFNUMBER TEXT NOT NULL, DATE TEXT NOT NULL, TIME TEXT NOT NULL,
  RESCODE INTEGER NOT NULL, AMOUNT TEXT NOT NULL, TERMINALID TEXT NOT NULL, MERCHANTID TEXT NOT NULL,
  LANGUAGE INTEGER NOT NULL, BILLID TEXT, PAYMENTID TEXT);
)SQL";

// What each migration step left in the schema.
const char *const kAfterStep1 =
    "ALTER TABLE config_db ADD COLUMN RECEP_L2_EN text not null default '';"
    "ALTER TABLE config_db ADD COLUMN RECEP_L2_AR text not null default '';";
// The fee of 55 marks a database in which step 2 has already run. The step itself writes 1206, so
// finding 55 after a start proves that it was not run a second time.
const char *const kAfterStep2 =
    "ALTER TABLE config_db ADD COLUMN BALANCE_INQUERY_FEE text not null default '';"
    "UPDATE config_db SET BALANCE_INQUERY_FEE = '55';"
    "ALTER TABLE center_db ADD COLUMN TRANSACTION_READ_TIMEOUT integer not null "
    "default 120;";
// There is no text for step 3, because what the cases expect of it is a changed M_NAME and not a
// new column.
const char *const kAfterStep4 =
    "ALTER TABLE reversal_db ADD COLUMN CREATIONTIME integer not null default 0;";

// Copies the defaults table into the fixture through a temporary attachment. CREATE TABLE AS takes
// over the columns and rows but no keys or constraints, which is enough for lookups by NAME.
std::string defaultsFromInit() {
    return "ATTACH DATABASE '" + dbtest::initDbPath() +
           "' AS init; CREATE TABLE defaults_db AS SELECT * FROM init.defaults_db; DETACH DATABASE "
           "init;";
}

// Creates the table as well as its row, so it may be added only once to a fixture. The version is
// kept in the row with id 0, the one the tests read back.
std::string versionRow(int v) {
    return "CREATE TABLE schema_version (id integer not null primary key, version integer not null "
           "default 0);"
           "INSERT INTO schema_version VALUES (0, " +
           std::to_string(v) + ");";
}

// An old build's database at `version` (0 to 4; step 5 changes no column).
std::string oldDatabase(int version) {
    // The parts are cumulative and their order matters, since the ALTER statements need the tables
    // to exist. Version 3, for example, gets the old tables, the texts of steps 1 and 2 and the
    // version row; its M_NAME stays 'Shop'. Columns such as STATUS in settel_sale_db or SUBTYPE in
    // print are in none of these texts, so even a version 4 database depends on task_AlterDatabase
    // to add them outside the numbered steps.
    std::string sql = defaultsFromInit() + kOldTables;
    if (version >= 1)
        sql += kAfterStep1;
    if (version >= 2)
        sql += kAfterStep2;
    if (version >= 4)
        sql += kAfterStep4;
    return sql + versionRow(version);
}

// Every column each table must have at version 5.
const std::map<std::string, std::vector<std::string>> &requiredColumns() {
    // Built at the first call and shared afterwards. The lists are a minimum: further columns are
    // allowed, such as firstTime in config_db or generator_key in password_db, which the old
    // tables have but these lists do not name.
    static const std::map<std::string, std::vector<std::string>> columns = {
        {"batchCTRL_db",
         {"UID", "DATE_TIME", "BEGIN_ID", "END_ID", "RESPONCE", "LAST_ID", "SUM_TR", "COUNT_TR",
          "STAN"}},
        {"center_db",
         {"UID", "CONNECTION_TYPE", "SMS", "SSL_IP", "SSL_PORT", "IP", "PORT1", "PORT2", "PORT3",
          "APN", "GPRS_TIMEOUT", "SSL_ACTIVE", "PHONE1", "PHONE2", "PHONE3", "PREFIX",
          "DIAL_TIMEOUT", "CONNECTION_TIMEOUT", "TRANSACTION_READ_TIMEOUT"}},
        {"config_db", {"UID",         "NII",           "TID",
                       "MID",         "M_NAME",        "M_ADDRESS",
                       "RECP_L2",     "RECP_L3",       "PHONE",
                       "POSTAL_CODE", "SCHEDULE_TYPE", "SCHEDULE_DT",
                       "TMS_TYPE",    "TMS_PHONE",     "TMS_IP",
                       "TMS_PORT",    "TMS_TIME",      "ACTIVE",
                       "RECEP_L2_EN", "RECEP_L2_AR",   "BALANCE_INQUERY_FEE"}},
        {"hotlist_db", {"UID", "UIDCARD"}},
        {"hotlistCTRL_db", {"UID", "DATE_TIME", "BEGIN_ID", "END_ID", "RESPONCE"}},
        {"password_db",
         {"UID", "SPASS", "CPASS", "MPASS", "MLOCK", "SLOCK", "CLOCK", "TMSPASS", "TMSUSER"}},
        {"settel_sale_db",
         {"UID", "BATCH", "STAN", "SUM_TR", "COUNT_TR", "REF_NO", "STATUS", "DATE", "TIME",
          "PRINTBATCH"}},
        {"purchase_db",
         {"UID", "PAN", "CTC", "AMOUNT", "CARDBALANCE", "DATE_TIME", "STAN", "HISTORY"}},
        {"charge_db",
         {"UID", "PAN", "CTC", "AMOUNT", "CARDBALANCE", "SAMBALANCE", "DATE_TIME", "STAN",
          "HISTORY", "SAMID", "CHARGETOOLS", "CHARGECOMPLETED"}},
        {"settel_charge_db",
         {"UID", "BATCH", "STAN", "SUM_TR", "COUNT_TR", "REF_NO", "STATUS", "DATE", "TIME",
          "PRINTBATCH"}},
        {"settel_setting_db", {"UID", "MAX_COUNT_TR", "MAX_COUNT_DAY"}},
        {"totalCTRL_db", {"UID", "BATCH", "STAN"}},
        {"ctrlLogin_db", {"ID", "STATUS", "DATE"}},
        {"lastLogonTime", {"ID", "TIME"}},
        {"print",
         {"ID", "TRANSACTIONTYPE", "PAN", "STAN", "REFNUMBER", "DATE", "TIME", "RESCODE", "AMOUNT",
          "TERMINALID", "MERCHANTID", "LANGUAGE", "BILLID", "PAYMENTID", "ISSHOWN", "SUBTYPE"}},
        {"reversal_db",
         {"UID", "PAN", "PROCESS_CODE", "AMOUNT", "STAN", "LOCAL_TIME", "LOCAL_DATE", "CARD_ENTRY",
          "NII", "POSCM", "TID", "MID", "ADDITINAL_DATA", "ISVALID", "CREATIONTIME", "ISSHOWN"}},
        {"schema_version", {"id", "version"}},
    };
    return columns;
}

// Checks the columns by name, then the order of the print table, then the stored version. It is
// called after the first start in the tests that upgrade an old database, so a column added by a
// new upgrade belongs in requiredColumns as well.
void expectFullSchema() {
    for (const auto &table : requiredColumns()) {
        const std::vector<std::string> have = dbtest::columnsOf(table.first);
        for (const std::string &column : table.second) {
            // The names are compared without regard to case, as SQLite does. Counting the matches
            // tells a column that is there exactly once from one that is absent.
            int seen = 0;
            for (const std::string &h : have)
                seen += strcasecmp(h.c_str(), column.c_str()) == 0;
            EXPECT_EQ(1, seen) << table.first << "." << column;
        }
    }
    // The receipt store reads ISSHOWN and SUBTYPE by position.
    const std::vector<std::string> print = dbtest::columnsOf("print");
    // ASSERT guards the two index accesses below, which would run past the end of a shorter list.
    // It leaves only this helper, not the calling test. The old print table has 14 columns and ADD
    // COLUMN appends, so ISSHOWN has to be added before SUBTYPE to land at 14 and 15.
    ASSERT_EQ(16u, print.size());
    EXPECT_EQ("ISSHOWN", print[14]);
    EXPECT_EQ("SUBTYPE", print[15]);
    EXPECT_EQ("5", dbtest::queryText("SELECT version FROM schema_version WHERE id = 0;"));
}

// The clear card number a stored form deciphers to; "" when it is none.
std::string deciphered(const std::string &stored) {
    // Room for 19 digits, the longest card number used in these tests, and the closing zero.
    char clear[20] = {0};
    // The length is tested first, so decryptPan sees only texts as long as an enciphered number. A
    // number still in the clear has at most 19 characters here and so gives "", which fails the
    // comparison with the expected digits.
    if (stored.size() != 48 || !purse::database::utility::Encryption::decryptPan(stored.c_str(), clear))
        return "";
    return clear;
}

// One starting database and what the first start has to make of it. The three text fields go
// together: either all are set or all are nullptr.
struct MigrationCase {
    const char *name;
    std::string fixture;      // SQL making the database; empty: the initial database file
    // nullptr skips all the row checks, for databases that lack the old build's rows or one of the
    // tables those checks read.
    const char *merchantName; // M_NAME of config_db row 2 afterwards
    const char *recpL2;       // RECP_L2 of row 2 afterwards
    const char *fee;          // BALANCE_INQUERY_FEE of row 2 afterwards
    int detected;             // the version the first start reports
};

// Reads from the database under test, so a fixture whose case expects a deployment text has to
// contain defaults_db.
std::string deployment(const char *name) {
    return dbtest::queryText(std::string("SELECT VALUE FROM defaults_db WHERE NAME = '") + name +
                             "';");
}

class Migration : public ::testing::TestWithParam<MigrationCase> {
  protected:
    void SetUp() override {
        dbtest::loadStoredDataKey();
        // The fixtures use plain CREATE TABLE, which fails on a table that exists, so whatever the
        // previous test left has to go first.
        dbtest::removeDatabase();
        if (GetParam().fixture.empty())
            dbtest::freshFromInit();
        else
            dbtest::rawExec(GetParam().fixture);
    }
    void TearDown() override { purse::database::setFaultHook(nullptr); }
};

// "@brand" / "@merchant": the deployment's texts from defaults_db.
std::string expected(const char *text, const char *defaultName) {
    // The marker in the cases is the single character "@"; defaultName decides which value it
    // stands for. The text must not be nullptr, which the caller ensures by checking merchantName
    // first.
    return std::string(text) == "@" ? deployment(defaultName) : std::string(text);
}

// Runs two starts on the same database. The first is judged by the schema, the printed steps and
// the surviving rows, the second by an unchanged dump and by printing no step at all.
TEST_P(Migration, EndsAtTheLatestVersionWithEveryColumnAndASecondStartChangesNothing) {
    const MigrationCase &c = GetParam();
    ::testing::internal::CaptureStdout();
    task_AlterDatabase();
    const std::string first = ::testing::internal::GetCapturedStdout();
    expectFullSchema();

    // The detected version, then exactly the pending steps.
    EXPECT_NE(std::string::npos, first.find("DB MIGRATION: DETECTED SCHEMA VERSION " +
                                            std::to_string(c.detected) + ", COUNT=6"));
    // Compares two truth values, so a step that ran needlessly fails just like one that was left
    // out. From version 3, steps 1 to 3 must not be printed, while 4 and 5 must be. The line end
    // in the searched text closes the number.
    for (int step = 1; step <= 5; ++step)
        EXPECT_EQ(step > c.detected, first.find("DB MIGRATION: MIGRATING TO VERSION: " +
                                                std::to_string(step) + "\r\n") != std::string::npos)
            << "step " << step;

    if (c.merchantName != nullptr) {
        EXPECT_EQ(expected(c.merchantName, "merchant_name"),
                  dbtest::queryText("SELECT M_NAME FROM config_db WHERE UID = 2;"));
        EXPECT_EQ(expected(c.recpL2, "brand_recp_l2"),
                  dbtest::queryText("SELECT RECP_L2 FROM config_db WHERE UID = 2;"));
        // A database below version 2 gets the 1206 that step 2 writes; one at version 2 or later
        // keeps its 55.
        EXPECT_EQ(c.fee,
                  dbtest::queryText("SELECT BALANCE_INQUERY_FEE FROM config_db WHERE UID = 2;"));
        // Rows of the old build survive the upgrades, their card numbers
        // enciphered.
        const std::string pan = dbtest::queryText("SELECT PAN FROM purchase_db;");
        // 48 is the length of the stored form, against 16 for the clear number. The length shows
        // that the number was enciphered, the next check that it can be read back.
        EXPECT_EQ(48u, pan.size()) << pan;
        EXPECT_EQ("6037991234567890", deciphered(pan));
        // This row was inserted before the column existed, so the 0 has to come from the column's
        // default. DATE below is filled in the same way.
        EXPECT_EQ("0",
                  dbtest::queryText("SELECT CREATIONTIME FROM reversal_db WHERE STAN = '000123';"));
        EXPECT_EQ("0000/00/00",
                  dbtest::queryText("SELECT DATE FROM settel_sale_db WHERE UID = 1;"));
    }
    // The default password row exists.
    EXPECT_EQ("5", dbtest::queryText("SELECT CLOCK FROM password_db WHERE UID = 1;"));

    // The dump is taken after the first start and compared after the second. It also covers the
    // enciphered card numbers, which would change if they were enciphered once more.
    const std::string before = dbtest::dump();
    // Without closing, the second call could go on in the open session and would not show what a
    // new start reads from the file.
    purse::database::testing::closeDatabase(); // a new start of the program
    ::testing::internal::CaptureStdout();
    task_AlterDatabase();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, dbtest::dump());
    EXPECT_NE(std::string::npos, out.find("DB MIGRATION: DETECTED SCHEMA VERSION 5, COUNT=6"));
    EXPECT_EQ(std::string::npos, out.find("MIGRATING"));
}

// The expectations show which step writes what. RECP_L2 is replaced only from version 0, so by
// step 1; the fee only from below version 2, by step 2; M_NAME only from below version 3, by step
// 3. A missing version table and a table without row 0 both count as version 0, and so does a file
// holding nothing but defaults_db.
INSTANTIATE_TEST_SUITE_P(
    OldDatabases, Migration,
    ::testing::Values(
        MigrationCase{"version0", oldDatabase(0), "@", "@", "1206", 0},
        MigrationCase{"version0_without_row0",
                      defaultsFromInit() + kOldTables +
                          "CREATE TABLE schema_version (id integer not null primary key, version "
                          "integer not null "
                          "default 0);",
                      "@", "@", "1206", 0},
        MigrationCase{"without_schema_version", defaultsFromInit() + kOldTables, "@", "@", "1206",
                      0},
        MigrationCase{"version1", oldDatabase(1), "@", "old line", "1206", 1},
        MigrationCase{"version2", oldDatabase(2), "@", "old line", "55", 2},
        MigrationCase{"version3", oldDatabase(3), "Shop", "old line", "55", 3},
        MigrationCase{"version4", oldDatabase(4), "Shop", "old line", "55", 4},
        // Columns of a pending step that are there already are not added again.
        MigrationCase{"version0_columns_present",
                      defaultsFromInit() + kOldTables + kAfterStep1 + kAfterStep4 + versionRow(0),
                      "@", "@", "1206", 0},
        // A database without the reversal queue gets it before step 4 alters it.
        MigrationCase{"version2_without_reversal_queue", oldDatabase(2) + "DROP TABLE reversal_db;",
                      nullptr, nullptr, nullptr, 2},
        MigrationCase{"empty_file", defaultsFromInit(), nullptr, nullptr, nullptr, 0},
        MigrationCase{"initial_database", std::string(), nullptr, nullptr, nullptr, 5}),
    [](const ::testing::TestParamInfo<MigrationCase> &info) {
        // googletest builds the test names from this text, so each case name has to be unique and
        // may hold only letters, digits and underscores.
        return std::string(info.param.name);
    });

// A step killed before its commit leaves the stored version and its changes
// out; the next start applies it.
struct KillCase {
    // The step to be interrupted. The fixture starts one version below it, so it is the first
    // pending step: for step 3 the database is made at version 2.
    unsigned step;
    const char *probe; // a value that shows whether the step was applied
    // What the probe gives while the step is not applied; it has to hold for the untouched fixture
    // and again after the kill.
    const char *before;
};

class MigrationKilled : public ::testing::TestWithParam<KillCase> {
  protected:
    void SetUp() override {
        dbtest::loadStoredDataKey();
        dbtest::removeDatabase();
        dbtest::rawExec(oldDatabase(static_cast<int>(GetParam().step) - 1));
    }
    void TearDown() override { purse::database::setFaultHook(nullptr); }
};

TEST_P(MigrationKilled, LeavesTheVersionUnchanged) {
    // The fast style forks and goes on from this point, so the child works on the database SetUp
    // has made. The threadsafe style would run the test again from its beginning, SetUp included,
    // in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    const KillCase &c = GetParam();
    // An SQLite connection must not be carried across a fork, so the parent gives up its own
    // before the child is started.
    purse::database::testing::closeDatabase(); // the child opens its own session
    // Exit code 77 is the sign that the child ended at the fault point. If the named point were
    // not reached, task_AlterDatabase would return and the check would fail, so a renamed fault
    // point does not pass unnoticed.
    EXPECT_EXIT(
        {
            dbtest::killAt("migration-" + std::to_string(c.step));
            task_AlterDatabase();
        },
        ::testing::ExitedWithCode(77), "");

    // The child set the hook in its own memory only; clearing it here makes sure that the start
    // below runs through.
    purse::database::setFaultHook(nullptr);
    // Version and data are checked together: a new version without the changes would lose the step
    // for good, and changes without the version would make it run on data already converted.
    EXPECT_EQ(std::to_string(c.step - 1),
              dbtest::queryText("SELECT version FROM schema_version WHERE id = 0;"));
    EXPECT_EQ(c.before, dbtest::queryText(c.probe));

    // The second start has to take up the interrupted step and all later ones, since
    // expectFullSchema demands version 5.
    task_AlterDatabase();
    expectFullSchema();
}

// Steps 1, 2 and 4 are probed by a column they add. Steps 3 and 5 add none, so a value they
// rewrite is read instead: the merchant name and the clear card number.
INSTANTIATE_TEST_SUITE_P(
    Steps, MigrationKilled,
    ::testing::Values(
        KillCase{1,
                 "SELECT count(*) FROM pragma_table_info('config_db') WHERE name = 'RECEP_L2_EN';",
                 "0"},
        KillCase{2,
                 "SELECT count(*) FROM pragma_table_info('config_db') WHERE name = "
                 "'BALANCE_INQUERY_FEE';",
                 "0"},
        KillCase{3, "SELECT M_NAME FROM config_db WHERE UID = 2;", "Shop"},
        KillCase{
            4, "SELECT count(*) FROM pragma_table_info('reversal_db') WHERE name = 'CREATIONTIME';",
            "0"},
        KillCase{5, "SELECT PAN FROM purchase_db;", "6037991234567890"}),
    [](const ::testing::TestParamInfo<KillCase> &info) {
        return "step" + std::to_string(info.param.step);
    });

// A database of an older build has no deployment values: they come from the
// initial database beside it, so the start-up writes the default passwords,
// the migrations write the deployment's texts and the daily passwords can be
// worked out. Deployment constants: supervisor 1021, manager 1423, day
// multiplier 7 with addends 13 (odd) and 29 (even), month multiplier 31 and
// addend 17, year multiplier 3, modulus 10000; the old row has no generator
// key. 21 December 2026: (21 + 13) * 7 + 12 * 31 + 17 + 26 * 3 = 705, so the
// supervisor's number is 705 * 1021 = 719805 -> 9805 and the manager's
// 705 * 1423 = 1003215 -> 3215.
class OlderBuildDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::loadStoredDataKey();
        dbtest::removeDatabase();
        // This copy is the only source of deployment values here, because the fixture leaves out
        // defaultsFromInit and so starts without a defaults_db table.
        dbtest::copyFile(dbtest::initDbPath(), "transactions.init.db");
        dbtest::rawExec(std::string(kOldTables) + versionRow(0));
    }
    // The copy has to go as well, or a later test would find deployment values beside a database
    // that is meant to lack them.
    void TearDown() override {
        purse::database::testing::closeDatabase();
        std::remove("transactions.init.db");
    }
};

TEST_F(OlderBuildDatabase, TakesTheDeploymentValuesFromTheInitialDatabase) {
    // Upgrading must work without the database's own defaults. An exception here would mean that a
    // needed value was not found, so the checks after it would tell nothing.
    ASSERT_NO_THROW(task_AlterDatabase());
    expectFullSchema();
    // The table exists but stays empty: the values are read from the initial database when asked
    // for and are not copied over.
    EXPECT_EQ("0", dbtest::queryText("SELECT count(*) FROM defaults_db;"));
    std::string brand;
    ASSERT_TRUE(purse::database::defaultText("brand_recp_l2", brand));
    EXPECT_EQ(brand, dbtest::queryText("SELECT RECP_L2 FROM config_db WHERE UID = 2;"));
    std::string merchant;
    ASSERT_TRUE(purse::database::defaultText("merchant_name", merchant));
    EXPECT_EQ(merchant, dbtest::queryText("SELECT M_NAME FROM config_db WHERE UID = 2;"));
    EXPECT_TRUE(PasswordConfig(1).VerifyPass("6247", 2));

    // Four digits and the closing zero; the modulus of 10000 leaves no more than four digits.
    char digits[5] = {0};
    // The arguments are year, month and day, the year with two digits. Day 21 is odd, so this date
    // exercises the addend 13 but not the 29 for even days.
    ASSERT_NO_THROW(purse::database::dailyPassword(purse::database::supervisorRoleConstant(), 26,
                                                   12, 21, digits));
    EXPECT_STREQ("9805", digits);
    ASSERT_NO_THROW(
        purse::database::dailyPassword(purse::database::managerRoleConstant(), 26, 12, 21, digits));
    EXPECT_STREQ("3215", digits);
}

TEST_F(OlderBuildDatabase, AValueNeitherHoldsIsMissing) {
    task_AlterDatabase();
    // A marker text, to show that defaultText leaves its output alone when it returns false.
    std::string value = "untouched";
    EXPECT_FALSE(purse::database::defaultText("no_such_value", value));
    EXPECT_EQ("untouched", value);
    // merchant_name was found through this file in the test above. Once the file is gone the
    // lookup has to fail, which shows that the upgrade did not store the value in defaults_db.
    std::remove("transactions.init.db");
    EXPECT_FALSE(purse::database::defaultText("merchant_name", value));
    // The role constants have no built-in substitute: without a stored value the call throws, and
    // so no daily password is worked out from a wrong number.
    EXPECT_THROW(purse::database::supervisorRoleConstant(), std::runtime_error);
}

// Card numbers an older build left in the clear, in every table that keeps
// transactions; the hot list keeps its entries as they are.
const char *const kClearCardNumbers = R"SQL(
INSERT INTO reversal_db (PAN, STAN) VALUES ('5022291234567891', '000124');
INSERT INTO advice_db (PAN, STAN) VALUES ('6104337654321098', '000125');
INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, AMOUNT, TERMINALID,
  MERCHANTID, LANGUAGE) VALUES (21, '6037998888812345', '000126', '1', '1403/01/01', '10:00', 0, '1',
  't', 'm', 0);
INSERT INTO charge_db (PAN, CTC, AMOUNT) VALUES ('6362141234567890123', 1, '20000');
INSERT INTO purchase_db (PAN, CTC, AMOUNT) VALUES ('not a card', 5, '1');
INSERT INTO purchase_db (PAN, CTC, AMOUNT) VALUES ('', 6, '1');
CREATE TABLE hotlist_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, UIDCARD TEXT);
INSERT INTO hotlist_db (UIDCARD) VALUES ('6362149999999999999');
UPDATE password_db SET generator_key = 77;
)SQL";

class ClearCardNumbers : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::loadStoredDataKey();
        dbtest::removeDatabase();
        // The order matters: the password row has to be there before the added text ends with its
        // UPDATE of generator_key to 77. At version 4 only step 5 is pending, so the changes seen
        // in card numbers come from that step.
        dbtest::rawExec(oldDatabase(4) +
                        "INSERT INTO password_db (UID, CLOCK, generator_key) VALUES (1, 5, 0);" +
                        kClearCardNumbers);
    }
    // A test that stops early could leave the pin pad failing, and the next one would then be
    // unable to encipher.
    void TearDown() override { sim::ped_clear_faults(); }
};

TEST_F(ClearCardNumbers, AreEncipheredByOneStepAtTheFirstStart) {
    task_AlterDatabase();
    EXPECT_EQ("5", dbtest::queryText("SELECT version FROM schema_version WHERE id = 0;"));
    // Each query has to pick a single row, hence the STAN or CTC conditions where a table holds
    // several; charge_db has just one.
    const struct {
        const char *query, *clear;
    } rows[] = {
        {"SELECT PAN FROM purchase_db WHERE CTC = 4;", "6037991234567890"},
        {"SELECT PAN FROM reversal_db WHERE STAN = '000124';", "5022291234567891"},
        {"SELECT PAN FROM advice_db WHERE STAN = '000125';", "6104337654321098"},
        {"SELECT PAN FROM print WHERE STAN = '000126';", "6037998888812345"},
        {"SELECT PAN FROM charge_db;", "6362141234567890123"},
    };
    // The stored length is 48 for 16 digits and for the 19 of the charge_db number alike, so it
    // does not tell how long the clear number is.
    for (const auto &row : rows) {
        const std::string stored = dbtest::queryText(row.query);
        EXPECT_EQ(48u, stored.size()) << row.query;
        EXPECT_EQ(row.clear, deciphered(stored)) << row.query;
    }
    // What is no card number is left as it was; the hot list too.
    EXPECT_EQ("not a card", dbtest::queryText("SELECT PAN FROM purchase_db WHERE CTC = 5;"));
    // The empty text must not be enciphered, or a record without a card number would seem to have
    // one.
    EXPECT_EQ("", dbtest::queryText("SELECT PAN FROM purchase_db WHERE CTC = 6;"));
    EXPECT_EQ("6362149999999999999", dbtest::queryText("SELECT UIDCARD FROM hotlist_db;"));
    // The generator key rests enciphered with them.
    EXPECT_EQ("77", deciphered(dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;")));
    // Not one clear card number is left anywhere in the file's tables.
    EXPECT_EQ(std::string::npos, dbtest::dump().find("6037991234567890"));
}

TEST_F(ClearCardNumbers, WithoutThePinPadTheStepWaitsForTheNextStart) {
    // Joins the PANs of all purchase_db rows into one text, so a change to any of them shows in
    // the later comparison.
    const std::string before = dbtest::queryText("SELECT group_concat(PAN) FROM purchase_db;");
    // Makes the pin pad's cipher call fail, which step 5 needs. The start is expected to report
    // this and return, not to throw or stop the program.
    sim::ped_fail(sim::PedCall::tdea);
    ::testing::internal::CaptureStdout();
    task_AlterDatabase();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Cleared before the second start further down, which has to succeed with the same database.
    sim::ped_clear_faults();
    EXPECT_NE(std::string::npos, out.find("VERSION 5 NOT COMPLETED")) << out;
    // The version has to stay at 4, as it is what makes the next start try again. At 5 the clear
    // numbers would stay for good.
    EXPECT_EQ("4", dbtest::queryText("SELECT version FROM schema_version WHERE id = 0;"));
    EXPECT_EQ(before, dbtest::queryText("SELECT group_concat(PAN) FROM purchase_db;"));
    // A second table is checked because the step works on several: a failure must leave all of
    // them as they were and not some converted.
    EXPECT_EQ("5022291234567891", dbtest::queryText("SELECT PAN FROM reversal_db WHERE STAN = '000124';"));

    purse::database::testing::closeDatabase(); // the next start
    task_AlterDatabase();
    EXPECT_EQ("5", dbtest::queryText("SELECT version FROM schema_version WHERE id = 0;"));
    EXPECT_EQ("6037991234567890", deciphered(dbtest::queryText("SELECT PAN FROM purchase_db WHERE CTC = 4;")));
}

TEST(MigrationStep, OutsideTheTableRunsNothing) {
    dbtest::loadStoredDataKey();
    dbtest::freshFromInit();
    // The steps are numbered 1 to 5. Version 0 is only a starting point with no step leading to
    // it, and 6 lies one past the last; both are refused with false and leave the stored version
    // at 5.
    EXPECT_FALSE(task_doMigration(0u));
    EXPECT_FALSE(task_doMigration(6u));
    EXPECT_EQ("5", dbtest::queryText("SELECT version FROM schema_version WHERE id = 0;"));
}

} // namespace
