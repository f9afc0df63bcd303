// The telephone line of the simulated modem: a loopback TCP connection that
// carries each frame behind a 2-byte big-endian length.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "modem_internal.h"

namespace sim {
namespace modemline {
namespace {

using Clock = std::chrono::steady_clock;

// Carries length-prefixed frames over a non-blocking TCP socket and does its waiting in poll.
// start begins a connection, state is asked until it reports 1, and then send_frame and recv_frame
// can move data. Both fix one deadline on entry and give each poll only the time ms_left finds
// remaining, so a frame arriving in many pieces cannot stretch the total wait.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative time-out as a wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly `n` bytes before `deadline`: 1 done, 0 time-out, -1 closed or
// failed.
int read_full(int sock, uint8_t *p, size_t n, Clock::time_point deadline) {
    // TCP may deliver the bytes in pieces, so the loop goes on until all have come. After a signal
    // it polls again with the time then left.
    while (n > 0) {
        pollfd pf{sock, POLLIN, 0};
        int r = poll(&pf, 1, ms_left(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return r == 0 ? 0 : -1;
        }
        ssize_t got = recv(sock, p, n, 0);
        // Zero bytes after poll reported the socket readable means the far end closed.
        if (got <= 0) {
            return -1;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return 1;
}

} // namespace

int start(const std::string &ip, int port) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // Only a dotted IPv4 address passes inet_pton, so no name lookup can block here.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) {
        return -1;
    }
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return -1;
    }
    // EINPROGRESS is the usual answer of a non-blocking connect; state later tells how it ended.
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        close(sock);
        return -1;
    }
    return sock;
}

int state(int sock) {
    pollfd pf{sock, POLLOUT | POLLIN, 0};
    // A zero time-out makes this a look at the present moment, not a wait.
    if (poll(&pf, 1, 0) < 0) {
        return -1;
    }
    if (pf.revents & (POLLERR | POLLHUP)) {
        return -1;
    }
    if (!(pf.revents & POLLOUT)) {
        return 0;
    }
    // A connect that failed can also make the socket writable, so SO_ERROR has to confirm success.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        return -1;
    }
    if (pf.revents & POLLIN) {
        // Bytes before any request are no answer a modem gives; only a close
        // matters here.
        uint8_t b;
        // Peeking leaves the byte in place for recv_frame; a result of 0 is the far end's close.
        if (recv(sock, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            return -1;
        }
    }
    return 1;
}

bool send_frame(int sock, const uint8_t *data, size_t count, uint32_t host_ms) {
    // The length field has two bytes, so 65535 is the largest frame.
    if (count > 0xFFFF) {
        return false;
    }
    // High byte first: a count of 300 goes out as 0x01 0x2C.
    uint8_t head[2] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(host_ms);
    const uint8_t *parts[2] = {head, data};
    size_t sizes[2] = {2, count};
    for (int i = 0; i < 2; ++i) {
        const uint8_t *p = parts[i];
        size_t n = sizes[i];
        while (n > 0) {
            pollfd pf{sock, POLLOUT, 0};
            if (poll(&pf, 1, ms_left(deadline)) <= 0) {
                return false;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the process.
            ssize_t w = send(sock, p, n, MSG_NOSIGNAL);
            if (w <= 0) {
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    return true;
}

int recv_frame(int sock, uint8_t *buffer, size_t size, uint32_t host_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(host_ms);
    uint8_t head[2];
    int r = read_full(sock, head, 2, deadline);
    if (r <= 0) {
        return r;
    }
    const size_t n = static_cast<size_t>(head[0]) << 8 | head[1];
    // An oversized frame stays unread in the stream, so the connection is of no further use after
    // this -1; the modem drops the line on it.
    if (n == 0 || n > size) {
        return -1;
    }
    // Once a frame has begun, the rest of it belongs to the same read.
    r = read_full(sock, buffer, n, deadline);
    return r == 1 ? static_cast<int>(n) : -1;
}

void close_line(int sock) {
    if (sock >= 0) {
        close(sock);
    }
}

} // namespace modemline
} // namespace sim
