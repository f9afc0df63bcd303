// The simulator's TLS side and modem line as a separate process: the server
// certificate, the client-certificate check, the protocol bound for an old
// switch, and the modem stand-in's frames.
#include "crypto.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "target_program.h"

using namespace switchsim;

namespace {

// Handed to the child through --mac-key and used again in purchase(), so both processes compute
// field 64 under one key.
const char *const kMac = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";

// Success is exit status 0 only. The command's output is thrown away, so a broken openssl call
// shows up merely as makeCerts() returning false.
bool sh(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A CA, the switch's certificate for 127.0.0.1 and a client certificate.
bool makeCerts() {
    // -1 means not tried yet, 0 failed, 1 succeeded. Keeping the result spares the second TLS test
    // another round of RSA key generation, and a failure is remembered rather than retried.
    static int done = -1;
    if (done < 0) {
        // The temporary stream closes at the end of this statement, so the extension file is
        // complete on disk before openssl reads it below.
        std::ofstream("san.ext") << "subjectAltName=IP:127.0.0.1\n";
        done = sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=ca") &&
               sh("openssl req -newkey rsa:2048 -nodes -keyout sw.key -out sw.csr -subj /CN=switch") &&
               sh("openssl x509 -req -in sw.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out sw.pem -days 2 "
                  "-extfile san.ext") &&
               sh("openssl req -newkey rsa:2048 -nodes -keyout cl.key -out cl.csr -subj /CN=client") &&
               sh("openssl x509 -req -in cl.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cl.pem -days 2");
    }
    return done == 1;
}

// Owns one simulator process: the constructor starts it and waits for its port, the destructor
// stops and reaps it. The file names are fixed, so two live instances in one directory would
// overwrite each other's port and record.
class Sim {
public:
    explicit Sim(std::vector<std::string> extra) {
        // Leftovers must go before the fork. readPort() accepts the first non-zero number it
        // finds, so a stale file would send the test to the port of an earlier run.
        unlink("sides.port");
        unlink("sides.modem");
        unlink("sides.record");
        std::vector<std::string> args = {std::string(PAYTERM_BINARY_ROOT) + "/tools/switchsim/switchsim",
                                         "--port-file", "sides.port", "--record", "sides.record",
                                         "--max-seconds", "20", "--mac-key", kMac};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            testsupport::exec_target(args);
            // Reached only when the exec did not replace the process. _exit ends the child without
            // running the test program's exit handlers a second time; the parent then finds no
            // port file and port() stays 0.
            _exit(127);
        }
        port_ = readPort("sides.port");
    }
    ~Sim() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Polls up to 500 times with 10 ms pauses, about 5 seconds. A file that is absent or still
    // empty leaves p at 0, which is also the result when time runs out, so callers test for 0.
    static int readPort(const char *file) {
        int p = 0;
        for (int i = 0; i < 500 && p == 0; ++i) {
            std::ifstream in(file);
            in >> p;
            if (!p) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return p;
    }
    int port() const { return port_; }
    std::string record() const {
        std::ifstream in("sides.record");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Builds a complete purchase frame. Field 64 goes in as eight zero bytes first, so that its bitmap
// bit and the final length are settled before the MAC is computed; as the highest field set it
// ends the body, where the real MAC then replaces the zeros.
Bytes purchase() {
    Message m;
    m.set(0, "0200");
    m.set(3, "000000");
    m.set(4, "5000");
    m.set(11, "000042");
    m.set(35, "6037991234567890=2512");
    m.set(64, std::string(8, '\0'));
    Bytes body = *pack(m);
    std::string mac = field64_mac(unhex(kMac), body.data(), body.size());
    memcpy(body.data() + body.size() - 8, mac.data(), 8);
    // Length, routing header, message.
    Bytes f(7 + body.size(), 0);
    const uint8_t header[5] = {0x60, 0x00, 0x01, 0x00, 0x00};
    std::copy(header, header + 5, f.begin() + 2);
    std::copy(body.begin(), body.end(), f.begin() + 7);
    // Big-endian length that leaves out its own two bytes: a 42-byte body makes a 49-byte frame
    // and a length of 47, sent as 00 2F.
    f[0] = uint8_t((f.size() - 2) >> 8);
    f[1] = uint8_t((f.size() - 2) & 0xFF);
    return f;
}

int dial(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Five seconds per receive, so a simulator that stays silent fails the test instead of hanging
    // it.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One TLS exchange; the reply's field 39, or "" when the handshake or the
// exchange failed.
std::string tlsExchange(int port, bool clientCert, int minVersion) {
    int fd = dial(port);
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    // OpenSSL's higher security levels rule out TLS 1.0, so the client has to drop to level 0
    // before it can offer it. Otherwise the old-protocol test would fail on the client's side and
    // say nothing about the simulator.
    if (minVersion == TLS1_VERSION) {
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT@SECLEVEL=0");
    }
    // Only the lower bound is set. A client started at TLS 1.0 still offers newer versions, and it
    // is the server's own maximum that brings the session down.
    SSL_CTX_set_min_proto_version(ctx, minVersion);
    if (clientCert) {
        SSL_CTX_use_certificate_file(ctx, "cl.pem", SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, "cl.key", SSL_FILETYPE_PEM);
    }
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string code;
    Bytes req = purchase();
    uint8_t buf[2048];
    int got = 0;
    // Under TLS 1.3 SSL_connect can succeed before the server has judged the client certificate. A
    // refusal then surfaces in SSL_read below, and code stays empty either way.
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, req.data(), int(req.size())) == int(req.size())) {
        // TLS may deliver the reply in pieces, so the loop first needs the two length bytes and
        // then that many more: 00 2F means reading on to 49 bytes.
        for (int n; got < 2 || got < 2 + (buf[0] << 8 | buf[1]);) {
            n = SSL_read(ssl, buf + got, int(sizeof buf) - got);
            if (n <= 0) break;
            got += n;
        }
        // Seven bytes are the length and the routing header; the message starts behind them.
        if (got > 7) {
            auto m = unpack(buf + 7, size_t(got - 7));
            if (m) code = m->get(39);
        }
    }
    // SSL_set_fd leaves the socket in the caller's ownership, so SSL_free does not close it and
    // the close below is needed.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return code;
}

TEST(SwitchSides, TlsWithClientCertificateCheck) {
    ASSERT_TRUE(makeCerts());
    Sim sim({"--tls", "sw.pem", "sw.key", "ca.pem"});
    ASSERT_NE(sim.port(), 0);
    EXPECT_EQ(tlsExchange(sim.port(), true, TLS1_2_VERSION), "00");
    EXPECT_EQ(tlsExchange(sim.port(), false, TLS1_2_VERSION), ""); // no client certificate
    EXPECT_NE(sim.record().find("stan=000042"), std::string::npos) << sim.record();
}

TEST(SwitchSides, OldProtocolOnlyWhenAskedFor) {
    ASSERT_TRUE(makeCerts());
    // No CA is passed here, and the exchanges below go without a client certificate. That leaves
    // the protocol version as the only difference between the refused and the answered one.
    Sim sim({"--tls", "sw.pem", "sw.key", "--tls-max-version", "1.0", "--security-level", "0"});
    ASSERT_NE(sim.port(), 0);
    EXPECT_EQ(tlsExchange(sim.port(), false, TLS1_2_VERSION), "");
    EXPECT_EQ(tlsExchange(sim.port(), false, TLS1_VERSION), "00");
}

TEST(SwitchSides, ModemLineAnswersFrames) {
    Sim sim({"--modem-port", "0", "--modem-port-file", "sides.modem"});
    const int modemPort = Sim::readPort("sides.modem");
    ASSERT_NE(modemPort, 0);
    int fd = dial(modemPort);
    ASSERT_GE(fd, 0);
    // The stand-in puts each modem frame (routing header + message) behind a
    // 2-byte length.
    Bytes req = purchase();
    ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
    Bytes got(2048);
    size_t n = 0;
    for (ssize_t r; n < 2 || n < 2 + (size_t(got[0]) << 8 | got[1]);) {
        r = recv(fd, got.data() + n, got.size() - n, 0);
        if (r <= 0) break;
        n += size_t(r);
    }
    close(fd);
    // Also keeps n - 7 from wrapping around in the unsigned subtraction below.
    ASSERT_GT(n, 7u);
    auto m = unpack(got.data() + 7, n - 7);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->get(0), "0210");
    EXPECT_EQ(m->get(39), "00");
}

} // namespace
