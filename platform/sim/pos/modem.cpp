// The dial-up modem: one device whose calls go to loopback hosts named by the
// simulator settings (see sim/modem.h). Its states follow the real modem's:
// not set up, idle (disconnected), dialling (busy), call up (connected SDLC).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "modem_internal.h"
#include "pos_modem.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/modem.h"

namespace {

// The descriptor of the one modem; any other value is refused.
const int kModemFd = 0x5301;

// Last error numbers, as modem_get_last_errno gives them.
enum LineError { kNoError = 0, kErrBusy = 1, kErrNoCarrier = 2, kErrNoAnswer = 3, kErrLine = 4 };

// Models one modem whose calls advance only when its status is read. A program opens it, sets the
// dial parameters, dials, polls the status until the call is up, then exchanges frames and hangs
// up or closes. Dialling picks a target from the settings, and status_locked turns that target,
// the time passed and the socket's state into progress or an error. Failures and hang-ups return
// to idle through drop_line_locked, and g_lock guards everything shared.
enum class Target { none, host, busy };

// dialling and call_up are not true together, and both false means idle. The struct owns sock, so
// drop the line before overwriting it.
struct Modem {
    bool open = false;
    bool mode_set = false;
    bool dialling = false;
    bool call_up = false;
    Target target = Target::none;
    int sock = -1;
    uint32_t dial_start = 0;
    unsigned dial_timeo_s = 30;
    int last_errno = kNoError;
};

std::mutex g_lock;
Modem g_modem;
unsigned g_ring_ms = 200;
// The dialled numbers and both counters outlast modem_open and modem_close; only reset_modem
// clears them.
std::vector<std::string> g_dialled;
unsigned g_hangups = 0;
unsigned g_opens = 0;

// The caller holds g_lock. Passing kNoError keeps the earlier error, so a busy result can still be
// read after the hang-up that follows it.
void drop_line_locked(int error) {
    sim::modemline::close_line(g_modem.sock);
    // Forgetting the number at once keeps a second drop from closing an unrelated file that has
    // since been given the same descriptor.
    g_modem.sock = -1;
    g_modem.dialling = false;
    g_modem.call_up = false;
    if (error != kNoError) {
        g_modem.last_errno = error;
    }
}

bool parse_host(const std::string &value, std::string *ip, int *port) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char *end = nullptr;
    long p = std::strtol(value.c_str() + colon + 1, &end, 10);
    if (end == nullptr || *end != '\0' || p <= 0 || p > 65535) {
        return false;
    }
    *ip = value.substr(0, colon);
    *port = static_cast<int>(p);
    return true;
}

// The line's state now, moving a call in progress on.
int status_locked() {
    if (!g_modem.mode_set) {
        return MODEM_STATE_NO_SET_MODE;
    }
    if (g_modem.call_up) {
        // A far end that has closed is noticed here, at the next status read.
        if (sim::modemline::state(g_modem.sock) < 0) {
            drop_line_locked(kErrLine);
            return MODEM_STATE_DISCONNECT;
        }
        return MODEM_STATE_CONNECT_SDLC;
    }
    if (!g_modem.dialling) {
        return MODEM_STATE_DISCONNECT;
    }
    const uint32_t elapsed = sysGetTimerCount() - g_modem.dial_start;
    // The line rings for this long even if the socket has connected already, so the caller sees
    // the busy state first.
    if (elapsed < g_ring_ms) {
        return MODEM_STATUS_BUSY | MODEM_STATE_DISCONNECT;
    }
    // Worked out here but used after the switch, so a host found connected at this read wins over
    // the time-out.
    const bool gave_up = elapsed >= g_modem.dial_timeo_s * 1000u;
    switch (g_modem.target) {
    case Target::busy:
        // An engaged line ends the call as soon as the ringing time is over, without waiting for
        // the dial time-out.
        drop_line_locked(kErrBusy);
        return MODEM_STATE_DISCONNECT;
    case Target::host: {
        const int s = sim::modemline::state(g_modem.sock);
        if (s > 0) {
            g_modem.dialling = false;
            g_modem.call_up = true;
            return MODEM_STATE_CONNECT_SDLC;
        }
        if (s < 0) {
            drop_line_locked(kErrNoCarrier);
            return MODEM_STATE_DISCONNECT;
        }
        break;
    }
    // With nobody to answer, the call goes on ringing until gave_up is true; at the default 30 s
    // that is 30000 ms.
    case Target::none:
        break;
    }
    if (gave_up) {
        drop_line_locked(kErrNoAnswer);
        return MODEM_STATE_DISCONNECT;
    }
    return MODEM_STATUS_BUSY | MODEM_STATE_DISCONNECT;
}

} // namespace

namespace sim {

void set_modem_ring_ms(unsigned ms) {
    std::lock_guard<std::mutex> hold(g_lock);
    // status_locked reads this at each poll, so a change also affects a call already ringing.
    g_ring_ms = ms;
}

std::vector<std::string> modem_dialled() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_dialled;
}

unsigned modem_hangups() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_hangups;
}

unsigned modem_opens() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_opens;
}

bool modem_is_open() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_modem.open;
}

bool modem_call_up() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_modem.call_up;
}

