// The menu tree of the real payterm, walked through posctl as a person walks
// it, under a time scale: the cashier and manager menus behind their
// passwords, submenus and back, entries seen from the database, the
// settings file and the network model; a time-out deep down back at the
// idle screen; the terminal menu refused while a reversal is pending; the
// display language changed; a setting.txt imported at start and removed.
// Screens are saved as PNGs; no password reaches the output or a screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

using proctest::Terminal;

// 20 s of the terminal last 4 s here: time to read each screen.
const char kMenuScale[] = "0.2";
// The first start of a fresh installation resets the cashier password to
// its reset value.
const char kCashierPassword[] = "3586";
// The terminal's date during these tests (noon, so a run never crosses a
// day): 2025-03-15.
const int kYear = 25, kMonth = 3, kDay = 15;

std::string sql(const Terminal &t, const std::string &query) {
    return proctest::run("sqlite3 -cmd '.timeout 5000' " + t.path("transactions.db") + " \"" + query + "\"");
}

std::string number(const std::string &text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

// The daily manager password of the terminal's date (read from its idle
// screen, which must show), from the deployment values
// of the initial database (generator key, constants).
// The terminal's date as its idle screen shows it ("YYYY/MM/DD" on the top
// row); the test date when the screen shows none.
void screenDate(const Terminal &t, uint32_t *yy, uint32_t *mm, uint32_t *dd) {
    *yy = kYear;
    *mm = kMonth;
    *dd = kDay;
    const std::string top = t.screen().substr(0, t.screen().find('\n'));
    unsigned y = 0, m = 0, d = 0;
    if (std::sscanf(top.c_str(), "%4u/%2u/%2u", &y, &m, &d) == 3 && y >= 2000) {
        *yy = y % 100;
        *mm = m;
        *dd = d;
    }
}

std::string managerPassword(const Terminal &t) {
    const std::string db = t.path("transactions.init.db");
    auto value = [&](const std::string &name) {
        return static_cast<uint32_t>(std::stoul(number(proctest::run(
            "sqlite3 -cmd '.timeout 5000' " + db + " \"SELECT VALUE FROM defaults_db WHERE NAME = '" + name + "'\""))));
    };
    const uint32_t key = static_cast<uint32_t>(std::stoul(number(proctest::run(
        "sqlite3 -cmd '.timeout 5000' " + db + " \"SELECT dflt_value FROM pragma_table_info('password_db') WHERE name = 'generator_key'\""))));
    uint32_t dd = kDay, mm = kMonth, yy = kYear;
    screenDate(t, &yy, &mm, &dd);
    const uint32_t day = (dd + ((dd & 1u) ? value("passgen_day_add_odd") : value("passgen_day_add_even"))) *
                         value("passgen_day_mul");
    const uint32_t month = mm * value("passgen_month_mul") + value("passgen_month_add");
    const uint32_t n = ((key + day + month + yy * value("passgen_year_mul")) * value("passgen_role_manager")) %
                       value("passgen_modulus");
    char out[12];
    std::snprintf(out, sizeof out, "%04u", n % 10000u);
    return out;
}

// Keys that type `text`, one a character.
std::string typed(const std::string &text) {
    std::string keys = "keys";
    for (char c : text)
        keys += std::string(" ") + c;
    return keys;
}

class MenusProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        t.layout();
        // English screens, so the test reads the texts as they are.
        t.editInitialSettings("[LanguageDisplay]\nSelLang=0", "[LanguageDisplay]\nSelLang=1");
        struct tm noon = {};
        noon.tm_year = 100 + kYear;
        noon.tm_mon = kMonth - 1;
        noon.tm_mday = kDay;
        noon.tm_hour = 12;
        t.simSetting("clock_offset=" + std::to_string(static_cast<long long>(timegm(&noon)) -
                                                        static_cast<long long>(std::time(nullptr))));
    }
    // Presses, then waits for a screen holding `text`.
    void step(const std::string &command, const std::string &text) {
        ASSERT_EQ("", t.posctl(command)) << command;
        ASSERT_TRUE(t.waitScreen(text)) << command << " -> " << text << "\n" << t.screen();
        seen += t.screen();
    }
    void cashier() {
        step("key menu", "Main menu");
        step("key 2", "Enter password");
        step(std::string("digits ") + kCashierPassword, "****");
        step("key enter", "Cashier menu");
    }
    void manager() {
        manager_ = managerPassword(t);
        step("key menu", "Main menu");
        step("key 3", "Enter password");
        step("digits " + manager_, "****");
        step("key enter", "Manager menu");
    }
    // Stops the terminal, runs `query` on its database, starts it again;
    // the output so far is kept.
    void restartAfter(const std::string &query) {
        t.stopTerminal();
        output += t.log();
        sql(t, query);
        t.start({}, "payterm.log", kMenuScale);
    }
    // The number of the last printout the printer made (0 none).
    int lastPrintout() {
        std::istringstream list(t.posctl("printer list"));
        int n = 0;
        for (std::string line; std::getline(list, line);)
            if (!line.empty())
                n = std::atoi(line.c_str());
        return n;
    }
    // Waits for printout `n`, then its draw record.
    std::string printout(int n) {
        EXPECT_NE(std::string::npos, t.posctl("printer wait " + std::to_string(n) + " 60000").find("ok"))
            << n << "\n" << t.screen();
        return t.posctl("printer text " + std::to_string(n));
    }
    Terminal t;
    std::string manager_; // the manager password last typed
    std::string seen;   // every screen read
    std::string output; // the output of the runs before the last start
};

