// Operator passwords: the verification matrix with lock-out, stored forms kept
// exactly, the PIN pad failing, the TMS password kept enciphered, and the
// daily passwords of a fixed date.
#include "dbtest.h"

#include <cstring>

#include "alterdatabase.h"
#include "passwordconfig.h"
#include "utility/encryption.h"
#include "sim/ped.h"

namespace {

// The factory passwords of the initial database.
const char *const kCashier = "6247";
const char *const kSupervisor = "5790";
const char *const kManager = "9083";

class Passwords : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::ped_clear_faults();
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase(); // writes the default row 1
    }
    void TearDown() override { sim::ped_clear_faults(); }

    static int32_t storedCounter(const char *column) {
        return std::stoi(dbtest::queryText(std::string("SELECT ") + column +
                                           " FROM password_db WHERE UID = 1;"));
    }
};

enum Role { Manager = 0, Supervisor = 1, Cashier = 2 };

struct VerifyCase {
    Role role;
    const char *typed;
    bool accepted; // with attempts left
};

const char *counterColumn(Role role) {
    return role == Manager ? "MLOCK" : role == Supervisor ? "SLOCK" : "CLOCK";
}

int32_t &counterOf(PasswordConfig &p, Role role) {
    return role == Manager ? p.MCountLock : role == Supervisor ? p.SCountLock : p.CCountLock;
}

class VerifyMatrix : public Passwords,
                     public ::testing::WithParamInterface<std::tuple<VerifyCase, int32_t>> {};

TEST_P(VerifyMatrix, AcceptsTheRolesPasswordsAndCountsAttempts) {
    const VerifyCase &c = std::get<0>(GetParam());
    const int32_t counter = std::get<1>(GetParam());
    {
        PasswordConfig p(1);
        counterOf(p, c.role) = counter;
        p.Update();
    }
    PasswordConfig p(1);
    const bool result = p.VerifyPass(c.typed, c.role);

    // A locked role refuses everything and stays locked; otherwise a match
    // refills the attempts and a mismatch costs one.
    const bool expected = counter > 0 && c.accepted;
    const int32_t after = counter == 0 ? 0 : (c.accepted ? 5 : counter - 1);
    EXPECT_EQ(expected, result);
    EXPECT_EQ(after, counterOf(p, c.role));
    EXPECT_EQ(after, storedCounter(counterColumn(c.role)));
}

INSTANTIATE_TEST_SUITE_P(
    RoleTypedCounter, VerifyMatrix,
    ::testing::Combine(
        ::testing::Values(
            VerifyCase{Manager, kManager, true}, VerifyCase{Manager, kSupervisor, false},
            VerifyCase{Manager, kCashier, false}, VerifyCase{Manager, "1111", false},
            VerifyCase{Manager, "908", false}, VerifyCase{Supervisor, kManager, true},
            VerifyCase{Supervisor, kSupervisor, true}, VerifyCase{Supervisor, kCashier, false},
            VerifyCase{Supervisor, "0000", false}, VerifyCase{Supervisor, "", false},
            VerifyCase{Cashier, kManager, true}, VerifyCase{Cashier, kSupervisor, true},
            VerifyCase{Cashier, kCashier, true},
            VerifyCase{Cashier, "62470", true}, // only four characters count
            VerifyCase{Cashier, "7426", false}, VerifyCase{Cashier, "62", false}),
        ::testing::Values(5, 1, 0)));

