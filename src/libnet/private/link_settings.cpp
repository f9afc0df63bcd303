/*
 * Reads link settings with fallbacks and works out how much of a time limit is left.
 */
#include "link_settings.h"

#include "connectionconfig.h"
#include "pos_sys.h"
#include "settings.h"

namespace libnet {

namespace {

int settingInt(const char *name, int fallback) {
    int v = 0;
    // A stored zero or negative number counts as missing.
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

uint32_t connectLimitMs() { return static_cast<uint32_t>(settingInt("connecttimeout", 30)) * 1000u; }

std::string pppUser() { return settingText("gprsuser", "jek"); }

std::string caFile() { return settingText("cafile", "ca.pem"); }

uint32_t gprsTimeoutMs(uint32_t storedSeconds) {
    return (storedSeconds != 0 ? storedSeconds : ConnectionConfig::kDefaultGprsTimeout) * 1000u;
}

uint32_t msLeft(uint32_t start, uint32_t limit) {
    // Unsigned subtraction stays right when the 32-bit tick wraps: start 0xFFFFFFF0 and now 0x10
    // give 32 ms spent.
    const uint32_t spent = sysGetTimerCount() - start;
    return spent >= limit ? 0 : limit - spent;
}

} // namespace libnet
