// The e-purse switch exchanges over the real link: SwConnection sends through
// the network link on connection row 1, pointed at the switch simulator
// process's e-purse port. Registration, configuration and two hot-list pages,
// each checked at both ends: what the simulator recorded and what the
// terminal stored.
#include "dbtest.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alterdatabase.h"
#include "batchcontrol.h"
#include "errors.h"
#include "hotlist.h"
#include "multimessagedisplay.h"
#include "purseconfig.h"
#include "sim/core.h"
#include "swconnection.h"
#include "wire.h"
#include "target_program.h"

namespace {

// Goes to the simulator on its command line and into slot 1 of the PIN pad, so both ends compute
// the MAC with the same key.
const char *const kMacKeyHex = "0123456789ABCDEFFEDCBA9876543210";

std::string ll(const std::string &v) {
    char n[4];
    std::snprintf(n, sizeof n, "%02zu", v.size());
    return n + v;
}

// Handed to the simulator as one command-line argument. Values with a length carry it as two
// digits, so the name travels as "12Process shop"; the others have a fixed width.
const std::string kConfigPayload = "0101010000000000" + ll("11223344") + ll("000000000099887") +
                                   ll("Process shop") + ll("Tehran") + ll("1234567890") +
                                   ll("02188776655") + ll("line two") + ll("line three") +
                                   "AAAAAABBBBBB" + "01" + "140501120000" + "02" + ll("0218888") +
                                   ll("10.1.2.3") + "08080";

// The simulator as a separate process, its card switch and its e-purse
// switch on loopback ports of their own.
class SimProcess {
  public:
    // Starts the simulator and returns once it has written its e-purse port to the port file, or
    // after about ten seconds without one.
    explicit SimProcess(std::vector<std::string> extra) {
        portFile_ = "switchsim-epurse.port";
        record_ = "switchsim-epurse.record";
        // The file names are the same for each test. An old port file would be read at once and
        // give the port of a process that has ended, and an old record would add foreign lines to
        // the request count.
        unlink(portFile_.c_str());
        unlink(record_.c_str());
        const std::string bin = std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim";
        // Port 0 lets the system choose a free port, which is why the number has to come back
        // through a file. The time limit ends the child even if the destructor never runs.
        std::vector<std::string> args = {bin,           "--port",           "0",
                                         "--record",    record_,            "--max-seconds",
                                         "60",          "--epurse-port",    "0",
                                         "--epurse-port-file", portFile_,   "--epurse-mac-key",
                                         kMacKeyHex};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            testsupport::exec_target(args);
            // Reached only if the program could not be started. _exit() leaves without running the
            // exit handlers and stream flushes the child inherited from the test process.
            _exit(127);
        }
        // At most 1000 tries, 10 ms apart. A missing or still empty file leaves port_ at 0, and
        // after the last try that 0 tells the test that the start failed.
        for (int i = 0; i < 1000 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            in >> port_;
            if (port_ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimProcess() {
        kill(pid_, SIGTERM);
        // Waiting collects the child's exit status, so no zombie remains, and ensures it has
        // stopped writing before the next test uses the same files.
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    // The e-purse lines of the record.
    std::vector<std::string> epurseRequests() const {
        // Read anew on each call, so the result covers the requests recorded up to then, in file
        // order. Lines of other kinds are skipped.
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("kind=epurse ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string portFile_, record_;
};

// Prepares the database and the key but installs no transport, so the requests take the real
// network link. Each test starts its own SimProcess and then calls pointRowOneAt(), as the port is
// known only after the start.
class EpurseOverTheLink : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::set_time_scale(0.05);
        dbtest::loadStoredDataKey();
        const switchsim::Bytes key = switchsim::unhex(kMacKeyHex);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        dbtest::freshFromInit();
        purse::installBatchControlSchemaHooks();
        purse::installHotlistSchemaHooks();
        task_AlterDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        dbtest::rawExec("DELETE FROM hotlist_db;");
    }
    static void pointRowOneAt(int port) {
        // The card host's row points nowhere: only row 1 can be answered.
        dbtest::rawExec(
            "UPDATE center_db SET CONNECTION_TYPE = 2, SSL_ACTIVE = 0, IP = '127.0.0.1', PORT1 = " +
            std::to_string(port) +
            " WHERE UID = 1; UPDATE center_db SET IP = '127.0.0.2' WHERE UID = 2;");
    }
    static uint32_t stan() { return purse::TotalCltr().stan; }
};

int32_t lookup(const char *card) {
    hotlist h;
    std::snprintf(h.cardid, sizeof h.cardid, "%s", card);
    return h.select();
}

bool has(const std::string &line, const std::string &part) {
    return line.find(part) != std::string::npos;
}

TEST_F(EpurseOverTheLink, RegistrationConfigurationAndHotListPages) {
    // Each --epurse-hotlist is one page, with the cards to remove after the slash: the second adds
    // 4444 and removes 2222.
    SimProcess sim({"--epurse-tid", "55667788", "--epurse-mid", "000000000055667",
                    "--epurse-config", kConfigPayload, "--epurse-hotlist", "1111,2222,3333",
                    "--epurse-hotlist", "4444/2222"});
    // Stops here if the simulator never reported a port, as each later check would fail for that
    // reason alone.
    ASSERT_NE(0, sim.port());
    pointRowOneAt(sim.port());
    const uint32_t before = stan();

    PurseConfig registration(1);
    EXPECT_EQ(0, registration.sendConfig(true, 1));
    EXPECT_STREQ("55667788", PurseConfig(1).tid);
    EXPECT_STREQ("000000000055667", PurseConfig(1).mid);

    PurseConfig configuration(1);
    EXPECT_EQ(0, configuration.sendConfig(false, 1));
    // The download replaces the ids stored by the registration: terminal id 55667788 becomes
    // 11223344.
    EXPECT_EQ("11223344|000000000099887|Process shop|line three|10.1.2.3|08080",
              dbtest::queryText("SELECT TID || '|' || MID || '|' || M_NAME || '|' || RECP_L3 || "
                                "'|' || TMS_IP || '|' || TMS_PORT FROM config_db WHERE UID = 1;"));

    {
        hotlistCltr control;
        EXPECT_EQ(0, control.sendHotlist());
        EXPECT_EQ(0, control.responce); // more to come
    }
    {
        hotlistCltr control; // the stored window asks for the next page
        EXPECT_EQ(0, control.sendHotlist());
        EXPECT_EQ(1, control.responce);
    }
    EXPECT_EQ(ESuccess, lookup("1111"));
    EXPECT_EQ(ESuccess, lookup("3333"));
    EXPECT_EQ(ESuccess, lookup("4444"));
    EXPECT_EQ(EEr_OperationFailed, lookup("2222"));
    // Two accepted pages move the window twice, from 0|0 to 10|19 and then to 20|29. The final 1
    // says that the switch has no more pages.
    EXPECT_EQ("20|29|1", dbtest::queryText("SELECT BEGIN_ID || '|' || END_ID || '|' || RESPONCE "
                                           "FROM hotlistCTRL_db;"));
    // One step for each exchange: registration, configuration and two hot-list pages.
    EXPECT_EQ(before + 4, stan());

    // The switch's end: each request once, in order, its MAC verified.
    const std::vector<std::string> got = sim.epurseRequests();
    // Must be an ASSERT: the loop indexes the four codes by request number, and the checks after
    // it read entries 2 and 3.
    ASSERT_EQ(4u, got.size());
    const char *const codes[] = {"pc=900000", "pc=930000", "pc=950000", "pc=950000"};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        EXPECT_TRUE(has(got[i], "mti=0800"));
        EXPECT_TRUE(has(got[i], codes[i]));
        EXPECT_TRUE(has(got[i], "mac=ok"));
    }
    // The closing space ends the value, so that "f59=10 " cannot match a longer number such as
    // 100.
    EXPECT_TRUE(has(got[2], "f59=0 "));
    EXPECT_TRUE(has(got[3], "f59=10 "));
    // The hot-list requests carry the terminal id the configuration stored.
    EXPECT_TRUE(has(got[3], "tid=11223344"));
}

// A reply the switch MACs wrongly, over the real link: the terminal refuses
// it and keeps its record.
TEST_F(EpurseOverTheLink, AWronglyMacedReplyChangesNothing) {
    // The payload carries another shop name, so applying it despite the bad MAC would change the
    // stored name.
    SimProcess sim({"--epurse-config", kConfigPayload, "--epurse-script", "badmac"});
    ASSERT_NE(0, sim.port());
    pointRowOneAt(sim.port());
    const std::string before = PurseConfig(1).mName;
    PurseConfig configuration(1);
    EXPECT_EQ(EEr_ISO8583_MacNotVerified, configuration.sendConfig(false, 1));
    EXPECT_EQ(before, PurseConfig(1).mName);
    const std::vector<std::string> got = sim.epurseRequests();
    // One recorded request shows that the exchange did reach the switch, so the refusal is due to
    // the reply and not to a failed connection.
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(has(got[0], "outcome=badmac"));
}

} // namespace
