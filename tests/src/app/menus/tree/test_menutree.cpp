// The menu tree on scripted keys, on the virtual clock: every submenu and
// back with Esc, a time-out deep down returning to the idle screen, the
// language change refilling the tables, the terminal menu refused while a
// reversal or an advice is pending, and the password items that report
// whether the password was stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "globaldefinitions.h"
#include "menu_tables.h"
#include "menutest.h"
#include "menus.h"
#include "menutree.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "settings.h"
#include "sim/keypad.h"
#include "sim/ped.h"

namespace {

using menutest::keys;
using menutest::text;
using menutest::operator+;

const int E = KEY_ENTER, X = KEY_CANCEL, U = KEY_UP;

class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        menutest::terminal();
        createMenus();
    }
    void TearDown() override {
        menutest::leave();
        GlobalDefinitions::curLang = LangPrnt_English;
        GlobalDefinitions::RightToLeft = false;
    }
    static std::vector<int> cashier() { return text(menutest::kCashierPassword) + keys({E}); }
    static std::vector<int> manager() { return text(menutest::managerPassword()) + keys({E}); }
    // The titles (row 0) of the screens shown, each run of one title once.
    static std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto &screen : sim::shown_screens())
            if (!screen[0].empty() && (out.empty() || out.back() != screen[0]))
                out.push_back(screen[0]);
        return out;
    }
    static std::string joined(const std::vector<std::string> &v) {
        std::string out;
        for (const std::string &t : v)
            out += t + " / ";
        return out;
    }
    static bool inOrder(const std::vector<std::string> &seen, const std::vector<std::string> &wanted) {
        std::size_t at = 0;
        for (const std::string &t : seen)
            if (at < wanted.size() && t == wanted[at])
                ++at;
        return at == wanted.size();
    }
};

TEST_F(Tree, EverySubmenuAndBackWithEsc) {
    // Main menu: 2 cashier, 3 manager (digits choose at once).
    sim::script_keys(keys({'2'}) + cashier() + keys({'3', X}) + // local network and back
                     keys({'1', X}) +                           // reports and back
                     keys({'2', '4'}) +                         // configuration and version printouts
                     keys({'9', X}) +                           // merchant copies, left
                     keys({X}) +                                // cashier menu left
                     keys({'3'}) + manager() + keys({'1', X}) + // connection type and back
                     keys({'2', '1', X, '2', X, '3', X, X}) +   // settings: net, PSTN, TMS
                     keys({'3'}) +                              // an item that shows the manager menu again
                     keys({'7', X}) +                           // terminal menu
                     keys({X, X}));                             // manager menu, main menu left
    EXPECT_EQ(Display_main_menu(), ESuccess);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
    EXPECT_TRUE(inOrder(titles(), {"Main menu", "Cashier menu", "net menu", "Cashier menu", "Reports",
                                   "Cashier menu", "Main menu",
                                   "Manager menu", "connection menu", "Manager menu", "setting menu", "net menu",
                                   "setting menu", "pstn menu", "setting menu", "tms setting", "setting menu",
                                   "Manager menu", "Terminal", "Manager menu", "Main menu"}))
        << joined(titles());
}

TEST_F(Tree, ATimeOutDeepInAnEntryReturnsToTheIdleScreen) {
    // Manager, settings, net, IP: then no key.
    sim::script_keys(keys({'3'}) + manager() + keys({'2', '1', '1'}));
    EXPECT_EQ(Display_main_menu(), EEr_OperationTimedOut);
    EXPECT_TRUE(menutest::wasShown("IP"));
    // In the cashier's local network too.
    sim::script_keys(keys({'2'}) + cashier() + keys({'3', '2'}));
    EXPECT_EQ(Display_main_menu(), EEr_OperationTimedOut);
    // The main menu's own time-out is its normal end.
    EXPECT_EQ(Display_main_menu(), ESuccess);
}

