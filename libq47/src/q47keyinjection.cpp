#include "q47keyinjection.h"

#include <string.h>

#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "sle4442.h"

namespace {

constexpr uint32_t kTitle = 0x41; // centred, text as given
constexpr uint32_t kItem = 0x101; // left-aligned
// A key wait is a series of slices, never a spin on kbhit.
constexpr int kKeySliceMs = 500;
constexpr int kDevicePollMs = 1000;
constexpr int kMessageMs = 2000;
constexpr int kEsc = 27;
constexpr int kCanceled = -50;

struct Message {
    int32_t code;
    const char *line2;
    const char *line4;
};

const Message kMessages[] = {
    {EEr_CopyKeyFromCard, "copy key from", "card failed"},
    {EEr_KeyInjectionCanceled, "key injection", "canceled"},
    {EEr_OpenDevice, "problem with", "open device"},
    {EEr_GetSerialNumber, "problem with", "get s/n device"},
    {EEr_BuildKVC, "problem with", "build KVC"},
    {EEr_GetKVC, "problem with", "get KVC"},
    {EEr_InjectMaster, "master key injection", "failed"},
    {EEr_MasterIsNotExist, "Master key", "not exist "},
    {EEr_InjectPinKey, "pin key injection", "failed"},
    {EEr_InjectMacKey, "mac key injection", "failed"},
    {EEr_ClearMaster, "problem with", " remove master key"},
};

// The master key read from a card, kept for later calls of the same
// function in this process; wiped when the library is unloaded.
struct Cache {
    uint8_t masterkey[16] = {};
    bool cardPresented = false;
    ~Cache() { explicit_bzero(masterkey, sizeof masterkey); }
};

int wait_key() {
    for (;;) {
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key != 0)
            return key;
    }
}

void show_lines(const char *line2, const char *line4, const char *line6 = nullptr) {
    lcdCls();
    lcdDisplay(0, 2, kTitle, "%s", line2);
    lcdDisplay(0, 4, kTitle, "%s", line4);
    if (line6 != nullptr)
        lcdDisplay(0, 6, kTitle, "%s", line6);
    lcdFlip();
}

void show_menu(bool first) {
    lcdCls();
    lcdDisplay(0, 0, kTitle, "%s", "Injection To Card");
    lcdDisplay(0, 2, kItem, "%s", first ? "1. custadian 1" : "1. KEY Part 1");
    lcdDisplay(0, 4, kItem, "%s", first ? "2. custadian 2" : "2. KEY Part 2");
    lcdDisplay(0, 6, kItem, "%s", "3. Change Password");
    lcdFlip();
}

void card_prompt() {
    lcdCls();
    lcdDisplay(0, 4, kTitle, "%s", "ENTR Master Card");
    lcdFlip();
}

// Reads the key once per cache; false when the card could not give it.
bool cached_key(Cache &cache) {
    if (cache.cardPresented)
        return true;
    show_lines("Please enter", " Master Card");
    if (sleCard_copykeyfromcard(cache.masterkey) != 0) {
        explicit_bzero(cache.masterkey, sizeof cache.masterkey);
        return false;
    }
    cache.cardPresented = true;
    return true;
}

// Polls the keypad and the device until it opens: true, or false on Esc
// (the device is then not open).
bool wait_for_device() {
    for (;;) {
        if (kbGetKeyMs(kDevicePollMs) == kEsc)
            return false;
        if (open_device() == 0)
            return true;
    }
}

void fill(KeyInformation &info, const Cache &cache) {
    reset_data(&info);
    memcpy(info.key, cache.masterkey, sizeof info.key);
    info.index = 1;
    info.type = 1;
    info.length = 16;
}

// The device is closed after every injection, whatever its result, so the
// next call's open finds it free.
int32_t finish(KeyInformation &info, int32_t rc, const char *success) {
    reset_data(&info);
    close_device();
    if (rc != 0)
        return rc;
    show_lines(success, "Successed");
    sysBeep();
    sysDelayMs(kMessageMs);
    return 0;
}

} // namespace

extern "C" {

void show_error(int32_t errorNumber) {
    lcdCls();
    for (const Message &m : kMessages) {
        if (m.code != errorNumber)
            continue;
        lcdDisplay(0, 2, kTitle, "%s", m.line2);
        lcdDisplay(0, 4, kTitle, "%s", m.line4);
        break;
    }
    lcdFlip();
    sysBeef(6, 500);
    sysDelayMs(kMessageMs);
}

int32_t injectKeyToCard(void) {
    show_menu(true);
    for (;;) {
        const int key = wait_key();
        if (key == kEsc)
            return EEr_KeyInjectionCanceled;
        if (key == '1') {
            card_prompt();
            const int rc = sleCard_copykeytocard(1);
            if (rc != 0)
                return rc;
        } else if (key == '2') {
            card_prompt();
            return sleCard_copykeytocard(2);
        } else if (key == '3') {
            card_prompt();
            return sleCard_changePassword();
        }
        show_menu(false);
    }
}

int32_t injectMasterTorezoRAR(void) {
    static Cache cache;
    if (!cached_key(cache))
        return EEr_CopyKeyFromCard;
    show_lines("Please connect", "the device", "(rezorar)");
    if (!wait_for_device())
        return kCanceled;
    KeyInformation info;
    fill(info, cache);
    return finish(info, inject_master_key(&info), "master key injection");
}

int32_t injectAllKeyTorezoRAR(void) {
    static Cache cache;
    if (!cached_key(cache))
        return EEr_CopyKeyFromCard;
    show_lines("Please connect", "the device(rezorar)");
    if (!wait_for_device())
        return EEr_KeyInjectionCanceled;
    KeyInformation info;
    fill(info, cache);
    int32_t rc = inject_master_key(&info);
    if (rc == 0)
        rc = inject_pin_key(&info, info.key);
    if (rc == 0)
        rc = inject_mac_key(&info, info.key);
    return finish(info, rc, "key injection");
}

} // extern "C"
