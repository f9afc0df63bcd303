// The initial files the terminal copies on its first start: the settings
// file holds every section and key the terminal reads, and a database copied
// from the initial one starts without any migration and with the deployment's
// rows.
#include "dbtest.h"

#include "alterdatabase.h"
#include "connectionconfig.h"
#include "passwordconfig.h"
#include "purseconfig.h"
#include "settings.h"

namespace {

// One expected entry of the settings file. The value is compared as text, so leading zeros count:
// "00" and "0" are different settings.
struct IniKey {
    const char *section, *name, *value;
};

// The parameter is one key, so each key passes or fails as a test of its own. The file is loaded
// once for the whole suite, which works because the tests only read from it.
class InitialSettings : public ::testing::TestWithParam<IniKey> {
  protected:
    // The copy has to be in place before ini_init opens it by name. A result of 0 or less from
    // ini_init fails the suite's setup.
    static void SetUpTestSuite() {
        dbtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/pos5927.init.ini", "pos5927.ini");
        static const char name[] = "pos5927.ini";
        ASSERT_GT(ini_init(2048, name, nullptr), 0);
    }
    static void TearDownTestSuite() { ini_uninit(); }
};

TEST_P(InitialSettings, HoldsTheKey) {
    char value[64] = {0};
    // Zero is accepted as a result because some keys, such as psp / pan, are expected to hold an
    // empty text. ASSERT stops here for a key that cannot be read, so the zeroed buffer is not
    // mistaken for an empty value.
    ASSERT_GE(ini_get_string(GetParam().section, GetParam().name, value, sizeof value), 0)
        << GetParam().section << " / " << GetParam().name;
    EXPECT_STREQ(GetParam().value, value);
}

// This table has to agree with pos5927.init.ini: changing a value or renaming a key there needs
// the same change here. A key added only to the file is not noticed by these tests.
INSTANTIATE_TEST_SUITE_P(
    Keys, InitialSettings,
    ::testing::Values(
        IniKey{"psp", "config", "yes"}, IniKey{"psp", "tid", "11111111"},
        IniKey{"psp", "nii", "11"}, IniKey{"psp", "stan", "0"}, IniKey{"psp", "batch", "1"},
        IniKey{"psp", "amount", "0"}, IniKey{"psp", "count", "0"}, IniKey{"psp", "lastamount", "0"},
        IniKey{"psp", "totalamount", "0"}, IniKey{"psp", "login", "no"},
        IniKey{"psp", "maxcntsettlement", "0"}, IniKey{"psp", "lastlogin", "000000000000"},
        IniKey{"psp", "lastconfig", "000000000000"},
        IniKey{"psp", "factory", "0123456789ABCDEFFEDCBA9876543210"}, IniKey{"psp", "pan", ""},
        IniKey{"psp", "name", ""}, IniKey{"psp", "address", ""},
        IniKey{"center", "connectiontype", "2"}, IniKey{"center", "prefix", "9"},
        IniKey{"center", "phone1", "null"}, IniKey{"center", "ip", "127.0.0.1"},
        IniKey{"center", "port", "8010"}, IniKey{"center", "ips", "127.0.0.1"},
        IniKey{"center", "ports", "16000"}, IniKey{"center", "ssl", "0"},
        IniKey{"center", "ipflag", "0"}, IniKey{"center", "urlport", "0"},
        IniKey{"center", "tmsip", "127.0.0.1"}, IniKey{"center", "tmsport", "8000"},
        IniKey{"center", "tmstype", "00"}, IniKey{"center", "tmsphone", "02100000000"},
        IniKey{"center", "gprsuser", "jek"}, IniKey{"center", "cafile", "ca.pem"},
        IniKey{"center", "connecttimeout", "30"}, IniKey{"device", "kioskSeed", "K5P"},
        IniKey{"center", "mid", "111111111111111"}, IniKey{"card3", "sitenr", "0"},
        IniKey{"device", "turnofftime", "0"}, IniKey{"device", "fontdir", "/home/user0/fonts/"},
        IniKey{"mifonline", "logomode", "0"},
        IniKey{"mifonline", "cardcheck", "0"}, IniKey{"mifonline", "organid", "0"},
        IniKey{"mifonline", "providerid", "0"}, IniKey{"mifonline", "serviceno", "0"},
        IniKey{"mifonline", "subserviceno", "0"}, IniKey{"Print", "BatchSale", "0"},
        IniKey{"Print", "BatchCharge", "0"}, IniKey{"LanguageDisplay", "SelLang", "0"},
        IniKey{"LanguagePrint", "SelLang", "0"}));

TEST(InitialDatabase, AFirstStartRunsNoMigrationAndHasTheDeploymentRows) {
    dbtest::loadStoredDataKey();
    dbtest::freshFromInit();
    ::testing::internal::CaptureStdout();
    // The captured output is the evidence here: task_AlterDatabase prints a MIGRATING line for
    // each step it runs, so the absence of that word shows that the copied database was already at
    // the latest version.
    task_AlterDatabase();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("MIGRATING"));

    PurseConfig card(2);
    EXPECT_EQ(1206u, card.balanceInqueryFee);
    EXPECT_EQ(2u, card.getRecepL2ForLanguage(LangPrnt_Persian).size());
    EXPECT_STREQ("City Purse", card.recepL2_EN);
    EXPECT_EQ(1u, card.mReceipt);
    EXPECT_EQ("0", dbtest::queryText("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_EQ(8010, ConnectionConfig(2).port1);
    EXPECT_EQ("3", dbtest::queryText("SELECT count(*) FROM vas_tbl_db;"));
    // Joining the columns with a bar lets one text query check both: 100 for MAX_COUNT_TR and 1
    // for MAX_COUNT_DAY.
    EXPECT_EQ("100|1", dbtest::queryText(
                           "SELECT MAX_COUNT_TR || '|' || MAX_COUNT_DAY FROM settel_setting_db;"));
    EXPECT_EQ("1|0",
              dbtest::queryText("SELECT BATCH || '|' || STAN FROM totalCTRL_db WHERE UID = 1;"));
    // Relies on queryText giving "<null>" for an SQL null; any stored value, even an empty one,
    // passes.
    EXPECT_NE("<null>", dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;"));
    // The same password is expected after an older database has been upgraded, in
    // OlderBuildDatabase, so both ways of reaching the latest version have to agree on it.
    EXPECT_TRUE(PasswordConfig(1).VerifyPass("6247", 2));
    // The reversal receipt flag and the receipt subtype are there from the
    // start.
    EXPECT_EQ("1",
              dbtest::queryText(
                  "SELECT count(*) FROM pragma_table_info('reversal_db') WHERE name = 'ISSHOWN';"));
    EXPECT_EQ("1", dbtest::queryText(
                       "SELECT count(*) FROM pragma_table_info('print') WHERE name = 'SUBTYPE';"));
}

} // namespace