TEST_F(Tree, TheSoftwareUpdateGoesBackToTheIdleScreen) {
    // No TMS answers on the loopback port: the update fails, and the cashier
    // is back at the idle screen all the same.
    sim::script_keys(keys({'2'}) + cashier() + keys({'8'}));
    EXPECT_EQ(Display_main_menu(), EEr_OperationTimedOut);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

TEST_F(Tree, ADigitPastTheItemsChangesNothing) {
    // The manager menu has seven items in ten rows; its empty rows are never
    // chosen, and the list goes on.
    sim::script_keys(keys({'3'}) + manager() + keys({'8', '9', X, X}));
    EXPECT_EQ(Display_main_menu(), ESuccess);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

TEST_F(Tree, DisplayLanguageChangeRefillsTheTablesAndIsKept) {
    ASSERT_STREQ(main_menu[0], "Customer");
    // Cashier, display language: up to Persian, Enter; then the main menu
    // (now Persian) is left.
    sim::script_keys(keys({'2'}) + cashier() + keys({'5', U, E, X}));
    EXPECT_EQ(Display_main_menu(), ESuccess);
    EXPECT_EQ(GlobalDefinitions::curLang, LangPrnt_Persian);
    EXPECT_TRUE(GlobalDefinitions::RightToLeft);
    EXPECT_STREQ(main_menu[0], "\xe3\xd4\xca\xd1\xed"); // "مشتري" in Windows-1256
    EXPECT_NE(apptest::fileText("pos5927.ini").find("[LanguageDisplay]\nSelLang=0"), std::string::npos);
}

TEST_F(Tree, LeavingTheLanguageChooserWithEscChangesNoLanguageButStoresIt) {
    ASSERT_EQ(ini_set_int("LanguageDisplay", "SelLang", 0), 0); // not the language in use
    sim::script_keys(keys({'2'}) + cashier() + keys({'5', X, X}));
    EXPECT_EQ(Display_main_menu(), ESuccess);
    EXPECT_EQ(GlobalDefinitions::curLang, LangPrnt_English);
    EXPECT_STREQ(main_menu[0], "Customer");
    EXPECT_NE(apptest::fileText("pos5927.ini").find("[LanguageDisplay]\nSelLang=1"), std::string::npos);
    // The chooser's Esc ended the cashier menu; the main menu showed again.
    EXPECT_TRUE(inOrder(titles(), {"Cashier menu", "Main menu"}));
}

TEST_F(Tree, PrintLanguage) {
    GlobalDefinitions::curLangPrint = LangPrnt_English;
    GlobalDefinitions::RightToLeftPrint = false;
    sim::script_keys(keys({'2'}) + cashier() + keys({'6', U, E, X}));
    EXPECT_EQ(Display_main_menu(), ESuccess);
    EXPECT_EQ(GlobalDefinitions::curLangPrint, LangPrnt_Persian);
    EXPECT_TRUE(GlobalDefinitions::RightToLeftPrint);
    EXPECT_EQ(GlobalDefinitions::curLang, LangPrnt_English);
}

TEST_F(Tree, TerminalMenuIsRefusedWhileAReversalIsPending) {
    menutest::exec("INSERT INTO reversal_db (UID, ISVALID) VALUES (7, 1);");
    EXPECT_EQ(Display_terminal_menu(), -1);
    EXPECT_TRUE(menutest::wasShown("REVERSAL & ADVICE"));
    EXPECT_TRUE(menutest::wasShown("CHENGE'S FORRBIDEN"));
    menutest::exec("DELETE FROM reversal_db;");
    menutest::exec("INSERT INTO advice_db (UID, STAN) VALUES (3, '000123');");
    sim::clear_shown_screens();
    EXPECT_EQ(Display_terminal_menu(), -1);
    EXPECT_TRUE(menutest::wasShown("there are some"));
    menutest::exec("DELETE FROM advice_db;");
    sim::script_keys({X});
    EXPECT_EQ(Display_terminal_menu(), EEr_OperationCanceled);
}

TEST_F(Tree, TerminalMenuRefusalInPersian) {
    GlobalDefinitions::curLang = LangPrnt_Persian;
    GlobalDefinitions::RightToLeft = true;
    menutest::exec("INSERT INTO reversal_db (UID, ISVALID) VALUES (7, 1);");
    EXPECT_EQ(Display_terminal_menu(), -1);
    EXPECT_TRUE(menutest::wasShown(menutest::visual("*عدم امکان ورود*")));
}

TEST_F(Tree, TerminalMenuItemsRunTheirEntries) {
    // Terminal ID shown, then Esc out of the English name entry, then the
    // factory reset refused.
    sim::script_keys({'1', '7', 'x', X, '9', X, X});
    EXPECT_EQ(Display_terminal_menu(), EEr_OperationCanceled);
    EXPECT_TRUE(menutest::wasShown("Terminal ID"));
    EXPECT_TRUE(menutest::wasShown("wanna RESET FACTORY?"));
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

// Arms a PIN pad fault at the first password-record load that happens while
// the last shown screen holds `text`: the store after the dialogue fails,
// the checks before it do not.
std::string g_armWhen;
void armOnLoad(const char *point) {
    if (std::string(point) == "password_db-loaded" && !g_armWhen.empty() && sim::screen_has_text(g_armWhen)) {
        sim::ped_fail(sim::PedCall::tdea);
        g_armWhen.clear();
    }
}

class Passwords : public Tree {
  protected:
    void TearDown() override {
        purse::database::setFaultHook(nullptr);
        Tree::TearDown();
    }
    static bool verifies(const char *password, int32_t role) {
        PasswordConfig row(1);
        return row.VerifyPass(password, role);
    }
};

TEST_F(Passwords, CashierChangesItsPasswordAfterGivingItAgain) {
    sim::script_keys(cashier() + keys({'7'}) + cashier() + text("1357") + keys({E}) + text("1357") + keys({E, X}));
    EXPECT_EQ(Display_cashier_menu(), EEr_OperationCanceled);
    EXPECT_TRUE(menutest::wasShown("Operation success"));
    EXPECT_TRUE(verifies("1357", EPassword_Cashier));
    EXPECT_FALSE(menutest::wasShown("1357")) << "a password reached the screen";
}

TEST_F(Passwords, CashierPasswordTheRecordDidNotTakeIsReportedAsFailed) {
    g_armWhen = "Repeat new password";
    purse::database::setFaultHook(armOnLoad);
    sim::script_keys(cashier() + keys({'7'}) + cashier() + text("1357") + keys({E}) + text("1357") + keys({E, X}));
    EXPECT_EQ(Display_cashier_menu(), EEr_OperationCanceled);
    sim::ped_clear_faults();
    EXPECT_TRUE(menutest::wasShown("Operation failed")) << menutest::shownScreens();
    EXPECT_FALSE(menutest::wasShown("Operation success"));
    EXPECT_TRUE(verifies(menutest::kCashierPassword, EPassword_Cashier));
}

TEST_F(Passwords, MismatchedNewPasswordsStoreNothing) {
    sim::script_keys(cashier() + keys({'7'}) + cashier() + text("1357") + keys({E}) + text("1358") + keys({E, X}));
    EXPECT_EQ(Display_cashier_menu(), EEr_OperationCanceled);
    EXPECT_TRUE(menutest::wasShown("Invalid password"));
    EXPECT_FALSE(menutest::wasShown("Operation success"));
    EXPECT_TRUE(verifies(menutest::kCashierPassword, EPassword_Cashier));
}

TEST_F(Passwords, ManagerResetsTheCashierPasswordAndTheLock) {
    menutest::exec("UPDATE password_db SET CLOCK = 0 WHERE UID = 1;");
    sim::script_keys(manager() + keys({'6', X}));
    EXPECT_EQ(Display_manager_menu(), EEr_OperationCanceled);
    EXPECT_TRUE(menutest::wasShown("Operation success"));
    EXPECT_EQ(PasswordConfig(1).CCountLock, 5);
    EXPECT_TRUE(verifies(menutest::kCashierResetPassword, EPassword_Cashier));
}

TEST_F(Passwords, CashierResetTheRecordDidNotTakeIsReportedAsFailed) {
    menutest::exec("UPDATE password_db SET CLOCK = 0 WHERE UID = 1;");
    g_armWhen = "Manager menu";
    purse::database::setFaultHook(armOnLoad);
    sim::script_keys(manager() + keys({'6', X}));
    EXPECT_EQ(Display_manager_menu(), EEr_OperationCanceled);
    sim::ped_clear_faults();
    EXPECT_TRUE(menutest::wasShown("Operation failed")) << menutest::shownScreens();
    EXPECT_FALSE(menutest::wasShown("Operation success"));
    EXPECT_EQ(PasswordConfig(1).CCountLock, 0);
}

} // namespace
