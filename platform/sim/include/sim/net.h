// The simulated GPRS link and Ethernet settings, for in-process tests.
#ifndef PAYTERM_SIM_NET_H
#define PAYTERM_SIM_NET_H

#include <string>

namespace sim {

// How the next PPP bring-ups behave.
enum class PppFault {
    none,       // up ppp_up_ms after ppp_open
    open_fails, // ppp_open refuses
    never_up,   // ppp_open accepted, ppp_check never reports the link up
};
void set_ppp_fault(PppFault fault);
// Terminal milliseconds from ppp_open to the link up (default 50).
void set_ppp_up_ms(unsigned ms);

bool ppp_is_up();
unsigned ppp_open_count();
// The login name of the last ppp_open (the password is not kept).
std::string ppp_last_user();
bool wnet_powered_down();

// While set, NetGetTCPIPCfg fails (-1) as a port whose settings cannot be
// read; NetSetTCPIPCfg still works. Cleared by reset_net.
void set_eth_read_fails(bool fails);

// Back to the start: link down, no fault, counters cleared, Ethernet model
// at its defaults.
void reset_net();

} // namespace sim

#endif
