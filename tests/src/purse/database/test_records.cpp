// The configuration records of both hosts: default rows, round trips, texts
// cut to their fields, NULL columns, refused ports, and write-backs that a
// killed process cannot half-do.
#include "dbtest.h"

#include <cstring>

#include "alterdatabase.h"
#include "connectionconfig.h"
#include "purseconfig.h"

namespace {

// SetUp deletes the configuration rows that the initial database brings, so that a record's
// constructor finds no row for its key and has to write the default one. A test that needs the
// initial rows must load the database again.
class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase();
        dbtest::rawExec("DELETE FROM config_db; DELETE FROM center_db;");
    }
    // The hook is global to the process; one left set could stop a later test at its write-back.
    void TearDown() override { purse::database::setFaultHook(nullptr); }
};

TEST_F(Records, PurseConfigWritesTheDefaultRowOfEitherKey) {
    for (unsigned uid : {1u, 2u}) {
        // Constructing with a key loads that row, or first writes the default row if there is
        // none. The second object reads the stored row, and the final count of 2 shows that it did
        // not insert another.
        PurseConfig c(uid);
        EXPECT_EQ(uid, c.uid);
        EXPECT_STREQ("11", c.nii);
        EXPECT_STREQ("11111111", c.tid);
        EXPECT_STREQ("111111111111111", c.mid);
        EXPECT_STREQ("TTTTTT", c.mName);
        EXPECT_STREQ("AAAAAA", c.mAddress);
        EXPECT_STREQ("BBBBBBB", c.recepL2);
        EXPECT_STREQ("BBBBB", c.recepL2_EN);
        EXPECT_STREQ("BBBBB", c.recepL2_AR);
        EXPECT_STREQ("CCCCCCC", c.receptL3);
        EXPECT_STREQ("11223344", c.phone);
        EXPECT_STREQ("111111", c.postalCode);
        EXPECT_STREQ("00", c.scheduleType);
        EXPECT_STREQ("141112101542", c.scheduleDt);
        EXPECT_STREQ("00", c.tmsType);
        EXPECT_STREQ("127.0.0.1", c.tmsIp); // deployment values
        EXPECT_STREQ("8000", c.tmsPort);
        EXPECT_STREQ("", c.tmsTime);
        EXPECT_EQ(0u, c.active);
        EXPECT_EQ(0u, c.balanceInqueryFee);
        EXPECT_EQ(1u, c.mReceipt);

        PurseConfig again(uid);
        EXPECT_STREQ("TTTTTT", again.mName);
        EXPECT_EQ("1", dbtest::queryText("SELECT sec_receipt FROM config_db WHERE UID = " +
                                         std::to_string(uid)));
    }
    EXPECT_EQ("2", dbtest::queryText("SELECT count(*) FROM config_db;"));
}

// Gives the fields values that differ from the defaults and, through tag, between the two rows, so
// a swapped column or row shows up. tag must be a single digit: stoi needs a number, and tid holds
// eight characters, of which the fixed part takes seven.
void fill(PurseConfig &c, const std::string &tag) {
    std::snprintf(c.nii, sizeof c.nii, "%s", ("9" + tag).c_str());
    std::snprintf(c.tid, sizeof c.tid, "%s", ("T000000" + tag).c_str());
    std::snprintf(c.mid, sizeof c.mid, "%s", ("M0000000000000" + tag).c_str());
    std::snprintf(c.mName, sizeof c.mName, "%s", ("فروشگاه " + tag).c_str());
    std::snprintf(c.mAddress, sizeof c.mAddress, "%s", ("نشانی " + tag).c_str());
    std::snprintf(c.mName_En, sizeof c.mName_En, "%s", ("Shop " + tag).c_str());
    std::snprintf(c.mAddress_En, sizeof c.mAddress_En, "%s", ("Street " + tag).c_str());
    // The literal holds a backslash and the letter n, two characters and not a line break, and the
    // record must keep them that way.
    std::snprintf(c.recepL2, sizeof c.recepL2, "%s", ("a\\nb" + tag).c_str());
    std::snprintf(c.recepL2_EN, sizeof c.recepL2_EN, "%s", ("en" + tag).c_str());
    std::snprintf(c.recepL2_AR, sizeof c.recepL2_AR, "%s", ("ar" + tag).c_str());
    std::snprintf(c.receptL3, sizeof c.receptL3, "%s", ("l3" + tag).c_str());
    std::snprintf(c.phone, sizeof c.phone, "%s", ("0210000" + tag).c_str());
    std::snprintf(c.postalCode, sizeof c.postalCode, "%s", ("123456789" + tag).c_str());
    std::snprintf(c.scheduleType, sizeof c.scheduleType, "0%s", tag.c_str());
    std::snprintf(c.scheduleDt, sizeof c.scheduleDt, "26122121300%s", tag.c_str());
    std::snprintf(c.tmsType, sizeof c.tmsType, "1%s", tag.c_str());
    std::snprintf(c.tmsPhone, sizeof c.tmsPhone, "%s", ("0219999" + tag).c_str());
    std::snprintf(c.tmsIp, sizeof c.tmsIp, "%s", ("10.0.0." + tag).c_str());
    std::snprintf(c.tmsPort, sizeof c.tmsPort, "%s", ("900" + tag).c_str());
    std::snprintf(c.tmsTime, sizeof c.tmsTime, "%s", ("00000000000" + tag).c_str());
    // active and mReceipt take the opposite of their defaults 0 and 1, so a fall back to the
    // defaults is noticed. The fee becomes 1207 for tag 1 and 1208 for tag 2.
    c.active = 1;
    c.balanceInqueryFee = 1206 + static_cast<uint32_t>(std::stoi(tag));
    c.mReceipt = 0;
}

