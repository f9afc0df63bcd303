// The simulated dial-up modem, for in-process tests.
//
// Dialling looks the number up in the simulator settings, key
// "modem_<number>":
//   "<dotted IPv4>:<port>"  the call reaches that loopback host: it is up when
//                           the host accepted and has not closed by the time
//                           the line has rung, dropped otherwise;
//   "busy"                  the line is busy: dropped once it has rung;
//   anything else, or none  nobody answers: busy until the dial time-out.
// One frame on the wire: 2-byte big-endian length, then the bytes.
#ifndef PAYTERM_SIM_MODEM_H
#define PAYTERM_SIM_MODEM_H

#include <string>
#include <vector>

namespace sim {

// Terminal milliseconds the line rings before it answers (default 200).
void set_modem_ring_ms(unsigned ms);

// Every number dialled since the last reset, in order.
std::vector<std::string> modem_dialled();
unsigned modem_hangups();
unsigned modem_opens();
// True from modem_open to modem_close.
bool modem_is_open();
// True while a call is up.
bool modem_call_up();

void reset_modem();

} // namespace sim

#endif
