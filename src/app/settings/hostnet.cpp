// The card host's network settings: address, port, TLS address, TLS port and
// the TLS switch.
#include "settingentries.h"

#include <cstdio>

#include "connectionconfig.h"
#include "dialogues.h"
#include "entry.h"
#include "errors.h"
#include "settings.h"

namespace {

constexpr int kAddressMin = 7;
constexpr int kAddressMax = 15;

// The number editor on a 16-bit port: 1 to 65535 is stored and the row
// written; any other number beeps and nothing is kept.
int32_t editPort(ConnectionConfig &row, uint16_t &port) {
    const int32_t result = getUint32(port);
    if (result < 0)
        return result;
    if (result < 1 || result > 65535) {
        settings::beep();
        return EEr_InvalidArgument;
    }
    port = static_cast<uint16_t>(result);
    row.update();
    return result;
}

} // namespace

int32_t task_supsetting_ip(uint32_t type) {
    ConnectionConfig row(static_cast<int>(type));
    char text[kAddressMax + 1];
    const int r = settings::stringEntry(row.ip, kAddressMin, kAddressMax, text);
    if (r >= 1) {
        settings::copyToField(row.ip, sizeof row.ip, text);
        row.update();
    }
    return settings::stringEntryResult(r);
}

int32_t task_supsetting_port(uint32_t type) {
    ConnectionConfig row(static_cast<int>(type));
    return editPort(row, row.port1);
}

int32_t task_supsetting_ips(uint32_t type) {
    ConnectionConfig row(static_cast<int>(type));
    settings::title("SSL IP");
    char text[kAddressMax + 1];
    const int r = settings::stringEntry(row.sslIp, kAddressMin, kAddressMax, text);
    if (r >= 0) {
        // The switch's certificate is checked against this address as an
        // IP address: nothing else can serve.
        if (!settings::isDottedAddress(text)) {
            settings::beep();
            return ESuccess;
        }
        if (!settings::storeSetting("center", "ips", text))
            settings::beep();
        settings::copyToField(row.sslIp, sizeof row.sslIp, text);
        row.update();
    }
    return settings::stringEntryResult(r);
}

int32_t task_supsetting_ports(uint32_t type) {
    settings::title("SSL Port");
    ConnectionConfig row(static_cast<int>(type));
    return editPort(row, row.sslPort);
}

int32_t task_supsetting_ssl(uint32_t type) {
    ConnectionConfig row(static_cast<int>(type));
    int on = row.sslActive != 0 ? 1 : 0;
    const int32_t r = settings::arrowChoice(
        on, [](int &v, bool) { v = v != 0 ? 0 : 1; },
        [](int v) { return std::string(v != 0 ? "  SSL use:  yes" : "  SSL use:  no"); }, "press arrow keys to",
        "change");
    if (r != ESuccess)
        return r;
    if (!settings::storeSetting("center", "ssl", on))
        settings::beep();
    row.sslActive = static_cast<uint32_t>(on);
    row.update();
    return ESuccess;
}
