// The software update against the loopback TMS in real time under a time
// scale: a package is downloaded, checked and staged and the schedule
// cleared; nothing new, a wrong digest, a cut-off package, a silent TMS or a
// failed staging are no success and end within the connect limit plus the
// 30-second receive limit; a port or address that is none is refused before
// connecting; the dial-up path dials, logs in without keeping the password,
// gives the modem back and ends a link that keeps opening; the menu action
// reboots only after a success.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apptest.h"
#include "connectionconfig.h"
#include "errors.h"
#include "passwordconfig.h"
#include "ped.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "pos_tms.h"
#include "purseconfig.h"
#include "settings.h"
#include "sim/dialup.h"
#include "sim/modem.h"
#include "sim/tms.h"
#include "taskdisplay.h"
#include "tms.h"
#include "tmssim.h"

namespace {

// Injected in SetUp before the TMS user and password are stored.
const uint8_t kPinKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The name the server offers, which is also the file name looked for in sim::tms_dir() after a
// download.
const char kPackage[] = "payterm-2.1.pkg";
// Both limits are compared with differences of sysGetTimerCount, so they are given in the
// terminal's milliseconds and not in the scaled time of the host.
const uint32_t kConnectLimitMs = 30000;
const uint32_t kReceiveLimitMs = 30000;

// Each line gets a newline, the last one too, so expected texts end in "\n" and an empty record
// gives "".
std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

// The loopback TMS on a free port, served from a thread of its own.
class Tms {
  public:
    // The server listens before the thread starts, so port() is valid as soon as the object exists
    // and a client can connect at once. The script gives the answers for the requests to come.
    explicit Tms(std::vector<tmssim::Answer> script) {
        tmssim::Options opt;
        opt.script = std::move(script);
        opt.packageName = kPackage;
        opt.packageBody = std::string(20000, 'p');
        server_.reset(new tmssim::Server(opt));
        std::string why;
        // Port 0 lets the system choose a free one, so tests do not collide over a fixed number.
        EXPECT_TRUE(server_->listen(0, &why)) << why;
        thread_ = std::thread([this] { server_->run(10, std::chrono::seconds(60)); });
    }
    // The order matters: stop() lets run() end, and join() then waits for it. The thread uses
    // server_, so it must be finished before the members are destroyed, and destroying a thread
    // that was not joined would terminate the program.
    ~Tms() {
        server_->stop();
        thread_.join();
    }
    int port() const { return server_->port(); }
    std::vector<std::string> record() { return server_->record(); }

  private:
    std::unique_ptr<tmssim::Server> server_;
    std::thread thread_;
};

// Also sets a phone number for the dial-up path and a schedule that is due at once. That schedule
// is the marker scheduleKept looks for: a successful update clears it, a failed one must leave it.
void tmsAt(const std::string &ip, const std::string &port) {
    PurseConfig c(2);
    std::snprintf(c.tmsIp, sizeof c.tmsIp, "%s", ip.c_str());
    std::snprintf(c.tmsPort, sizeof c.tmsPort, "%s", port.c_str());
    std::strcpy(c.tmsPhone, "021555");
    std::strcpy(c.scheduleType, "01");
    std::strcpy(c.scheduleDt, "999999999999");
    c.update();
}

// The tests use type 1 for the dial-up path and types 2 and 3 for the LAN. The default prefix
// "null" stands for none.
void cardHostBy(uint32_t type, const char *prefix = "null") {
    ConnectionConfig c(2);
    c.connectiontype = type;
    c.prefix = prefix;
    c.update();
}

// Reads the stored record anew, so it sees what the update wrote and not an older copy.
bool scheduleKept() { return std::strcmp(PurseConfig(2).scheduleDt, "999999999999") == 0; }

// rfind with position 0 matches only at the start of a line, so the word further along in another
// entry does not count.
bool staged() {
    for (const std::string &l : sim::tms_record())
        if (l.rfind("staged", 0) == 0)
            return true;
    return false;
}

class TmsUpdate : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim::set_time_scale(0.01);
        apptest::englishScreen();
    }
    void SetUp() override {
        apptest::cleanDevices();
        sim::ped_reset();
        sim::reset_tms();
        sim::reset_dialup();
        apptest::workingFiles();
        ASSERT_EQ(0, ped_inject_pin_key(3, 16, kPinKey));
        PasswordConfig p(1);
        p.ChangeTMSUser("tmsuser");
        p.ChangeTMSPasswd("s3cretpw");
        // Tests start on the LAN path, and those that need dial-up call cardHostBy again.
        cardHostBy(2);
    }
    void TearDown() override {
        sim::reset_tms();
        sim::reset_dialup();
        sim::ped_reset();
    }
};

