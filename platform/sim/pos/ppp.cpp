// The GPRS link: PPP comes up a little after ppp_open unless a fault says
// otherwise. Nothing touches the host's interfaces. ppp_check and ppp_close
// on the dial-up modem's device go to the dial-up link (dialup.cpp).
#include <cstring>
#include <mutex>
#include <string>

#include "pos_net.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/dialup.h"
#include "sim/net.h"

namespace sim {
// Models the GPRS link with a few flags and a start time. ppp_open starts the link, ppp_check
// brings it up once g_up_ms has passed, and ppp_close or wnet_power_down takes it down. No timer
// runs, so the link does not come up until somebody checks it. Checks and closes for the dial-up
// device are passed on before g_lock is taken. reset_net also restores the Ethernet settings
// through the function declared here.
void reset_eth_model();
}

namespace {

std::mutex g_lock;
sim::PppFault g_fault = sim::PppFault::none;
unsigned g_up_ms = 50;
// Opening and up are never both true; both false means closed.
bool g_opening = false;
bool g_up = false;
uint32_t g_opened_at = 0;
unsigned g_opens = 0;
std::string g_user;
bool g_powered_down = false;

bool known_device(const char *device) { return device != nullptr && device[0] != '\0'; }

bool dialup_device(const char *device) { return device != nullptr && std::strcmp(device, "/dev/ttyS1") == 0; }

} // namespace

namespace sim {

void set_ppp_fault(PppFault fault) {
    std::lock_guard<std::mutex> hold(g_lock);
    // ppp_check reads the fault too, so lifting never_up lets an opening already under way finish.
    g_fault = fault;
}

void set_ppp_up_ms(unsigned ms) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_up_ms = ms;
}

bool ppp_is_up() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_up;
}

unsigned ppp_open_count() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_opens;
}

std::string ppp_last_user() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_user;
}

bool wnet_powered_down() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_powered_down;
}

void reset_net() {
    {
        // The block releases this lock before reset_eth_model takes the one in net.cpp, so the two
        // are not held together.
        std::lock_guard<std::mutex> hold(g_lock);
        g_fault = PppFault::none;
        g_up_ms = 50;
        g_opening = g_up = false;
        g_opens = 0;
        g_user.clear();
        g_powered_down = false;
    }
    reset_eth_model();
}

} // namespace sim

extern "C" {

int ppp_open(const char *device, const char *chat, const char *user, const char *password, int auth,
             int timeout) {
    (void)auth;
    (void)timeout;
    if (!known_device(device) || chat == nullptr || user == nullptr || password == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // Counted before the fault is looked at, so a failed open still raises the count and records
    // the user.
    ++g_opens;
    g_user = user;
    g_powered_down = false;
    if (g_fault == sim::PppFault::open_fails) {
        return -1;
    }
    g_opening = true;
    // Opening a link that is already up takes it down until the delay has passed again.
    g_up = false;
    g_opened_at = sysGetTimerCount();
    return 0;
}

int ppp_check(const char *device) {
    if (dialup_device(device)) {
        return sim::dialup_check();
    }
    if (!known_device(device)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // Once up, the link stays up whatever fault is set later, until a close, a power-down, a reset
    // or a new open.
    if (g_up) {
        return 0;
    }
    if (!g_opening) {
        return -1;
    }
    // With the default 50 ms, a check after 49 ms still answers NET_ERR_LINKOPENING and one after
    // 50 ms answers 0.
    if (g_fault != sim::PppFault::never_up && sysGetTimerCount() - g_opened_at >= g_up_ms) {
        g_up = true;
        g_opening = false;
        return 0;
    }
    return NET_ERR_LINKOPENING;
}

int ppp_close(const char *device) {
    if (dialup_device(device)) {
        return sim::dialup_close();
    }
    if (!known_device(device)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_up = g_opening = false;
    return 0;
}

int wnet_power_down(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_up = g_opening = false;
    // Stays set until the next ppp_open that passes its argument checks, even one the fault makes
    // fail.
    g_powered_down = true;
    return 0;
}

} // extern "C"
