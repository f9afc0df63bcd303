// The first start of a fresh installation: the cashier password is reset
// once (firstTime goes to 1 with it, in one transaction), not on the next
// start, again at the next start when the reset could not be stored, and
// also when config_db lacks row 2; the key-card key moves to its stored form
// in the working database.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apptest.h"
#include "cardfix.h"
#include "database.h"
#include "errors.h"
#include "firststart.h"
#include "keycardkey.h"
#include "passwordconfig.h"
#include "ped.h"
#include "sim/ped.h"

namespace {

// Exercises the one-time cashier password reset and the protection of the key-card key, on a
// working database and a simulated PIN pad loaded with this key. The tests read the tables
// directly through query() and check the password through PasswordConfig, so the firstTime flag
// and the password are verified separately. Faults injected into the PIN pad's tdea call show that
// a failed step changes nothing and that the next call completes it.
const char kStoredDataKey[] = "112233445566778899AABBCCDDEEFF10";

// Returns the first column as text, or an empty string for no row or a null, so a missing row
// never passes for "0" or "1".
std::string query(const std::string &sql) {
    purse::database::Session s;
    cppdb::result r = s.sql() << sql << cppdb::row;
    std::string v;
    if (!r.empty() && !r.is_null(0))
        r.fetch(0, v);
    return v;
}

void exec(const std::string &sql) {
    purse::database::Session s;
    s.sql() << sql << cppdb::exec;
}

class FirstStart : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
        sim::ped_reset();
        const std::vector<uint8_t> key = cardfix::key_bytes(kStoredDataKey);
        // The keys go in before PasswordConfig::Init() below, because storing a password needs the
        // PIN pad's cipher. Init() also needs the database that workingFiles() sets up.
        ASSERT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 3, 16, key.data()));
        ASSERT_EQ(0, ped_write_pin_key(3, 3, 16, key.data()));
        apptest::workingFiles();
        PasswordConfig(1).Init();
    }
    void TearDown() override {
        sim::ped_reset();
        sim::use_virtual_clock(false);
    }
    // Builds a new object for each check, so the answer comes from the stored row and not from
    // values held by an earlier object.
    static bool cashierIs(const char *password) {
        PasswordConfig p(1);
        return p.VerifyPass(password, 2);
    }
};

TEST_F(FirstStart, ResetsTheCashierPasswordOnceOnly) {
    ASSERT_EQ("0", query("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_TRUE(cashierIs("6247")); // the factory cashier password
    EXPECT_EQ(0, checkFirstTimelounch());
    EXPECT_EQ("1", query("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_TRUE(cashierIs("3586")); // the reset value
    // A password that is neither the factory nor the reset value: if the second start reset again,
    // 3586 would replace it and the last check would fail.
    ASSERT_TRUE(PasswordConfig(1).ChangeCashierPasswd("2468"));
    EXPECT_EQ(0, checkFirstTimelounch());
    EXPECT_TRUE(cashierIs("2468")) << "a second start keeps the cashier's own password";
}

TEST_F(FirstStart, ResetNotStoredIsTriedAgainAtTheNextStart) {
    // The fault lasts for one call, so the first attempt uses it up and the second succeeds
    // without clearing it. Flag and password must both stay old after the failure; a flag already
    // at 1 would stop the retry.
    sim::ped_fail(sim::PedCall::tdea, PED_RET_ERROR, 1);
    EXPECT_EQ(EEr_OperationFailed, checkFirstTimelounch());
    EXPECT_EQ("0", query("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_TRUE(cashierIs("6247"));
    EXPECT_EQ(0, checkFirstTimelounch());
    EXPECT_EQ("1", query("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_TRUE(cashierIs("3586"));
}

TEST_F(FirstStart, MissingRowIsMadeAndTheResetRunsOnce) {
    exec("DELETE FROM config_db WHERE UID = 2;");
    EXPECT_EQ(0, checkFirstTimelounch());
    // query() would give an empty string if the row were still missing, so "1" proves both that it
    // was made and that it was marked.
    EXPECT_EQ("1", query("SELECT firstTime FROM config_db WHERE UID = 2;"));
    EXPECT_TRUE(cashierIs("3586"));
}

TEST_F(FirstStart, KeyCardKeyRestsEnciphered) {
    ASSERT_EQ("KeyCardTestKey16", query("SELECT VALUE FROM defaults_db WHERE NAME = 'keycard_key';"));
    sim::ped_fail(sim::PedCall::tdea, PED_RET_ERROR, 1);
    startup_protectKeyCardKey();
    EXPECT_EQ("KeyCardTestKey16", query("SELECT VALUE FROM defaults_db WHERE NAME = 'keycard_key';"))
        << "left in place while the PIN pad cannot encipher it";
    startup_protectKeyCardKey();
    const std::string stored = query("SELECT VALUE FROM defaults_db WHERE NAME = 'keycard_key';");
    EXPECT_EQ(48u, stored.size());
    // No readable piece of the key may remain in the stored text.
    EXPECT_EQ(std::string::npos, stored.find("KeyCard"));
    uint8_t key[16];
    ASSERT_TRUE(purse::database::keyCardKey(key));
    // The length is given because the 16 bytes carry no terminator.
    EXPECT_EQ("KeyCardTestKey16", std::string(reinterpret_cast<char *>(key), 16));
    // Enciphering the stored form a second time would change the text, so equality shows that the
    // call recognises a key already moved.
    startup_protectKeyCardKey();
    EXPECT_EQ(stored, query("SELECT VALUE FROM defaults_db WHERE NAME = 'keycard_key';")) << "moved once";
}

} // namespace
