// Shared set-up of the message-layer tests: a fresh database and settings
// file in the test's working directory, and a PIN pad holding test keys.
#ifndef TESTS_ISO8583_MSGLAYER_SUPPORT_H
#define TESTS_ISO8583_MSGLAYER_SUPPORT_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "alterdatabase.h"
#include "database.h"
#include "ped.h"
#include "settings.h"
#include "sim/ped.h"
#include "testing.h"
#include "wire.h" // the switch simulator's byte helpers

namespace msglayer {

// Test keys (not the deployment's): MAC key of the replies (MAC slot 2), PIN
// key (PIN slot 2), stored-data key (PIN slot 3).
inline const char *macKeyHex() { return "0123456789ABCDEFFEDCBA9876543210"; }
inline const char *pinKeyHex() { return "A1B2C3D4E5F60718293A4B5C6D7E8F90"; }
inline const char *storedKeyHex() { return "112233445566778899AABBCCDDEEFF10"; }

inline void loadTestKeys()
{
    const char *dir = std::getenv("PAYTERM_SIM_DIR");
    if (dir != nullptr)
        mkdir(dir, 0700);
    sim::ped_reset();
    const switchsim::Bytes mac = switchsim::unhex(macKeyHex());
    const switchsim::Bytes pin = switchsim::unhex(pinKeyHex());
    const switchsim::Bytes stored = switchsim::unhex(storedKeyHex());
    ASSERT_EQ(0, ped_inject_mac_key(2, 16, mac.data()));
    ASSERT_EQ(0, ped_inject_pin_key(2, 16, pin.data()));
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, stored.data()));
}

// transactions.db as the terminal's first start leaves it.
inline void freshDatabase()
{
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    std::remove("transactions.db-journal");
    {
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
        ASSERT_TRUE(in.good()) << "the initial database is built with the database library";
        std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    task_AlterDatabase();
}

inline void setNii(unsigned row, const std::string &nii)
{
    purse::database::Session s;
    s.sql() << "UPDATE config_db SET NII = ? WHERE UID = ?;" << nii << row << cppdb::exec;
}

// Writes the settings file and opens the store on it.
inline void settingsFile(const std::string &text)
{
    {
        std::ofstream out("pos5927.ini", std::ios::binary | std::ios::trunc);
        out << text;
    }
    ASSERT_GE(ini_init(2048, "pos5927.ini", nullptr), 0);
}

inline std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace msglayer

#endif