TEST_F(TmsUpdate, PackageOverTheLanIsDownloadedCheckedStagedAndTheScheduleCleared) {
    for (uint32_t type : {2u, 3u}) {
        // The record is emptied for each type, since the comparison below expects the entries of
        // exactly one update.
        sim::reset_tms();
        Tms tms({tmssim::Answer::package});
        tmsAt("127.0.0.1", std::to_string(tms.port()));
        cardHostBy(type);
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, task_updateAppManual()) << type;
        const std::string out = testing::internal::GetCapturedStdout();
        // The order is part of the check: the package is verified first, then staged, and only
        // then is the task removed.
        EXPECT_EQ("download tid=1A2B3C4D name=payterm-2.1.pkg size=20000 verified=yes\n"
                  "staged name=payterm-2.1.pkg\ntask removed\n",
                  joined(sim::tms_record()))
            << type;
        EXPECT_EQ("request tid=1A2B3C4D answer=package\n", joined(tms.record()));
        // The file must equal the 20000 bytes served, so a short or altered download would show
        // here even if the record looked right.
        EXPECT_EQ(std::string(20000, 'p'), apptest::fileText(sim::tms_dir() + "/" + kPackage));
        EXPECT_FALSE(scheduleKept());
        EXPECT_EQ(std::string::npos, out.find("s3cret")) << out;
        EXPECT_TRUE(sim::dialup_logins().empty()) << "the LAN path dials nothing";
    }
}

TEST_F(TmsUpdate, EveryAnswerWithoutAPackageIsNoSuccessAndEndsWithinTheLimits) {
    struct Case {
        tmssim::Answer answer;
        int result;
        // A piece of text searched for in the first record entry; it need not stand at its end.
        const char *recordEnd;
    } const kCases[] = {
        {tmssim::Answer::none, EEr_dataNotFound, "none"},
        {tmssim::Answer::digest, TMS_ERR_DIGEST, "verified=no"},
        {tmssim::Answer::cut, TMS_ERR_CUT, "verified=no"},
        {tmssim::Answer::silent, TMS_ERR_RECV, "failed=-1003"},
    };
    for (const Case &c : kCases) {
        const char *name = tmssim::answerName(c.answer);
        sim::reset_tms();
        Tms tms({c.answer});
        tmsAt("127.0.0.1", std::to_string(tms.port()));
        const uint32_t start = sysGetTimerCount();
        EXPECT_EQ(c.result, task_updateAppManual()) << name;
        // Unsigned subtraction gives the right span even when the counter wraps between the two
        // readings.
        const uint32_t spent = sysGetTimerCount() - start;
        EXPECT_LT(spent, kConnectLimitMs + kReceiveLimitMs) << name;
        // For a silent server the time has a lower bound as well. The connect succeeds at once and
        // the wait for an answer must last its full 30000 ms, so the span lies between 30000 and
        // 60000.
        if (c.answer == tmssim::Answer::silent) {
            EXPECT_GE(spent, kReceiveLimitMs) << "the receive limit ends a silent TMS";
        }
        const std::vector<std::string> rec = sim::tms_record();
        ASSERT_FALSE(rec.empty()) << name;
        EXPECT_NE(std::string::npos, rec[0].find(c.recordEnd)) << name << ": " << rec[0];
        EXPECT_FALSE(staged()) << name;
        EXPECT_TRUE(scheduleKept()) << name;
        // No file may stay behind under the package's name, not even the part that arrived before
        // a cut.
        EXPECT_FALSE(std::ifstream(sim::tms_dir() + "/" + kPackage).good()) << name;
    }
}

TEST_F(TmsUpdate, FailedStagingIsNoSuccess) {
    Tms tms({tmssim::Answer::package});
    tmsAt("127.0.0.1", std::to_string(tms.port()));
    // Download and digest check still succeed here; only the staging call is made to fail. Its -5
    // must come back unchanged, and the schedule must stay so that the update remains due.
    sim::tms_fail(sim::TmsCall::update, -5);
    EXPECT_EQ(-5, task_updateAppManual());
    EXPECT_FALSE(staged());
    EXPECT_TRUE(scheduleKept());
}

