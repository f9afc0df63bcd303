// The purse, loyalty and supervisor menus called directly on scripted keys,
// in the right-to-left (Persian) and the left-to-right (English) layout: the
// supervisor's gate and its cashier-password reset, the purse operations'
// items, the purse menu's cashier gate before a charge, the bank-card menu
// left with the menu it opened, and the report and value-added service
// menus, which end on Esc and on the time limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "globaldefinitions.h"
#include "menus.h"
#include "menutest.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "pursemenus.h"
#include "settings.h"
#include "sim/keypad.h"
#include "sim/ped.h"

namespace {

const int E = KEY_ENTER, X = KEY_CANCEL;
using menutest::keys;
using menutest::text;
using menutest::operator+;

// The English text of a numbered message.
std::string message(int n) {
    switch (n) {
    case EMessage_movafagh: return "Operation success";
    case EMessage_namovafagh: return "Operation failed";
    case EMessage_kartsarparast: return "Submit manager card";
    default: return "?";
    }
}

void persian() {
    Display_SetLanguage(LangPrnt_Persian);
    createMenus();
}

class PurseMenus : public ::testing::Test {
  protected:
    void SetUp() override {
        menutest::terminal();
        createMenus();
    }
    void TearDown() override {
        apptest::englishScreen();
        createMenus();
        menutest::leave();
    }
    static std::vector<int> supervisor() { return text(menutest::supervisorPassword()) + keys({E}); }
    static bool cashierIs(const char *password) { return PasswordConfig(1).VerifyPass(password, 2); }
};

TEST_F(PurseMenus, SupervisorGateFailsWithMinusForty) {
    for (const std::vector<int> &typed : {text("0000") + keys({E}), keys({X})}) {
        sim::script_keys(typed);
        EXPECT_EQ(EEr_OperationFailed, Display_supervisor_menu());
        EXPECT_EQ(0u, sim::scripted_keys_left());
    }
}

TEST_F(PurseMenus, SupervisorResetsTheCashierPasswordAndShowsAFailedReset) {
    ASSERT_TRUE(PasswordConfig(1).ChangeCashierPasswd("1111"));
    sim::script_keys(supervisor() + keys({'2', X}));
    EXPECT_EQ(EEr_OperationCanceled, Display_supervisor_menu());
    EXPECT_TRUE(cashierIs(menutest::kCashierResetPassword));
    EXPECT_TRUE(menutest::wasShown(message(EMessage_movafagh)));

    ASSERT_TRUE(PasswordConfig(1).ChangeCashierPasswd("1111"));
    sim::clear_shown_screens();
    // Without the reset value nothing can be stored: the menu says so.
    menutest::exec("DELETE FROM defaults_db WHERE NAME = 'password_cashier_reset';");
    sim::script_keys(supervisor() + keys({'2', X}));
    EXPECT_EQ(EEr_OperationCanceled, Display_supervisor_menu());
    EXPECT_TRUE(cashierIs("1111"));
    EXPECT_TRUE(menutest::wasShown(message(EMessage_namovafagh)));
    EXPECT_FALSE(menutest::wasShown(message(EMessage_movafagh)));
}

TEST_F(PurseMenus, TimeOutBelowTheSupervisorReturnsAtOnce) {
    // Supervisor, operations, purse operations, then nothing more.
    sim::script_keys(supervisor() + keys({'1', '2'}));
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationTimedOut, Display_supervisor_menu());
    EXPECT_LE(sysGetTimerCount() - start, 200000u);
}

TEST_F(PurseMenus, PurseOperationsFactoryKeyIntoSlotOneAndSettlementLimits) {
    ASSERT_EQ(0, ini_set_string("psp", "factory", "0123456789ABCDEFFEDCBA9876543210"));
    sim::script_keys(keys({'4', '6'}) + keys({X, X, X}));
    EXPECT_EQ(EEr_OperationCanceled, Display_operation_purse_menu());
    EXPECT_EQ("08D7B4", sim::ped_key_check_value(PED_KEY_MASTER, 1));
    EXPECT_EQ("88C763", sim::ped_key_check_value(PED_KEY_MAC, 1));
    EXPECT_EQ("88C763", sim::ped_key_check_value(PED_KEY_PIN, 1));
    EXPECT_TRUE(menutest::wasShown("Count Transaction"));
    EXPECT_TRUE(menutest::wasShown("Count Day"));
}

TEST_F(PurseMenus, OfflineKeysWithoutAKeyCardGoOnAfterTwentySeconds) {
    sim::script_keys(keys({'5', X}));
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationCanceled, Display_operation_purse_menu());
    EXPECT_GE(sysGetTimerCount() - start, 20000u);
    EXPECT_TRUE(menutest::wasShown(message(EMessage_kartsarparast)));
}

