// What no menu reaches, called directly as one table on scripted keys: the
// manual operations menu, the TMS login entries and the settings-file
// entries. Each waits at most 20 s for a key.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "menutest.h"
#include "menus.h"
#include "menutree.h"
#include "pos_kb.h"
#include "settingentries.h"
#include "sim/keypad.h"

namespace {

// Calls menu entries one at a time on a freshly set-up terminal and checks what each returns and
// leaves behind. The fixture prepares the terminal and the menus; the body then queues the row's
// keys, makes the call, and compares the result, the time spent and the keys left over. What was
// stored is read back from the database or the settings file, depending on how the row's last text
// begins.
const int E = KEY_ENTER, X = KEY_CANCEL, B = KEY_BACKSPACE, U = KEY_UP, D = KEY_DOWN;

struct UnreachedCase {
    const char *name;
    // A callable without arguments, so that entries taking one, such as
    // task_supSetting_urlparam(6), fit the same table.
    std::function<int32_t()> entry;
    std::vector<int> script;
    int32_t result;
    const char *stored; // a line of the settings file, or "query=value" of a row ("" nothing)
};

class Unreached : public ::testing::TestWithParam<UnreachedCase> {
  protected:
    void SetUp() override {
        menutest::terminal();
        createMenus();
    }
    // Puts the real clock back and drops unread keys, so neither leaks into the next test.
    void TearDown() override { menutest::leave(); }
};

TEST_P(Unreached, Table) {
    const UnreachedCase &c = GetParam();
    sim::script_keys(c.script);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(c.entry(), c.result);
    // The limit covers the whole call, and the unsigned difference stays right if the counter
    // wraps.
    EXPECT_LE(sysGetTimerCount() - start, 20500u);
    // A leftover key means the entry returned too early: in TmsUserTooShort, Enter must be refused
    // so that Cancel is still read.
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
    const std::string stored = c.stored;
    const std::size_t at = stored.find("SELECT ");
    if (at == 0) {
        // The query has '=' of its own, so the last one splits: "... UID = 1;=user1" expects
        // "user1". An expected value must therefore not contain '='.
        const std::size_t eq = stored.rfind('=');
        std::string got = menutest::rows(stored.substr(0, eq));
        // rows() ends each row with a newline; with no row there is nothing to drop, and pop_back
        // on an empty string is undefined.
        if (!got.empty())
            got.pop_back();
        EXPECT_EQ(got, stored.substr(eq + 1));
    } else if (!stored.empty()) {
        // The newlines on both sides force a whole-line match, so "urlport=443" is not found in
        // "urlport=4430".
        EXPECT_NE(apptest::fileText("pos5927.ini").find("\n" + stored + "\n"), std::string::npos)
            << apptest::fileText("pos5927.ini");
    }
}

// Names become test names, so they must be unique and free of spaces. Five backspaces clear the
// stored "mirto" before the new name is typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unreached,
    ::testing::Values(
        UnreachedCase{"ManualMenuShowsItselfAgainAfterEachItem", [] { return Display_manual_menu(); },
                      {'2', '3', '4', X}, EEr_OperationCanceled, ""},
        UnreachedCase{"ManualMenuTimesOut", [] { return Display_manual_menu(); }, {}, EEr_OperationTimedOut, ""},
        UnreachedCase{"TmsUser", [] { return task_supsetting_tms_username(); },
                      {B, B, B, B, B, 'u', 's', 'e', 'r', '1', E}, ESuccess,
                      "SELECT TMSUSER FROM password_db WHERE UID = 1;=user1"},
        UnreachedCase{"TmsUserTooShort", [] { return task_supsetting_tms_username(); },
                      {B, B, B, B, B, 'u', E, X}, EEr_OperationCanceled,
                      "SELECT TMSUSER FROM password_db WHERE UID = 1;=mirto"},
        UnreachedCase{"TmsPassword", [] { return task_supsetting_tms_password(); }, {'p', 'a', 's', 's', '9', E},
                      ESuccess, ""},
        UnreachedCase{"TmsPasswordTimesOut", [] { return task_supsetting_tms_password(); }, {'p'},
                      EEr_OperationTimedOut, ""},
        UnreachedCase{"LogoModeDownFromNothing", [] { return task_supsetting_logomode(); }, {D, D, E}, ESuccess,
                      "logomode=2"},
        UnreachedCase{"LogoModeUpFromOneIsThree", [] { return task_supsetting_logomode(); }, {D, U, E}, ESuccess,
                      "logomode=3"},
        UnreachedCase{"IpFlag", [] { return task_supsetting_ipflag(); }, {U, E}, ESuccess, "ipflag=1"},
        UnreachedCase{"IpFlagWithoutAKey", [] { return task_supsetting_ipflag(); }, {}, EEr_OperationTimedOut,
                      "ipflag=0"},
        UnreachedCase{"CardCheck", [] { return task_supsetting_cardcheck(); }, {D, D, E}, ESuccess, "cardcheck=0"},
        UnreachedCase{"UrlPort", [] { return task_supSetting_urlparam(6); }, {B, '4', '4', '3', E}, ESuccess,
                      "urlport=443"},
        UnreachedCase{"OrganId", [] { return task_supSetting_urlparam(1); }, {'5', E}, ESuccess, "organid=05"},
        UnreachedCase{"UnknownUrlParameter", [] { return task_supSetting_urlparam(5); }, {}, ESuccess, ""},
        UnreachedCase{"IdleTime", [] { return task_cashier_idletimeo(); }, {B, '3', E}, ESuccess, "turnofftime=3"},
        UnreachedCase{"IdleTimeWithoutAKey", [] { return task_cashier_idletimeo(); }, {}, EEr_OperationTimedOut,
                      "turnofftime=0"}),
    [](const ::testing::TestParamInfo<UnreachedCase> &i) { return std::string(i.param.name); });

} // namespace
