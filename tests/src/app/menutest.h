// Shared set-up of the menu and settings tests: a terminal's working files
// with the stored-data key in the PIN pad and the default passwords stored
// under it, the screen in English, the devices clean; and readers of what
// the entries leave behind (rows, settings file, network model).
#ifndef TESTS_SRC_APP_MENUTEST_H
#define TESTS_SRC_APP_MENUTEST_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "apptest.h"
#include "database.h"
#include "passwordconfig.h"
#include "ped.h"
#include "pos_sys.h"
#include "sim/display.h"
#include "sim/modem.h"
#include "sim/net.h"
#include "sim/ped.h"
#include "visualstring.h"

namespace menutest {

// The stored-data key of these tests (a test key).
inline void storedDataKey() {
    const char *dir = std::getenv("PAYTERM_SIM_DIR");
    if (dir != nullptr)
        mkdir(dir, 0700);
    const unsigned char key[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10};
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, key));
}

// The default passwords of the initial database (deployment test values).
constexpr const char *kCashierPassword = "6247";
constexpr const char *kCashierResetPassword = "3586";
constexpr const char *kSupervisorFactoryPassword = "5790";

inline void terminal() {
    sim::use_virtual_clock(true);
    apptest::cleanDevices();
    sim::ped_reset();
    sim::reset_net();
    sim::reset_modem();
    storedDataKey();
    apptest::workingFiles();
    PasswordConfig().Init();
    apptest::englishScreen();
    sim::clear_shown_screens();
}

inline void leave() {
    sim::ped_clear_faults();
    sim::clear_keys();
    sim::use_virtual_clock(false);
}

// The rows of a query, one line each, columns joined by '|'.
inline std::string rows(const std::string &query) {
    purse::database::Session s;
    cppdb::result r = s.sql() << query;
    std::ostringstream out;
    while (r.next()) {
        for (int c = 0; c < r.cols(); ++c) {
            std::string v;
            out << (c > 0 ? "|" : "") << (r.fetch(c, v) ? v : std::string("<null>"));
        }
        out << "\n";
    }
    return out.str();
}

inline void exec(const std::string &statement) {
    purse::database::Session s;
    s.sql() << statement << cppdb::exec;
}

// Every table an entry can change, and the settings file.
inline std::string everything() {
    std::string all;
    for (const char *table : {"center_db", "config_db", "password_db", "reversal_db", "print", "ctrllogin_db"})
        all += std::string(table) + ":\n" + rows(std::string("SELECT * FROM ") + table + " ORDER BY 1;");
    return all + "settings:\n" + apptest::fileText("pos5927.ini");
}

inline std::string netModel() {
    const NET_TCPIP_CFG c = sim::netcfg();
    std::string writes;
    for (int sel : sim::netcfg_writes())
        writes += std::to_string(sel) + " ";
    return sim::dotted_text(c.localip) + " " + sim::dotted_text(c.subnet) + " " + sim::dotted_text(c.gateway) + " " +
           sim::dotted_text(c.dns1) + " " + sim::dotted_text(c.dns2) + " dhcp " + std::to_string(c.dhcp) +
           " writes " + writes + (sim::netcfg_last_static(nullptr) ? "static" : "");
}

// True when a screen shown since the last clear held `text`.
inline bool wasShown(const std::string &text) {
    for (const auto &screen : sim::shown_screens())
        for (const std::string &row : screen)
            if (row.find(text) != std::string::npos)
                return true;
    return false;
}

// A UTF-8 line as the screen shows it (reordered, shaped).
inline std::string visual(const std::string &logical) {
    char out[512] = {};
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = logical.c_str();
    vs.inputLength = logical.size();
    vs.inputCodePage = EUtf8;
    bidi_visualize_line(&vs, out, sizeof out);
    return out;
}

// The shown screen (its rows) that first held `text`; empty when none did.
inline std::vector<std::string> screenWith(const std::string &text) {
    for (const auto &screen : sim::shown_screens())
        for (const std::string &row : screen)
            if (row.find(text) != std::string::npos)
                return screen;
    return {};
}

inline std::string shownScreens() {
    std::string out;
    for (const auto &screen : sim::shown_screens()) {
        for (const std::string &row : screen)
            out += row + "\n";
        out += "----\n";
    }
    return out;
}

// Today's daily password of a role constant, as the terminal makes it.
inline std::string dailyPassword(uint32_t role) {
    unsigned char clock[7] = {0};
    sysGetTime(clock);
    auto bcd = [](unsigned char b) { return (b >> 4) * 10u + (b & 0x0Fu); };
    char out[5];
    purse::database::dailyPassword(role, bcd(clock[0]), bcd(clock[1]), bcd(clock[2]), out);
    return out;
}
inline std::string managerPassword() { return dailyPassword(purse::database::managerRoleConstant()); }
inline std::string supervisorPassword() { return dailyPassword(purse::database::supervisorRoleConstant()); }

// Keys as the keypad script takes them.
inline std::vector<int> keys(std::initializer_list<int> k) { return std::vector<int>(k); }
inline std::vector<int> text(const std::string &s) { return std::vector<int>(s.begin(), s.end()); }
inline std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace menutest

#endif
