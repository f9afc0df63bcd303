// Shared set-up of the host-link tests: a database with the card host's
// connection row pointed at a loopback switch simulator running in this
// process, English screens, a time scale that shortens every limit, and one
// stored reversal whose state the link moves.
#ifndef TESTS_LIBNET_LINKTEST_H
#define TESTS_LIBNET_LINKTEST_H

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alterdatabase.h"
#include "connectionconfig.h"
#include "dbtest.h"
#include "fe_iso8583.h"
#include "crypto.h"
#include "displaylanguage.h"
#include "linkhooks.h"
#include "reversal.h"
#include "multimessagedisplay.h"
#include "server.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/net.h"
#include "sim/modem.h"
#include "switch.h"
#include "testing.h"
#include "wire.h"

namespace linktest {

// Every limit of the links runs at this fraction of its length.
constexpr double kScale = 0.05;

const char *const kMacKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";

// States of the newest stored reversal (NONE: the queue is empty).
enum StoredState { NONE = 0, BRAND_NEW = Reversal::BRAND_NEW, RESIDENT = Reversal::RESIDENT };

inline std::string stateName(int s) { return s == 1 ? "BRAND_NEW" : s == 2 ? "RESIDENT" : "NONE"; }

// The queue holds exactly one reversal, BRAND_NEW, as the request builder
// leaves it just before the exchange.
inline void storeFreshReversal() {
    while (Reversal::count() > 0) {
        Reversal::static_remove();
    }
    FE_ISO8583_MSG msg;
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
    const std::pair<int, const char *> fields[] = {
        {2, "6037991234567890123"}, {3, "000000"}, {4, "000000005000"}, {11, "000123"}};
    for (const auto &f : fields) {
        ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(f.first, f.second, &msg));
    }
    Reversal r;
    EXPECT_EQ(1, r.insert(&msg));
    FE_ISO8583_MSG_Free(&msg);
}

inline std::string reversalState() {
    Reversal newest;
    return stateName(newest.uid == 0 ? NONE : newest.isValid);
}

// transactions.db from the initial database, with the reversal queue and the
// PIN pad's stored-data key its card numbers are enciphered under.
inline void freshDatabase() {
    dbtest::freshFromInit();
    dbtest::loadStoredDataKey();
    task_AlterDatabase();
    Reversal::first_init();
}

struct HostRow {
    int port = 0;         // plain TCP port
    int sslPort = 0;      // TLS port
    bool tls = false;
    int gprsTimeout = 10; // seconds: TLS reply limit and write limit
    int connectiontype = 2;
    std::string ip = "127.0.0.1";
    std::string sslIp = "127.0.0.1";
};

inline void setCardHost(const HostRow &h, int uid = 2) {
    ConnectionConfig c(uid);
    c.connectiontype = static_cast<uint32_t>(h.connectiontype);
    std::snprintf(c.ip, sizeof c.ip, "%s", h.ip.c_str());
    std::snprintf(c.sslIp, sizeof c.sslIp, "%s", h.sslIp.c_str());
    c.port1 = static_cast<uint16_t>(h.port);
    c.sslPort = static_cast<uint16_t>(h.sslPort);
    c.sslActive = h.tls ? 1 : 0;
    c.gprsTimeout = static_cast<uint32_t>(h.gprsTimeout);
    c.update();
}

