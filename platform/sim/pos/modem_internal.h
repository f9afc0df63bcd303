// The modem's host side: the loopback TCP connection that stands in for the
// telephone line. modem.cpp keeps the modem's states and reaches the host's
// sockets only through these calls. Limits are host milliseconds.
#ifndef PAYTERM_SIM_POS_MODEM_INTERNAL_H
#define PAYTERM_SIM_POS_MODEM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {
namespace modemline {

// Starts connecting to `ip`:`port` without waiting: a socket, or -1.
int start(const std::string &ip, int port);
// 1: connected and the far end has not closed; 0: still connecting; -1: the
// connection failed or the far end closed.
int state(int sock);
// Sends one frame (2-byte big-endian length, then the bytes) within
// `host_ms`; false when it did not all go.
bool send_frame(int sock, const uint8_t *data, size_t count, uint32_t host_ms);
// Receives one frame within `host_ms`: its length; 0 when nothing came in
// time; -1 when the line dropped, the frame came incomplete or does not fit.
int recv_frame(int sock, uint8_t *buffer, size_t size, uint32_t host_ms);
void close_line(int sock);

} // namespace modemline
} // namespace sim

#endif
