// The simulated dial-up modem: states, dialling through the number map, one
// frame per write and per read, the dropped, busy and unanswered lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "pos_modem.h"
#include "sim/core.h"
#include "sim/modem.h"

namespace {

// A loopback listener standing in for the host at the far end.
class Host {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // where(). The backlog lets a call connect before accept_peer runs.
    Host() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t sl = sizeof sa;
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &sl);
        port_ = ntohs(sa.sin_port);
    }
    ~Host() {
        // close_peer sets peer_ to -1, which keeps a descriptor that is already closed from being
        // closed again here.
        if (peer_ >= 0) close(peer_);
        close(fd_);
    }
    std::string where() const { return "127.0.0.1:" + std::to_string(port_); }
    // Blocks without a time limit, so a test has to dial before it calls this.
    int accept_peer() {
        peer_ = accept(fd_, nullptr, nullptr);
        return peer_;
    }
    // Returns what one recv gives, up to 64 bytes. The result is empty after 2 s of silence, on an
    // error and when the far side has closed, and the hang-up test relies on the last of these.
    std::vector<uint8_t> read_some() {
        std::vector<uint8_t> b(64);
        pollfd pf{peer_, POLLIN, 0};
        if (poll(&pf, 1, 2000) <= 0) return {};
        ssize_t n = recv(peer_, b.data(), b.size(), 0);
        b.resize(n > 0 ? size_t(n) : 0);
        return b;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test program.
    void send_bytes(const std::vector<uint8_t> &b) { send(peer_, b.data(), b.size(), MSG_NOSIGNAL); }
    void close_peer() {
        close(peer_);
        peer_ = -1;
    }

private:
    int fd_ = -1, peer_ = -1, port_ = 0;
};

class ModemDevice : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::reset_modem();
        fd = modem_open("/dev/ttyS1", 0);
        ASSERT_GE(fd, 0);
        ModemDialParms_t p;
        std::memset(&p, 0, sizeof p);
        // In seconds: an unanswered call further down is still busy after 29000 ms and given up at
        // 30000.
        p.dial_timeo = 30;
        // A freshly opened device has no mode, and it becomes an idle line only once the dial
        // parameters are set.
        EXPECT_EQ(status(), MODEM_STATE_NO_SET_MODE);
        ASSERT_EQ(modem_set_dial_parms(fd, &p), 0);
        EXPECT_EQ(status(), MODEM_STATE_DISCONNECT);
    }
    void TearDown() override {
        modem_close(fd);
        sim::reset_modem();
    }
    int status() {
        int s = -1;
        EXPECT_EQ(modem_get_status(fd, &s), 0);
        return s;
    }
    int fd = -1;
};

TEST_F(ModemDevice, OneDeviceOnly) {
    EXPECT_LT(modem_open("/dev/ttyS1", 0), 0);
    EXPECT_LT(modem_open("/dev/ttyS0", 0), 0);
    int s = 0;
    EXPECT_LT(modem_get_status(fd + 1, &s), 0);
}

