/*
 * Accepts one loopback connection at a time, turns what arrives into e-purse frames, passes each
 * to the switch and writes back its reply. listen() must succeed before run(), which polls for a
 * connection and then reads frames until the request budget, the deadline or stop() ends it. The
 * two line types differ only in their length prefix: the switch sees a 2-byte BCD length either
 * way, so the modem line's binary length is converted on the way in and back on the way out.
 */
#include "epurse_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace switchsim {
namespace epurse {

namespace {

using Clock = std::chrono::steady_clock;

// Reads exactly n bytes before the deadline; false on a close, an error or
// the deadline.
bool readExactly(int fd, uint8_t *p, size_t n, Clock::time_point deadline,
                 const std::atomic<bool> &stop) {
    while (n > 0) {
        // Checked before each poll slice of at most 50 ms, so a stop() from another thread or the
        // deadline is noticed soon even when the peer sends nothing.
        if (stop || Clock::now() >= deadline)
            return false;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        // TCP may deliver fewer bytes than asked for, so both move on by what came: a 2-byte
        // length arriving in two pieces takes two rounds.
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

} // namespace

Server::~Server() {
    if (listen_ >= 0)
        close(listen_);
}

bool Server::listen(int port, std::string *why) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ < 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listen_, 8) != 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    // With port 0 the system picks the port, so it is read back from the bound socket for port()
    // to report.
    socklen_t n = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &n);
    port_ = ntohs(a.sin_port);
    return true;
}

int Server::run(int maxRequests, std::chrono::milliseconds maxTime) {
    const Clock::time_point deadline = Clock::now() + maxTime;
    int served = 0;
    while (!stop_ && served < maxRequests && Clock::now() < deadline) {
        pollfd pfd{listen_, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        const int c = accept(listen_, nullptr, nullptr);
        if (c < 0)
            continue;
        while (served < maxRequests) {
            Bytes frame;
            if (modemLine_) {
                // The modem stand-in carries each frame behind a 2-byte
                // big-endian length: routing header and message, no BCD
                // length of their own.
                uint8_t len[2];
                if (!readExactly(c, len, 2, deadline, stop_))
                    break;
                const size_t n = static_cast<size_t>(len[0]) << 8 | len[1];
                if (n < 5 || n > 9999)
                    break;
                frame.resize(2 + n);
                // Packs n as four BCD digits: n = 123 gives 0x01 0x23. The limit of 9999 above
                // keeps each digit within its half byte.
                frame[0] = static_cast<uint8_t>((n / 1000) << 4 | (n / 100 % 10));
                frame[1] = static_cast<uint8_t>((n / 10 % 10) << 4 | (n % 10));
                if (!readExactly(c, frame.data() + 2, n, deadline, stop_))
                    break;
            } else {
                uint8_t len[2];
                if (!readExactly(c, len, 2, deadline, stop_))
                    break;
                const int declared = bcdLength(len);
                if (declared < 5 || declared > 9999)
                    break; // no e-purse frame: the connection is dropped
                frame.assign(len, len + 2);
                frame.resize(2 + static_cast<size_t>(declared));
                if (!readExactly(c, frame.data() + 2, static_cast<size_t>(declared), deadline, stop_))
                    break;
            }
            Bytes reply = sw_.onFrame(frame.data(), frame.size());
            ++served;
            if (reply.empty()) {
                if (sw_.takeSilence()) {
                    // No answer, the line kept: the terminal's own limit ends it.
                    uint8_t sink[256];
                    while (readExactly(c, sink, 1, deadline, stop_)) {
                    }
                }
                break;
            }
            // The modem line gets a binary length in the same two bytes, so a 125-byte reply goes
            // out starting 0x00 0x7B (123).
            if (modemLine_ && reply.size() >= 2) {
                const size_t n = reply.size() - 2;
                reply[0] = static_cast<uint8_t>(n >> 8);
                reply[1] = static_cast<uint8_t>(n);
            }
            if (write(c, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                break;
        }
        close(c);
    }
    return served;
}

} // namespace epurse
} // namespace switchsim
