/*
 * Runs a link's attempt function under common retry rules and supplies what such attempts need.
 * exchangeWithRetries saves the request, calls the attempt and decides from its result whether to
 * go round again. Inside an attempt the reversal is marked first and beforeFirstWrite called next,
 * right before the write. The settings, the deadline arithmetic and the frame length checks keep
 * no state between calls; the only state held here is the test hook.
 */
#include "linkcommon.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "errors.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "settings.h"

namespace libnet {

ReversalMarker &queueReversalMarker();

namespace {

std::atomic<testing::FirstWriteHook> g_firstWrite{nullptr};

int settingInt(const char *name, int fallback) {
    int v = 0;
    return ini_get_int("center", name, &v) >= 0 && v > 0 ? v : fallback;
}

std::string settingText(const char *name, const char *fallback) {
    char v[128] = {0};
    if (ini_get_string("center", name, v, sizeof v) >= 0 && v[0] != '\0') {
        return v;
    }
    return fallback;
}

} // namespace

ReversalMarker::~ReversalMarker() = default;

ReversalMarker &reversalMarker() { return queueReversalMarker(); }

namespace testing {
void setFirstWriteHook(FirstWriteHook hook) { g_firstWrite.store(hook); }
} // namespace testing

void beforeFirstWrite() {
    // Loaded once, so the null check and the call see the same hook even if a test changes it in
    // between.
    testing::FirstWriteHook hook = g_firstWrite.load();
    if (hook != nullptr) {
        hook();
    }
}

uint32_t connectLimitMs() { return static_cast<uint32_t>(settingInt("connecttimeout", 30)) * 1000u; }

std::string pppUser() { return settingText("gprsuser", "jek"); }

std::string caFile() { return settingText("cafile", "ca.pem"); }

uint32_t msLeft(uint32_t start, uint32_t limit) {
    const uint32_t spent = sysGetTimerCount() - start;
    return spent >= limit ? 0 : limit - spent;
}

void showLinkMessage(int number) {
    lcdCls();
    show_message(0, 2, 0x40, static_cast<uint8_t>(number));
    lcdFlip();
}

int exchangeWithRetries(TransactionData *job, size_t requestBytes, AttemptFn attempt) {
    int tries = job->isRetryable ? 3 : 1;
    int result = EEr_NET_Connect;
    // The attempt overwrites the buffer with its reply, so the request is copied first; job->data
    // must hold at least requestBytes bytes.
    const std::vector<uint8_t> request(job->data, job->data + requestBytes);
    for (bool first = true;; first = false) {
        --tries;
        if (!first) {
            std::memcpy(job->data, request.data(), request.size());
        }
        result = attempt(job);
        const bool again = result == EEr_NET_Connect || result == EEr_NET_Send ||
                           (result == EEr_NET_Receive && job->isReceiveRetryable);
        // Without isRetryable tries is already 0 here, so isReceiveRetryable alone brings no
        // second attempt.
        if (!again || tries <= 0) {
            break;
        }
        if (result == EEr_NET_Receive) {
            // Leaves exactly one more attempt: a -410 on the first of three lowers tries from 2 to
            // 1, and the next pass takes it to 0.
            tries = 1;
        }
        lcdCls();
        show_message(0, 2, 0x40, EMessage_khataertebat);
        if (job->message >= 0) {
            show_message(0, 2, 0x40, static_cast<uint8_t>(job->message));
        }
        lcdFlip();
    }
    // Drops keys pressed during the exchange, so the next screen does not take them as input.
    kbFlush();
    return result;
}

int readExact(int sock, uint8_t *p, size_t n, uint32_t start, uint32_t limit, bool *anyRead) {
    size_t got = 0;
    while (got < n) {
        const uint32_t left = msLeft(start, limit);
        if (left == 0) {
            return got == 0 && !*anyRead ? 0 : -1;
        }
        pollfd pf{sock, POLLIN, 0};
        const int r = poll(&pf, 1, static_cast<int>(sysScaleMs(left)));
        // A signal only interrupts the wait; the next pass works out the remaining time again, so
        // the deadline does not move.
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
        // Zero means the peer closed the connection, a failure even when no byte had come.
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
            // A nibble above 9 is no decimal digit: 0x1A is refused here, not read as 20.
            if (hi > 9 || lo > 9) {
                return 0;
            }
            body = body * 100 + hi * 10 + lo;
        }
    } else {
        body = static_cast<size_t>(lengthBytes[0]) << 8 | lengthBytes[1];
    }
    // A body of 5 is a bare routing header and passes; 0 can safely mean refusal because the
    // smallest accepted frame is 7 bytes.
    if (body < 5 || body + 2 > capacity) {
        return 0;
    }
    return body + 2;
}

} // namespace libnet
