/*
 * Reads one length-prefixed reply frame from a socket against a single deadline. readReplyFrame
 * pulls the two length bytes through readExact, has replyFrameSize turn them into a total that
 * fits the caller's room, then pulls the rest in behind them. Start tick, limit and anyRead are
 * shared by both reads, so the second gets only the time the first left over.
 */
#include "frame_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "link_settings.h"
#include "pos_sys.h"

namespace libnet {

namespace {
// Each reply wait, and how many of them.
const uint32_t kReplyWaitMs = 10000;
const uint32_t kReplyWaits = 2;
} // namespace

int readExact(int sock, uint8_t *p, size_t n, uint32_t start, uint32_t limit, bool *anyRead) {
    size_t got = 0;
    while (got < n) {
        const uint32_t left = msLeft(start, limit);
        if (left == 0) {
            // Once the length has been read anyRead is true, so a body of which no byte arrives
            // gives -1, not 0.
            return got == 0 && !*anyRead ? 0 : -1;
        }
        pollfd pf{sock, POLLIN, 0};
        const int r = poll(&pf, 1, static_cast<int>(sysScaleMs(left)));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            continue; // the loop head decides on the terminal's clock
        }
        const ssize_t k = recv(sock, p + got, n - got, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (k <= 0) {
            return -1;
        }
        got += static_cast<size_t>(k);
        *anyRead = true;
    }
    return 1;
}

LengthForm lengthFormOf(int mode) { return mode == 1 ? LengthForm::Bcd : LengthForm::Binary; }

size_t replyFrameSize(const uint8_t *lengthBytes, size_t capacity, LengthForm form) {
    size_t body = 0;
    if (form == LengthForm::Bcd) {
        for (int i = 0; i < 2; ++i) {
            const unsigned hi = lengthBytes[i] >> 4, lo = lengthBytes[i] & 0x0Fu;
            if (hi > 9 || lo > 9) {
                return 0;
            }
            // BCD bytes 01 23 give 1, then 1 * 100 + 2 * 10 + 3 = 123, so a frame of 125; read as
            // binary they would mean 291.
            body = body * 100 + hi * 10 + lo;
        }
    } else {
        body = static_cast<size_t>(lengthBytes[0]) << 8 | lengthBytes[1];
    }
    // The length leaves out its own two bytes: a 2001-byte buffer takes a body of at most 1999.
    if (body < 5 || body + 2 > capacity) {
        return 0;
    }
    return body + 2;
}

int readReplyFrame(int sock, uint8_t *buffer, int *count, int mode) {
    if (sock < 0 || buffer == nullptr || count == nullptr || *count < 2) {
        return -1;
    }
    // A reply that has begun must be whole by the end of the second wait.
    const uint32_t start = sysGetTimerCount();
    const uint32_t limit = kReplyWaitMs * kReplyWaits;
    bool anyRead = false;
    int r = readExact(sock, buffer, 2, start, limit, &anyRead);
    if (r <= 0) {
        *count = 0;
        return r;
    }
    const size_t total = replyFrameSize(buffer, static_cast<size_t>(*count), lengthFormOf(mode));
    if (total == 0) {
        *count = 0;
        return -1;
    }
    r = readExact(sock, buffer + 2, total - 2, start, limit, &anyRead);
    if (r <= 0) {
        *count = 0;
        return -1;
    }
    *count = static_cast<int>(total);
    return *count;
}

} // namespace libnet