void reset_modem() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Closes the socket while its number is still known; the assignment below would lose it.
    drop_line_locked(kNoError);
    g_modem = Modem();
    g_ring_ms = 200;
    g_dialled.clear();
    g_hangups = 0;
    g_opens = 0;
}

} // namespace sim

extern "C" {

int modem_open(const char *device, int flags) {
    (void)flags;
    if (device == nullptr || std::strcmp(device, "/dev/ttyS1") != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_modem.open) {
        return -1;
    }
    // A fresh state clears the last error and mode_set, so each open needs its own
    // modem_set_dial_parms before dialling.
    g_modem = Modem();
    g_modem.open = true;
    ++g_opens;
    return kModemFd;
}

int modem_set_dial_parms(int fd, const ModemDialParms_t *parms) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (fd != kModemFd || !g_modem.open || parms == nullptr) {
        return -1;
    }
    g_modem.dial_timeo_s = parms->dial_timeo != 0 ? parms->dial_timeo : 30;
    g_modem.mode_set = true;
    return 0;
}

// Returns 0 once the call has started, not once it is answered; the outcome comes from
// modem_get_status. Number "123" looks up the setting "modem_123".
int modem_dialing(int fd, const char *number) {
    if (number == nullptr || number[0] == '\0') {
        return -1;
    }
    const std::string where = sim::setting(std::string("modem_") + number);
    std::lock_guard<std::mutex> hold(g_lock);
    if (fd != kModemFd || !g_modem.open || !g_modem.mode_set || g_modem.dialling || g_modem.call_up) {
        return -1;
    }
    g_dialled.push_back(number);
    std::string ip;
    int port = 0;
    g_modem.target = Target::none;
    if (where == "busy") {
        g_modem.target = Target::busy;
    } else if (parse_host(where, &ip, &port)) {
        g_modem.sock = sim::modemline::start(ip, port);
        // A host that refuses at once is a line nobody picks up.
        g_modem.target = g_modem.sock >= 0 ? Target::host : Target::none;
    }
    // Set even when there is no target, so an unknown number or a host refusing at once shows up
    // as no answer after the time-out, not as a failed dial.
    g_modem.dialling = true;
    g_modem.dial_start = sysGetTimerCount();
    return 0;
}

int modem_get_status(int fd, int *status) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (fd != kModemFd || !g_modem.open || status == nullptr) {
        return -1;
    }
    *status = status_locked();
    return 0;
}

// The lock is held for the whole send, so a status read from another thread can wait as long as
// the time-out.
int modem_write_timeout(int fd, const void *data, size_t count, int timeout_ms) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (fd != kModemFd || !g_modem.open || data == nullptr || count == 0 || timeout_ms < 0) {
        return -1;
    }
    if (!g_modem.call_up) {
        g_modem.last_errno = kErrLine;
        return -1;
    }
    if (!sim::modemline::send_frame(g_modem.sock, static_cast<const uint8_t *>(data), count,
                                    sysScaleMs(static_cast<uint32_t>(timeout_ms)))) {
        // Part of the frame may have gone out, after which the far end could no longer tell where
        // the next one starts, so the call ends.
        drop_line_locked(kErrLine);
        return -1;
    }
    return static_cast<int>(count);
}

// Returns the frame's length, 0 when none came in time, which leaves the call up, or -1.
int modem_read_timeout(int fd, void *buffer, size_t size, int timeout_ms) {
    int sock = -1;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (fd != kModemFd || !g_modem.open || buffer == nullptr || size == 0 || timeout_ms < 0) {
            return -1;
        }
        if (!g_modem.call_up) {
            g_modem.last_errno = kErrLine;
            return -1;
        }
        sock = g_modem.sock;
    }
    // The modem is driven from one thread; the wait itself runs unlocked so a
    // status read from a test does not stall behind it.
    const int r = sim::modemline::recv_frame(sock, static_cast<uint8_t *>(buffer), size,
                                             sysScaleMs(static_cast<uint32_t>(timeout_ms)));
    if (r < 0) {
        std::lock_guard<std::mutex> hold(g_lock);
        // The line may have been hung up during the unlocked wait; the comparison leaves the state
        // alone if the socket was replaced meanwhile.
        if (g_modem.sock == sock) {
            drop_line_locked(kErrLine);
        }
    }
    return r;
}

// Nothing is left to wait for, since modem_write_timeout succeeds only after the socket has taken
// the whole frame.
int modem_wait_until_sent(int fd) {
    std::lock_guard<std::mutex> hold(g_lock);
    return fd == kModemFd && g_modem.open ? 0 : -1;
}

int modem_hangup(int fd) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (fd != kModemFd || !g_modem.open) {
        return -1;
    }
    // open and mode_set stay as they are, so the program can dial again without setting the
    // parameters anew.
    drop_line_locked(kNoError);
    ++g_hangups;
    return 0;
}

int modem_close(int fd) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (fd != kModemFd || !g_modem.open) {
        return -1;
    }
    drop_line_locked(kNoError);
    g_modem.open = false;
    g_modem.mode_set = false;
    return 0;
}

// Works without an open modem: the last error stays readable after modem_close, until the next
// modem_open.
int modem_get_last_errno(int fd) {
    std::lock_guard<std::mutex> hold(g_lock);
    return fd == kModemFd ? g_modem.last_errno : -1;
}

} // extern "C"
