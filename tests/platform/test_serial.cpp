// Serial port 0's contract: only port 0 with the kiosk's settings opens; the
// receive check is 1 only while bytes wait; a read waits on the simulator's
// clock for a chunk that is due later and gives up at its time-out; a send
// never waits and can be made to fail; reset drops what arrived; after close
// reads find nothing and sends fail. The pseudo-terminal carries bytes both
// ways, keeps its path in sim/serial0, and outlives a kiosk that comes and
// goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "pos_port.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/serial.h"

namespace {

// The one settings string that opens the port in these tests. A change of speed alone is refused.
const char kSettings[] = "115200,8,n,1";

class Serial : public ::testing::Test {
  protected:
    // The virtual clock makes waits cost no real time, and it lets a test compare elapsed
    // milliseconds exactly.
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::set_setting("serial0_open", "");
        sim::reset_serial();
    }
    void TearDown() override {
        sim::reset_serial();
        sim::use_virtual_clock(false);
    }
    // Reads until portRecv returns something other than 0. The time-out applies to each byte and
    // not to the whole text.
    static std::string readAll(unsigned timeoutMs) {
        std::string out;
        unsigned char c = 0;
        while (portRecv(0, &c, timeoutMs) == 0)
            out += static_cast<char>(c);
        return out;
    }
    static int send(const std::string &s) {
        return portSends(0, reinterpret_cast<const unsigned char *>(s.data()), static_cast<unsigned>(s.size()));
    }
};

TEST_F(Serial, OnlyPortZeroWithTheKioskSettingsOpens) {
    EXPECT_EQ(-1, portOpen(1, kSettings));
    EXPECT_EQ(-1, portOpen(0, "9600,8,n,1"));
    EXPECT_EQ(-1, portOpen(0, nullptr));
    EXPECT_FALSE(sim::serial_status().open);
    EXPECT_EQ(-1, portCheckRecvBuf(0)) << "not open";
    ASSERT_EQ(0, portOpen(0, kSettings));
    // Opening twice is not an error, so a caller need not know whether the port is open.
    EXPECT_EQ(0, portOpen(0, kSettings)) << "open already";
    EXPECT_TRUE(sim::serial_status().open);
    EXPECT_EQ(-1, portCheckRecvBuf(1));

    // The reset closes the port. Without it the open below would succeed as a repeat and the
    // setting would go untested.
    sim::reset_serial();
    ASSERT_TRUE(sim::set_setting("serial0_open", "fail"));
    EXPECT_EQ(-1, portOpen(0, kSettings));
    EXPECT_FALSE(sim::serial_status().open);
    ASSERT_TRUE(sim::set_setting("serial0_open", ""));
}

TEST_F(Serial, ReadsWaitOnTheClockForChunksDueLater) {
    ASSERT_EQ(0, portOpen(0, kSettings));
    EXPECT_EQ(0, portCheckRecvBuf(0));
    sim::serial_far_send("ab");
    // Due 250 ms from now, while "ab" is there at once.
    sim::serial_far_send("c", 250);
    EXPECT_EQ(1, portCheckRecvBuf(0));
    const uint32_t start = sysGetTimerCount();
    unsigned char c = 0;
    ASSERT_EQ(0, portRecv(0, &c, 100));
    EXPECT_EQ('a', c);
    ASSERT_EQ(0, portRecv(0, &c, 100));
    EXPECT_EQ('b', c);
    EXPECT_EQ(0u, sysGetTimerCount() - start) << "bytes waiting are read at once";
    EXPECT_EQ(0, portCheckRecvBuf(0)) << "'c' is not due yet";
    // The wait uses its full 100 ms, as 'c' is due at 250. The next read then waits the remaining
    // 150 ms of its 1000.
    EXPECT_EQ(1, portRecv(0, &c, 100)) << "a time-out";
    EXPECT_EQ(100u, sysGetTimerCount() - start);
    ASSERT_EQ(0, portRecv(0, &c, 1000));
    EXPECT_EQ('c', c);
    EXPECT_EQ(250u, sysGetTimerCount() - start) << "the wait ends when the byte arrives";
    EXPECT_EQ(3u, sim::serial_status().received);
    EXPECT_EQ(-1, portRecv(0, nullptr, 10));
}

TEST_F(Serial, ResetDropsWhatArrivedButNotWhatIsStillOnItsWay) {
    ASSERT_EQ(0, portOpen(0, kSettings));
    sim::serial_far_send("old");
    sim::serial_far_send("new", 50);
    EXPECT_EQ(0, portReset(0));
    EXPECT_EQ(0, portCheckRecvBuf(0));
    // The time-out of 100 must be longer than the 50 ms the chunk still needs, or the read would
    // give up before it arrives.
    EXPECT_EQ("new", readAll(100));
}

