// The simulator as the tests use it: a separate process on loopback that
// answers framed requests, follows its script, records what it got and stops
// by itself.
#include "crypto.h"
#include "epurse.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include "target_program.h"

using namespace switchsim;

namespace {

// Runs the switch simulator as a child process and talks to it over loopback TCP. SimProcess
// writes the script, starts the program and waits for the port files that tell where it listens.
// The frame builders make requests carrying a valid MAC, and exchange() sends one on a connection
// of its own and returns the reply, or nothing. The tests then compare the replies with the script
// and with the record the simulator writes. The key here must equal the hex text given to the
// child, or the MACs would not agree.
const Bytes kMac = unhex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");

// Owns one simulator child and the files shared with it. The file names are fixed within the
// temporary folder, so two objects must not be alive at once. When the constructor returns, a port
// still at 0 means that the simulator did not report it in time, which tests check first.
class SimProcess {
public:
    explicit SimProcess(const std::string &script, bool epurse = false) {
        std::string dir = ::testing::TempDir();
        portFile_ = dir + "/switchsim.port";
        epursePortFile_ = dir + "/switchsim-epurse.port";
        // Both port files are removed before the fork; otherwise the loops below could read the
        // port of an earlier run.
        unlink(epursePortFile_.c_str());
        record_ = dir + "/switchsim.record";
        std::string scriptFile = dir + "/switchsim.script";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the child starts.
        std::ofstream(scriptFile) << script;
        unlink(portFile_.c_str());
        unlink(record_.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            std::string bin = std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim";
            std::vector<std::string> args = {bin, "--port-file", portFile_, "--record", record_, "--script",
                                             scriptFile, "--max-seconds", "20", "--mac-key",
                                             "0F1E2D3C4B5A69788796A5B4C3D2E1F0"};
            if (epurse)
                args.insert(args.end(), {"--epurse-port", "0", "--epurse-port-file", epursePortFile_,
                                         "--epurse-mac-key", "0F1E2D3C4B5A69788796A5B4C3D2E1F0",
                                         "--epurse-tid", "24681357"});
            testsupport::exec_target(args);
            // Reached if the program could not be started: the forked copy must end here and not
            // carry on with the tests.
            _exit(127);
        }
        // Up to 500 tries 10 ms apart, about 5 s, then port_ is left at 0.
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            in >> port_;
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Without the e-purse option the loop does not run and epursePort_ stays 0.
        for (int i = 0; epurse && i < 500 && epursePort_ == 0; ++i) {
            std::ifstream in(epursePortFile_);
            in >> epursePort_;
            if (!epursePort_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimProcess() {
        // The signal ends the child before its own time limit, and the wait makes sure it is gone
        // before the next object reuses the files.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    int epursePort() const { return epursePort_; }
    std::string record() const {
        // Opened afresh on each call, so it shows what has been recorded up to now, while the
        // simulator is still running.
        std::ifstream in(record_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int epursePort_ = 0;
    std::string portFile_, record_, epursePortFile_;
};

Bytes purchaseFrame(const std::string &stan) {
    Message m;
    m.set(0, "0200");
    m.set(3, "000000");
    m.set(4, "5000");
    m.set(11, stan);
    m.set(35, "6037991234567890=2512");
    // Eight zero bytes hold the place of the MAC, so that the packed body already has its final
    // length. Field 64 comes last, which is why the MAC is then copied over the final eight bytes.
    m.set(64, std::string(8, '\0'));
    Bytes body = *pack(m);
    std::string mac = field64_mac(kMac, body.data(), body.size());
    memcpy(body.data() + body.size() - 8, mac.data(), 8);
    Bytes f = {0, 0, 0x60, 0x00, 0x01, 0x00, 0x00};
    f.insert(f.end(), body.begin(), body.end());
    // The length is binary, high byte first, and leaves out its own two bytes: a body of 60 bytes
    // makes a frame of 67 and a length of 65, sent as 00 41.
    f[0] = uint8_t((f.size() - 2) >> 8);
    f[1] = uint8_t((f.size() - 2) & 0xFF);
    return f;
}

// Sends one frame and reads whatever comes back until the peer closes or
// a complete frame is in.
Bytes exchange(int port, const Bytes &frame, bool bcdLength = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After 5 s of silence recv() fails and the loop ends, so a simulator that keeps the
    // connection open without answering gives an empty result instead of a hang.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Bytes got;
    // A refused connection or a short send also gives an empty result, so an expected empty answer
    // means something only once the port is known to work.
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size())) {
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
            if (got.size() >= 2) {
                const int bcd = epurse::bcdLength(got.data());
                // In binary, 01 02 announces 258 bytes and the frame is complete at 260. A BCD
                // header that does not decode counts as 0, which ends the loop after the bytes
                // already received.
                const size_t body = bcdLength ? size_t(bcd < 0 ? 0 : bcd) : (size_t(got[0]) << 8 | got[1]);
                if (got.size() >= 2 + body) break;
            }
        }
    }
    close(fd);
    return got;
}

// The process refuses a script or an option word it does not know and does
// not start serving.
TEST(SwitchProcess, RefusesWordsItDoesNotKnow) {
    const std::string dir = ::testing::TempDir();
    const std::string script = dir + "/misspelt.script";
    // The misspelt word is the point of the test; spelled correctly, the script would be accepted.
    std::ofstream(script) << "purchase * decilne 51\n";
    std::string bin;
    for (const std::string &w : testsupport::target_command({std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim"}))
        bin += (bin.empty() ? "" : " ") + w;
    // The time limit keeps a run that wrongly starts serving from holding up the test.
    const std::string quiet = " --max-seconds 1 2>/dev/null";
    EXPECT_EQ(2, WEXITSTATUS(std::system((bin + " --port 0 --script " + script + quiet).c_str())));
    EXPECT_EQ(2, WEXITSTATUS(std::system((bin + " --port 0 --epurse-script decilne:51" + quiet).c_str())));
}

TEST(SwitchProcess, FollowsItsScriptAndRecordsEveryRequest) {
    // The number is the purchase's turn. The first has no line and is approved with 00, the second
    // is declined with 51 and the third gets no reply.
    SimProcess sim("purchase 2 decline 51\npurchase 3 drop\n");
    ASSERT_NE(sim.port(), 0);

    Bytes r1 = exchange(sim.port(), purchaseFrame("000001"));
    // The seven header bytes are skipped before unpacking, and with fewer the subtraction below
    // would wrap round.
    ASSERT_GT(r1.size(), 7u);
    auto m1 = unpack(r1.data() + 7, r1.size() - 7);
    ASSERT_TRUE(m1.has_value());
    EXPECT_EQ(m1->get(39), "00");

    Bytes r2 = exchange(sim.port(), purchaseFrame("000002"));
    auto m2 = unpack(r2.data() + 7, r2.size() - 7);
    ASSERT_TRUE(m2.has_value());
    EXPECT_EQ(m2->get(39), "51");

    EXPECT_TRUE(exchange(sim.port(), purchaseFrame("000003")).empty());

    std::string rec = sim.record();
    EXPECT_NE(rec.find("kind=purchase attempt=1 mti=0200 pc=000000 stan=000001"), std::string::npos) << rec;
    // The dropped purchase is recorded although it was never answered.
    EXPECT_NE(rec.find("stan=000003"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("mac=bad"), std::string::npos) << rec;
}

// An e-purse registration request with its BCD-length header (the length
// bytes as given) and a valid MAC.
Bytes epurseRegistration(uint8_t hi, uint8_t lo) {
    Message m;
    m.set(0, "0800");
    m.set(3, "900000");
    m.set(11, "000007");
    m.set(64, std::string(8, '\0'));
    Bytes body = *pack(m);
    std::string mac = field64_mac(kMac, body.data(), body.size());
    memcpy(body.data() + body.size() - 8, mac.data(), 8);
    // The header is not covered by the MAC, which is taken over the body alone, so a caller may
    // change the length bytes afterwards.
    Bytes f = {hi, lo, 0x60, 0x00, 0x12, 0x00, 0x00};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Holds for 0 to 99: 65 becomes 0x65. From 100 on, the upper half is no longer a decimal digit.
uint8_t bcd(unsigned v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// The e-purse switch answers on its own port beside the card switch: frames
// by their BCD length, replies MACed with its key, requests in the record; a
// length that is not BCD gets no answer.
TEST(SwitchProcess, ServesTheEpurseSwitchBesideTheCardSwitch) {
    SimProcess sim("", true);
    ASSERT_NE(sim.port(), 0);
    ASSERT_NE(sim.epursePort(), 0);
    ASSERT_NE(sim.port(), sim.epursePort());

    // Built with a zero length first to learn its size, then patched: a length of 123 would be
    // sent as 01 23.
    Bytes req = epurseRegistration(0, 0);
    const unsigned len = unsigned(req.size() - 2);
    req[0] = bcd(len / 100);
    req[1] = bcd(len % 100);
    Bytes r = exchange(sim.epursePort(), req, true);
    ASSERT_GT(r.size(), 15u);
    EXPECT_EQ(size_t(epurse::bcdLength(r.data())) + 2, r.size());
    EXPECT_EQ(r[2], 0x60);
    auto m = unpack(r.data() + 7, r.size() - 7);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->get(39), "00");
    // The terminal number given on the simulator's command line comes back in the reply.
    EXPECT_NE(m->get(63).find("24681357"), std::string::npos);
    // The body passed here still holds the reply's MAC in its last eight bytes, so the comparison
    // relies on field64_mac() not depending on them.
    EXPECT_EQ(m->get(64), field64_mac(kMac, r.data() + 7, r.size() - 7));

    // The low half of 0x9A is not a decimal digit. The MAC is valid, so the length is what is
    // being refused.
    Bytes bad = epurseRegistration(0x00, 0x9A);
    EXPECT_TRUE(exchange(sim.epursePort(), bad, true).empty());

    // The card switch still answers on its own port.
    Bytes c = exchange(sim.port(), purchaseFrame("000011"));
    auto cm = unpack(c.data() + 7, c.size() - 7);
    ASSERT_TRUE(cm.has_value());
    EXPECT_EQ(cm->get(39), "00");

    std::string rec = sim.record();
    EXPECT_NE(rec.find("kind=epurse mti=0800 pc=900000 stan=000007"), std::string::npos) << rec;
    EXPECT_NE(rec.find("mac=ok"), std::string::npos) << rec;
    EXPECT_NE(rec.find("kind=purchase"), std::string::npos) << rec;
}

} // namespace
