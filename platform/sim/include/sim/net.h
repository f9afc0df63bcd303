// The simulated GPRS link and Ethernet settings, for in-process tests.
#ifndef PAYTERM_SIM_NET_H
#define PAYTERM_SIM_NET_H

#include <string>
#include <vector>

#include "pos_net.h"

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

// ---- the Ethernet settings model ----

// The configuration as the terminal would read it (192.168.1.100/24, gateway
// and first name server 192.168.1.1, second 8.8.8.8 at the start).
NET_TCPIP_CFG netcfg();
void set_netcfg(const NET_TCPIP_CFG &cfg);
// Selectors of the accepted writes, oldest first (the last 64).
std::vector<int> netcfg_writes();
// The last static setting network_setting applied; false when none was.
bool netcfg_last_static(NET_STATIC_SETTING *out);
// From now on every read (or write) fails with `code` and changes nothing;
// 0 ends the fault.
enum class NetcfgCall { read, write };
void netcfg_fail(NetcfgCall call, int code);
// "a.b.c.d" from the four bytes in memory order.
std::string dotted_text(in_addr address);

// Back to the start: link down, no fault, counters cleared, Ethernet model
// at its defaults, its log empty.
void reset_net();

} // namespace sim

#endif