TEST_F(Serial, SendsAreRecordedAndCanBeMadeToFail) {
    ASSERT_EQ(0, portOpen(0, kSettings));
    EXPECT_EQ(0, send("hello"));
    // Arms two sends. The count runs down by one with each failure, so the third send goes through
    // and failArmed is 0 at the end.
    sim::serial_fail_send(2);
    EXPECT_EQ(-1, send("lost1"));
    EXPECT_EQ(-1, send("lost2"));
    EXPECT_EQ(0, send("again"));
    EXPECT_EQ("helloagain", sim::serial_far_take());
    // Taking empties the record, so a second take finds nothing.
    EXPECT_EQ("", sim::serial_far_take());
    const sim::SerialStatus s = sim::serial_status();
    EXPECT_EQ(2u, s.failedSends);
    EXPECT_EQ(0u, s.failArmed);
    // Five bytes each from "hello" and "again". The failed sends add nothing.
    EXPECT_EQ(10u, s.sent);
    EXPECT_EQ(-1, portSends(0, nullptr, 3));

    const sim::Reply r = sim::run_command("serial-fail send 1");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(-1, send("x"));
    EXPECT_FALSE(sim::run_command("serial-fail send").ok);
    EXPECT_FALSE(sim::run_command("serial-fail recv 1").ok);
    EXPECT_FALSE(sim::run_command("serial-fail send -1").ok);
}

TEST_F(Serial, AfterCloseReadsFindNothingAndSendsFail) {
    ASSERT_EQ(0, portOpen(0, kSettings));
    // Left unread on purpose: the close must drop a byte that was already waiting.
    sim::serial_far_send("x");
    ASSERT_EQ(0, portClose(0));
    EXPECT_EQ(-1, portClose(0));
    EXPECT_EQ(-1, portCheckRecvBuf(0));
    unsigned char c = 0;
    // Tested as not 0, so an error and a time-out both pass.
    EXPECT_NE(0, portRecv(0, &c, 10));
    EXPECT_EQ(-1, send("y"));
    EXPECT_EQ(-1, portReset(0));
    EXPECT_FALSE(std::ifstream(sim::state_path("serial0")).good()) << "the path file goes with the line";
}

TEST_F(Serial, ThePseudoTerminalCarriesBytesBothWaysAndOutlivesTheKiosk) {
    // The other end is a real file descriptor, and its bytes arrive in real time, so the virtual
    // clock would run out before them.
    sim::use_virtual_clock(false);
    ASSERT_EQ(0, portOpen(0, kSettings));
    std::string path;
    std::ifstream(sim::state_path("serial0")) >> path;
    EXPECT_EQ(sim::serial_status().path, path);
    const sim::Reply r = sim::run_command("serial");
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ("path " + path, r.lines[0]);
    EXPECT_EQ("state open", r.lines[1]);

    // The second round shows that the line still works after the kiosk has closed its end once.
    for (int round = 0; round < 2; ++round) {
        // A kiosk opens its end, talks, and goes away again.
        const int kiosk = open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(kiosk, 0) << path;
        termios t{};
        ASSERT_EQ(0, tcgetattr(kiosk, &t));
        // With ICANON on, bytes would be held back until a line end. With ECHO on, what the port
        // sends would come back to it as input.
        EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO)) << "the line is raw";
        // Carries both line-end characters, since a terminal that is not raw may turn the one into
        // the other.
        ASSERT_EQ(3, write(kiosk, "k\r\n", 3));
        std::string got;
        // At most 200 reads of 20 ms, so a lost byte fails the test after about four seconds and
        // does not hang it.
        for (int i = 0; i < 200 && got.size() < 3; ++i) {
            unsigned char c = 0;
            if (portRecv(0, &c, 20) == 0)
                got += static_cast<char>(c);
        }
        EXPECT_EQ("k\r\n", got) << "round " << round;
        ASSERT_EQ(0, send("p\n"));
        char buf[8] = {0};
        pollfd p{kiosk, POLLIN, 0};
        // Waits up to two seconds for data, because a plain read would block for good if nothing
        // came.
        ASSERT_EQ(1, poll(&p, 1, 2000));
        EXPECT_EQ(2, read(kiosk, buf, sizeof buf));
        EXPECT_EQ(std::string("p\n"), std::string(buf, 2));
        close(kiosk);
    }
    // Nobody listens: the line takes what fits and the rest is lost, the
    // send never waits.
    const std::string block(4096, 'z');
    // 64 blocks of 4096 bytes make 262144, far more than a terminal's buffer holds, so some must
    // be dropped. Each send still returns 0.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0, send(block));
    EXPECT_GT(sim::serial_status().dropped, 0u);
}

} // namespace
