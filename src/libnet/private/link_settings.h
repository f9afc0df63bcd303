// Settings of the links (section "center" of the settings store), each with
// its built-in default when the store holds none, and the arithmetic of the
// limits they set.
#ifndef LIBNET_PRIVATE_LINK_SETTINGS_H
#define LIBNET_PRIVATE_LINK_SETTINGS_H

#include <cstdint>
#include <string>

namespace libnet {

uint32_t connectLimitMs(); // "connecttimeout", seconds, default 30
std::string pppUser();     // "gprsuser", default "jek"
std::string caFile();      // "cafile", default "ca.pem"

// The host record's gprsTimeout (seconds) as a limit: a stored 0 stands for
// the default row's 60 s, never for no time at all.
uint32_t gprsTimeoutMs(uint32_t storedSeconds);

// Terminal milliseconds left of `limit` since the tick `start` (0 when passed).
uint32_t msLeft(uint32_t start, uint32_t limit);

} // namespace libnet

#endif