// Uses EXPECT_STREQ for the texts, because EXPECT_EQ on char arrays compares addresses. A field
// added to the record has to be added here and in fill, or its loss goes unnoticed.
void expectSame(const PurseConfig &a, const PurseConfig &b) {
    EXPECT_EQ(a.uid, b.uid);
    // The list stays at one member because its elements need one type, and pointers to char array
    // members of different lengths have different types.
    for (auto field : {&PurseConfig::nii})
        EXPECT_STREQ(a.*field, b.*field);
    EXPECT_STREQ(a.tid, b.tid);
    EXPECT_STREQ(a.mid, b.mid);
    EXPECT_STREQ(a.mName, b.mName);
    EXPECT_STREQ(a.mAddress, b.mAddress);
    EXPECT_STREQ(a.mName_En, b.mName_En);
    EXPECT_STREQ(a.mAddress_En, b.mAddress_En);
    EXPECT_STREQ(a.recepL2, b.recepL2);
    EXPECT_STREQ(a.recepL2_EN, b.recepL2_EN);
    EXPECT_STREQ(a.recepL2_AR, b.recepL2_AR);
    EXPECT_STREQ(a.receptL3, b.receptL3);
    EXPECT_STREQ(a.phone, b.phone);
    EXPECT_STREQ(a.postalCode, b.postalCode);
    EXPECT_STREQ(a.scheduleType, b.scheduleType);
    EXPECT_STREQ(a.scheduleDt, b.scheduleDt);
    EXPECT_STREQ(a.tmsType, b.tmsType);
    EXPECT_STREQ(a.tmsPhone, b.tmsPhone);
    EXPECT_STREQ(a.tmsIp, b.tmsIp);
    EXPECT_STREQ(a.tmsPort, b.tmsPort);
    EXPECT_STREQ(a.tmsTime, b.tmsTime);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.balanceInqueryFee, b.balanceInqueryFee);
    EXPECT_EQ(a.mReceipt, b.mReceipt);
}