TEST_F(MenusProcess, CashierAndManagerMenusEntriesAndBack) {
    t.startSwitch();
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();

    cashier();
    t.savePng("menu_cashier");
    // Local network: the status screen, then a new local address.
    step("key 3", "net menu");
    t.savePng("menu_local_network");
    step("key 7", "ip   :");
    EXPECT_NE(std::string::npos, t.screen().find("192.168.1.100"));
    t.savePng("local_network_status");
    ASSERT_TRUE(t.waitScreen("net menu"));
    step("key 1", "192.168.1.100");
    step("keys back back back back back back back back back back back back back", "IP");
    step(typed("10.0.0.50") + " enter", "net menu");
    const std::string net = t.posctl("netcfg");
    EXPECT_NE(std::string::npos, net.find("localip 10.0.0.50")) << net;
    EXPECT_NE(std::string::npos, net.find("writes 2 0 1 4 4")) << net;
    EXPECT_NE(std::string::npos, net.find("static iface=0.0.0.0 dhcp=0 IP=192.168.1.100 GW=192.168.1.1 "
                                          "Mask=255.255.255.0 Dns1=4.2.2.4 Dns2=8.8.8.8"))
        << net;
    step("key esc", "Cashier menu");
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());

    manager();
    t.savePng("menu_manager");
    // An empty row of the manager menu is never chosen: the list goes on.
    step("key 8", "Manager menu");
    step("key 1", "connection menu");
    step("key esc", "Manager menu");
    step("key 2", "setting menu");
    step("key 1", "net menu");
    step("key 2", "PORT");
    step("keys back back back back back 9 1 0 0 enter", "net menu");
    EXPECT_EQ("9100\n", sql(t, "SELECT PORT1 FROM center_db WHERE UID = 2;"));
    // A TLS address that is not four numbers 0-255 is not kept.
    step("key 3", "SSL IP");
    step("keys back back back back back back back back back", "SSL IP");
    step(typed("1.2.3.256") + " enter", "net menu");
    EXPECT_EQ("127.0.0.1\n", sql(t, "SELECT SSL_IP FROM center_db WHERE UID = 2;"));
    step("key esc", "setting menu");
    step("key 2", "pstn menu");
    step("key 3", "Phone 1 of 3");
    step("key up", "Phone 3 of 3");
    t.savePng("dial_numbers");
    step("key esc", "pstn menu");
    step("key esc", "setting menu");
    step("key 3", "tms setting");
    step("key 4", "TMS TIME");
    step("key esc", "tms setting");
    step("key esc", "setting menu");
    step("key esc", "Manager menu");
    step("key 7", "Terminal");
    step("key 1", "Terminal ID");
    EXPECT_NE(std::string::npos, t.screen().find("11111111"));
    ASSERT_TRUE(t.waitScreen("Merchant ID")) << t.screen();
    step("key esc", "Manager menu");
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());

    // A time-out deep in an entry goes back to the idle screen.
    manager();
    step("key 2", "setting menu");
    step("key 1", "net menu");
    step("key 1", "IP");
    ASSERT_TRUE(t.waitIdle(15000)) << t.screen();

    // The terminal menu refuses while a reversal waits to be sent. The
    // database is written only while the terminal is stopped: it is the
    // terminal's own file.
    // The retry timer tries the reversal at once after the start: a row
    // stamped ahead of the clock is kept and tried, and this one, holding no
    // request, cannot go out, so its failure shows and it stays. Keys pressed
    // before the failure has gone would land in its wait.
    restartAfter("INSERT INTO reversal_db (UID, ISVALID, CREATIONTIME) VALUES (9, 1, 4000000000);");
    ASSERT_TRUE(t.waitScreen("Reverse transaction", 20000)) << t.screen() << t.log();
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    manager();
    step("key 7", "REVERSAL & ADVICE");
    t.savePng("terminal_menu_refused");
    ASSERT_TRUE(t.waitScreen("Manager menu"));
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());
    restartAfter("DELETE FROM reversal_db;");
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();

    // The display language: Persian from the cashier menu; the main menu then
    // shows its Persian items.
    cashier();
    step("key 5", "English");
    step("key up", "English");
    ASSERT_EQ("", t.posctl("key enter"));
    for (int i = 0; i < 200 && t.screen().find("Customer") == std::string::npos &&
                    proctest::fileText(t.path("pos5927.ini")).find("[LanguageDisplay]\nSelLang=0") ==
                        std::string::npos;
         ++i)
        proctest::sleepReal(10);
    proctest::sleepReal(200);
    EXPECT_EQ(std::string::npos, t.screen().find("Customer")) << t.screen();
    EXPECT_EQ(std::string::npos, t.screen().find("Main menu")) << t.screen();
    t.savePng("menu_main_persian");
    EXPECT_NE(std::string::npos, proctest::fileText(t.path("pos5927.ini")).find("[LanguageDisplay]\nSelLang=0"));
    ASSERT_EQ("", t.posctl("key esc"));
    ASSERT_TRUE(t.waitIdle());
    t.stopTerminal();

    // No password on a screen read or in the output.
    const std::string out = output + t.log();
    for (const std::string &secret : {std::string(kCashierPassword), manager_}) {
        EXPECT_EQ(std::string::npos, seen.find(secret)) << secret;
        EXPECT_EQ(std::string::npos, out.find(secret)) << secret;
    }
    // Nothing reached the switch.
    EXPECT_EQ("", t.switchRecord());
}

