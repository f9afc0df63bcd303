// The value-added parameters and the supervisor's online-score actions: the
// three entries, Esc and a refused type storing nothing, and a missing
// parameter row reported as a failure.
#include "dbtest.h"

#include "alterdatabase.h"
#include "errors.h"
#include "multimessagedisplay.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "vas.h"

namespace {

// Each test scripts its key presses ahead of time, runs an action of `Score` or `vas`, and then
// checks the return code and the row with UID 1 read back through SQL. The fixture rebuilds the
// database before every test, so changes made to that row do not carry over. Keys must be queued
// before the action is called, because the action takes them as its input.
const int kBack = 8, kEnter = 13, kEsc = 27;

class Vas : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
    }
    // Presses left unread would otherwise be taken by the next prompt that reads the keypad.
    void TearDown() override { sim::clear_keys(); }

    // Replaces the value an entry starts from with `digits`.
    static void entry(const std::string &digits) {
        // Eight presses are enough to clear 100000, the longest of the three seeded values, which
        // has six digits.
        for (int i = 0; i < 8; ++i)
            sim::script_key(kBack);
        sim::script_digits(digits);
        sim::script_key(kEnter);
    }
    static std::string row1() {
        return dbtest::queryText(
            "SELECT ST_SCORE || ',' || M_POSSCORE || ',' || AM_SCORE_POS || ',' || TY_SCORE || "
            "',' || AM_OFF || ',' || GUILD FROM vas_tbl_db WHERE UID = 1;");
    }
};

TEST_F(Vas, LoadsEachColumnIntoItsField) {
    // The values follow the table's column order. Neighbours differ, so a column read one place
    // off fails; 4 and 9 each occur twice, but far apart.
    dbtest::rawExec(
        "INSERT INTO vas_tbl_db VALUES (9, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 4, 15);");
    vas v(9);
    EXPECT_EQ(9, v.id);
    EXPECT_EQ(2, v.statusScore);
    EXPECT_EQ(3, v.statusOff);
    EXPECT_EQ(4, v.statusEshantion);
    EXPECT_EQ(5, v.statusCoupon);
    EXPECT_EQ(6, v.defaultOff);
    EXPECT_EQ(7, v.percentOff);
    EXPECT_EQ(8, v.amountOff);
    EXPECT_EQ(9u, v.amountScorePos);
    EXPECT_EQ(10, v.amountScore);
    EXPECT_EQ(11, v.maxCardScore);
    EXPECT_EQ(12u, v.maxPosScore);
    EXPECT_EQ(13, v.maxBankPos);
    EXPECT_EQ(4u, v.typeScore);
    EXPECT_EQ(15, v.guild);
    EXPECT_EQ(0, v.countScore);

    // An id without a row is kept, and the fields stay zero.
    vas none(42);
    EXPECT_EQ(42, none.id);
    EXPECT_EQ(0, none.statusScore);
    EXPECT_EQ(0u, none.maxPosScore);
}

TEST_F(Vas, ActiveOnlineStoresTheThreeEntriesAndSwitchesTheScoreOn) {
    ASSERT_EQ("1,2000,100000,1,100000,1", row1());
    entry("3000");
    entry("50000");
    entry("2");
    Score score;
    EXPECT_EQ(0, score.ActiveOnline());
    // The entries land in the second, third and fourth columns, and the first goes from 1 to 2.
    EXPECT_EQ("2,3000,50000,2,100000,1", row1());
    EXPECT_EQ(0, score.report());

    EXPECT_EQ(0, score.removeOnline());
    // Switching off clears the first column and keeps the entered values.
    EXPECT_EQ("0,3000,50000,2,100000,1", row1());
}

struct RefusedCase {
    std::vector<std::string> entries; // "" is Esc
    int32_t result;
};

class VasRefused : public Vas, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(VasRefused, StoresNothing) {
    for (const std::string &e : GetParam().entries) {
        if (e.empty())
            sim::script_key(kEsc);
        else
            entry(e);
    }
    // Taken before the action, so that a write after an accepted entry, such as 3000 followed by
    // Esc, shows up as a difference.
    const std::string before = row1();
    Score score;
    EXPECT_EQ(GetParam().result, score.ActiveOnline());
    EXPECT_EQ(before, row1());
}

INSTANTIATE_TEST_SUITE_P(Entries, VasRefused,
                         ::testing::Values(RefusedCase{{""}, EEr_OperationCanceled},
                                           RefusedCase{{"3000", ""}, EEr_OperationCanceled},
                                           RefusedCase{{"3000", "50000", ""},
                                                       EEr_OperationCanceled},
                                           RefusedCase{{"3000", "50000", "6"}, EEr_InvalidFormat}));

TEST_F(Vas, AMissingParameterRowIsAFailureNotASuccess) {
    // An SQL UPDATE that matches no row is not an error in itself, so success of the statement
    // does not prove that anything was stored.
    dbtest::rawExec("DELETE FROM vas_tbl_db WHERE UID = 1;");
    entry("3000");
    entry("50000");
    entry("2");
    Score score;
    EXPECT_EQ(EEr_OperationFailed, score.ActiveOnline());
    EXPECT_EQ("<none>", row1());
    EXPECT_EQ(EEr_OperationFailed, score.removeOnline());

    vas v(1);
    EXPECT_EQ(EEr_OperationFailed, v.updateOnline());
}

TEST_F(Vas, FirstInitWritesTheSeedRows) {
    vas v;
    EXPECT_EQ(0, v.firstinit());
    // Row 1 already exists after set-up, so a count of three also shows that seeding again adds no
    // duplicates.
    EXPECT_EQ("3", dbtest::queryText("SELECT count(*) FROM vas_tbl_db;"));
    vas three(3);
    EXPECT_EQ(20000u, three.maxPosScore);
    EXPECT_EQ(20000, three.amountScore);
}

} // namespace