TEST_F(TmsUpdate, PortOrAddressThatIsNoneIsRefusedBeforeConnecting) {
    Tms tms({tmssim::Answer::package});
    // The bad addresses are paired with a port that really listens, so the address alone must
    // cause the refusal. The bad ports are paired with a good address for the same reason.
    // "localhost" is refused too: a host name does not count as an address.
    const std::string port = std::to_string(tms.port());
    struct Case {
        std::string ip, port;
    } const kCases[] = {{"127.0.0.1", "0"}, {"127.0.0.1", "70000"}, {"127.0.0.1", ""}, {"127.0.0.1", "8x"},
                        {"999.0.0.1", port}, {"localhost", port}, {"", port}};
    // Both paths must refuse before they touch the network or the modem. Only the message differs:
    // dial-up shows the connection error, the LAN the service's result.
    for (uint32_t type : {2u, 1u}) {
        cardHostBy(type);
        for (const Case &c : kCases) {
            tmsAt(c.ip, c.port);
            EXPECT_EQ(-1, task_updateAppManual()) << c.ip << ":" << c.port;
            EXPECT_TRUE(sim::screen_has_text(type == 1 ? "Error in connection" : "TMS: error -1")) << type;
        }
    }
    EXPECT_TRUE(tms.record().empty()) << "nothing connected";
    EXPECT_TRUE(sim::dialup_logins().empty()) << "nothing dialled";
    EXPECT_TRUE(sim::tms_record().empty());
}

TEST_F(TmsUpdate, ConnectRefusedShowsTheServiceResult) {
    int port = 0;
    {
        // The server lives only inside this block. Its port was free a moment ago and nobody
        // listens on it afterwards, so the connect is refused at once instead of running to its
        // limit.
        Tms gone({tmssim::Answer::package});
        port = gone.port();
    }
    tmsAt("127.0.0.1", std::to_string(port));
    EXPECT_EQ(-1, task_updateAppManual());
    EXPECT_TRUE(sim::screen_has_text("TMS: error -1"));
    EXPECT_TRUE(scheduleKept());
}

// A listener whose accept queue is full: the kernel drops a new SYN, so a
// connect to it hangs until the caller's limit.
class FullListener {
  public:
    FullListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // The port in sa is still zero, so the system picks one. getsockname then writes it back
        // into sa, which the fillers below use as their target.
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        // Nothing ever accepts from this socket. With a backlog of 0 Linux queues a single
        // connection, so two fillers are more than enough to fill it.
        listen(fd_, 0);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        for (int i = 0; i < 2; ++i) {
            // The fillers must not block: a connect that meets the full queue would otherwise hang
            // this constructor.
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            fillers_.push_back(c);
        }
        // Gives the kernel time to finish the first handshake, so that the queue is full before a
        // test connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullListener() {
        for (int c : fillers_)
            close(c);
        close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST_F(TmsUpdate, ConnectEndsAtTheConnectLimitOfTheSettings) {
    FullListener tms;
    tmsAt("127.0.0.1", std::to_string(tms.port()));
    // The setting is in seconds: 10 must end the connect after at least 10000 ms. Ending below
    // 30000 shows that the setting was used and not the longer limit.
    ASSERT_EQ(0, ini_set_int("center", "connecttimeout", 10));
    for (uint32_t type : {2u, 1u}) {
        cardHostBy(type);
        const uint32_t start = sysGetTimerCount();
        EXPECT_EQ(-1, task_updateAppManual()) << type;
        const uint32_t spent = sysGetTimerCount() - start;
        EXPECT_GE(spent, 10000u) << type;
        EXPECT_LT(spent, kConnectLimitMs) << type;
        // Dial-up shows the service's result here as well, and not the connection error, because
        // the link itself came up and only the connect to the server failed.
        EXPECT_TRUE(sim::screen_has_text("TMS: error -1")) << type;
        EXPECT_TRUE(scheduleKept());
    }
}

TEST_F(TmsUpdate, DialupDialsLogsInWithoutKeepingThePasswordAndGivesTheModemBack) {
    struct Case {
        const char *prefix, *dial;
    } const kCases[] = {{"9", "9,021555"}, {"null", "021555"}};
    for (const Case &c : kCases) {
        sim::reset_tms();
        sim::reset_dialup();
        Tms tms({tmssim::Answer::package});
        tmsAt("127.0.0.1", std::to_string(tms.port()));
        cardHostBy(1, c.prefix);
        // Counted before the update, because the modem has to be opened exactly once more
        // afterwards, when the card host gets it back.
        const unsigned opens = sim::modem_opens();
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, task_updateAppManual()) << c.prefix;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::vector<sim::DialupLogin> logins = sim::dialup_logins();
        ASSERT_EQ(1u, logins.size());
        EXPECT_EQ(c.dial, logins[0].dial);
        EXPECT_EQ("tmsuser", logins[0].user);
        EXPECT_EQ(959000, logins[0].timeout_ms);
        // The login was accepted, so the password did reach it. The checks below then show that it
        // is gone from ucUPWD and appears neither in the output nor in the listing of the dialup
        // command.
        EXPECT_TRUE(logins[0].accepted) << "the password was given to the login";
        EXPECT_TRUE(staged());
        EXPECT_EQ(1u, sim::dialup_closes());
        EXPECT_EQ(opens + 1, sim::modem_opens()) << "the modem went back to the card host";
        EXPECT_STREQ("", ucUPWD);
        EXPECT_EQ(std::string::npos, out.find("s3cret")) << out;
        EXPECT_EQ(std::string::npos, joined(sim::run_command("dialup").lines).find("s3cret"));
    }
}

