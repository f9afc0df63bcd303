// The cashier's local network entries.
#include "localnet.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "displaylanguage.h"
#include "errors.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_net.h"
#include "pos_sys.h"
#include "settings.h"

namespace {

constexpr int kReadSelector = 2;
// The selectors of the local address's writes, in order.
constexpr int kAddressWrites[] = {2, 0, 1, 4, 4};
// The mask, gateway and name-server writes take the one the reads take.
constexpr int kFieldWriteSelector = 2;
constexpr unsigned kStringMode = 181;
constexpr int kEntryMs = 20000;
constexpr int kAddressMin = 7;
constexpr int kAddressMax = 15;
constexpr int kStatusMs = 2000;
constexpr int kStatusFontSize = 10;
constexpr int kStatusRowStep = 3;

void beep() { sysBeef(6, 500); }

void dotted(in_addr address, char (&text)[16]) {
    unsigned char b[4];
    std::memcpy(b, &address.s_addr, sizeof b);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

in_addr fromUInt(uint32_t value) {
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    in_addr a;
    std::memcpy(&a.s_addr, b, sizeof b);
    return a;
}

bool fourNumbers(const char *text) {
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1;
}

int32_t entryResult(int result) {
    if (result == -2)
        return EEr_OperationTimedOut;
    return result < 0 ? EEr_OperationCanceled : ESuccess;
}

// The entry on the address's dotted text at line 4. True, with the new
// address, when a valid address was confirmed; a confirmed text that is not
// one beeps.
bool enterAddress(in_addr &address, int &result) {
    char text[16];
    dotted(address, text);
    lcdGoto(0, 4);
    result = kbGetString(kStringMode, kAddressMin, kAddressMax, kEntryMs, text);
    if (result < 0)
        return false;
    if (!fourNumbers(text)) {
        beep();
        return false;
    }
    address = fromUInt(IPToUInt(text));
    return true;
}

// The default static setting; false when the settings hold no usable
// default address or gateway.
bool defaultStaticSetting(NET_STATIC_SETTING &s) {
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.iface, "0.0.0.0");
    s.dhcp = 0;
    std::strcpy(s.Mask, "255.255.255.0");
    std::strcpy(s.Dns1, "4.2.2.4");
    std::strcpy(s.Dns2, "8.8.8.8");
    const bool ip = ini_get_string("network", "defaultip", s.IP, sizeof s.IP) > 0 && fourNumbers(s.IP);
    const bool gw = ini_get_string("network", "defaultgateway", s.GW, sizeof s.GW) > 0 && fourNumbers(s.GW);
    return ip && gw;
}

int32_t editField(in_addr NET_TCPIP_CFG::*field) {
    NET_TCPIP_CFG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    const int read = NetGetTCPIPCfg(kReadSelector, &cfg);
    if (read != 0)
        return read;
    int result = 0;
    if (enterAddress(cfg.*field, result)) {
        const int written = NetSetTCPIPCfg(kFieldWriteSelector, &cfg);
        std::printf("NetSetTCPIPCfg(%d) returned %d\r\n", kFieldWriteSelector, written);
        std::fflush(stdout);
    }
    return entryResult(result);
}

} // namespace

uint32_t IPToUInt(const char *text) {
    int a = 0, b = 0, c = 0, d = 0;
    if (text == nullptr || std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) < 4)
        return 0;
    for (int n : {a, b, c, d})
        if (n < 0 || n > 255)
            return 0;
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24;
}

int32_t task_cashsetting_ip() {
    NET_TCPIP_CFG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    const int read = NetGetTCPIPCfg(kReadSelector, &cfg);
    if (read != 0)
        return read;
    int result = 0;
    // Nothing is applied before the operator confirmed an address: Esc and
    // the time-out leave the network as it was.
    if (!enterAddress(cfg.localip, result))
        return entryResult(result);

    NET_STATIC_SETTING defaults;
    if (defaultStaticSetting(defaults)) {
        const int applied = network_setting(&defaults);
        std::printf("network_setting returned %d\r\n", applied);
    } else {
        std::printf("network: no default address or gateway in the settings; static setting skipped\r\n");
    }
    // A first write the platform refuses ends the entry with its code; the
    // results of the others are only logged.
    for (std::size_t i = 0; i < sizeof kAddressWrites / sizeof kAddressWrites[0]; ++i) {
        const int written = NetSetTCPIPCfg(kAddressWrites[i], &cfg);
        std::printf("NetSetTCPIPCfg(%d) returned %d\r\n", kAddressWrites[i], written);
        std::fflush(stdout);
        if (i == 0 && written != 0)
            return written;
    }
    return ESuccess;
}

int32_t task_cashsetting_sub() { return editField(&NET_TCPIP_CFG::subnet); }
int32_t task_cashsetting_gateWay() { return editField(&NET_TCPIP_CFG::gateway); }
int32_t task_cashsetting_DNS1() { return editField(&NET_TCPIP_CFG::dns1); }
int32_t task_cashsetting_DNS2() { return editField(&NET_TCPIP_CFG::dns2); }

int32_t task_cashsetting_DHCP() { return ESuccess; }

int32_t task_cashsetting_pollStatus() {
    NET_TCPIP_CFG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    NetGetTCPIPCfg(kReadSelector, &cfg);
    lcdCls();
    // Five lines do not fit the 64 dots of the screen in the normal font:
    // the status screen takes the small one, a line every three small rows.
    setFontForLanguage(kStatusFontSize);
    const char *const labels[] = {"ip   :", "sub  :", "Gate :", "DNS1 :", "DNS2 :"};
    const in_addr values[] = {cfg.localip, cfg.subnet, cfg.gateway, cfg.dns1, cfg.dns2};
    for (int i = 0; i < 5; ++i) {
        char text[16];
        dotted(values[i], text);
        lcdDisplay(0, kStatusRowStep * i, 0x100, "%s", labels[i]);
        lcdDisplay(0, kStatusRowStep * i, 0x200, "%s", text);
    }
    lcdFlip();
    setFontForLanguage(-1);
    kbFlush();
    const int key = kbGetKeyMs(kStatusMs);
    if (key == KEY_ENTER || key == KEY_CANCEL)
        return ESuccess;
    return key;
}
