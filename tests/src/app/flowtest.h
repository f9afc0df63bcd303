// Shared set-up of the card-flow tests: the switch simulator on a thread of
// this process with its record, the terminal's working files registered and
// logged on against it by a real exchange (logonfix), the printer and the
// card reader started, English screens and receipts, and a flow run on a
// second thread while the test watches the screen and types. Real time
// under a time scale that shortens every wait of the terminal and the
// switch alike.
#ifndef TESTS_SRC_APP_FLOWTEST_H
#define TESTS_SRC_APP_FLOWTEST_H

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "advice.h"
#include "apptest.h"
#include "cardmodule.h"
#include "connectionconfig.h"
#include "database.h"
#include "displaylanguage.h"
#include "iso8583.h"
#include "logonfix.h"
#include "magneticcard.h"
#include "menus.h"
#include "multilangprint.h"
#include "pos_kb.h"
#include "printdatabase.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "reversal.h"
#include "server.h"
#include "settings.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/printer.h"
#include "switch.h"
#include "wire.h"

namespace flowtest {

// Every limit of the terminal and the switch runs at this fraction.
constexpr double kScale = 0.05;
// Waits of a test, in terminal milliseconds.
constexpr uint32_t kLongWaitMs = 600000;

// A card of the deployment's first issuer, and its PIN.
const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";
// The voucher code the switch sells, enciphered in its reply.
const std::string kVoucherCode = "5739164820571938";

// One line of the switch's record, word by word ("kind" -> "purchase").
typedef std::map<std::string, std::string> RecordLine;

// The switch simulator on a thread of this process, on a free port.
class SwitchRun {
  public:
    explicit SwitchRun(const std::string &script) {
        switchsim::Config cfg;
        // The switch simulator's own test keys; the terminal gets the
        // working keys from it by the registration.
        cfg.keys.master = switchsim::unhex(logonfix::kTestMasterKey);
        cfg.keys.pin = switchsim::unhex("89ABCDEF0123456776543210FEDCBA98");
        cfg.keys.mac = switchsim::unhex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
        cfg.keys.data = switchsim::unhex("1122334455667788AABBCCDDEEFF0011");
        cfg.expectPin = kPin;
        cfg.voucherCode = kVoucherCode;
        sw_.reset(new switchsim::Switch(cfg));
        static std::atomic<int> runs{0};
        const std::string tag = std::to_string(++runs);
        const std::string scriptFile = "switch" + tag + ".script";
        std::ofstream(scriptFile) << script;
        std::string why;
        EXPECT_TRUE(sw_->loadScript(scriptFile, &why)) << why;
        recordFile_ = "switch" + tag + ".record";
        record_ = std::fopen(recordFile_.c_str(), "w");
        sw_->setRecord(record_);
        switchsim::ServerOptions opt;
        opt.timeScale = kScale;
        server_.reset(new switchsim::Server(*sw_, lock_, opt));
        EXPECT_TRUE(server_->listen(0, &why)) << why;
        port_ = server_->port();
        thread_ = std::thread([this] { server_->run(100000, std::chrono::seconds(300)); });
    }
    ~SwitchRun() { stop(); }
    // The switch goes away: its port refuses connections from now on.
    void stop() {
        if (!thread_.joinable())
            return;
        server_->stop();
        thread_.join();
        server_.reset();
        std::fclose(record_);
        record_ = nullptr;
    }
    int port() const { return port_; }
    // The record's lines after the registration and the daily logon.
    std::vector<RecordLine> requests() {
        std::string text;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (record_ != nullptr)
                std::fflush(record_);
            std::ifstream in(recordFile_);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::vector<RecordLine> out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            RecordLine words;
            std::istringstream ws(line);
            for (std::string w; ws >> w;) {
                const std::size_t eq = w.find('=');
                if (eq != std::string::npos)
                    words[w.substr(0, eq)] = w.substr(eq + 1);
            }
            if (words["kind"] != "registration" && words["kind"] != "logon" && words["kind"] != "connect")
                out.push_back(words);
        }
        return out;
    }
    // The requests of one kind.
    std::vector<RecordLine> requests(const std::string &kind) {
        std::vector<RecordLine> out;
        for (RecordLine &r : requests())
            if (r["kind"] == kind)
                out.push_back(r);
        return out;
    }
    // Connections the switch accepted after the registration and the logon.
    int connections() {
        std::lock_guard<std::mutex> hold(lock_);
        if (record_ != nullptr)
            std::fflush(record_);
        std::ifstream in(recordFile_);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind("kind=connect ", 0) == 0 ? 1 : 0;
        return n - 2;
    }
    std::string recordText() {
        std::string all;
        for (RecordLine &r : requests())
            all += r["kind"] + " " + r["stan"] + " " + r["outcome"] + "\n";
        return all;
    }

  private:
    std::unique_ptr<switchsim::Switch> sw_;
    std::mutex lock_;
    std::unique_ptr<switchsim::Server> server_;
    std::thread thread_;
    FILE *record_ = nullptr;
    std::string recordFile_;
    int port_ = 0;
};

