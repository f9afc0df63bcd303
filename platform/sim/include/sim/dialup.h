// The simulated dial-up PPP link (the modem on "/dev/ttyS1", which the TMS
// download dials), for in-process tests and the control socket. It is apart
// from the GPRS link of sim/net.h. Nothing carries data over it: once the
// link is up, sockets reach loopback hosts as the LAN does.
#ifndef PAYTERM_SIM_DIALUP_H
#define PAYTERM_SIM_DIALUP_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// How the next dial-up logins behave.
enum class DialupFault {
    none,        // up dialup_up_ms after PPPLogin
    login_fails, // PPPLogin refuses (-1)
    opening,     // still opening (NET_ERR_LINKOPENING) for dialup_opening_ms, then up
    never_up,    // opening for ever
    down,        // the login goes through, then ppp_check reports the link down (-1)
};
void set_dialup_fault(DialupFault fault, uint32_t opening_ms = 0);
// Terminal milliseconds from PPPLogin to the link up without a fault
// (default 100).
void set_dialup_up_ms(uint32_t ms);

// One PPPLogin as it was asked for; the password is never kept.
struct DialupLogin {
    std::string dial;
    std::string user;
    int mode = 0;
    int auth = 0;
    int timeout_ms = 0;
    bool accepted = false;
};
std::vector<DialupLogin> dialup_logins();
bool dialup_is_up();
bool modem_powered();
unsigned dialup_closes();

// Link down, modem unpowered, no fault, records cleared.
void reset_dialup();

// Used by ppp_check and ppp_close for "/dev/ttyS1".
int dialup_check();
int dialup_close();

} // namespace sim

#endif