TEST_F(Passwords, FiveFailuresLockTheCashierUntilItsReset) {
    PasswordConfig p(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(p.VerifyPass("0000", Cashier));
    EXPECT_EQ(0, storedCounter("CLOCK"));
    EXPECT_FALSE(p.VerifyPass(kCashier, Cashier)); // locked: not even compared
    EXPECT_EQ(0, storedCounter("CLOCK"));

    EXPECT_TRUE(p.ResetCashierPasswd());
    EXPECT_EQ(5, storedCounter("CLOCK"));
    PasswordConfig reloaded(1);
    EXPECT_FALSE(reloaded.VerifyPass(kCashier, Cashier));
    EXPECT_TRUE(reloaded.VerifyPass("3586", Cashier)); // the reset value
}

TEST_F(Passwords, AStoredFormOfDigitsWithALeadingZeroStaysText) {
    // Under the test key, "5756" enciphers to 0209974990641112: all digits, so
    // SQLite would store it as the number 209974990641112 in the INTEGER
    // column MPASS unless it is bound as a BLOB.
    PasswordConfig p(1);
    EXPECT_TRUE(p.ChangeManagerPasswd("5756"));
    EXPECT_EQ("blob", dbtest::queryText("SELECT typeof(MPASS) FROM password_db WHERE UID = 1;"));
    PasswordConfig reloaded(1);
    EXPECT_STREQ("0209974990641112", reloaded.ManagerPass);
    EXPECT_TRUE(reloaded.VerifyPass("5756", Manager));
    PasswordConfig again(1); // the write-back of the verification kept it too
    EXPECT_STREQ("0209974990641112", again.ManagerPass);
    EXPECT_TRUE(again.VerifyPass("5756", Manager));
}

TEST_F(Passwords, APinPadFailureFailsTheCheckWithoutCostingAnAttempt) {
    PasswordConfig p(1);
    sim::ped_fail(sim::PedCall::tdea);
    EXPECT_FALSE(p.VerifyPass(kManager, Manager));
    EXPECT_EQ(5, storedCounter("MLOCK"));
    sim::ped_clear_faults();
    EXPECT_TRUE(p.VerifyPass(kManager, Manager));
}

TEST_F(Passwords, ChangesWriteTheRowNotTheObject) {
    PasswordConfig p(1);
    const std::string before = p.CashierPass;
    EXPECT_TRUE(p.ChangeCashierPasswd("1234"));
    EXPECT_EQ(before, p.CashierPass);
    PasswordConfig reloaded(1);
    EXPECT_TRUE(reloaded.VerifyPass("1234", Cashier));

    EXPECT_TRUE(p.ChangeSupervisorPasswd("4321"));
    EXPECT_EQ(3, storedCounter("SLOCK"));
    EXPECT_TRUE(PasswordConfig(1).VerifyPass("4321", Supervisor));

    EXPECT_FALSE(p.ChangeCashierPasswd("12")); // too short: refused, nothing changes
    EXPECT_TRUE(PasswordConfig(1).VerifyPass("1234", Cashier));
}

// A change the PIN pad cannot encipher is reported, and leaves the row as it
// was: a locked cashier stays locked and is not told otherwise.
TEST_F(Passwords, ChangesThePinPadCannotEncipherReportThatNothingWasStored) {
    PasswordConfig p(1);
    for (int i = 0; i < 5; ++i)
        p.VerifyPass("0000", Cashier);
    ASSERT_EQ(0, storedCounter("CLOCK"));
    const std::string before = dbtest::dump();
    sim::ped_fail(sim::PedCall::tdea);
    EXPECT_FALSE(p.ResetCashierPasswd());
    EXPECT_FALSE(p.ChangeCashierPasswd("1234"));
    EXPECT_FALSE(p.ChangeSupervisorPasswd("4321"));
    EXPECT_FALSE(p.ChangeManagerPasswd("5756"));
    sim::ped_clear_faults();
    EXPECT_EQ(before, dbtest::dump());

    // Without its row a change has nowhere to go.
    dbtest::rawExec("DELETE FROM password_db;");
    EXPECT_FALSE(p.ResetCashierPasswd());
}

TEST_F(Passwords, StoredFormsAreNeverTheDigits) {
    for (const char *column : {"SPASS", "CPASS", "MPASS"}) {
        const std::string stored =
            dbtest::queryText(std::string("SELECT ") + column + " FROM password_db;");
        EXPECT_EQ(16u, stored.size()) << column;
        EXPECT_EQ(std::string::npos, stored.find_first_not_of("0123456789ABCDEF")) << column;
    }
    EXPECT_EQ(std::string::npos,
              dbtest::queryText("SELECT CPASS FROM password_db;").find(kCashier));
}

TEST_F(Passwords, TheTmsPasswordIsKeptEncipheredAndDecipheredOnRequest) {
    const std::string stored = dbtest::queryText("SELECT TMSPASS FROM password_db WHERE UID = 1;");
    EXPECT_EQ(48u, stored.size());
    EXPECT_EQ(std::string::npos, stored.find("kavel"));
    PasswordConfig p(1);
    EXPECT_STREQ("", p.TmsPass);
    EXPECT_STREQ("mirto", p.TmsUsername);
    char clear[16];
    ASSERT_TRUE(p.GetTmsPass(clear, sizeof clear));
    EXPECT_STREQ("kavel", clear);

    // The settings menu sets the field and saves; the verification's
    // write-back (field empty) keeps what is stored.
    std::strcpy(p.TmsPass, "newpass123");
    std::strcpy(p.TmsUsername, "user2");
    p.Update();
    PasswordConfig reloaded(1);
    reloaded.VerifyPass("0000", Cashier);
    ASSERT_TRUE(PasswordConfig(1).GetTmsPass(clear, sizeof clear));
    EXPECT_STREQ("newpass123", clear);
    EXPECT_STREQ("user2", PasswordConfig(1).TmsUsername);

    p.ChangeTMSPasswd("other");
    ASSERT_TRUE(PasswordConfig(1).GetTmsPass(clear, sizeof clear));
    EXPECT_STREQ("other", clear);
}

TEST_F(Passwords, AClearTmsPasswordOfAnOlderBuildIsEncipheredOnTheNextWriteBack) {
    dbtest::rawExec("UPDATE password_db SET TMSPASS = 'legacy1' WHERE UID = 1;");
    PasswordConfig p(1);
    char clear[16];
    ASSERT_TRUE(p.GetTmsPass(clear, sizeof clear));
    EXPECT_STREQ("legacy1", clear);

    // The PIN pad failing keeps the column as it is.
    sim::ped_fail(sim::PedCall::tdea);
    p.Update();
    sim::ped_clear_faults();
    EXPECT_EQ("legacy1", dbtest::queryText("SELECT TMSPASS FROM password_db WHERE UID = 1;"));

    p.Update();
    EXPECT_EQ(48u, dbtest::queryText("SELECT TMSPASS FROM password_db WHERE UID = 1;").size());
    ASSERT_TRUE(PasswordConfig(1).GetTmsPass(clear, sizeof clear));
    EXPECT_STREQ("legacy1", clear);
}

TEST_F(Passwords, LoadingAMissingRowWritesTheDefaultsAndKeepsTheObjectCleared) {
    dbtest::rawExec("DELETE FROM password_db;");
    PasswordConfig p(1);
    EXPECT_EQ(0u, p.uid);
    EXPECT_EQ(0, p.CCountLock);
    EXPECT_STREQ("", p.CashierPass);
    EXPECT_EQ(5, storedCounter("CLOCK"));
    EXPECT_TRUE(PasswordConfig(1).VerifyPass(kCashier, Cashier));
    // The row was written in place of the one that was gone: the generator
    // key column falls back to its default, never to nothing.
    EXPECT_NE("<null>", dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;"));
}

TEST_F(Passwords, AWriteBackKilledBetweenItsStatementsLeavesTheOldRow) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            PasswordConfig p(1);
            p.CCountLock = 1;
            dbtest::killAt("password_db-write-back");
            p.Update();
        },
        ::testing::ExitedWithCode(77), "");
    purse::database::setFaultHook(nullptr);
    purse::database::testing::closeDatabase();
    EXPECT_EQ(5, storedCounter("CLOCK"));
}