// The cashier's printouts through the menu: the configuration and version
// printouts, and the last-receipt reprint of an empty receipt store. Each
// printout is read back from the simulated printer and kept as a PNG.
TEST_F(MenusProcess, CashierPrintoutsThroughTheMenu) {
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    const std::string printouts = proctest::kBuild + "/printouts";
    mkdir(printouts.c_str(), 0755);
    auto printed = [&](int n, const std::string &name) {
        EXPECT_NE(std::string::npos, t.posctl("printer wait " + std::to_string(n) + " 20000").find("ok"));
        char file[16];
        std::snprintf(file, sizeof file, "%04d.png", n);
        proctest::copy(t.path("sim/printer/") + file, printouts + "/" + name + ".png");
        return t.posctl("printer text " + std::to_string(n));
    };

    cashier();
    step("key 2", "Cashier menu");
    const std::string configuration = printed(1, "menu_configuration");
    EXPECT_NE(std::string::npos, configuration.find("11111111")) << configuration; // the terminal id
    EXPECT_NE(std::string::npos, configuration.find("Local IP")) << configuration;
    step("key 4", "Cashier menu");
    EXPECT_NE(std::string::npos, printed(2, "menu_version").find("11111111"));
    // Nothing stored: the kind list, then "not found"; the report menu ends
    // and the cashier menu shows again.
    step("key 1", "Reports");
    t.savePng("menu_reports");
    step("key 1", "Purchase");
    step("key 1", "receipt Not Found!");
    t.savePng("report_receipt_not_found");
    ASSERT_TRUE(t.waitScreen("Cashier menu")) << t.screen();
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(std::string::npos, t.posctl("printer list").find("0003")) << t.posctl("printer list");
    t.stopTerminal();
    EXPECT_EQ(std::string::npos, t.log().find(kCashierPassword));
}