TEST_F(ModemDevice, CallCarriesOneFramePerWriteAndRead) {
    Host host;
    // The setting's name is "modem_" followed by the number dialled, and its value is the address
    // the call goes to. It has to be in place before dialling.
    ASSERT_TRUE(sim::set_setting("modem_9021", host.where()));
    ASSERT_EQ(modem_dialing(fd, "9021"), 0);
    EXPECT_EQ(status(), MODEM_STATUS_BUSY | MODEM_STATE_DISCONNECT);
    ASSERT_GE(host.accept_peer(), 0);
    // The socket is already connected at this point, but the modem reports the line as up only
    // after simulated time has passed.
    sim::advance_clock(200);
    EXPECT_EQ(status(), MODEM_STATE_CONNECT_SDLC);
    EXPECT_TRUE(sim::modem_call_up());

    const uint8_t frame[] = {0x60, 0x00, 0x01, 0x00, 0x00, 0xAB};
    EXPECT_EQ(modem_write_timeout(fd, frame, sizeof frame, 1000), 6);
    // On the wire each frame follows a two-byte length, high byte first, so 6 bytes travel as 0, 6
    // and the data. The write still returns 6, not 8.
    EXPECT_EQ(host.read_some(), std::vector<uint8_t>({0, 6, 0x60, 0x00, 0x01, 0x00, 0x00, 0xAB}));

    uint8_t buf[16];
    EXPECT_EQ(modem_read_timeout(fd, buf, sizeof buf, 10), 0); // nothing yet
    host.send_bytes({0, 3, 1, 2, 3, 0, 1, 9});                // two frames
    // Both frames arrived in one send, so the read has to stop at the first length, 3, and leave
    // the one-byte frame for the next call.
    EXPECT_EQ(modem_read_timeout(fd, buf, sizeof buf, 1000), 3);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(modem_read_timeout(fd, buf, sizeof buf, 1000), 1);
    EXPECT_EQ(buf[0], 9);

    // A frame that does not fit clears the call.
    host.send_bytes({0, 20});
    // The length of 20 exceeds the 16-byte buffer. The header alone is enough for the refusal, as
    // none of the 20 bytes is ever sent.
    EXPECT_LT(modem_read_timeout(fd, buf, sizeof buf, 1000), 0);
    EXPECT_EQ(status(), MODEM_STATE_DISCONNECT);
    EXPECT_LE(modem_write_timeout(fd, frame, sizeof frame, 1000), 0);
    EXPECT_EQ(sim::modem_dialled(), std::vector<std::string>({"9021"}));
}

TEST_F(ModemDevice, HangUpEndsTheCall) {
    Host host;
    ASSERT_TRUE(sim::set_setting("modem_1", host.where()));
    ASSERT_EQ(modem_dialing(fd, "1"), 0);
    ASSERT_GE(host.accept_peer(), 0);
    sim::advance_clock(200);
    ASSERT_EQ(status(), MODEM_STATE_CONNECT_SDLC);
    EXPECT_EQ(modem_wait_until_sent(fd), 0);
    EXPECT_EQ(modem_hangup(fd), 0);
    EXPECT_EQ(status(), MODEM_STATE_DISCONNECT);
    EXPECT_TRUE(host.read_some().empty()); // the far end sees the line close
    EXPECT_EQ(sim::modem_hangups(), 1u);
}

TEST_F(ModemDevice, LinesThatDoNotAnswer) {
    // Busy: dropped once the line has rung.
    ASSERT_TRUE(sim::set_setting("modem_2", "busy"));
    ASSERT_EQ(modem_dialing(fd, "2"), 0);
    sim::advance_clock(200);
    EXPECT_EQ(status(), MODEM_STATE_DISCONNECT);
    EXPECT_EQ(modem_get_last_errno(fd), 1);

    // Nobody there: busy until the dial time-out.
    ASSERT_EQ(modem_dialing(fd, "3"), 0);
    sim::advance_clock(29000);
    EXPECT_EQ(status(), MODEM_STATUS_BUSY | MODEM_STATE_DISCONNECT);
    sim::advance_clock(1000);
    EXPECT_EQ(status(), MODEM_STATE_DISCONNECT);
    EXPECT_EQ(modem_get_last_errno(fd), 3);

    // Answered, then dropped before the line came up.
    Host host;
    ASSERT_TRUE(sim::set_setting("modem_4", host.where()));
    ASSERT_EQ(modem_dialing(fd, "4"), 0);
    ASSERT_GE(host.accept_peer(), 0);
    host.close_peer();
    // Real time, not simulated: the close travels over a real socket and needs a moment to arrive
    // before the virtual clock moves on.
    usleep(20000);
    sim::advance_clock(200);
    EXPECT_EQ(status(), MODEM_STATE_DISCONNECT);
    EXPECT_EQ(modem_get_last_errno(fd), 2);
    // Numbers are recorded when dialled, whether or not the call came up.
    EXPECT_EQ(sim::modem_dialled(), std::vector<std::string>({"2", "3", "4"}));
}

} // namespace
