// The factory key loading.
#include "factorykey.h"

#include <cstring>

#include "errors.h"
#include "multimessagedisplay.h"
#include "ped.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "pursejournal.h"
#include "q47samartcard.h"
#include "settings.h"
#include "singlesam.h"
#include "stringplus.h"

namespace {

constexpr int kKeyBytes = 16;
constexpr int kKeyDigits = 2 * kKeyBytes;
constexpr uint32_t kAcknowledgeMs = 2000;
// The operator charge card is tried again for this long after the keys went
// in, a try every kChargeCardRetryMs when a try fails at once.
constexpr uint32_t kChargeCardWaitMs = 20000;
constexpr uint32_t kChargeCardRetryMs = 500;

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

bool keys_reopenChargeCard(uint32_t waitMs) {
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        char serial[9] = {0};
        if (epurse_sam_charge_init(serial) == 0) {
            std::memcpy(purse::ChargeTransaction::samID, serial, 8);
            purse::ChargeTransaction::samID[8] = '\0';
            return true;
        }
        if (sysGetTimerCount() - start >= waitMs)
            return false;
        sysDelayMs(kChargeCardRetryMs);
        if (sysGetTimerCount() - start >= waitMs)
            return false;
    }
}

int32_t task_supGetFactoryKey(int32_t type) {
    // The operator charge card shares the user-card slot with key cards.
    epurse_sam_charge_uninit();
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

    cardUninit();
    lcdCls();
    lcdFlip();
    sysBeef(6, 500);
    // The charge card back in its slot; without it the keys still count as
    // loaded, and samID keeps the identity it had.
    keys_reopenChargeCard(kChargeCardWaitMs);
    return ESuccess;
}