// The Customer item runs a purchase against the switch simulator; the
// cashier's last-receipt reprint then prints that receipt again, with the
// merchant copy asked for.
TEST_F(MenusProcess, CustomerPurchaseThenItsReceiptAgainFromTheReports) {
    const std::string pin = "8461";
    const std::string pan = "6037995837261904";
    t.editInitialSettings("[LanguagePrint]\nSelLang=0", "[LanguagePrint]\nSelLang=1");
    t.startSwitch("", {"--expect-pin", pin});
    const std::string fixture = t.logOn();
    ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();

    step("key menu", "Main menu");
    step("key 1", "Balance Inquiry");
    step("key 1", "Enter amount");
    step("digits 150000", "150");
    step("key enter", "Please sweep card");
    step("swipe " + pan + "=14041011234567890", "Enter card password");
    ASSERT_EQ("", t.posctl("digits " + pin));
    step("key enter", "Merchant Print?");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle(60000)) << t.screen() << t.log();
    EXPECT_NE(std::string::npos, t.switchRecord().find("kind=purchase")) << t.switchRecord();
    EXPECT_EQ("1\n", sql(t, "SELECT COUNT(*) FROM print;"));

    const int receipt = lastPrintout();
    cashier();
    step("key 1", "Reports");
    step("key 1", "Purchase");
    step("key 1", "Merchant Print?");
    step("key enter", "Reports");
    const std::string customer = printout(receipt + 1), merchant = printout(receipt + 2);
    EXPECT_NE(std::string::npos, customer.find("Customer's 2nd Receipt")) << customer;
    EXPECT_NE(std::string::npos, customer.find("150,000")) << customer;
    EXPECT_NE(std::string::npos, merchant.find("Merchant's 2nd Receipt")) << merchant;
    for (const std::string &text : {customer, merchant}) {
        EXPECT_EQ(std::string::npos, text.find(pan)) << text;
        EXPECT_EQ(std::string::npos, text.find(pin)) << text;
    }
    const std::string printouts = proctest::kBuild + "/printouts";
    mkdir(printouts.c_str(), 0755);
    char file[16];
    std::snprintf(file, sizeof file, "%04d.png", receipt + 1);
    proctest::copy(t.path("sim/printer/") + file, printouts + "/menu_last_receipt_again.png");
    std::snprintf(file, sizeof file, "%04d.png", receipt + 2);
    proctest::copy(t.path("sim/printer/") + file, printouts + "/menu_last_receipt_merchant.png");
    step("key esc", "Cashier menu");
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());
}

