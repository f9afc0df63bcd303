// The factory reset: Enter resets as one transaction, a PIN pad that cannot
// store the cashier password leaves everything as it was, and a process
// killed after any of its statements leaves all or nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "errors.h"
#include "menutest.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "settingentries.h"
#include "sim/keypad.h"
#include "testing.h"

namespace {

// Runs the factory reset with scripted keys on a seeded database and compares the tables it
// touches, as text, before and after. SetUp gives those tables values a reset would visibly
// change, and state() joins them into one string to match against kBefore or kAfter. The killed
// variant runs the reset in a child process that exits at a named fault point, and the parent then
// reads what the child left in the database. TearDown removes the fault hook so that it cannot act
// in a later test.
class FactoryReset : public ::testing::Test {
  protected:
    void SetUp() override {
        menutest::terminal();
        menutest::exec("INSERT INTO reversal_db (UID, ISVALID, STAN) VALUES (4, 1, '000044');");
        menutest::exec("INSERT INTO print (ID, TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, AMOUNT, "
                       "TERMINALID, MERCHANTID, LANGUAGE) VALUES (9, 21, '', '000045', '1', '1404/01/01', "
                       "'10:00:00', 0, '1000', '11111111', '1', 0);");
        menutest::exec("INSERT INTO advice_db (UID, STAN) VALUES (5, '000046');");
        menutest::exec("INSERT OR REPLACE INTO ctrllogin_db (ID, STATUS, DATE) VALUES (1, 1, '250101');");
        menutest::exec("UPDATE config_db SET M_NAME = 'Shop', M_ADDRESS = 'Street', NII = '24', "
                       "M_NAME_En = 'Shop En' WHERE UID IN (1, 2);");
        // Both rows start at 2, so a reset that touched row 1 as well would show: kAfter expects
        // 1|2 and 2|1.
        menutest::exec("UPDATE center_db SET CONNECTION_TYPE = 2;");
        menutest::exec("UPDATE password_db SET CLOCK = 0 WHERE UID = 1;");
    }
    void TearDown() override {
        purse::database::setFaultHook(nullptr);
        menutest::leave();
    }
    // The query order must match the line order of kBefore and kAfter, and ORDER BY UID keeps the
    // two-row tables stable.
    static std::string state() {
        return menutest::rows("SELECT COUNT(*) FROM reversal_db;") + menutest::rows("SELECT COUNT(*) FROM print;") +
               menutest::rows("SELECT COUNT(*) FROM advice_db;") +
               menutest::rows("SELECT STATUS FROM ctrllogin_db WHERE ID = 1;") +
               menutest::rows("SELECT UID, TID, MID, M_NAME, M_ADDRESS, PHONE, POSTAL_CODE, NII, M_NAME_En "
                              "FROM config_db ORDER BY UID;") +
               menutest::rows("SELECT UID, CONNECTION_TYPE FROM center_db ORDER BY UID;") +
               menutest::rows("SELECT CLOCK FROM password_db;");
    }
};

// The first four lines are the reversal, print and advice counts and the login status; then come
// two config_db rows, two center_db rows and CLOCK.
const char kBefore[] = "1\n1\n1\n1\n"
                       "1|11111111|111111111111111|Shop|Street|11223344|111111|24|Shop En\n"
                       "2|11111111|111111111111111|Shop|Street|11223344|111111|24|Shop En\n"
                       "1|2\n2|2\n0\n";
// Row 2's identity and merchant texts take the number 0; NII, the English
// name, the advices and row 1 stay.
const char kAfter[] = "0\n0\n1\n0\n"
                      "1|11111111|111111111111111|Shop|Street|11223344|111111|24|Shop En\n"
                      "2|0|0|0|0|0|0|24|Shop En\n"
                      "1|2\n2|1\n5\n";

TEST_F(FactoryReset, EnterResetsTheTerminalInformation) {
    ASSERT_EQ(state(), kBefore);
    // If the 3 ended the prompt without a reset, the state would stay kBefore and the test would
    // fail.
    sim::script_keys({'3', KEY_ENTER});
    EXPECT_EQ(task_supsetting_ResetConf(), ESuccess);
    EXPECT_EQ(state(), kAfter);
    EXPECT_TRUE(menutest::wasShown("Operation success"));
    // state() reads only CLOCK from password_db, so the new cashier password needs a check of its
    // own.
    PasswordConfig row(1);
    EXPECT_TRUE(row.VerifyPass(menutest::kCashierResetPassword, 2));
}

TEST_F(FactoryReset, ACashierPasswordThePinPadCannotStoreLeavesEverything) {
    sim::ped_fail(sim::PedCall::tdea);
    sim::script_keys({KEY_ENTER});
    // ESuccess comes back here too, so only the tables and the message tell a failed reset from a
    // done one.
    EXPECT_EQ(task_supsetting_ResetConf(), ESuccess);
    sim::ped_clear_faults();
    EXPECT_EQ(state(), kBefore);
    EXPECT_TRUE(menutest::wasShown("Operation failed"));
    EXPECT_FALSE(menutest::wasShown("Operation success"));
}

// The parameter is the name of the fault point at which the child exits.
class FactoryResetKilled : public FactoryReset, public ::testing::WithParamInterface<const char *> {};

TEST_P(FactoryResetKilled, AfterAnyStatementLeavesAllOrNothing) {
    // In the fast style the child goes on straight from the fork, with the database SetUp
    // prepared.
    GTEST_FLAG_SET(death_test_style, "fast");
    static std::string point;
    // Assigned apart from the definition, because a static's initialiser runs only once and would
    // keep the first parameter for all six. Being static also lets the hook read it without a
    // capture.
    point = GetParam();
    EXPECT_EXIT(
        {
            purse::database::setFaultHook([](const char *p) {
                // _exit runs no destructors or exit handlers, so nothing gets a chance to roll
                // back or tidy up. Code 77 proves the point was reached; a child that never meets
                // it fails the test.
                if (point == p)
                    _exit(77);
            });
            sim::script_keys({KEY_ENTER});
            task_supsetting_ResetConf();
        },
        ::testing::ExitedWithCode(77), "");
    purse::database::setFaultHook(nullptr);
    // Drops the connection opened before the fork, so that state() reads what the child left on
    // disk.
    purse::database::testing::closeDatabase();
    // Each of the six points expects kBefore, even factory-reset-5, so all of them lie before the
    // commit.
    EXPECT_EQ(state(), kBefore);
}

INSTANTIATE_TEST_SUITE_P(Points, FactoryResetKilled,
                         ::testing::Values("password_db-loaded", "factory-reset-1", "factory-reset-2",
                                           "factory-reset-3", "factory-reset-4", "factory-reset-5"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             // Test names may not hold hyphens, so only letters and digits are
                             // kept: "factory-reset-1" becomes "factoryreset1".
                             std::string n;
                             for (const char *p = i.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

} // namespace
