// The role password gate as one table: each role, with 5, 1 and 0 attempts
// left, given the right password, a wrong one, Esc or nothing: the result,
// what the screen said and the attempts left after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "menutest.h"
#include "menus.h"
#include "menutree.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "sim/keypad.h"

namespace {

// Runs the password gate against a stored attempt counter, first directly and then through the
// cashier and manager menus. Each table row sets one role's counter in the password record,
// scripts the keys, calls get_password() and then checks the result, the counter read back, the
// screens shown and the keys left unread. The database record, the scripted keys and the shown
// screens are shared state, so the counter and the keys must be in place before the gate is
// called. The last test moves the virtual clock on by a day to show that the manager password
// follows it.
enum Entry { kRight, kWrong, kEsc, kNothing };

// One row: `counter` is stored before the call and `after` is expected in the record afterwards.
// In `screen`, "locked" and "left" are keywords that select a group of checks; other non-empty
// text is searched for literally.
struct GateCase {
    int32_t role;
    int32_t counter;
    Entry entry;
    int32_t result;
    const char *screen; // a text one of the shown screens held ("" none in particular)
    int32_t after;
};

// Indexed by role, so the order must match the role values, as must `counters` in the test and
// `roles` in caseName().
const char *const kColumn[] = {"MLOCK", "SLOCK", "CLOCK"};

// Asked for while a test runs, not when the table is built, because the manager password depends
// on the clock.
std::string rightPassword(int32_t role) {
    switch (role) {
    case EPassword_Manager: return menutest::managerPassword();
    case EPassword_Supervisor: return menutest::supervisorPassword();
    default: return menutest::kCashierPassword;
    }
}

// A wrong password for the role, never one of the passwords it accepts.
std::string wrongPassword(int32_t role) {
    // Passwords of the other roles are skipped too. The std::string below makes the comparison one
    // of characters, not of pointers.
    for (const char *p : {"0000", "1111", "2222"})
        if (p != rightPassword(role) && p != menutest::managerPassword() && p != menutest::supervisorPassword() &&
            std::string(p) != menutest::kCashierPassword)
            return p;
    // Reached only if the three accepted passwords are exactly 0000, 1111 and 2222, so 3333 cannot
    // be one of them.
    return "3333";
}

class Gate : public ::testing::TestWithParam<GateCase> {
  protected:
    void SetUp() override {
        menutest::terminal();
        createMenus();
    }
    void TearDown() override { menutest::leave(); }
};

const char kLocked[] = "منو مسدوداست";
const char kLeft[] = "تعداد دفعات مجاز";

// The steps keep their order: counter, keys, gate, then checks on what the gate left behind.
TEST_P(Gate, Table) {
    const GateCase &c = GetParam();
    menutest::exec(std::string("UPDATE password_db SET ") + kColumn[c.role] + " = " + std::to_string(c.counter) +
                   " WHERE UID = 1;");
    std::string typed;
    switch (c.entry) {
    case kRight: typed = rightPassword(c.role); break;
    case kWrong: typed = wrongPassword(c.role); break;
    // Esc and nothing leave `typed` empty, which also skips the stars check at the end.
    default: break;
    }
    std::vector<int> keys(typed.begin(), typed.end());
    if (c.entry == kRight || c.entry == kWrong)
        keys.push_back(KEY_ENTER);
    // A digit comes first, so Esc is tried on an entry already begun.
    if (c.entry == kEsc)
        keys = {'1', KEY_CANCEL};
    sim::script_keys(keys);

    EXPECT_EQ(get_password(c.role), c.result);
    // Fresh PasswordConfig objects are built after the call, so the check sees the stored
    // counters.
    const int32_t counters[] = {PasswordConfig(1).MCountLock, PasswordConfig(1).SCountLock,
                                PasswordConfig(1).CCountLock};
    EXPECT_EQ(counters[c.role], c.after);

    const std::string screen = c.screen;
    if (screen == "locked") {
        EXPECT_FALSE(menutest::screenWith(menutest::visual(kLocked)).empty()) << menutest::shownScreens();
        // A locked role must be turned away before the entry, so every scripted key is still
        // waiting.
        EXPECT_EQ(sim::scripted_keys_left(), keys.size()) << "the entry was reached";
    } else if (screen == "left") {
        EXPECT_TRUE(menutest::wasShown("Invalid password"));
        const std::vector<std::string> rows = menutest::screenWith(menutest::visual(kLeft));
        // Has to stop the test here, as rows[4] below would read past an empty vector.
        ASSERT_FALSE(rows.empty()) << menutest::shownScreens();
        // The count stands alone on the fifth row: a wrong entry at 5 leaves " 4".
        EXPECT_EQ(rows[4], menutest::visual(" " + std::to_string(c.after)));
    } else if (!screen.empty()) {
        EXPECT_TRUE(menutest::wasShown(screen)) << menutest::shownScreens();
    }
    // Both results mean a complete entry was read, Enter included.
    if (c.result == 0 || c.result == -1) {
        EXPECT_EQ(sim::scripted_keys_left(), 0u);
    }
    // The digits typed were shown as stars only.
    if (!typed.empty()) {
        EXPECT_FALSE(menutest::wasShown(typed)) << menutest::shownScreens();
    }
}

// Gives names such as CashierAt5Wrong. Role, counter and entry together must stay unique, since
// GoogleTest rejects duplicate names.
std::string caseName(const ::testing::TestParamInfo<GateCase> &i) {
    static const char *const roles[] = {"Manager", "Supervisor", "Cashier"};
    static const char *const entries[] = {"Right", "Wrong", "Esc", "Nothing"};
    return std::string(roles[i.param.role]) + "At" + std::to_string(i.param.counter) + entries[i.param.entry];
}

constexpr int32_t M = EPassword_Manager, S = EPassword_Supervisor, C = EPassword_Cashier;
// The gate's own Esc result is -5, while the manager menu reports a failed gate as
// EEr_OperationCanceled.
constexpr int32_t kLockedResult = EEr_UserDefined, kEscResult = -5, kTimedOut = EEr_OperationTimedOut;

// A right password at 1 puts the counter back to 5, a wrong one takes it to 0, and Esc or a
// time-out leaves it at 1. A wrong supervisor password at 0 keeps it at 0, not below.
INSTANTIATE_TEST_SUITE_P(
    Roles, Gate,
    ::testing::Values(
        // cashier
        GateCase{C, 5, kRight, 0, "", 5}, GateCase{C, 5, kWrong, -1, "left", 4},
        GateCase{C, 5, kEsc, kEscResult, "", 5}, GateCase{C, 5, kNothing, kTimedOut, "", 5},
        GateCase{C, 1, kRight, 0, "", 5}, GateCase{C, 1, kWrong, -1, "left", 0},
        GateCase{C, 1, kEsc, kEscResult, "", 1}, GateCase{C, 1, kNothing, kTimedOut, "", 1},
        GateCase{C, 0, kRight, kLockedResult, "locked", 0}, GateCase{C, 0, kWrong, kLockedResult, "locked", 0},
        GateCase{C, 0, kEsc, kLockedResult, "locked", 0}, GateCase{C, 0, kNothing, kLockedResult, "locked", 0},
        // manager
        GateCase{M, 5, kRight, 0, "", 5}, GateCase{M, 5, kWrong, -1, "left", 4},
        GateCase{M, 5, kEsc, kEscResult, "", 5}, GateCase{M, 5, kNothing, kTimedOut, "", 5},
        GateCase{M, 1, kRight, 0, "", 5}, GateCase{M, 1, kWrong, -1, "left", 0},
        GateCase{M, 1, kEsc, kEscResult, "", 1}, GateCase{M, 1, kNothing, kTimedOut, "", 1},
        GateCase{M, 0, kRight, kLockedResult, "locked", 0}, GateCase{M, 0, kWrong, kLockedResult, "locked", 0},
        GateCase{M, 0, kEsc, kLockedResult, "locked", 0}, GateCase{M, 0, kNothing, kLockedResult, "locked", 0},
        // supervisor: no lock check; a counter at 0 still reaches the entry
        GateCase{S, 5, kRight, 0, "", 5}, GateCase{S, 5, kWrong, -1, " 4 time(s) wrong", 4},
        GateCase{S, 5, kEsc, kEscResult, "", 5}, GateCase{S, 5, kNothing, kTimedOut, "", 5},
        GateCase{S, 1, kRight, 0, "", 5}, GateCase{S, 1, kWrong, -1, " 0 time(s) wrong", 0},
        GateCase{S, 1, kEsc, kEscResult, "", 1}, GateCase{S, 1, kNothing, kTimedOut, "", 1},
        GateCase{S, 0, kRight, -1, " 0 time(s) wrong", 0}, GateCase{S, 0, kWrong, -1, " 0 time(s) wrong", 0},
        GateCase{S, 0, kEsc, kEscResult, "", 0}, GateCase{S, 0, kNothing, kTimedOut, "", 0}),
    caseName);

class GateInMenus : public ::testing::Test {
  protected:
    void SetUp() override {
        menutest::terminal();
        createMenus();
    }
    void TearDown() override { menutest::leave(); }
};

// The first call uses up the last attempt and returns -1; the second meets the lock. Screens are
// cleared between them so that the locked text can only come from the second.
TEST_F(GateInMenus, CashierWrongAtOneShowsZeroThenTheMenuIsRefused) {
    menutest::exec("UPDATE password_db SET CLOCK = 1 WHERE UID = 1;");
    sim::script_keys({'0', '0', '0', '0', KEY_ENTER});
    EXPECT_EQ(Display_cashier_menu(), -1);
    sim::clear_shown_screens();
    sim::script_keys({'6', '2', '4', '7', KEY_ENTER});
    EXPECT_EQ(Display_cashier_menu(), EEr_UserDefined);
    EXPECT_FALSE(menutest::screenWith(menutest::visual(kLocked)).empty());
}

TEST_F(GateInMenus, LockedManagerGetsEscFromItsMenu) {
    menutest::exec("UPDATE password_db SET MLOCK = 0 WHERE UID = 1;");
    EXPECT_EQ(Display_manager_menu(), EEr_OperationCanceled);
    // A wrong manager password is -50 from the menu too.
    menutest::exec("UPDATE password_db SET MLOCK = 5 WHERE UID = 1;");
    // The counter had to go back to 5 first: a locked manager gives the same result, so the wrong
    // password would prove nothing.
    sim::script_keys({'0', '0', '0', '0', KEY_ENTER});
    // The password changes with the day and could be 0000, which would open the menu.
    if (menutest::managerPassword() != "0000") {
        EXPECT_EQ(Display_manager_menu(), EEr_OperationCanceled);
    }
}

TEST_F(GateInMenus, ManagerPasswordChangesWithTheDay) {
    const std::string today = menutest::managerPassword();
    // 24 hours in milliseconds, 86,400,000, on the virtual clock.
    sim::advance_clock(24u * 3600u * 1000u);
    const std::string tomorrow = menutest::managerPassword();
    if (today == tomorrow)
        GTEST_SKIP() << "today's and tomorrow's passwords happen to be the same";
    std::vector<int> keys(today.begin(), today.end());
    keys.push_back(KEY_ENTER);
    sim::script_keys(keys);
    // The old password now counts as a wrong entry, yet the gate stays open for the new one.
    EXPECT_EQ(get_password(EPassword_Manager), -1);
    keys.assign(tomorrow.begin(), tomorrow.end());
    keys.push_back(KEY_ENTER);
    sim::script_keys(keys);
    EXPECT_EQ(get_password(EPassword_Manager), 0);
}

} // namespace