// A flow run on a thread of its own; the test types and watches meanwhile.
class Flow {
  public:
    explicit Flow(std::function<int()> body) : thread_([this, body] { result_ = body(); }) {}
    ~Flow() {
        if (thread_.joinable())
            thread_.join();
    }
    int result() {
        if (thread_.joinable())
            thread_.join();
        return result_;
    }

  private:
    std::atomic<int> result_{0};
    std::thread thread_;
};

inline bool waitScreen(const std::string &text) { return sim::wait_screen_text(text, kLongWaitMs); }

// Keys as a text: digits as they are, E Enter, X Esc.
inline void type(const std::string &text) {
    for (char c : text)
        sim::script_key(c == 'E' ? KEY_ENTER : c == 'X' ? KEY_CANCEL : c);
}

// The kind chosen in the kind menu, then the rest once the entry's first
// prompt shows: a printer still busy with the last receipt makes the paper
// check read keys before it.
inline void typeAfterKind(const std::string &kind, const std::string &prompt, const std::string &rest) {
    EXPECT_TRUE(sim::wait_screen_text("Balance Inquiry", kLongWaitMs));
    type(kind);
    EXPECT_TRUE(sim::wait_screen_text(prompt, kLongWaitMs)) << prompt;
    type(rest);
}
inline void typePurchase(const std::string &amount) { typeAfterKind("1", "Enter amount", amount + "E" + kPin + "E"); }

inline void swipe(const std::string &track2 = kTrack2) {
    sim::Swipe s;
    s.track2 = track2;
    ASSERT_TRUE(sim::mag_swipe(s));
}

inline int count(const char *table) {
    purse::database::Session s;
    cppdb::result r = s.sql() << (std::string("SELECT COUNT(*) FROM ") + table + ";") << cppdb::row;
    return r.get<int>(0);
}

// A text of the store's settings (empty when missing).
inline std::string setting(const char *section, const char *key) {
    char value[64] = {0};
    ini_get_string(section, key, value, sizeof value);
    return value;
}

inline std::string batchUpload() { return apptest::fileText("batchupload.csv"); }

// The completed printouts since the printer was reset.
inline std::vector<sim::Printout> printed() {
    std::vector<sim::Printout> out;
    for (sim::Printout &p : sim::printouts())
        if (p.complete)
            out.push_back(std::move(p));
    return out;
}

// The terminal as it is after registration and daily logon against a switch
// that follows `script`, merchant copies off unless a test turns them on.
class FlowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        sim::set_time_scale(kScale);
        apptest::englishScreen();
        Display_SetPrintLanguage(LangPrnt_English);
        clsMultiLangPrint::initilizeMessageForPrint();
        createMenus();
        registerMenuServices();
        apptest::logos();
        apptest::copy(apptest::buildFile("shaparak_prn.jpg"), "shaparak_prn.jpg");
        ASSERT_NE(nullptr, sim::dfb());
    }
    static void TearDownTestSuite() { sim::set_time_scale(1); }

    // A fresh terminal against a new switch of this script.
    void start(const std::string &script) {
        apptest::cleanDevices();
        std::remove("batchupload.csv");
        apptest::workingFiles();
        std::string why;
        ASSERT_TRUE(logonfix::prepareFolder(&why)) << why;
        switch_.reset(new SwitchRun(script));
        logonfix::Options o;
        o.port = switch_->port();
        ASSERT_TRUE(logonfix::logOn(o, &why)) << why;
        merchantCopies(false);
        for (const char *key : {"printer_status", "printer_open_fails", "printer_width"})
            sim::set_setting(key, "");
        sim::reset_printer();
        ASSERT_EQ(0, taskPrinter_init());
        ASSERT_EQ(0, taskMagneticCard_init());
        taskMagneticCard_clearFlowFlags();
        sim::reset_display();
    }
    void TearDown() override {
        // The receipt marker's jobs of this test end before the next test's
        // database is made: a job that marks nothing, queued behind them on
        // the marker's one worker, is waited for.
        printIsShownMarkerTaskPool.start();
        PrintIsShownMarkerTask *none = new PrintIsShownMarkerTask;
        none->id = 0;
        none->wait = 0;
        none->operation = static_cast<PrintIsShownMarkerTask::_Operation>(0);
        printIsShownMarkerTaskPool.enqueue(none, 0)->wait();
        switch_.reset();
    }

    static void merchantCopies(bool on) {
        PurseConfig config(2);
        config.mReceipt = on ? 1 : 0;
        config.update();
    }

    // A swipe at the idle screen, its flow on a thread of its own.
    std::unique_ptr<Flow> swipeFlow(const std::string &track2 = kTrack2) {
        swipe(track2);
        return std::unique_ptr<Flow>(new Flow([] { return taskMagneticCard_checkCardSwiped(false); }));
    }

    std::unique_ptr<SwitchRun> switch_;
};

} // namespace flowtest

#endif
