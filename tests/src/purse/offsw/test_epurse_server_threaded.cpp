// The simulated e-purse switch on a loopback socket: a registration frame
// built by the terminal goes out with its BCD-length header, and the reply,
// read by the same header, passes the terminal's MAC check and parser.
#include "dbtest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "alterdatabase.h"
#include "epurse_server.h"
#include "frameutil.h"
#include "purseconfig.h"
#include "swconnection.h"

namespace {

// Plays one registration exchange with two threads: the simulator's server runs in the background
// while the test thread acts as the terminal with plain socket calls. The same MAC key goes into
// the PED and the simulator's configuration, since each end checks the other's MAC. Reads loop
// until the requested count has arrived, because a stream socket may hand over a frame in pieces.
bool readAll(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

TEST(EpurseServer, AnswersATerminalFrameByItsBcdLength) {
    dbtest::loadStoredDataKey();
    const switchsim::Bytes key = switchsim::unhex("0123456789ABCDEFFEDCBA9876543210");
    ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
    dbtest::freshFromInit();
    task_AlterDatabase();

    switchsim::epurse::Config cfg;
    cfg.macKey = key;
    switchsim::epurse::Switch sw(cfg);
    switchsim::epurse::Server server(sw);
    std::string why;
    // Listening before the thread starts means the connect below finds an open port; the client
    // asks the server which port it got.
    ASSERT_TRUE(server.listen(0, &why)) << why;
    std::thread serving([&] { server.run(1, std::chrono::seconds(20)); });

    PurseConfig config(1);
    uint8_t frame[SwConnection::kFrameCapacity] = {0};
    const int32_t packed = config.buildIso8583Packet(frame, true);
    ASSERT_GT(packed, 0);
    EXPECT_EQ(packed + 5, switchsim::epurse::bcdLength(frame));

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
    // The frame is two length bytes, five header bytes and the message: with packed at 100, the
    // length field says 105 and 107 bytes go out.
    ASSERT_EQ(packed + 7, write(fd, frame, static_cast<size_t>(packed) + 7));
    std::memset(frame, 0, sizeof frame);
    ASSERT_TRUE(readAll(fd, frame, 2));
    const int declared = switchsim::epurse::bcdLength(frame);
    ASSERT_GT(declared, 5);
    ASSERT_TRUE(readAll(fd, frame + 2, static_cast<size_t>(declared)));
    close(fd);
    // The server thread fills the request list, so it must have ended before that list is read.
    serving.join();

    ASSERT_EQ(1u, sw.requests().size());
    EXPECT_TRUE(sw.requests()[0].macVerified);
    const uint32_t length = static_cast<uint32_t>(declared) + 2;
    EXPECT_EQ(0, purse::offsw::checkReplyMac(frame, length, 1));
    EXPECT_EQ(0, config.parseRegistration(frame, length));
    EXPECT_STREQ("87654321", config.tid);
}

} // namespace
