// The TLS channel's checks of the switch: its chain against the CA file of
// the settings, the address it is reached at, TLS 1.2 or later; and the
// terminal's own certificate reaching the switch.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "certs.h"
#include "errors.h"
#include "linktest.h"
#include "netfunctions.h"
#include "settings.h"

using namespace linktest;

namespace {

struct SwitchCert {
    const char *name;
    const char *cert; // certs/<cert>.pem and .key
    bool tls10Only;
    int result; // 0: an approved reply
};

const SwitchCert kCerts[] = {
    {"signed_by_the_ca_for_the_address", "switch", false, 0},
    {"self_signed", "selfsigned", false, EEr_NET_Connect},
    {"expired", "expired", false, EEr_NET_Connect},
    {"from_another_ca", "otherca", false, EEr_NET_Connect},
    {"for_another_address", "otheraddress", false, EEr_NET_Connect},
    {"tls_1_0_only", "switch", true, EEr_NET_Connect},
};

switchsim::ServerOptions serverFor(const SwitchCert &c) {
    switchsim::ServerOptions o;
    o.certFile = std::string("certs/") + c.cert + ".pem";
    o.keyFile = std::string("certs/") + c.cert + ".key";
    o.caFile = "certs/ca.pem";
    if (c.tls10Only) {
        // An old switch: the simulator lowers its own security level to offer it.
        o.tlsMinVersion = TLS1_VERSION;
        o.tlsMaxVersion = TLS1_VERSION;
        o.securityLevel = 0;
    }
    return o;
}

class TlsCertificates : public LinkTest, public ::testing::WithParamInterface<SwitchCert> {};

TEST_P(TlsCertificates, OnlyAVerifiedSwitchIsTalkedTo) {
    ASSERT_TRUE(makeCertificates());
    const SwitchCert &c = GetParam();
    SwitchRun sw("purchase * approve\n", serverFor(c));
    HostRow host;
    host.tls = true;
    host.sslPort = sw.port();
    setCardHost(host);
    const int length = purchaseFrame(frame, "000200");
    const int result = net_serverTransaction(frame, length, 2);
    net_serverDisconnect(2);
    if (c.result == 0) {
        EXPECT_GT(result, 5);
        // The terminal's own certificate reached the switch.
        EXPECT_EQ(sw.clientSubject(), "/CN=terminal-1A2B3C4D");
        EXPECT_EQ(reversalState(), "RESIDENT");
        EXPECT_EQ(sw.requests(), 1);
    } else {
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reversalState(), "BRAND_NEW");
        EXPECT_EQ(sw.requests(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, TlsCertificates, ::testing::ValuesIn(kCerts),
                         [](const ::testing::TestParamInfo<SwitchCert> &i) { return std::string(i.param.name); });

class Tls : public LinkTest {};

// The TLS 1.0 switch is real: a client that allows TLS 1.0 gets through.
TEST_F(Tls, OldSwitchTalksToAnOldClient) {
    ASSERT_TRUE(makeCertificates());
    switchsim::ServerOptions o = serverFor(kCerts[5]);
    o.caFile.clear();
    SwitchRun sw("", o);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(sw.port()));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, s);
    EXPECT_EQ(SSL_connect(ssl), 1);
    EXPECT_EQ(SSL_version(ssl), TLS1_VERSION);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(s);
}

// The CA file is a setting; without the terminal's own files there is no
// connection at all.
TEST_F(Tls, TrustComesFromTheSettingsAndTheTerminalFiles) {
    ASSERT_TRUE(makeCertificates());
    SwitchRun sw("purchase * approve\n", serverFor(kCerts[0]));
    HostRow host;
    host.tls = true;
    host.sslPort = sw.port();
    setCardHost(host);
    static const char kOtherTrust[] = "[center]\ncafile=certs/other-ca.pem\n";
    ASSERT_GT(ini_init(512, "link-settings.ini", kOtherTrust), 0);
    int length = purchaseFrame(frame, "000201");
    EXPECT_EQ(net_serverTransaction(frame, length, 2), EEr_NET_Connect);
    ini_uninit();

    ASSERT_EQ(0, std::rename("key.pem", "key.pem.away"));
    length = purchaseFrame(frame, "000202");
    EXPECT_EQ(net_serverTransaction(frame, length, 2), EEr_NET_Connect);
    ASSERT_EQ(0, std::rename("key.pem.away", "key.pem"));
    EXPECT_EQ(sw.requests(), 0);
}

// Over GPRS the connection limit is counted once PPP is up: a link that takes
// longer to come up than the limit still gets its whole limit to connect and
// shake hands, as plain TCP does.
TEST_F(Tls, OverGprsTheConnectLimitStartsOnceThePppLinkIsUp) {
    ASSERT_TRUE(makeCertificates());
    SwitchRun sw("purchase * approve\n", serverFor(kCerts[0]));
    HostRow host;
    host.tls = true;
    host.sslPort = sw.port();
    host.connectiontype = 3;
    setCardHost(host);
    std::remove("gprs-settings.ini");
    ASSERT_GT(ini_init(512, "gprs-settings.ini", "[center]\nconnecttimeout=2\n"), 0);
    net_uninit(); // PPP down
    sim::set_ppp_up_ms(4000);
    const int length = purchaseFrame(frame, "000205");
    EXPECT_GT(net_serverTransaction(frame, length, 2), 5);
    EXPECT_TRUE(sim::ppp_is_up());
    net_serverDisconnect(2);
    net_uninit();
    sim::set_ppp_up_ms(50);
    ini_uninit();
    EXPECT_EQ(sw.requests(), 1);
}

// A stored read limit of 0 is the default row's 60 s, not one millisecond.
TEST_F(Tls, AStoredReadLimitOfZeroIsTheDefaultRowsSixtySeconds) {
    ASSERT_TRUE(makeCertificates());
    SwitchRun sw("purchase * delay 3000\n", serverFor(kCerts[0]));
    HostRow host;
    host.tls = true;
    host.sslPort = sw.port();
    host.gprsTimeout = 0;
    setCardHost(host);
    const int length = purchaseFrame(frame, "000206");
    EXPECT_GT(net_serverTransaction(frame, length, 2), 5);
    net_serverDisconnect(2);
    EXPECT_EQ(sw.requests(), 1);
}

// The session stays open after an exchange; the next exchange opens a new
// one and closes the old.
TEST_F(Tls, EachExchangeOpensItsOwnSession) {
    ASSERT_TRUE(makeCertificates());
    SwitchRun sw("purchase * approve\n", serverFor(kCerts[0]));
    HostRow host;
    host.tls = true;
    host.sslPort = sw.port();
    setCardHost(host);
    int length = purchaseFrame(frame, "000203");
    EXPECT_GT(net_serverTransaction(frame, length, 2), 5);
    length = purchaseFrame(frame, "000204");
    EXPECT_GT(net_serverTransaction(frame, length, 2), 5);
    net_serverDisconnect(2);
    net_serverDisconnect(2); // nothing open: nothing happens
    EXPECT_EQ(sw.requests("connect"), 2);
    EXPECT_EQ(sw.requests(), 2);
}

} // namespace
