// The dial-up PPP link of the TMS download: PPPLogin on the powered modem,
// then ppp_check / ppp_close on "/dev/ttyS1" (routed here by ppp.cpp). Its
// state is its own: the GPRS link and the HDLC modem calls never see it.
// Also the socket option call the download sets its limits with.
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pos_modem.h"
#include "pos_net.h"
#include "pos_sys.h"
#include "sim/dialup.h"

namespace {

// The modem's PPP mode, the only one the terminal uses.
const int kPppMode = 4;

std::mutex g_lock;
sim::DialupFault g_fault = sim::DialupFault::none;
uint32_t g_opening_ms = 0;
uint32_t g_up_ms = 100;
bool g_powered = false;
bool g_opening = false;
bool g_up = false;
bool g_failed = false;
uint32_t g_login_at = 0;
std::vector<sim::DialupLogin> g_logins;
unsigned g_closes = 0;

// Moves a login in progress on; the caller holds the lock.
void advance_locked() {
    if (!g_opening) {
        return;
    }
    const uint32_t spent = sysGetTimerCount() - g_login_at;
    switch (g_fault) {
    case sim::DialupFault::never_up: return;
    case sim::DialupFault::opening:
        if (spent < g_opening_ms) {
            return;
        }
        break;
    case sim::DialupFault::down:
        g_opening = false;
        g_failed = true;
        return;
    default:
        if (spent < g_up_ms) {
            return;
        }
        break;
    }
    g_opening = false;
    g_up = true;
}

} // namespace

namespace sim {

void set_dialup_fault(DialupFault fault, uint32_t opening_ms) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_fault = fault;
    g_opening_ms = opening_ms;
}

void set_dialup_up_ms(uint32_t ms) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_up_ms = ms;
}

std::vector<DialupLogin> dialup_logins() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_logins;
}

bool dialup_is_up() {
    std::lock_guard<std::mutex> hold(g_lock);
    advance_locked();
    return g_up;
}

bool modem_powered() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_powered;
}

unsigned dialup_closes() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_closes;
}

void reset_dialup() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_fault = DialupFault::none;
    g_opening_ms = 0;
    g_up_ms = 100;
    g_powered = g_opening = g_up = g_failed = false;
    g_logins.clear();
    g_closes = 0;
}

int dialup_check() {
    std::lock_guard<std::mutex> hold(g_lock);
    advance_locked();
    if (g_up) {
        return 0;
    }
    return g_opening ? NET_ERR_LINKOPENING : -1;
}

int dialup_close() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_opening = g_up = g_failed = false;
    ++g_closes;
    return 0;
}

} // namespace sim

extern "C" {

int modem_power_control(int on) {
    if (on != 0 && on != 1) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_powered = on == 1;
    if (!g_powered) {
        g_opening = g_up = false;
    }
    return 0;
}

int PPPLogin(int mode, const char *dial, const char *user, const char *password, int auth, int timeout_ms) {
    std::lock_guard<std::mutex> hold(g_lock);
    sim::DialupLogin login;
    login.dial = dial != nullptr ? dial : "";
    login.user = user != nullptr ? user : "";
    login.mode = mode;
    login.auth = auth;
    login.timeout_ms = timeout_ms;
    login.accepted = mode == kPppMode && dial != nullptr && dial[0] != '\0' && user != nullptr &&
                     password != nullptr && g_powered && !g_opening && !g_up &&
                     g_fault != sim::DialupFault::login_fails;
    g_logins.push_back(login);
    if (!login.accepted) {
        return -1;
    }
    g_opening = true;
    g_failed = false;
    g_login_at = sysGetTimerCount();
    return 0;
}

int NetSetsockopt(int sockfd, int level, int optname, const void *optval, socklen_t optlen) {
    return setsockopt(sockfd, level, optname, optval, optlen);
}

} // extern "C"
