// The factory key loading.
#include "factorykey.h"

#include <cstring>

#include "errors.h"
#include "multimessagedisplay.h"
#include "ped.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "settings.h"
#include "stringplus.h"

namespace {

constexpr int kKeyBytes = 16;
constexpr int kKeyDigits = 2 * kKeyBytes;
constexpr uint32_t kAcknowledgeMs = 2000;

void wipe(void *data, std::size_t size) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size-- > 0)
        *p++ = 0;
}

// The key from the settings, two digits a byte; false when the setting does
// not hold exactly 32 hexadecimal digits.
bool readFactoryKey(uint8_t key[kKeyBytes]) {
    // Room for more than a key, so that a longer value is seen as such.
    char text[2 * kKeyDigits] = {0};
    const bool found = ini_get_string(FACTORY_KEY_SECTION, FACTORY_KEY_NAME, text, sizeof text - 1) >= 0;
    bool ok = found && std::strlen(text) == kKeyDigits;
    for (int i = 0; ok && i < kKeyBytes; ++i)
        ok = kx_XXtoi(text + 2 * i, &key[i]) == 0;
    wipe(text, sizeof text);
    if (!ok)
        wipe(key, kKeyBytes);
    return ok;
}

void acknowledge(const char *what) {
    lcdCls();
    lcdDisplay(0, 4, 0x40, "%s", what);
    lcdFlip();
    sysBeep();
    kbFlush();
    sysDelayMs(kAcknowledgeMs);
}

} // namespace

int32_t task_supGetFactoryKey(int32_t type) {
    // The operator charge card shares the user-card slot with key cards: it
    // is closed here once the purse SAMs are part of the terminal.
    lcdCls();
    show_message(0, 4, 0x40, EMessage_kartsarparast);
    lcdFlip();

    uint8_t key[kKeyBytes];
    if (!readFactoryKey(key))
        return EEr_InvalidFormat;
    const uint32_t slot = static_cast<uint32_t>(type);

    int rc = ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, slot, kKeyBytes, key);
    if (rc == 0) {
        acknowledge(" master");
        rc = ped_write_mac_key(slot, slot, kKeyBytes, key);
    }
    if (rc == 0) {
        acknowledge(" mac");
        rc = ped_write_pin_key(slot, slot, kKeyBytes, key);
    }
    wipe(key, sizeof key);
    if (rc != 0)
        return rc;
    acknowledge(" pin");

    lcdCls();
    show_message(0, 4, 0x40, EMessage_movafagh);
    lcdFlip();
    sysBeep();

    // The key-card slot is closed and the operator charge card opened again
    // here once the key-card library and the purse SAMs are part of the
    // terminal.
    lcdCls();
    lcdFlip();
    sysBeef(6, 500);
    return ESuccess;
}
