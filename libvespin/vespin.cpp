// Key-card keys into the external key device. The exported functions share
// one static sequence and never call each other by name, so a program that
// loads this library beside another one exporting the same names reaches
// each through its own handle. Keys live in buffers wiped on every path.
#include "vespin.h"

#include <stddef.h>
#include <string.h>

#include "pos_kb.h"
#include "pos_lcd.h"
#include "q47samartcard.h"
#include "rezorar.h"

namespace {

constexpr int kKeyLength = 16;
constexpr int kDevicePollMs = 1000;
constexpr int kEsc = 27;
constexpr int kCanceled = -50;
constexpr int kAllCanceled = -5099;

enum class Load { master, pin, mac, all };

template <size_t N> struct Secret {
    uint8_t bytes[N] = {};
    ~Secret() { explicit_bzero(bytes, N); }
};

struct Record {
    KeyInformation info;
    Record() { reset_data(&info); }
    ~Record() { reset_data(&info); }
};

void show(const char *line0, const char *line2, const char *line4) {
    lcdCls();
    if (line0 != nullptr)
        lcdDisplay(0, 0, 0x41, "%s", line0);
    lcdDisplay(0, 2, 0x41, "%s", line2);
    lcdDisplay(0, 4, 0x41, "%s", line4);
    lcdFlip();
}

int load(Load what) {
    Secret<25> master, pin, mac;
    show(nullptr, what == Load::all ? "Please Enter" : "Please enter", " Master Card");
    int rc = getKeyFromCard(master.bytes, kKeyLength, KC_KEY_MASTER);
    if (rc == 0 && what == Load::pin)
        rc = getKeyFromCard(pin.bytes, kKeyLength, KC_KEY_PIN);
    if (rc == 0 && (what == Load::mac || what == Load::all))
        rc = getKeyFromCard(mac.bytes, kKeyLength, KC_KEY_MAC);
    if (rc == 0 && what == Load::all)
        rc = getKeyFromCard(pin.bytes, kKeyLength, KC_KEY_PIN);
    if (rc != 0)
        return rc;

    show("Please connect", "the device", "(rezorar)");
    for (;;) {
        if (kbGetKeyMs(kDevicePollMs) == kEsc)
            return what == Load::all ? kAllCanceled : kCanceled;
        if (open_device() == 0)
            break;
    }
    Record r;
    memcpy(r.info.key, master.bytes, kKeyLength);
    r.info.index = 1;
    r.info.type = 1;
    r.info.length = kKeyLength;
    switch (what) {
    case Load::master:
        rc = inject_master_key(&r.info);
        break;
    case Load::pin:
        rc = inject_pin_key(&r.info, pin.bytes);
        break;
    case Load::mac:
        rc = inject_mac_key(&r.info, mac.bytes);
        break;
    case Load::all:
        rc = inject_master_key(&r.info);
        if (rc == 0)
            rc = inject_pin_key(&r.info, pin.bytes);
        if (rc == 0)
            rc = inject_mac_key(&r.info, mac.bytes);
        break;
    }
    close_device();
    return rc;
}

} // namespace

extern "C" {

int injectMasterTorezoRAR(void) { return load(Load::master); }

int injectPinTorezoRAR(void) { return load(Load::pin); }

int injectMacTorezoRAR(void) { return load(Load::mac); }

int injectAllKeyTorezoRAR(void) { return load(Load::all); }

} // extern "C"