TEST_F(TmsUpdate, DialupLinkThatKeepsOpeningOrFailsEndsWithMessage122AndTheModemBack) {
    Tms tms({tmssim::Answer::package});
    tmsAt("127.0.0.1", std::to_string(tms.port()));
    cardHostBy(1, "9");
    struct Case {
        sim::DialupFault fault;
        // The least time the attempt must take. A link that never comes up or keeps opening has to
        // be waited for, at least 65000 ms; a failed login or a link that is down may end at once,
        // so 0 sets no bound.
        uint32_t minMs;
    } const kCases[] = {{sim::DialupFault::never_up, 65000},
                        {sim::DialupFault::opening, 65000},
                        {sim::DialupFault::login_fails, 0},
                        {sim::DialupFault::down, 0}};
    for (const Case &c : kCases) {
        sim::reset_dialup();
        sim::set_dialup_fault(c.fault, 70000);
        // The same message is expected in every case, so the text of the case before has to be
        // cleared first.
        sim::reset_display();
        const unsigned opens = sim::modem_opens();
        const uint32_t start = sysGetTimerCount();
        EXPECT_EQ(-1, task_updateAppManual());
        EXPECT_GE(sysGetTimerCount() - start, c.minMs);
        EXPECT_TRUE(sim::screen_has_text("Error in connection"));
        // The modem must go back to the card host after a failure too, once for each attempt.
        EXPECT_EQ(opens + 1, sim::modem_opens());
        EXPECT_FALSE(sim::dialup_is_up());
    }
    // The server was ready with a package all along, so an empty record shows that no request was
    // sent without a link.
    EXPECT_TRUE(tms.record().empty());
}

TEST_F(TmsUpdate, MenuActionRebootsAfterASuccessOnly) {
    {
        Tms tms({tmssim::Answer::none});
        tmsAt("127.0.0.1", std::to_string(tms.port()));
        // Without a success the call returns its result. A reboot would end the test program here.
        EXPECT_EQ(EEr_dataNotFound, task_updateApp());
    }
    // Removes a file left by an earlier run, so that the text read at the end must come from this
    // reboot.
    std::remove("reboot_screen.txt");
    Tms tms({tmssim::Answer::package});
    tmsAt("127.0.0.1", std::to_string(tms.port()));
    // Under a user-mode emulator the child cannot exec the test program
    // again; there it forks without the exec.
    GTEST_FLAG_SET(death_test_style, std::string(PAYTERM_EMULATOR).empty() ? "threadsafe" : "fast");
    // The reboot ends the process, so it runs in a child whose exit code is checked. The child's
    // screen is lost to the parent, and the exit handler therefore writes its rows to a file that
    // both can reach.
    EXPECT_EXIT(
        {
            std::atexit([] {
                std::ofstream out("reboot_screen.txt");
                for (const std::string &row : sim::screen_rows())
                    out << row << "\n";
            });
            task_updateApp();
        },
        ::testing::ExitedWithCode(POS_REBOOT_EXIT_CODE), "");
    EXPECT_TRUE(staged());
    // The success text as the screen draws it.
    sim::reset_display();
    // The expected row is produced by drawing the same text on a cleared screen, so the test need
    // not know in what form the screen keeps right-to-left text.
    uLcdDisplay(0, 4, 64, "%s", "به روز رسانی موفق");
    lcdFlip();
    const std::string success = sim::screen_rows()[4];
    // An empty string is found in any text, so without this check the search below would pass on
    // whatever the file holds.
    ASSERT_FALSE(success.empty());
    EXPECT_NE(std::string::npos, apptest::fileText("reboot_screen.txt").find(success));
}

} // namespace
