/*
 * Carries length-prefixed frames between loopback clients and the shared Switch, over plain TCP or
 * TLS, and acts out the outcomes that concern timing and the connection. listen() sets up the TLS
 * context and the socket and must succeed before run(), which fixes the deadline, accepts one
 * client at a time and hands it to serve(). serve() holds the shared lock only while it calls the
 * Switch, not while it reads, writes or sleeps, so a slow client on one server does not hold up
 * another.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace switchsim {

using Clock = std::chrono::steady_clock;

// A plain holder with no destructor: run() frees ssl and closes fd, so the early returns in
// serve() and tlsAccept() leave both as they are. ssl stays null on a plain connection.
struct Server::Conn {
    int fd = -1;
    SSL *ssl = nullptr;
};

namespace {

// Poll slices, so a stop() is seen soon.
const int kSliceMs = 20;

} // namespace

Server::Server(Switch &sw, std::mutex &switchLock, ServerOptions opt)
    : sw_(sw), swLock_(switchLock), opt_(std::move(opt)) {
    // A terminal that goes away mid-answer costs the connection, never the
    // process the simulator runs in (TLS writes go through write(2)).
    signal(SIGPIPE, SIG_IGN);
}

Server::~Server() {
    if (listen_ >= 0) close(listen_);
    if (ctx_) SSL_CTX_free(ctx_);
}

bool Server::listen(int port, std::string *why) {
    auto fail = [&](const std::string &w) {
        if (why) *why = w;
        return false;
    };
    if (!opt_.certFile.empty()) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_) return fail("no TLS context");
        // Set before the certificate is loaded, because OpenSSL checks the certificate's key
        // against the security level in force at that moment.
        if (opt_.securityLevel >= 0) {
            SSL_CTX_set_security_level(ctx_, opt_.securityLevel);
            if (opt_.securityLevel == 0) SSL_CTX_set_cipher_list(ctx_, "DEFAULT@SECLEVEL=0");
        }
        if (opt_.tlsMinVersion) SSL_CTX_set_min_proto_version(ctx_, opt_.tlsMinVersion);
        if (opt_.tlsMaxVersion) SSL_CTX_set_max_proto_version(ctx_, opt_.tlsMaxVersion);
        if (SSL_CTX_use_certificate_chain_file(ctx_, opt_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, opt_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return fail("cannot load " + opt_.certFile + " / " + opt_.keyFile);
        if (!opt_.caFile.empty()) {
            if (SSL_CTX_load_verify_locations(ctx_, opt_.caFile.c_str(), nullptr) != 1)
                return fail("cannot load " + opt_.caFile);
            SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
    }
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(port));
    socklen_t sl = sizeof sa;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) ||
        ::listen(listen_, opt_.backlog) || getsockname(listen_, reinterpret_cast<sockaddr *>(&sa), &sl))
        return fail(std::string("listen: ") + strerror(errno));
    port_ = ntohs(sa.sin_port);
    return true;
}

std::string Server::lastClientSubject() {
    std::lock_guard<std::mutex> hold(subjectLock_);
    return subject_;
}

void Server::sleepScaled(int ms) {
    // With ms = 500 and a time scale of 0.1 this waits 50 ms. Sleeping 1 ms at a time lets stop()
    // cut it short.
    auto until = Clock::now() + std::chrono::microseconds(int64_t(ms * 1000.0 * opt_.timeScale));
    while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {

// Time-out for the next poll: the time left, capped at one slice. 35 ms left gives 20, 7 ms gives
// 7, and a passed deadline gives 0, so poll() returns at once.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left < kSliceMs ? left : kSliceMs) : 0;
}

} // namespace

bool Server::tlsAccept(Conn &c) {
    c.ssl = SSL_new(ctx_);
    SSL_set_fd(c.ssl, c.fd);
    // Blocking accept, bounded by a receive limit on the socket.
    timeval tv{2, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (SSL_accept(c.ssl) != 1) {
        // Empties the thread's OpenSSL error queue, so that this failure is not taken for one of a
        // later connection.
        ERR_clear_error();
        return false;
    }
    X509 *peer = SSL_get1_peer_certificate(c.ssl);
    std::string subject;
    if (peer) {
        char b[256];
        X509_NAME_oneline(X509_get_subject_name(peer), b, sizeof b);
        subject = b;
        X509_free(peer);
    }
    // The lock pairs with lastClientSubject(), which another thread may call during a run. A
    // client without a certificate leaves the subject empty.
    std::lock_guard<std::mutex> hold(subjectLock_);
    subject_ = subject;
    return true;
}

int Server::serve(Conn &c, int budget) {
    // Reads exactly n bytes before the run's deadline; false on EOF or time-out.
    auto readFull = [&](uint8_t *p, size_t n) {
        while (n) {
            // OpenSSL may already hold decrypted bytes that poll() cannot see on the socket;
            // waiting for them there would stall until the peer sent more.
            if (!c.ssl || SSL_pending(c.ssl) == 0) {
                pollfd pf{c.fd, POLLIN, 0};
                int r = poll(&pf, 1, msLeft(deadline_));
                if (r == 0 && !stop_ && Clock::now() < deadline_) continue;
                if (r <= 0) return false;
            }
            ssize_t r = c.ssl ? SSL_read(c.ssl, p, int(n)) : recv(c.fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    };
    auto writeAll = [&](const uint8_t *p, size_t n) {
        // In its default mode SSL_write() reports success only for the whole buffer, whereas
        // send() may take a part and needs the loop.
        if (c.ssl) return SSL_write(c.ssl, p, int(n)) == int(n);
        while (n) {
            ssize_t w = send(c.fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    };
    // Asked before the TLS handshake, so a scripted drop closes the connection with no handshake
    // at all.
    Outcome oc;
    {
        std::lock_guard<std::mutex> hold(swLock_);
        oc = sw_.onConnect();
    }
    if (oc.what == Verdict::drop) return 0;
    if (ctx_ && !tlsAccept(c)) return 0;
    int served = 0;
    while (served < budget && !stop_) {
        uint8_t len[2];
        if (!readFull(len, 2)) break;
        size_t n = size_t(len[0]) << 8 | len[1];
        std::vector<uint8_t> frame(n);
        if (!readFull(frame.data(), n)) break;
        // Counted whatever the outcome, so unanswered requests use up the budget too.
        ++served;
        Action a;
        {
            std::lock_guard<std::mutex> hold(swLock_);
            a = sw_.onRequest(frame.data(), n);
        }
        const Verdict w = a.outcome.what;
        if (w == Verdict::noanswer) {
            uint8_t b;
            while (readFull(&b, 1)) {
            }
            break;
        }
        if (a.frame.empty()) break; // drop, or a request it could not read
        if (w == Verdict::delay) sleepScaled(std::atoi(a.outcome.arg.c_str()));
        if (w == Verdict::split) {
            // An odd size puts the extra byte in the second part: 101 bytes go as 50 and 51.
            size_t half = a.frame.size() / 2;
            if (!writeAll(a.frame.data(), half)) break;
            sleepScaled(a.outcome.arg.empty() ? 50 : std::atoi(a.outcome.arg.c_str()));
            if (!writeAll(a.frame.data() + half, a.frame.size() - half)) break;
        } else if (!writeAll(a.frame.data(), a.frame.size())) {
            break;
        }
        // Such a reply may end before its announced length, and closing is what tells the client
        // that no more will come.
        if (w == Verdict::shortened || w == Verdict::truncate) break;
    }
    return served;
}

int Server::run(int maxRequests, std::chrono::milliseconds maxTime) {
    deadline_ = Clock::now() + maxTime;
    int served = 0;
    while (served < maxRequests && !stop_ && Clock::now() < deadline_) {
        pollfd pf{listen_, POLLIN, 0};
        if (poll(&pf, 1, msLeft(deadline_)) <= 0) continue;
        Conn c;
        c.fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c.fd < 0) continue;
        served += serve(c, maxRequests - served);
        if (c.ssl) {
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        close(c.fd);
    }
    return served;
}

} // namespace switchsim
