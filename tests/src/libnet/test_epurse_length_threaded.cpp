// The e-purse switch (connection row 1) writes its frames' length as four BCD
// digits: the link reads its replies by that length, whole, and refuses a
// length that is not decimal; the card host's row keeps the binary length.
// Over plain TCP and over TLS alike.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "certs.h"
#include "errors.h"
#include "linktest.h"
#include "netfunctions.h"

using namespace linktest;

namespace {

// A one-shot host (TLS with the switch's certificate when `ctx` is given):
// takes the request (whatever comes first), answers with `reply` and keeps
// the connection open until the terminal closes it, so a length read wrongly
// waits for bytes that never come.
class Host {
public:
    explicit Host(std::vector<uint8_t> reply, SSL_CTX *ctx = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a));
        EXPECT_EQ(0, listen(fd_, 1));
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, reply, ctx] {
            pollfd pf{fd_, POLLIN, 0};
            if (poll(&pf, 1, 20000) <= 0) {
                return;
            }
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            timeval tv{20, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            uint8_t buf[2048];
            if (ctx == nullptr) {
                const ssize_t got = read(c, buf, sizeof buf);
                if (got > 0) {
                    (void)!write(c, reply.data(), reply.size());
                    while (read(c, buf, sizeof buf) > 0) {
                    }
                }
            } else {
                SSL *ssl = SSL_new(ctx);
                SSL_set_fd(ssl, c);
                if (SSL_accept(ssl) == 1 && SSL_read(ssl, buf, sizeof buf) > 0) {
                    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                    while (SSL_read(ssl, buf, sizeof buf) > 0) {
                    }
                }
                SSL_free(ssl);
                ERR_clear_error();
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
};

SSL_CTX *switchContext() {
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx != nullptr && (SSL_CTX_use_certificate_chain_file(ctx, "certs/switch.pem") != 1 ||
                           SSL_CTX_use_PrivateKey_file(ctx, "certs/switch.key", SSL_FILETYPE_PEM) != 1)) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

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

struct Case {
    LengthCase length;
    bool tls;
};

class EpurseLength : public LinkTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EpurseLength, ReadByTheLengthFormOfTheRow) {
    const LengthCase &c = GetParam().length;
    const bool tls = GetParam().tls;
    SSL_CTX *ctx = nullptr;
    if (tls) {
        ASSERT_TRUE(makeCertificates());
        // The e-purse row's own certificate file names the terminal too.
        ASSERT_EQ(0, std::system("cp cert.pem CA-Offline.txt"));
        ctx = switchContext();
        ASSERT_NE(nullptr, ctx);
    }
    std::unique_ptr<Host> host(new Host(c.reply, ctx));
    HostRow row;
    row.tls = tls;
    (tls ? row.sslPort : row.port) = host->port();
    setCardHost(row, c.row);
    // The other row points nowhere, so only the row under test can answer.
    HostRow elsewhere;
    elsewhere.ip = "127.0.0.2";
    setCardHost(elsewhere, c.row == 1 ? 2 : 1);

    uint8_t request[2000] = {0x00, 0x07, 0x60, 0x00, 0x12, 0x00, 0x00, 0x01, 0x02};
    const int r = net_serverTransaction_buffer(request, 7, sizeof request, c.row);
    net_serverDisconnect(static_cast<unsigned>(c.row));
    host.reset();
    if (ctx != nullptr) {
        SSL_CTX_free(ctx);
    }
    EXPECT_EQ(c.result, r);
    if (c.result > 0) {
        EXPECT_EQ(0, std::memcmp(request, c.reply.data(), c.reply.size()));
    }
    // The request went out in every case: the stored reversal is marked sent.
    EXPECT_EQ("RESIDENT", reversalState());
}

const LengthCase kLengths[] = {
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
        LengthCase{"binary_0x6A_on_the_card_row", 2, reply(0x00, 0x6A, 106), 106},
};

std::vector<Case> allCases() {
    std::vector<Case> v;
    for (const LengthCase &c : kLengths) {
        v.push_back({c, false});
        v.push_back({c, true});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Replies, EpurseLength, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.tls ? "tls_" : "tcp_") + i.param.length.name;
                         });

} // namespace