// Registration and terminal information from the manager menu, and the
// terminal menu's daily logon, against the switch simulator: seen in the
// switch's record, the notices printed and the logon state stored. The
// master key the registration needs comes from the fixture maker, whose own
// registration and logon come first.
TEST_F(MenusProcess, RegistrationAndDailyLogonFromTheManagerMenus) {
    t.startSwitch();
    const std::string fixture = t.logOn();
    ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    auto count = [&](const std::string &kind) {
        const std::string record = t.switchRecord();
        std::size_t n = 0;
        for (std::size_t at = record.find("kind=" + kind + " "); at != std::string::npos;
             at = record.find("kind=" + kind + " ", at + 1))
            ++n;
        return n;
    };
    const std::size_t registrations = count("registration"), logons = count("logon");
    const int before = lastPrintout();

    manager();
    ASSERT_EQ("", t.posctl("key 4"));
    printout(before + 1);
    ASSERT_TRUE(t.waitScreen("Manager menu")) << t.screen();
    EXPECT_EQ(registrations + 1, count("registration")) << t.switchRecord();
    ASSERT_EQ("", t.posctl("key 5"));
    const std::string merchant = printout(before + 2);
    ASSERT_TRUE(t.waitScreen("Manager menu")) << t.screen();
    EXPECT_EQ(logons + 1, count("logon")) << t.switchRecord();
    // The terminal menu's last item, one up from the first (the list counts
    // the items, not its empty rows).
    step("key 7", "Terminal ID");
    step("key up", "Get Configuration");
    ASSERT_EQ("", t.posctl("key enter"));
    printout(before + 3);
    ASSERT_TRUE(t.waitScreen("Get Configuration")) << t.screen();
    EXPECT_EQ(logons + 2, count("logon")) << t.switchRecord();
    step("key esc", "Manager menu");
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());
    t.stopTerminal();
    EXPECT_EQ("1\n", sql(t, "SELECT STATUS FROM ctrlLogin_db WHERE ID = 1;"));
    EXPECT_EQ(std::string::npos, t.log().find(manager_));
    EXPECT_EQ(std::string::npos, seen.find(manager_));
    EXPECT_EQ(std::string::npos, merchant.find(manager_));
}

TEST_F(MenusProcess, SettingFileInTheWorkingFolderIsImportedAtStartThenRemoved) {
    std::ofstream(t.path("setting.txt")) << "[online]\r\ntid=22334455\r\nphone1=0215550\r\n[merchant]\r\nname=Shop One\r\n";
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    EXPECT_FALSE(proctest::exists(t.path("setting.txt")));
    EXPECT_EQ("22334455\n", sql(t, "SELECT TID FROM config_db WHERE UID = 2;"));
    EXPECT_EQ("Shop One\nShop One\n", sql(t, "SELECT M_NAME FROM config_db ORDER BY UID;"));
    const std::string settings = proctest::fileText(t.path("pos5927.ini"));
    EXPECT_NE(std::string::npos, settings.find("tid=22334455"));
    EXPECT_NE(std::string::npos, settings.find("phone1=0215550"));
    EXPECT_NE(std::string::npos, t.log().find("INI: found [online].phone1: 0215550"));
    // The idle screen shows the imported terminal id.
    ASSERT_TRUE(t.waitScreen("22334455")) << t.screen();
    t.stopTerminal();

    // The next start finds no file and keeps the values.
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ("22334455\n", sql(t, "SELECT TID FROM config_db WHERE UID = 2;"));
    EXPECT_EQ(std::string::npos, t.log().find("INI: found"));
}

// A key card of the manager, made by keycardgen in the terminal's state
// folder and put in the user-card slot; the check value of the master key
// it carries.
std::string keyCard(Terminal &t, const std::string &options) {
    const std::string prefix = std::string(PAYTERM_EMULATOR).empty() ? "" : std::string(PAYTERM_EMULATOR) + " ";
    const std::string out =
        proctest::run(prefix + proctest::kBuild + "/tools/keycardgen/keycardgen " + t.path("sim/key.card") + " " +
                      options);
    EXPECT_EQ(0u, out.rfind("master ", 0)) << out;
    EXPECT_EQ("", t.posctl("icc-insert user key.card"));
    return out.size() > 7 ? out.substr(7, 6) : "";
}

const char kOtherMaster[] = "00112233445566778899AABBCCDDEEFF";