TEST_F(Records, PurseConfigRoundTripsBothRowsAndKeepsFirstTime) {
    dbtest::freshFromInit(); // rows 1 and 2 of the initial database, firstTime 0
    task_AlterDatabase();
    // fill and expectSame do not cover firstTime, so it is checked by SQL. Row 2 gets 1 and row 1
    // keeps 0; an update that rewrote the row without carrying the column over would lose the 1.
    dbtest::rawExec("UPDATE config_db SET firstTime = 1 WHERE UID = 2;");
    PurseConfig one(1), two(2);
    fill(one, "1");
    fill(two, "2");
    one.update();
    two.update();
    expectSame(one, PurseConfig(1));
    expectSame(two, PurseConfig(2));
    EXPECT_EQ("1", dbtest::queryText("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_EQ("0", dbtest::queryText("SELECT firstTime FROM config_db WHERE UID = 1;"));
    EXPECT_EQ("2", dbtest::queryText("SELECT count(*) FROM config_db;"));
}

TEST_F(Records, PurseConfigCutsLongTextsAndLoadsNullsEmpty) {
    { PurseConfig c(2); }
    const std::string longText(300, 'x');
    // Stores texts longer than their fields by raw SQL. Loading cuts them, NII from 123456 to 1234
    // and TMS_PORT from 1234567 to 12345. A NULL text loads as empty, and an empty or NULL number
    // as 0, even for sec_receipt, whose default row holds 1.
    dbtest::rawExec("UPDATE config_db SET TID = '" + std::string(30, '7') +
                    "', NII = '123456', M_NAME = '" + longText + "', M_ADDRESS = '" + longText +
                    "', TMS_PORT = '1234567', PHONE = NULL, "
                    "RECP_L3 = NULL, BALANCE_INQUERY_FEE = '', sec_receipt = NULL WHERE UID = 2;");
    PurseConfig c(2);
    EXPECT_STREQ("77777777", c.tid);
    EXPECT_STREQ("1234", c.nii);
    EXPECT_EQ(std::string(49, 'x'), c.mName);
    EXPECT_EQ(std::string(99, 'x'), c.mAddress);
    EXPECT_STREQ("12345", c.tmsPort);
    EXPECT_STREQ("", c.phone);
    EXPECT_STREQ("", c.receptL3);
    EXPECT_EQ(0u, c.balanceInqueryFee);
    EXPECT_EQ(0u, c.mReceipt);
}

TEST_F(Records, UpdateMerchantTouchesOnlyTheIdentity) {
    { PurseConfig c(1); }
    PurseConfig c(1);
    std::strcpy(c.tid, "87654321");
    std::strcpy(c.mid, "999999999999999");
    std::strcpy(c.mName, "changed");
    // Writes tid and mid alone. The changed mName stays in memory, and the stored name is still
    // the default.
    c.updateMerchant();
    PurseConfig stored(1);
    EXPECT_STREQ("87654321", stored.tid);
    EXPECT_STREQ("999999999999999", stored.mid);
    EXPECT_STREQ("TTTTTT", stored.mName);
}

// The texts of the two languages not asked for differ from the expected one, so reading the wrong
// field gives wrong lines.
struct L2Case {
    DefinedLanguagePrint language;
    const char *fa, *en, *ar;
    std::vector<std::string> lines;
};

class RecepL2 : public ::testing::TestWithParam<L2Case> {};

TEST_P(RecepL2, SplitsAtTheMarker) {
    PurseConfig c;
    std::snprintf(c.recepL2, sizeof c.recepL2, "%s", GetParam().fa);
    std::snprintf(c.recepL2_EN, sizeof c.recepL2_EN, "%s", GetParam().en);
    std::snprintf(c.recepL2_AR, sizeof c.recepL2_AR, "%s", GetParam().ar);
    EXPECT_EQ(GetParam().lines, c.getRecepL2ForLanguage(GetParam().language));
    EXPECT_STREQ(GetParam().fa, c.recepL2); // the record is not changed
}

// The marker is a backslash directly followed by n; either one alone does not split. Empty parts
// are dropped, so leading, doubled and trailing markers around a and b still give two lines, and
// an empty text gives none. Language 3 is not one of the three named values and gets the Persian
// text.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecepL2,
    ::testing::Values(
        L2Case{LangPrnt_Persian, "one\\ntwo", "x", "y", {"one", "two"}},
        L2Case{LangPrnt_English, "x", "no marker n \\ here", "y", {"no marker n \\ here"}},
        L2Case{LangPrnt_Arabic, "x", "y", "end\\n", {"end"}},
        L2Case{LangPrnt_Arabic, "x", "y", "\\n\\na\\n\\nb\\n", {"a", "b"}},
        L2Case{LangPrnt_English, "x", "", "y", {}},
        L2Case{static_cast<DefinedLanguagePrint>(3), "fa\\nline", "en", "ar", {"fa", "line"}}));

TEST(PurseConfigNii, IsFourCharactersWithLeadingZeros) {
    const struct {
        const char *nii, *four;
    } cases[] = {{"11", "0011"}, {"123", "0123"}, {"1234", "1234"}, {"", "0000"}};
    for (const auto &c : cases) {
        PurseConfig p;
        std::strcpy(p.nii, c.nii);
        // The result is read as exactly four bytes, so the check does not depend on a terminator.
        // Zeros fill from the left: 11 becomes 0011, and an empty text becomes 0000.
        EXPECT_EQ(std::string(c.four), std::string(p.get4BytesNii(), 4)) << c.nii;
    }
}

TEST_F(Records, ConnectionConfigWritesTheDefaultRowOfAnyKey) {
    for (int uid : {1, 2, 3}) {
        ConnectionConfig c(uid);
        EXPECT_EQ(static_cast<uint32_t>(uid), c.uid);
        EXPECT_EQ(2u, c.connectiontype);
        EXPECT_EQ("09120000000", c.sms);
        EXPECT_STREQ("127.0.0.1", c.sslIp);
        EXPECT_EQ(16000, c.sslPort);
        EXPECT_STREQ("127.0.0.1", c.ip);
        EXPECT_EQ(8010, c.port1);
        EXPECT_EQ(17567, c.port2);
        EXPECT_EQ(17778, c.port3);
        EXPECT_STREQ("mtnirancell", c.apn);
        EXPECT_EQ(60u, c.gprsTimeout);
        EXPECT_EQ(0u, c.sslActive);
        EXPECT_STREQ("02100000001", c.phone1);
        EXPECT_STREQ("", c.phone2);
        EXPECT_STREQ("", c.phone3);
        EXPECT_EQ("9", c.prefix);
        EXPECT_EQ(30u, c.dialTimeout);
        EXPECT_EQ(60u, c.connectionTimeout);
        EXPECT_EQ(120u, c.readTimeout);
        const std::string where = " FROM center_db WHERE UID = " + std::to_string(uid);
        // The default row stores NULL here while the loaded record shows an empty text. queryText
        // has a text of its own for NULL, so the two can be told apart.
        EXPECT_EQ("<null>", dbtest::queryText("SELECT PHONE2" + where));
        EXPECT_EQ("120", dbtest::queryText("SELECT TRANSACTION_READ_TIMEOUT" + where));
    }
}

TEST_F(Records, ConnectionConfigRoundTripsBothRows) {
    for (int uid : {1, 2}) {
        ConnectionConfig c(uid);
        c.connectiontype = static_cast<uint32_t>(uid);
        c.sms = "0935" + std::to_string(uid);
        std::snprintf(c.sslIp, sizeof c.sslIp, "10.1.1.%d", uid);
        // 65534 and 65533 lie above 32767, so a port that passed through a signed 16-bit value
        // would come back wrong.
        c.sslPort = static_cast<uint16_t>(65535 - uid);
        std::snprintf(c.ip, sizeof c.ip, "10.2.2.%d", uid);
        c.port1 = static_cast<uint16_t>(1000 + uid);
        c.port2 = 2000;
        c.port3 = 3000;
        std::snprintf(c.apn, sizeof c.apn, "apn%d", uid);
        c.gprsTimeout = 11;
        c.sslActive = 1;
        std::snprintf(c.phone1, sizeof c.phone1, "1%d", uid);
        std::snprintf(c.phone2, sizeof c.phone2, "2%d", uid);
        std::snprintf(c.phone3, sizeof c.phone3, "3%d", uid);
        // The word null is an ordinary text here and must come back as four letters, not as SQL
        // NULL.
        c.prefix = "null";
        c.dialTimeout = 12;
        c.connectionTimeout = 13;
        c.readTimeout = 14;
        c.update();
    }
    // Both rows are written before either is read, so an update that hits the wrong row is seen.
    for (int uid : {1, 2}) {
        ConnectionConfig c(uid);
        EXPECT_EQ(static_cast<uint32_t>(uid), c.connectiontype);
        EXPECT_EQ("0935" + std::to_string(uid), c.sms);
        EXPECT_EQ("10.1.1." + std::to_string(uid), std::string(c.sslIp));
        EXPECT_EQ(65535 - uid, c.sslPort);
        EXPECT_EQ("10.2.2." + std::to_string(uid), std::string(c.ip));
        EXPECT_EQ(1000 + uid, c.port1);
        EXPECT_EQ(2000, c.port2);
        EXPECT_EQ(3000, c.port3);
        EXPECT_EQ("apn" + std::to_string(uid), std::string(c.apn));
        EXPECT_EQ(11u, c.gprsTimeout);
        EXPECT_EQ(1u, c.sslActive);
        EXPECT_EQ("2" + std::to_string(uid), std::string(c.phone2));
        EXPECT_EQ("null", c.prefix);
        EXPECT_EQ(12u, c.dialTimeout);
        EXPECT_EQ(13u, c.connectionTimeout);
        EXPECT_EQ(14u, c.readTimeout);
    }
}

TEST_F(Records, ConnectionConfigNullsLoadEmptyAndAreWrittenBackAsEmptyTexts) {
    { ConnectionConfig c(2); }
    ConnectionConfig c(2);
    EXPECT_STREQ("", c.phone2);
    // Loading turns NULL into an empty text and update writes what the record holds. One load and
    // update thus replaces NULL in columns that were not changed, so a query on them must allow
    // for both.
    c.update();
    EXPECT_EQ("", dbtest::queryText("SELECT PHONE2 FROM center_db WHERE UID = 2;"));
    EXPECT_EQ("", dbtest::queryText("SELECT PHONE3 FROM center_db WHERE UID = 2;"));
}

TEST_F(Records, ConnectionConfigCutsTextsAndRefusesPortsAbove65535) {
    { ConnectionConfig c(2); }
    // A port outside 0 to 65535 loads as 0 and is not cut to 16 bits, which would turn 70000 into
    // 4464 and -1 into 65535. The limit 65535 itself is accepted. The address keeps 15 characters
    // and the phone number 18.
    dbtest::rawExec("UPDATE center_db SET IP = '192.168.100.200.1', PHONE1 = '" +
                    std::string(40, '5') +
                    "', PORT1 = 70000, SSL_PORT = -1, PORT2 = 65535 WHERE UID = 2;");
    ConnectionConfig c(2);
    EXPECT_STREQ("192.168.100.200", c.ip);
    EXPECT_EQ(std::string(18, '5'), c.phone1);
    EXPECT_EQ(0, c.port1);
    EXPECT_EQ(0, c.sslPort);
    EXPECT_EQ(65535, c.port2);
}

TEST_F(Records, ConnectionConfigUpdateOfADeletedRowInsertsItAgain) {
    ConnectionConfig c(2);
    c.port1 = 4444;
    dbtest::rawExec("DELETE FROM center_db;");
    // The object outlives its row, and a plain UPDATE would match nothing. Reading 4444 shows that
    // update inserted the row; otherwise the constructor below would have written the default
    // 8010.
    c.update();
    EXPECT_EQ(4444, ConnectionConfig(2).port1);
}

TEST_F(Records, ConnectionConfigFirstInitRebuildsTheOriginalTable)
{
    ConnectionConfig c(2);
    c.port1 = 1;
    c.update();
    // first_init discards what is stored: PORT1 of row 2 goes from 1 back to 8010, and row 1,
    // deleted in SetUp, is there again. Calling it on a configured terminal loses the settings.
    EXPECT_EQ(0, ConnectionConfig::first_init());
    EXPECT_EQ(18u, dbtest::columnsOf("center_db").size());
    EXPECT_EQ("1,2", dbtest::queryText("SELECT group_concat(UID) FROM center_db;"));
    EXPECT_EQ("8010", dbtest::queryText("SELECT PORT1 FROM center_db WHERE UID = 2;"));
    EXPECT_EQ("<null>", dbtest::queryText("SELECT PHONE3 FROM center_db WHERE UID = 1;"));
}

// A write-back killed between its two statements leaves the old row, never
// a re-created default row.
struct WriteBackCase {
    const char *point;
    // Runs in the child process. It is a plain function pointer, so the lambdas given for it
    // cannot capture anything.
    void (*change)();
    const char *probe;
    const char *old;
};

class WriteBackKilled : public Records, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(WriteBackKilled, LeavesTheOldRow) {
    // The fast style forks at EXPECT_EXIT, so the child goes on from the rows prepared here. The
    // threadsafe style would start the program again and run the test from its SetUp.
    GTEST_FLAG_SET(death_test_style, "fast");
    { PurseConfig p(2); }
    { ConnectionConfig c(2); }
    // These values differ from the defaults, 11111111 and 8010, and from the new ones, 99999999
    // and 1, so the probe can tell the old row from a default or a changed one.
    dbtest::rawExec(
        "UPDATE config_db SET TID = '22334455' WHERE UID = 2; UPDATE center_db SET PORT1 = 5555 "
        "WHERE UID = 2;");
    EXPECT_EXIT(
        {
            dbtest::killAt(GetParam().point);
            GetParam().change();
        },
        ::testing::ExitedWithCode(77), "");
    purse::database::setFaultHook(nullptr);
    // The probe must open the database again and read what the child left, not what the parent's
    // connection knew.
    purse::database::testing::closeDatabase();
    EXPECT_EQ(GetParam().old, dbtest::queryText(GetParam().probe));
}

INSTANTIATE_TEST_SUITE_P(
    Records, WriteBackKilled,
    ::testing::Values(WriteBackCase{"config_db-write-back",
                                    [] {
                                        PurseConfig p(2);
                                        std::strcpy(p.tid, "99999999");
                                        p.update();
                                    },
                                    "SELECT TID FROM config_db WHERE UID = 2;", "22334455"},
                      WriteBackCase{"center_db-write-back",
                                    [] {
                                        ConnectionConfig c(2);
                                        c.port1 = 1;
                                        c.update();
                                    },
                                    "SELECT PORT1 FROM center_db WHERE UID = 2;", "5555"}),
    [](const ::testing::TestParamInfo<WriteBackCase> &info) {
        // Test names may not contain the hyphens of the point names. The first six characters give
        // config and center; a new case needs a different beginning, since the names must be
        // unique.
        return std::string(info.param.point).substr(0, 6);
    });

} // namespace
