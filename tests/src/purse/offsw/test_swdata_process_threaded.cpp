// The login and the settlement over the real links, against the switch
// simulator process: windows of 8 and 3 over TCP, and a login and a window
// over the modem stand-in's line, each checked at both ends.
#include "dbtest.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alterdatabase.h"
#include "batchcontrol.h"
#include "hdlc.h"
#include "hotlist.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pursejournal.h"
#include "settelment.h"
#include "sim/core.h"
#include "sim/modem.h"
#include "swdata.h"
#include "target_program.h"
#include "wire.h"

namespace {

// Runs the simulator as a child process and talks to it through files: it writes its chosen ports
// to two of them and a line for each event to a record. The fixture starts it before SetUp(), so
// both ports are known by the time a test points the connection settings at them. Each test has
// its own process and checks the exchange twice, in the record for what the switch received and in
// the terminal's tables for what was stored.
const char *const kMacKeyHex = "0123456789ABCDEFFEDCBA9876543210";

// Polls for up to 1000 rounds of 10 ms, about ten seconds. A missing or still empty file leaves
// the port at 0 and is tried again; 0 after the last round means failure, which SetUp() asserts
// against.
int readPort(const std::string &file) {
    int port = 0;
    for (int i = 0; i < 1000 && port == 0; ++i) {
        std::ifstream in(file);
        in >> port;
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return port;
}

class SimProcess {
  public:
    // Old files are removed first, since a port file left by an earlier run would be read at once
    // and give a dead port. Port 0 in the arguments leaves the choice to the simulator.
    SimProcess() {
        for (const char *f : {"ep.port", "epm.port", "sim.record"})
            unlink(f);
        const std::string bin = std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim";
        const std::vector<std::string> args = {
            bin, "--port", "0", "--record", "sim.record", "--max-seconds", "60", "--epurse-port", "0",
            "--epurse-port-file", "ep.port", "--epurse-modem-port", "0", "--epurse-modem-port-file",
            "epm.port", "--epurse-mac-key", kMacKeyHex};
        pid_ = fork();
        if (pid_ == 0) {
            testsupport::exec_target(args);
            // Reached if the program could not be started; _exit ends the child without running
            // the parent's destructors or the remaining tests in it.
            _exit(127);
        }
        tcp_ = readPort("ep.port");
        modem_ = readPort("epm.port");
    }
    // Waiting after the signal reaps the child, so the process is gone before the next test starts
    // its own.
    ~SimProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int tcp() const { return tcp_; }
    int modem() const { return modem_; }
    // The space after the kind makes the match exact: without it, kind=epurse would also pick up
    // the kind=epurse-settlement lines.
    std::vector<std::string> lines(const std::string &kind) const {
        std::ifstream in("sim.record");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(kind + " ", 0) == 0)
                out.push_back(line);
        return out;
    }

  private:
    pid_t pid_ = -1;
    int tcp_ = 0, modem_ = 0;
};

class OverTheLink : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::set_time_scale(0.05);
        dbtest::loadStoredDataKey();
        const switchsim::Bytes key = switchsim::unhex(kMacKeyHex);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        dbtest::freshFromInit();
        purse::installBatchControlSchemaHooks();
        purse::installHotlistSchemaHooks();
        purse::installSettelmentSchemaHooks();
        task_AlterDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        ASSERT_GT(sim_.tcp(), 0);
        ASSERT_GT(sim_.modem(), 0);
    }
    // Amounts rise by one, so each window has its own sum: the first eight give 8000 + 28 = 8028,
    // and the last three give 3000 + 27 = 3027.
    static void purchases(int n) {
        for (int i = 0; i < n; ++i) {
            purse::PurseData p;
            purse::CardData q;
            std::snprintf(p.amountStr, sizeof p.amountStr, "%d", 1000 + i);
            std::snprintf(q.pan, sizeof q.pan, "%s", "6037991234567890123");
            ASSERT_EQ(0, purse::SaleTransaction().insert(p, q));
        }
    }
    static int rows(const char *table) {
        return std::stoi(dbtest::queryText(std::string("SELECT count(*) FROM ") + table + ";"));
    }
    SimProcess sim_;
};

TEST_F(OverTheLink, ElevenPurchasesSettleAsTwoWindowsOverTcp) {
    dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 2, SSL_ACTIVE = 0, IP = '127.0.0.1', PORT1 = " +
                    std::to_string(sim_.tcp()) + " WHERE UID = 1;");
    purchases(11);
    purse::SwData data;
    ASSERT_EQ(0, data.sendTransaction(0));
    const std::vector<std::string> windows = sim_.lines("kind=epurse-settlement");
    ASSERT_EQ(2u, windows.size());
    // The count and sum must agree with f4, the same total padded to twelve digits.
    EXPECT_NE(std::string::npos, windows[0].find("count=8 sum=8028 f4=000000008028"));
    EXPECT_NE(std::string::npos, windows[0].find("stans=000000,000001,000002,000003,000004,000005,000006,000007"));
    EXPECT_NE(std::string::npos, windows[1].find("count=3 sum=3027"));
    for (const std::string &w : windows)
        EXPECT_NE(std::string::npos, w.find("mac=ok elements=ok")) << w;
    EXPECT_EQ(0, rows("purchase_db"));
    EXPECT_EQ(2, rows("settel_sale_db"));
}

TEST_F(OverTheLink, ALoginAndAWindowGoOverTheModemLine) {
    // Maps the number stored in row 1 to the simulator's modem port, so dialling it reaches this
    // process.
    sim::set_setting("modem_0219876", "127.0.0.1:" + std::to_string(sim_.modem()));
    // The card host's number leads nowhere: the e-purse call must use its own.
    dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 1, PHONE1 = '0219876', PREFIX = 'null' "
                    "WHERE UID = 1; UPDATE center_db SET PHONE1 = '0215555', PREFIX = 'null' WHERE UID = 2;");
    ASSERT_EQ(0, modem_init());
    purse::SwData data;
    EXPECT_EQ(0, data.sendLogin());
    purchases(3);
    EXPECT_EQ(0, data.sendTransaction(0));
    const std::vector<std::string> requests = sim_.lines("kind=epurse");
    ASSERT_EQ(2u, requests.size());
    // Both requests carry processing code 920000, so the message type is what shows that the login
    // came first and the window second.
    EXPECT_NE(std::string::npos, requests[0].find("mti=0800 pc=920000"));
    EXPECT_NE(std::string::npos, requests[1].find("mti=0500 pc=920000"));
    EXPECT_NE(std::string::npos, sim_.lines("kind=epurse-settlement").at(0).find("count=3"));
    EXPECT_EQ(0, rows("purchase_db"));
    const std::vector<std::string> dialled = sim::modem_dialled();
    ASSERT_FALSE(dialled.empty());
    // Checks every dialled number and not how many there were, so a repeated call is accepted as
    // long as it uses row 1's number.
    for (const std::string &n : dialled)
        EXPECT_EQ("0219876", n);
}

} // namespace
