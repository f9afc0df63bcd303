// The e-purse switch (connection row 1) writes its frames' length as four BCD
// digits: the link reads its replies by that length, whole, and refuses a
// length that is not decimal; the card host's row keeps the binary length.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "errors.h"
#include "linktest.h"
#include "netfunctions.h"

using namespace linktest;

namespace {

// A one-shot host: takes the request (whatever comes first), answers with
// `reply` and keeps the connection open until the terminal closes it, so a
// length read wrongly waits for bytes that never come.
class Host {
public:
    explicit Host(std::vector<uint8_t> reply) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a));
        EXPECT_EQ(0, listen(fd_, 1));
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, reply] {
            pollfd pf{fd_, POLLIN, 0};
            if (poll(&pf, 1, 20000) <= 0) {
                return;
            }
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            uint8_t buf[2048];
            const ssize_t got = read(c, buf, sizeof buf);
            if (got > 0) {
                request_.assign(buf, buf + got);
                (void)!write(c, reply.data(), reply.size());
                while (read(c, buf, sizeof buf) > 0) {
                }
            }
            close(c);
        });
    }
    ~Host() {
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<uint8_t> request_;
};

// A reply frame: the two length bytes, then `body` bytes (an e-purse routing
// header and filler).
std::vector<uint8_t> reply(uint8_t hi, uint8_t lo, size_t body) {
    std::vector<uint8_t> f = {hi, lo, 0x60, 0x00, 0x12, 0x00, 0x00};
    for (size_t i = 5; i < body; ++i) {
        f.push_back(static_cast<uint8_t>(0x30 + i % 10));
    }
    return f;
}

struct LengthCase {
    const char *name;
    int row;
    std::vector<uint8_t> reply;
    int result;
};

class EpurseLength : public LinkTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(EpurseLength, ReadByTheLengthFormOfTheRow) {
    const LengthCase &c = GetParam();
    Host host(c.reply);
    HostRow row;
    row.port = host.port();
    setCardHost(row, c.row);
    // The other row points nowhere, so only the row under test can answer.
    HostRow elsewhere;
    elsewhere.ip = "127.0.0.2";
    setCardHost(elsewhere, c.row == 1 ? 2 : 1);

    uint8_t request[2000] = {0x00, 0x07, 0x60, 0x00, 0x12, 0x00, 0x00, 0x01, 0x02};
    const int r = net_serverTransaction_buffer(request, 7, sizeof request, c.row);
    EXPECT_EQ(c.result, r);
    if (c.result > 0) {
        EXPECT_EQ(0, std::memcmp(request, c.reply.data(), c.reply.size()));
    }
    // The request went out in every case: the stored reversal is marked sent.
    EXPECT_EQ("RESIDENT", reversalState());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EpurseLength,
    ::testing::Values(
        // 65 bytes: BCD 00 65 (as binary it would announce 101).
        LengthCase{"bcd_65", 1, reply(0x00, 0x65, 65), 65},
        LengthCase{"bcd_120", 1, reply(0x01, 0x20, 120), 120},
        LengthCase{"bcd_digits_past_255", 1, reply(0x02, 0x99, 299), 299},
        // Not decimal digits: malformed, and the request had gone out.
        LengthCase{"bcd_low_nibble_not_decimal", 1, reply(0x00, 0x6A, 106), EEr_NET_Receive},
        LengthCase{"bcd_high_nibble_not_decimal", 1, reply(0xA0, 0x10, 10), EEr_NET_Receive},
        // Decimal but shorter than the routing header, or past the buffer.
        LengthCase{"bcd_shorter_than_header", 1, reply(0x00, 0x04, 5), EEr_NET_Receive},
        LengthCase{"bcd_past_the_buffer", 1, reply(0x20, 0x00, 40), EEr_NET_Receive},
        // Cut short: BCD 00 65 announced, 40 bytes sent.
        LengthCase{"bcd_cut_short", 1, reply(0x00, 0x65, 40), EEr_NET_Receive},
        // The card host's row keeps its binary length.
        LengthCase{"binary_101_on_the_card_row", 2, reply(0x00, 0x65, 101), 101},
        LengthCase{"binary_0x6A_on_the_card_row", 2, reply(0x00, 0x6A, 106), 106}),
    [](const ::testing::TestParamInfo<LengthCase> &i) { return std::string(i.param.name); });

} // namespace
