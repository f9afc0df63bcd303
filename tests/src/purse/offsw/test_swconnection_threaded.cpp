// SwConnection over the real network link on 127.0.0.1: the frame goes out
// through connection row 1 and the reply comes back into the same buffer,
// and a host that does not answer the connection is reported as such.
#include "dbtest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "alterdatabase.h"
#include "errors.h"
#include "sim/core.h"
#include "swconnection.h"

namespace {

// A one-shot host: reads one frame by its 2-byte length and answers with a
// frame of its own; returns the request it saw.
class Host {
  public:
    // Leaves the port at zero so the system picks a free one, then reads it back with getsockname.
    // The socket already listens when the constructor returns, so a client may connect before
    // serve() has reached accept().
    Host() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd_, 1);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    // The thread uses the listening socket, so it is joined before that socket is closed. A host
    // that never served has no thread to join.
    ~Host() {
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    // Answers one connection on a background thread, which holds its own copy of the reply. A
    // client has to connect, because the thread waits in accept() and both request() and the
    // destructor wait for the thread.
    void serve(std::vector<uint8_t> reply) {
        thread_ = std::thread([this, reply] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            uint8_t len[2];
            if (readAll(c, len, 2)) {
                // The length is big-endian and leaves out its own two bytes: 00 07 means seven
                // more bytes, so request_ ends up with nine.
                std::vector<uint8_t> body(static_cast<size_t>(len[0] << 8 | len[1]));
                if (readAll(c, body.data(), body.size())) {
                    request_.assign(len, len + 2);
                    request_.insert(request_.end(), body.begin(), body.end());
                    (void)!write(c, reply.data(), reply.size());
                }
            }
            close(c);
        });
    }
    // Joining first guarantees that the thread has finished with request_ before it is copied out.
    std::vector<uint8_t> request() {
        if (thread_.joinable())
            thread_.join();
        return request_;
    }

  private:
    static bool readAll(int c, uint8_t *p, size_t n) {
        while (n > 0) {
            const ssize_t k = read(c, p, n);
            if (k <= 0)
                return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    int fd_;
    int port_ = 0;
    std::thread thread_;
    std::vector<uint8_t> request_;
};

class SwConnectionLink : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::set_time_scale(0.01);
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase();
    }
    // Row 2 gets an address where Host does not listen, so a frame sent through the wrong row
    // cannot pass the test.
    static void pointRowOneAt(int port) {
        dbtest::rawExec(
            "UPDATE center_db SET CONNECTION_TYPE = 2, SSL_ACTIVE = 0, IP = '127.0.0.1', PORT1 = " +
            std::to_string(port) +
            " WHERE UID = 1; UPDATE center_db SET IP = '127.0.0.2' WHERE UID = 2;");
    }
};

TEST_F(SwConnectionLink, SendsTheFrameOfRowOneAndTakesTheReply) {
    Host host;
    const std::vector<uint8_t> reply = {0x00, 0x08, 0x60, 0x00, 0x11, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    host.serve(reply);
    pointRowOneAt(host.port());

    uint8_t frame[SwConnection::kFrameCapacity] = {0x00, 0x07, 0x60, 0x00, 0x11,
                                                   0x00, 0x00, 0x01, 0x02};
    // Both numbers leave out the two length bytes: seven sent is a nine-byte frame, and eight
    // returned is the ten-byte reply.
    EXPECT_EQ(8, SwConnection().sendViaTCP(frame, 7));
    EXPECT_EQ(0, std::memcmp(frame, reply.data(), reply.size()));
    const std::vector<uint8_t> seen = host.request();
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x07, 0x60, 0x00, 0x11, 0x00, 0x00, 0x01, 0x02}), seen);
}

TEST_F(SwConnectionLink, NoHostIsNoConnection) {
    int port = 0;
    {
        Host closed; // bound, then gone: nobody listens there any more
        port = closed.port();
    }
    pointRowOneAt(port);
    uint8_t frame[SwConnection::kFrameCapacity] = {0x00, 0x07, 0x60, 0x00, 0x11,
                                                   0x00, 0x00, 0x01, 0x02};
    EXPECT_EQ(EEr_NET_Connect, SwConnection().sendViaTCP(frame, 7));
}

TEST(SwConnection, AFrameThatDoesNotFitItsBufferIsNotSent) {
    uint8_t frame[SwConnection::kFrameCapacity] = {0};
    // With the two length bytes added, this frame is one byte longer than the buffer.
    EXPECT_EQ(EEr_NET_Send, SwConnection().sendViaTCP(frame, SwConnection::kFrameCapacity - 1));
}

} // namespace