// Daily passwords with test constants: day multiplier 2, day addends 1 (odd)
// and 2 (even), month multiplier 3 and addend 4, year multiplier 5,
// modulus 10000.
struct DailyCase {
    long long key; // -1: NULL
    uint32_t supervisorRole, managerRole, yy, mm, dd;
    const char *supervisor, *manager;
};

class DailyPasswords : public Passwords, public ::testing::WithParamInterface<DailyCase> {};

TEST_P(DailyPasswords, FollowTheDateAndArePaddedToFourDigits) {
    const DailyCase &c = GetParam();
    dbtest::rawExec("UPDATE defaults_db SET VALUE = CASE NAME WHEN 'passgen_day_mul' THEN '2' "
                    "WHEN 'passgen_day_add_odd' THEN '1' WHEN 'passgen_day_add_even' THEN '2' "
                    "WHEN 'passgen_month_mul' THEN '3' WHEN 'passgen_month_add' THEN '4' "
                    "WHEN 'passgen_year_mul' THEN '5' WHEN 'passgen_modulus' THEN '10000' "
                    "WHEN 'passgen_role_supervisor' THEN '" +
                    std::to_string(c.supervisorRole) +
                    "' "
                    "WHEN 'passgen_role_manager' THEN '" +
                    std::to_string(c.managerRole) +
                    "' "
                    "ELSE VALUE END;"
                    "UPDATE password_db SET generator_key = " +
                    (c.key < 0 ? std::string("NULL") : std::to_string(c.key)) + ";");
    char digits[5];
    purse::database::dailyPassword(c.supervisorRole, c.yy, c.mm, c.dd, digits);
    EXPECT_STREQ(c.supervisor, digits);
    purse::database::dailyPassword(c.managerRole, c.yy, c.mm, c.dd, digits);
    EXPECT_STREQ(c.manager, digits);

    PasswordConfig p(1);
    p.SetSupervisorPasswd(c.yy, c.mm, c.dd);
    p.ResetManagerPasswd(c.yy, c.mm, c.dd);
    PasswordConfig reloaded(1);
    EXPECT_TRUE(reloaded.VerifyPass(c.supervisor, Supervisor));
    EXPECT_TRUE(reloaded.VerifyPass(c.manager, Manager));
    EXPECT_FALSE(reloaded.VerifyPass(kManager, Manager)); // the default is replaced
}

