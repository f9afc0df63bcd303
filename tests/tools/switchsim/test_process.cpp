// The simulator as the tests use it: a separate process on loopback that
// answers framed requests, follows its script, records what it got and stops
// by itself.
#include "crypto.h"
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
#include <sstream>
#include <string>
#include <thread>

using namespace switchsim;

namespace {

const Bytes kMac = unhex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");

class SimProcess {
public:
    explicit SimProcess(const std::string &script) {
        std::string dir = ::testing::TempDir();
        portFile_ = dir + "/switchsim.port";
        record_ = dir + "/switchsim.record";
        std::string scriptFile = dir + "/switchsim.script";
        std::ofstream(scriptFile) << script;
        unlink(portFile_.c_str());
        unlink(record_.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            std::string bin = std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim";
            execl(bin.c_str(), bin.c_str(), "--port-file", portFile_.c_str(), "--record", record_.c_str(),
                  "--script", scriptFile.c_str(), "--max-seconds", "20", "--mac-key",
                  "0F1E2D3C4B5A69788796A5B4C3D2E1F0", static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            in >> port_;
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    std::string record() const {
        std::ifstream in(record_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string portFile_, record_;
};

Bytes purchaseFrame(const std::string &stan) {
    Message m;
    m.set(0, "0200");
    m.set(3, "000000");
    m.set(4, "5000");
    m.set(11, stan);
    m.set(35, "6037991234567890=2512");
    m.set(64, std::string(8, '\0'));
    Bytes body = *pack(m);
    std::string mac = field64_mac(kMac, body.data(), body.size());
    memcpy(body.data() + body.size() - 8, mac.data(), 8);
    Bytes f = {0, 0, 0x60, 0x00, 0x01, 0x00, 0x00};
    f.insert(f.end(), body.begin(), body.end());
    f[0] = uint8_t((f.size() - 2) >> 8);
    f[1] = uint8_t((f.size() - 2) & 0xFF);
    return f;
}

// Sends one frame and reads whatever comes back until the peer closes or
// a complete frame is in.
Bytes exchange(int port, const Bytes &frame) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Bytes got;
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size())) {
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
            if (got.size() >= 2 && got.size() >= 2 + (size_t(got[0]) << 8 | got[1])) break;
        }
    }
    close(fd);
    return got;
}

TEST(SwitchProcess, FollowsItsScriptAndRecordsEveryRequest) {
    SimProcess sim("purchase 2 decline 51\npurchase 3 drop\n");
    ASSERT_NE(sim.port(), 0);

    Bytes r1 = exchange(sim.port(), purchaseFrame("000001"));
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
    EXPECT_NE(rec.find("stan=000003"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("mac=bad"), std::string::npos) << rec;
}

} // namespace