TEST_F(MenusProcess, KeyCardMerchantCopiesAndTheCashierPasswordAcrossAStart) {
    t.startSwitch();
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    const std::string factory = t.posctl("ped-slots");
    // Enter on the card password; the load's last screen (after the
    // decoding) is kept, then the manager menu comes back.
    auto answerAndSave = [this](const std::string &png) {
        ASSERT_EQ("", t.posctl("key enter"));
        for (int i = 0; i < 1000; ++i) {
            const std::string shown = t.screen();
            if (shown.find("****") == std::string::npos && shown.find("Manager menu") == std::string::npos &&
                shown.find_first_not_of(" \n") != std::string::npos)
                break;
            proctest::sleepReal(10);
        }
        t.savePng(png);
        ASSERT_TRUE(t.waitScreen("Manager menu")) << t.screen();
    };

    // The key card from the manager menu: the master key goes into slot 2.
    const std::string loaded = keyCard(t, "--zero-end --lower");
    manager();
    step("key 3", "Enter password");
    step("digits 1357", "****");
    answerAndSave("key_card_loaded");
    EXPECT_NE(std::string::npos, t.posctl("ped-slots").find("2 2 16 " + loaded)) << t.posctl("ped-slots");
    const std::string withKey = t.posctl("ped-slots");
    // A wrong password, another key-card key, a short block, no card: the
    // PIN pad keeps its keys.
    for (const std::string &card : {std::string("--master ") + kOtherMaster,
                                    std::string("--master ") + kOtherMaster + " --key AnotherCardKey16",
                                    std::string("--master ") + kOtherMaster + " --short-block"}) {
        keyCard(t, card);
        const std::string password = card.find("--key") == std::string::npos &&
                                             card.find("--short") == std::string::npos
                                         ? "1358"
                                         : "1357";
        step("key 3", "Enter password");
        step("digits " + password, "****");
        answerAndSave("key_card_refused");
        EXPECT_EQ(withKey, t.posctl("ped-slots")) << card;
    }
    EXPECT_EQ("", t.posctl("icc-remove user"));
    step("key 3", "Manager menu");
    EXPECT_EQ(withKey, t.posctl("ped-slots"));
    EXPECT_NE(factory, withKey);
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());

    // Merchant copies: down and Enter stores the switch; Esc and the time
    // limit keep it.
    const std::string copies = "SELECT sec_receipt FROM config_db WHERE UID = 2;";
    const std::string before = sql(t, copies);
    cashier();
    ASSERT_EQ("", t.posctl("key 9"));
    for (int i = 0; i < 1000 && t.screen().find("Cashier menu") != std::string::npos; ++i)
        proctest::sleepReal(10);
    t.savePng("merchant_copies");
    step("keys down enter", "Cashier menu");
    const std::string switched = sql(t, copies);
    EXPECT_NE(before, switched);
    step("keys 9 down esc", "Cashier menu");
    EXPECT_EQ(switched, sql(t, copies));
    ASSERT_EQ("", t.posctl("keys 9 down"));
    ASSERT_TRUE(t.waitIdle(15000)) << t.screen();
    EXPECT_EQ(switched, sql(t, copies));

    // The cashier changes the password the first start reset; the next
    // start keeps it.
    cashier();
    step("key 7", "Enter password");
    step(typed(kCashierPassword) + " enter", "New password");
    step(typed("2468") + " enter", "Repeat");
    step(typed("2468") + " enter", "Cashier menu");
    step("key esc", "Main menu");
    step("key esc", "");
    ASSERT_TRUE(t.waitIdle());
    t.stopTerminal();
    t.start({}, "payterm.log", kMenuScale);
    ASSERT_TRUE(t.waitIdle()) << t.screen() << t.log();
    step("key menu", "Main menu");
    step("key 2", "Enter password");
    step(typed("2468") + " enter", "Cashier menu");
    step("key esc", "Main menu");
    step("key esc", "");
    t.stopTerminal();

    // No key or key-card key in the output or on a screen read.
    const std::string out = t.log();
    for (const std::string &secret : {std::string(kOtherMaster), std::string("0f1e2d3c4b5a"),
                                      std::string("0F1E2D3C4B5A"), std::string("KeyCardTestKey16"),
                                      std::string("AnotherCardKey16")}) {
        EXPECT_EQ(std::string::npos, out.find(secret)) << secret;
        EXPECT_EQ(std::string::npos, seen.find(secret)) << secret;
    }
}

} // namespace