INSTANTIATE_TEST_SUITE_P(
    FixedDates, DailyPasswords,
    ::testing::Values(
        // day (2 + 2) * 2 = 8, month 1 * 3 + 4 = 7, year 5 * 5 = 25; 2 + 8 + 7 + 25 = 42:
        // supervisor 42 * 1 = 42, manager 42 * 7 = 294.
        DailyCase{2, 1, 7, 5, 1, 2, "0042", "0294"},
        // day (21 + 1) * 2 = 44, month 12 * 3 + 4 = 40, year 26 * 5 = 130; 100 + 44 + 40 + 130 =
        // 314: supervisor 314 * 3 = 942, manager 314 * 37 = 11618 -> 1618.
        DailyCase{100, 3, 37, 26, 12, 21, "0942", "1618"},
        // day (0 + 2) * 2 = 4, month 0 * 3 + 4 = 4; 4294967295 + 8 wraps to 7:
        // supervisor 7, manager 7 * 1000 = 7000.
        DailyCase{4294967295LL, 1, 1000, 0, 0, 0, "0007", "7000"},
        // No generator key: 0 + 8 + 7 + 25 = 40.
        DailyCase{-1, 1, 2, 5, 1, 2, "0040", "0080"}));

// The generator key rests enciphered under the stored-data key, as the TMS
// password does; the clear number an initial database or an older build
// leaves is enciphered in place the first time it is read.
TEST_F(Passwords, TheGeneratorKeyRestsEncipheredAndKeepsItsValue) {
    // The first start wrote the passwords under the PIN pad's key, and the
    // initial database's key (1370) with them.
    std::string atRest = dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;");
    EXPECT_EQ(48u, atRest.size()) << atRest;
    char clear[20] = {0};
    ASSERT_TRUE(purse::database::utility::Encryption::decryptPan(atRest.c_str(), clear));
    EXPECT_STREQ("1370", clear);

    dbtest::rawExec("UPDATE password_db SET generator_key = 100;"); // an older build's clear key
    const uint32_t role = purse::database::supervisorRoleConstant();
    const uint32_t first = PassGenerator(role, 26, 12, 21);
    atRest = dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;");
    EXPECT_EQ(48u, atRest.size()) << atRest;
    EXPECT_EQ("blob", dbtest::queryText("SELECT typeof(generator_key) FROM password_db;"));
    ASSERT_TRUE(purse::database::utility::Encryption::decryptPan(atRest.c_str(), clear));
    EXPECT_STREQ("100", clear);
    EXPECT_EQ(first, PassGenerator(role, 26, 12, 21)); // the same key, read enciphered

    // A PIN pad that cannot encipher leaves the clear key usable, not lost.
    dbtest::rawExec("UPDATE password_db SET generator_key = 100;");
    sim::ped_fail(sim::PedCall::tdea);
    EXPECT_FALSE(purse::database::encipherGeneratorKey(false));
    sim::ped_clear_faults();
    EXPECT_EQ("100", dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;"));
    EXPECT_EQ(first, PassGenerator(role, 26, 12, 21));
}

// Passwords written anew under a new stored-data key take the deployment's
// generator key back when the stored one can no longer be deciphered.
TEST_F(Passwords, ANewPinPadKeyRestoresTheDeclaredGeneratorKey) {
    dbtest::rawExec("UPDATE password_db SET generator_key = CAST('" + std::string(48, 'A') +
                    "' AS BLOB);");
    EXPECT_FALSE(purse::database::encipherGeneratorKey(false));
    PasswordConfig().Init();
    const std::string atRest =
        dbtest::queryText("SELECT generator_key FROM password_db WHERE UID = 1;");
    char clear[20] = {0};
    ASSERT_TRUE(purse::database::utility::Encryption::decryptPan(atRest.c_str(), clear));
    EXPECT_STREQ("1370", clear);
}

TEST_F(Passwords, ResetSupervisorRefillsItsAttempts) {
    PasswordConfig p(1);
    for (int i = 0; i < 5; ++i)
        p.VerifyPass("0000", Supervisor);
    EXPECT_EQ(0, storedCounter("SLOCK"));
    p.ResetSupervisorPasswd(26, 12, 21);
    EXPECT_EQ(5, storedCounter("SLOCK"));
}

} // namespace
