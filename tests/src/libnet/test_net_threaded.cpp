// The network link against the switch simulator over plain TCP and TLS: one
// table of faults, each row read as the result code, what became of the stored
// reversal, what the screen shows and what the switch received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include "certs.h"
#include "errors.h"
#include "linktest.h"
#include "netfunctions.h"
#include "pos_kb.h"
#include "settings.h"

using namespace linktest;

namespace {

// The result column: a code, or a whole approved reply.
const int kApproved = INT_MIN;

struct Expect {
    int result;
    int reversal;       // state of the stored reversal after the exchange
    const char *screen; // screenText() after the exchange
    int requests;       // purchases the switch received
};

struct FaultRow {
    const char *name;
    const char *script;
    bool esc;        // Esc pressed before the exchange
    bool cancelable; // the job may be cancelled
    Expect tcp, tls;
};

const char *const kReceiving = "Receiving Data";
const int R = RESIDENT, B = BRAND_NEW;

// Limits at play: TCP waits twice 10 s for a reply; TLS waits gprsTimeout
// (10 s here) for the whole reply; both connect within 30 s.
const FaultRow kFaults[] = {
    {"one_piece", "purchase * approve\n", false, false, {kApproved, R, kReceiving, 1}, {kApproved, R, "", 1}},
    {"split_in_two", "purchase * split 3000\n", false, false, {kApproved, R, kReceiving, 1}, {kApproved, R, "", 1}},
    {"one_byte", "purchase * frame 1\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    {"six_bytes_shorter_than_header", "purchase * frame 6\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    {"seven_bytes_header_only", "purchase * frame 7\n", false, false, {5, R, kReceiving, 1}, {5, R, "", 1}},
    {"three_hundred_one_bytes", "purchase * frame 301\n", false, false, {299, R, kReceiving, 1}, {299, R, "", 1}},
    {"longer_than_the_buffer", "purchase * overlong\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    {"cut_then_closed", "purchase * truncate 20\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    {"late_within_first_limit", "purchase * delay 5000\n", false, false, {kApproved, R, kReceiving, 1}, {kApproved, R, "", 1}},
    {"late_past_first_limit", "purchase * delay 15000\n", false, false, {kApproved, R, kReceiving, 1}, {-410, R, "", 1}},
    {"late_past_every_limit", "purchase * delay 25000\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    {"never", "purchase * noanswer\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    {"dropped_after_request", "purchase * drop\n", false, false, {-410, R, kReceiving, 1}, {-410, R, "", 1}},
    // The peer closes at once: over TCP the request still goes out; over TLS
    // the handshake fails and nothing leaves.
    {"accepts_and_closes", "connect * drop\n", false, false, {-410, R, kReceiving, 0}, {-408, B, "", 0}},
    // Esc after connecting is offered on cancelable plain TCP jobs only.
    {"esc_cancelable", "purchase * approve\n", true, true, {-50, B, "", 0}, {kApproved, R, "", 1}},
    {"esc_not_cancelable", "purchase * approve\n", true, false, {kApproved, R, kReceiving, 1}, {kApproved, R, "", 1}},
};

struct Case {
    FaultRow row;
    bool tls;
};

std::vector<Case> allCases() {
    std::vector<Case> v;
    for (const FaultRow &r : kFaults) {
        v.push_back({r, false});
        v.push_back({r, true});
    }
    return v;
}

switchsim::ServerOptions tlsServer(const std::string &cert) {
    switchsim::ServerOptions o;
    o.certFile = "certs/" + cert + ".pem";
    o.keyFile = "certs/" + cert + ".key";
    o.caFile = "certs/ca.pem";
    return o;
}

class NetFaults : public LinkTest, public ::testing::WithParamInterface<Case> {};

TEST_P(NetFaults, ResultReversalScreenAndRequests) {
    const Case &c = GetParam();
    const Expect &want = c.tls ? c.row.tls : c.row.tcp;
    if (c.tls) {
        ASSERT_TRUE(makeCertificates());
    }
    SwitchRun sw(c.row.script, c.tls ? tlsServer("switch") : switchsim::ServerOptions());
    HostRow host;
    host.tls = c.tls;
    (c.tls ? host.sslPort : host.port) = sw.port();
    setCardHost(host);
    const int length = purchaseFrame(frame, "000123");
    if (c.row.esc) {
        sim::script_key(27);
    }
    const int result = net_serverTransaction_ex(frame, length, 0, c.row.cancelable ? 0 : 1, 0, -1, 2);
    net_serverDisconnect(2);

    if (want.result == kApproved) {
        ASSERT_GT(result, 5);
        EXPECT_EQ(result, (frame[0] << 8 | frame[1]));
        auto reply = switchsim::unpack(frame + 7, static_cast<size_t>(result - 5));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->get(0), "0210");
        EXPECT_EQ(reply->get(39), "00");
    } else {
        EXPECT_EQ(result, want.result);
    }
    EXPECT_EQ(reversalState(), stateName(want.reversal));
    EXPECT_EQ(screenText(), want.screen);
    EXPECT_EQ(sw.requests(), want.requests) << sw.record();
}

INSTANTIATE_TEST_SUITE_P(Table, NetFaults, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.tls ? "tls_" : "tcp_") + i.param.row.name;
                         });

class NetLink : public LinkTest {};

// A listener whose queue is full: the connection never completes and the
// attempt gives up at the connection limit, before anything was sent.
TEST_F(NetLink, ConnectionThatNeverCompletesFailsAtTheLimit) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "tcp");
        if (tls) {
            ASSERT_TRUE(makeCertificates());
        }
        int ls = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t sl = sizeof sa;
        ASSERT_EQ(0, bind(ls, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
        ASSERT_EQ(0, listen(ls, 0));
        ASSERT_EQ(0, getsockname(ls, reinterpret_cast<sockaddr *>(&sa), &sl));
        // Fill the queue (never accepted).
        std::vector<int> fillers;
        for (int i = 0; i < 4; ++i) {
            int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(f, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            fillers.push_back(f);
        }
        usleep(50000);
        HostRow host;
        host.tls = tls;
        (tls ? host.sslPort : host.port) = ntohs(sa.sin_port);
        setCardHost(host);
        storeFreshReversal();
        const int length = purchaseFrame(frame, "000124");
        EXPECT_EQ(net_serverTransaction(frame, length, 2), EEr_NET_Connect);
        EXPECT_EQ(reversalState(), "BRAND_NEW");
        for (int f : fillers) {
            close(f);
        }
        close(ls);
    }
}

// Retries: connection failures allow three attempts, receive failures at most
// two and only when they are retryable; between attempts the connection error
// and the job's message show.
TEST_F(NetLink, RetriesFollowTheKindOfFailure) {
    {
        SwitchRun sw("purchase * noanswer\n");
        HostRow host;
        host.port = sw.port();
        setCardHost(host);
        const int length = purchaseFrame(frame, "000125");
        EXPECT_EQ(net_serverTransaction_ex(frame, length, 1, 0, 1, EMessage_makus, 2), EEr_NET_Receive);
        EXPECT_EQ(sw.requests(), 2) << sw.record();
    }
    {
        SwitchRun sw("purchase * noanswer\n");
        HostRow host;
        host.port = sw.port();
        setCardHost(host);
        const int length = purchaseFrame(frame, "000126");
        EXPECT_EQ(net_serverTransaction_ex(frame, length, 1, 0, 0, EMessage_ersal, 2), EEr_NET_Receive);
        EXPECT_EQ(sw.requests(), 1);
    }
    {
        // Nobody listens on this port any more.
        int port = 0;
        {
            SwitchRun gone("");
            port = gone.port();
        }
        HostRow host;
        host.port = port;
        setCardHost(host);
        sim::reset_display();
        storeFreshReversal();
        const int length = purchaseFrame(frame, "000127");
        EXPECT_EQ(net_serverTransaction_ex(frame, length, 1, 0, 0, EMessage_ersal, 2), EEr_NET_Connect);
        EXPECT_EQ(screenText(), "Send data to center");
        EXPECT_EQ(reversalState(), "BRAND_NEW");
    }
}

// The indicator: cleared, a plain attempt shows nothing.
TEST_F(NetLink, IndicatorOffShowsNothing) {
    SwitchRun sw("purchase * approve\n");
    HostRow host;
    host.port = sw.port();
    setCardHost(host);
    const int length = purchaseFrame(frame, "000128");
    net_transaction_led_set(0);
    auto task = net_serverTransaction_async_ex(frame, length, 1, 0, 1, EMessage_ersal, 2);
    task->wait();
    net_transaction_led_set(1);
    EXPECT_GT(task->result(), 5);
    EXPECT_EQ(screenText(), "");
    EXPECT_EQ(net_transaction_led(), 1);
}

// GPRS: PPP comes up before the connection with the login of the settings;
// when it cannot be brought up the attempt stops there.
TEST_F(NetLink, GprsBringsPppUpOrStops) {
    SwitchRun sw("purchase * approve\n");
    HostRow host;
    host.port = sw.port();
    host.connectiontype = 3;
    setCardHost(host);
    sim::reset_net();
    const int length = purchaseFrame(frame, "000129");
    EXPECT_GT(net_serverTransaction(frame, length, 2), 5);
    EXPECT_TRUE(sim::ppp_is_up());
    EXPECT_EQ(sim::ppp_last_user(), "jek");

    net_uninit();
    EXPECT_FALSE(sim::ppp_is_up());
    EXPECT_TRUE(sim::wnet_powered_down());
    sim::set_ppp_fault(sim::PppFault::never_up);
    purchaseFrame(frame, "000130");
    EXPECT_EQ(net_serverTransaction(frame, length, 2), EEr_NET_PPPLogin);
    EXPECT_EQ(sw.requests(), 1);
    sim::set_ppp_fault(sim::PppFault::open_fails);
    EXPECT_EQ(connect_ppp(), EEr_NET_PPPLogin);

    // The login is a setting.
    sim::reset_net();
    static const char kLogin[] = "[center]\ngprsuser=operator7\n";
    ASSERT_GT(ini_init(512, "gprs-settings.ini", kLogin), 0);
    EXPECT_EQ(connect_ppp(), 0);
    EXPECT_EQ(sim::ppp_last_user(), "operator7");
    ini_uninit();
    sim::reset_net();
}

// A host that is not a dotted address is looked up by name.
TEST_F(NetLink, HostNamesAreResolved) {
    SwitchRun sw("purchase * approve\n");
    HostRow host;
    host.ip = "localhost";
    host.port = sw.port();
    setCardHost(host);
    const int length = purchaseFrame(frame, "000132");
    EXPECT_GT(net_serverTransaction(frame, length, 2), 5);
}

// A frame longer than the caller's buffer never reaches the wire.
TEST_F(NetLink, RequestLongerThanTheBufferIsRefused) {
    SwitchRun sw("purchase * approve\n");
    HostRow host;
    host.port = sw.port();
    setCardHost(host);
    EXPECT_EQ(net_serverTransaction(frame, 2000, 2), EEr_InvalidArgument);
    const int length = purchaseFrame(frame, "000131");
    EXPECT_EQ(net_serverTransaction_buffer(frame, length, 40, 2), EEr_InvalidArgument);
    EXPECT_EQ(sw.requests(), 0);
}

} // namespace