TEST_F(PurseMenus, PurseMenuGateFailureSkipsTheCharge) {
    persian();
    // Charge: a wrong cashier password, so no amount list.
    sim::script_keys(keys({'2'}) + text("0000") + keys({E}));
    Display_sub_purse_menu();
    EXPECT_EQ(0u, sim::scripted_keys_left());
    EXPECT_FALSE(apptest::showsRtl("100000 ريالى", false));
    EXPECT_FALSE(menutest::wasShown(apptest::visual("100000 ريالى")));
    // The right one shows the amounts; Esc there ends the charge.
    sim::script_keys(keys({'2'}) + text(menutest::kCashierPassword) + keys({E, X}));
    Display_sub_purse_menu();
    EXPECT_EQ(0u, sim::scripted_keys_left());
    EXPECT_TRUE(menutest::wasShown(apptest::visual("100000 ريالى")));
}

TEST_F(PurseMenus, EscInTheReportOrTheManualMenuAlsoLeavesTheBankCardMenu) {
    persian();
    for (int item : {'1', '2'}) {
        sim::script_keys({item, X});
        EXPECT_EQ(EEr_OperationCanceled, Display_kartbanki_menu());
        EXPECT_EQ(0u, sim::scripted_keys_left());
    }
    EXPECT_TRUE(menutest::wasShown(apptest::visual("كارت بانكى")));
    sim::script_keys({X});
    EXPECT_EQ(EEr_OperationCanceled, Display_kartbanki_menu());
    EXPECT_EQ(EEr_OperationTimedOut, Display_kartbanki_menu());
}

TEST_F(PurseMenus, EnglishLayoutDrawsNoBankCardLoyaltyOrPurseListAndRunsItemZero) {
    // Item 0 of the bank-card menu, the reports, opens at once; leaving
    // them leaves it.
    sim::script_keys({X});
    EXPECT_EQ(EEr_OperationCanceled, Display_kartbanki_menu());
    EXPECT_EQ(0u, sim::scripted_keys_left());
    EXPECT_TRUE(menutest::wasShown("Reports")) << menutest::shownScreens();
    // Loyalty, then the purse menu's item 0: the settlement, with nothing
    // to settle; no key is read.
    sim::clear_shown_screens();
    const std::size_t read = sim::keys_read();
    Display_loyalty_menu();
    EXPECT_EQ(read, sim::keys_read());
}

TEST_F(PurseMenus, LoyaltyMenuInPersianOpensThePurseMenu) {
    persian();
    sim::script_keys({E, X});
    Display_loyalty_menu();
    EXPECT_TRUE(menutest::wasShown(apptest::visual("كيف پول")));
    EXPECT_TRUE(menutest::wasShown(apptest::visual("شارژ كارت")));
    EXPECT_EQ(0u, sim::scripted_keys_left());
}

// Menus 41 to 44 in both layouts: each ends on Esc (-50) and on the time
// limit (-125); the handlers without a result end as well.
struct EndCase {
    const char *name;
    std::function<int32_t()> menu;
    const char *title; // English
};

class Ends : public ::testing::TestWithParam<std::tuple<EndCase, bool>> {
  protected:
    void SetUp() override { menutest::terminal(); }
    void TearDown() override {
        apptest::englishScreen();
        createMenus();
        menutest::leave();
    }
};

TEST_P(Ends, OnEscAndOnTheTimeLimit) {
    const EndCase &c = std::get<0>(GetParam());
    if (std::get<1>(GetParam()))
        persian();
    else
        createMenus();
    sim::script_keys({X});
    EXPECT_EQ(EEr_OperationCanceled, c.menu());
    EXPECT_EQ(0u, sim::scripted_keys_left());
    if (!std::get<1>(GetParam())) {
        EXPECT_TRUE(menutest::wasShown(c.title)) << menutest::shownScreens();
    }
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationTimedOut, c.menu());
    EXPECT_GE(sysGetTimerCount() - start, 20000u);
}

const EndCase kEnds[] = {
    {"Vas", Display_operation_vas_menu, "Value added services"},
    {"VasScore", Display_vas_score, "Payment type"},
    {"VasOff", Display_vas_off, "Payment type"},
    {"OnlineScore", Display_online_score, "State"},
    {"OnlineOff", Display_online_off, "State"},
    {"EpurseOff", Display_epurse_off, "State"},
    {"LoyaltyOff", Display_loyalty_off, "State"},
    {"EpurseScore", Display_epurse_score, "State"},
    {"LoyaltyScore", Display_loyalty_score, "State"},
};

INSTANTIATE_TEST_SUITE_P(Menus, Ends, ::testing::Combine(::testing::ValuesIn(kEnds), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<EndCase, bool>> &i) {
                             return std::string(std::get<0>(i.param).name) +
                                    (std::get<1>(i.param) ? "Persian" : "English");
                         });

TEST_F(PurseMenus, ReportMenuShowsItsItemsAndRunsTheChosenOne) {
    sim::script_keys({X});
    Display_report_purse_menu();
    EXPECT_TRUE(menutest::wasShown("Wallet reports"));
    EXPECT_TRUE(menutest::wasShown("Charge card balance"));
    // Item 2: the total income screen.
    sim::clear_shown_screens();
    sim::script_keys({'2', X, X, E});
    Display_report_purse_menu();
    EXPECT_GT(sim::shown_screens().size(), 1u);
}

} // namespace