// A purchase the simulator approves: 2 length bytes, routing header, message
// with a valid MAC, in the request record's 2001-byte frame. Returns the
// routing header plus message length.
inline int purchaseFrame(uint8_t *frame, const std::string &stan) {
    using namespace switchsim;
    Message m;
    m.set(0, "0200");
    m.set(3, "000000");
    m.set(4, "5000");
    m.set(11, stan);
    m.set(35, "6037991234567890=2512");
    m.set(41, "12345678");
    m.set(64, std::string(8, '\0'));
    Bytes body = *pack(m);
    std::string mac = field64_mac(unhex(kMacKey), body.data(), body.size());
    std::memcpy(body.data() + body.size() - 8, mac.data(), 8);
    std::memset(frame, 0, 2001);
    const uint8_t header[5] = {0x60, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(frame + 2, header, 5);
    std::memcpy(frame + 7, body.data(), body.size());
    const int length = static_cast<int>(5 + body.size());
    frame[0] = static_cast<uint8_t>(length >> 8);
    frame[1] = static_cast<uint8_t>(length & 0xFF);
    return length;
}

// The switch simulator on a thread of this process.
class SwitchRun {
public:
    explicit SwitchRun(const std::string &script, switchsim::ServerOptions opt = {}) {
        switchsim::Config cfg;
        cfg.keys.mac = switchsim::unhex(kMacKey);
        cfg.keys.master = switchsim::unhex("0123456789ABCDEFFEDCBA9876543210");
        cfg.keys.pin = switchsim::unhex("89ABCDEF0123456776543210FEDCBA98");
        cfg.keys.data = switchsim::unhex("1122334455667788AABBCCDDEEFF0011");
        sw_.reset(new switchsim::Switch(cfg));
        // Each simulator of a test keeps its own files.
        static std::atomic<int> runs{0};
        const std::string tag = std::to_string(++runs);
        const std::string scriptFile = "switch" + tag + ".script";
        std::ofstream(scriptFile) << script;
        std::string why;
        EXPECT_TRUE(sw_->loadScript(scriptFile, &why)) << why;
        recordFile_ = "switch" + tag + ".record";
        record_ = std::fopen(recordFile_.c_str(), "w");
        sw_->setRecord(record_);
        opt.timeScale = kScale;
        server_.reset(new switchsim::Server(*sw_, lock_, opt));
        EXPECT_TRUE(server_->listen(0, &why)) << why;
        thread_ = std::thread([this] { server_->run(1000, std::chrono::seconds(60)); });
    }
    ~SwitchRun() {
        server_->stop();
        thread_.join();
        std::fclose(record_);
    }
    int port() const { return server_->port(); }
    std::string clientSubject() { return server_->lastClientSubject(); }
    // The record lines so far.
    std::string record() {
        std::lock_guard<std::mutex> hold(lock_);
        std::fflush(record_);
        std::ifstream in(recordFile_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int requests(const std::string &kind = "purchase") {
        const std::string r = record(), key = "kind=" + kind + " ";
        int n = 0;
        for (size_t at = r.find(key); at != std::string::npos; at = r.find(key, at + 1)) {
            ++n;
        }
        return n;
    }

private:
    std::unique_ptr<switchsim::Switch> sw_;
    std::mutex lock_;
    std::unique_ptr<switchsim::Server> server_;
    std::thread thread_;
    FILE *record_ = nullptr;
    std::string recordFile_;
};

// The screen as text, rows joined by '|', blank rows left out.
inline std::string screenText() {
    std::string s;
    for (const std::string &row : sim::screen_rows()) {
        if (row.find_first_not_of(' ') == std::string::npos) {
            continue;
        }
        if (!s.empty()) {
            s += '|';
        }
        s += row.substr(row.find_first_not_of(' '), row.find_last_not_of(' ') - row.find_first_not_of(' ') + 1);
    }
    return s;
}

// Common fixture: database, screens in English, time scale, recording seam.
class LinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the terminal starts the library (the simulator in this process
        // would otherwise start it first, with a clean-up at exit that runs
        // before the pools' workers end).
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        Display_SetLanguage(LangPrnt_English);
        setFontForLanguage(-1);
        sim::set_time_scale(kScale);
    }
    void SetUp() override {
        freshDatabase();
        sim::reset_display();
        sim::clear_keys();
        storeFreshReversal();
    }

    uint8_t frame[2001];
};

} // namespace linktest

#endif
