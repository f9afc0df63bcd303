// Shared set-up of the adapter, request and reply tests: a fresh database
// and settings file in the test's working directory, the card host's
// identity, a PIN pad holding test keys, and a few readers of built frames
// that use the switch simulator's own codec and crypto (never the terminal's).
#ifndef TESTS_PSP_PSP_SUPPORT_H
#define TESTS_PSP_PSP_SUPPORT_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "alterdatabase.h"
#include "crypto.h"
#include "database.h"
#include "iso8583.h"
#include "multimessagedisplay.h"
#include "ped.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/keypad.h"
#include "sim/ped.h"
#include "taskdisplay.h"
#include "testing.h"
#include "wire.h"

namespace psptest {

using switchsim::Bytes;

// Test keys, not the deployment's: the master key of slot 2 the switch
// enciphers working keys under, the clear working keys the switch issues,
// and the PIN pad's stored-data key (PIN slot 3).
inline const char *masterKeyHex() {
    return "0123456789ABCDEFFEDCBA9876543210";
}
inline const char *pinKeyHex() {
    return "89ABCDEF0123456776543210FEDCBA98";
}
inline const char *macKeyHex() {
    return "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
}
inline const char *dataKeyHex() {
    return "1122334455667788AABBCCDDEEFF0011";
}
inline const char *storedKeyHex() {
    return "A1B2C3D4E5F60718293A4B5C6D7E8F90";
}

inline const char *kTid = "12345678";
inline const char *kMid = "000000000012345";

// The master and stored-data keys only: what a terminal holds before its
// registration.
inline void loadMasterKeys() {
    const char *dir = std::getenv("PAYTERM_SIM_DIR");
    if (dir != nullptr)
        mkdir(dir, 0700);
    sim::ped_reset();
    const Bytes master = switchsim::unhex(masterKeyHex());
    const Bytes stored = switchsim::unhex(storedKeyHex());
    ASSERT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 2, 16, master.data()));
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, stored.data()));
}

// A registered terminal: the working keys too.
inline void loadAllKeys() {
    loadMasterKeys();
    const Bytes pin = switchsim::unhex(pinKeyHex());
    const Bytes mac = switchsim::unhex(macKeyHex());
    ASSERT_EQ(0, ped_inject_pin_key(2, 16, pin.data()));
    ASSERT_EQ(0, ped_inject_mac_key(2, 16, mac.data()));
}

// transactions.db as the terminal's first start leaves it.
inline void freshDatabase() {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    std::remove("transactions.db-journal");
    {
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db",
                         std::ios::binary);
        ASSERT_TRUE(in.good()) << "the initial database is built with the database library";
        std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    task_AlterDatabase();
}

inline void setIdentity(const char *nii) {
    PurseConfig config(2);
    std::snprintf(config.nii, sizeof config.nii, "%s", nii);
    std::snprintf(config.tid, sizeof config.tid, "%s", kTid);
    std::snprintf(config.mid, sizeof config.mid, "%s", kMid);
    config.update();
}

inline void settingsFile(const std::string &text) {
    {
        std::ofstream out("pos5927.ini", std::ios::binary | std::ios::trunc);
        out << text;
    }
    ASSERT_GE(ini_init(2048, "pos5927.ini", nullptr), 0);
}

inline const char *kSettings =
    "[psp]\r\nstan=41\r\nbatch=7\r\namount=15000\r\ncount=2\r\nlastamount=5000\r\n";

inline int iniInt(const char *key) {
    int v = -1;
    ini_get_int("psp", key, &v);
    return v;
}

inline std::string iniText(const char *key) {
    char text[128] = {0};
    if (ini_get_string("psp", key, text, sizeof text) < 0)
        return std::string();
    return text;
}

inline std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Field 48 item as the switch reads it.
inline std::string item(uint8_t tag, const std::string &value) {
    const size_t n = value.size() + 1;
    std::string s;
    s += static_cast<char>(((n / 10) << 4) | (n % 10));
    s += static_cast<char>(tag);
    return s + value;
}

inline std::string serialNumber() {
    char sn[16] = {0};
    sysReadSN(sn);
    sn[8] = '\0';
    return sn;
}

// The four items every request starts field 48 with.
inline std::string commonItems() {
    return item(0x01, serialNumber()) + item(0x02, Display_getVersionString()) + item(0x03, "0") +
           item(0x15, "2");
}

// The message of a built frame, unpacked by the simulator's own codec.
inline switchsim::Message unpackFrame(const uint8_t *frame, uint32_t length) {
    std::string why;
    auto m = switchsim::unpack(frame + 7, length, &why);
    EXPECT_TRUE(m.has_value()) << why;
    return m ? *m : switchsim::Message();
}

inline std::set<int> fieldsOf(const switchsim::Message &m) {
    std::set<int> f;
    for (const auto &kv : m.fields)
        f.insert(kv.first);
    return f;
}

// The MAC the switch expects in field 64 of a message of length bytes.
inline std::string switchMac(const uint8_t *message, uint32_t length) {
    return switchsim::field64_mac(switchsim::unhex(macKeyHex()), message, length);
}

// A reply frame into the record's buffer as the link leaves it: message at
// offset 7, p->length its size. mac: the switch's MAC over it.
inline void putReply(ISO8583Packet *p, const switchsim::Message &reply, bool mac = true) {
    std::string why;
    auto body = switchsim::pack(reply, &why);
    ASSERT_TRUE(body.has_value()) << why;
    if (mac && reply.has(64)) {
        const std::string m = switchMac(body->data(), static_cast<uint32_t>(body->size()));
        std::memcpy(body->data() + body->size() - 8, m.data(), 8);
    }
    std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    const size_t total = body->size() + 5;
    p->frame[0] = static_cast<uint8_t>(total >> 8);
    p->frame[1] = static_cast<uint8_t>(total & 0xFF);
    p->frame[2] = 0x60;
    std::memcpy(p->frame + 7, body->data(), body->size());
    p->length = static_cast<uint32_t>(body->size());
}

} // namespace psptest

#endif
