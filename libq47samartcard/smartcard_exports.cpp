// The key-card store's exported functions: slot opening and closing, the
// key reads and writes behind their PINs, the PIN changes and the menus.
#include <stddef.h>
#include <string.h>

#include "pos_kb.h"
#include "pos_lcd.h"
#include "q47samartcard.h"
#include "smartcard_internal.h"

namespace {

constexpr uint32_t kTitle = 65;  // centred, text as given
constexpr uint32_t kMenu = 257;  // left-aligned, text as given
constexpr int kKeySliceMs = 500; // a wait without limit is a series of these

// PIN and key bytes, wiped when they go out of scope on every path.
template <size_t N> struct Secret {
    uint8_t bytes[N] = {};
    // A plain memset on an object about to die may be removed by the compiler; explicit_bzero is
    // not.
    ~Secret() { explicit_bzero(bytes, N); }
};

void prompt(const char *line0, const char *line2) {
    lcdCls();
    // Keys pressed before this prompt are dropped, so a stray digit or Enter does not end up in
    // the entry that follows.
    kbFlush();
    lcdDisplay(0, 0, kTitle, "%s", line0);
    if (line2 != nullptr)
        lcdDisplay(0, 2, kTitle, "%s", line2);
    lcdFlip();
}

// Blocks until a key arrives, taking a zero from a slice as no key yet. The menus therefore never
// time out, unlike _helper_getPassword, which gives up after 10 seconds without a key.
int wait_key() {
    for (;;) {
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key != 0)
            return key;
    }
}

// A PIN change: the old PIN verified first, the new one entered twice.
int change_pin(const char *oldTitle, int (*verify)(const uint8_t *), int (*change)(const uint8_t *)) {
    // Two bytes hold the four digits because the entry packs two digits a byte: 1234 becomes 0x12
    // 0x34.
    Secret<2> old, first, second;
    prompt("PLS ENTER", oldTitle);
    if (_helper_getPassword(old.bytes, 4) != 0)
        return KC_ERR_ENTRY;
    // The change command carries only the new PIN, so the old one is checked here or nowhere.
    if (verify(old.bytes) != 0)
        return KC_ERR_PIN_REFUSED;
    prompt("PLS ENTER", "NEW PASSWORD");
    if (_helper_getPassword(first.bytes, 4) != 0)
        return KC_ERR_ENTRY;
    prompt("PLS RE-ENTER", "NEW PASSWORD");
    if (_helper_getPassword(second.bytes, 4) != 0)
        return KC_ERR_ENTRY;
    // Compared before anything is sent, so a typing slip leaves the card's PIN as it was.
    if (memcmp(first.bytes, second.bytes, sizeof first.bytes) != 0)
        return KC_ERR_PIN_MISMATCH;
    return change(first.bytes) != 0 ? KC_ERR_PIN_CHANGE : KC_OK;
}

} // namespace

extern "C" {

// `aid` must have 9 readable bytes. A failure can leave the slot open, for example when no card is
// in it; cardUninit or the next cardInit closes it.
int cardInit(const uint8_t *aid) {
    if (aid == nullptr)
        return KC_ERR_INIT;
    return _smart_card_init(aid) != 0 ? KC_ERR_INIT : KC_OK;
}

// _smart_close forgets the handle even when the close reports an error, so a second call gives
// KC_OK.
int cardUninit(void) { return _smart_close() != 0 ? KC_ERR_UNINIT : KC_OK; }

// Needs a successful cardInit first and room for `len` bytes in `dst`. A reply shorter than `len`
// is an error and leaves `dst` untouched; a longer one is cut to `len`.
int getKeyFromCard(uint8_t *dst, uint8_t len, int type) {
    if (dst == nullptr)
        return KC_ERR_KEY;
    Secret<2> pin;
    prompt("PLS ENTER PIN", " READ ");
    if (_helper_getPassword(pin.bytes, 4) != 0)
        return KC_ERR_ENTRY;
    if (_verify_pin_read(pin.bytes) != 0)
        return KC_ERR_PIN_REFUSED;
    int rc = 0;
    switch (type) {
    case KC_KEY_MASTER:
        rc = _get_masterkey(dst, len);
        break;
    case KC_KEY_MAC:
        rc = _get_mackey(dst, len);
        break;
    case KC_KEY_PIN:
        rc = _get_pinkey(dst, len);
        break;
    default:
        return KC_OK; // another type reads nothing
    }
    return rc != 0 ? KC_ERR_KEY : KC_OK;
}

int _get_masterkey_from_card(uint8_t *dst) {
    if (dst == nullptr)
        return KC_ERR_KEY;
    Secret<4> pin;
    prompt("PLS ENTER PIN1", nullptr);
    if (_getStringPass(pin.bytes, 8) != 0)
        return KC_ERR_ENTRY;
    // Reference 1 makes _verify_master_pin send 4 bytes, which is why PIN1 has 8 digits where the
    // other PINs have 4.
    if (_verify_master_pin(pin.bytes, 1) != 0)
        return KC_ERR_PIN_REFUSED;
    return _get_offline_kek(dst) != 0 ? KC_ERR_KEY : KC_OK;
}

int _get_encryptedkeys_from_card(uint8_t *dst) {
    if (dst == nullptr)
        return KC_ERR_KEY;
    Secret<2> pin;
    prompt("PLS ENTER PIN2", nullptr);
    if (_getStringPass(pin.bytes, 4) != 0)
        return KC_ERR_ENTRY;
    if (_verify_master_pin(pin.bytes, 2) != 0)
        return KC_ERR_PIN_REFUSED;
    // One PIN2 check covers all four reads. The card counts blocks from 1 and the buffer from 0,
    // so block 3 fills bytes 500 to 749 of the 1000 that `dst` must hold.
    for (int block = 1; block <= KC_KEY_BLOCKS; ++block)
        if (_get_offline_encrypted_keys(dst + KC_KEY_BLOCK_LENGTH * (block - 1), block) != 0)
            return KC_ERR_KEY; // the blocks before it stay in dst
    return KC_OK;
}

int injectKeytocard(int type) {
    Secret<2> pin;
    Secret<16> key;
    prompt("PLS ENTER PIN", "WRITE");
    if (_helper_getPassword(pin.bytes, 4) != 0)
        return KC_ERR_ENTRY;
    if (_verify_pin_write(pin.bytes) != 0)
        return KC_ERR_PIN_REFUSED;
    // The key is asked for only once the card has accepted the write PIN, so a refused PIN ends
    // the call before any key part is typed.
    if (helper_get_key(key.bytes) != 0)
        return KC_ERR_ENTRY;
    int rc = 0;
    switch (type) {
    case KC_KEY_MASTER:
        rc = _inject_masterkey(key.bytes);
        break;
    case KC_KEY_MAC:
        rc = _inject_mackey(key.bytes);
        break;
    case KC_KEY_PIN:
        rc = _inject_pinkey(key.bytes);
        break;
    default:
        return KC_OK; // another type writes nothing
    }
    return rc != 0 ? KC_ERR_KEY : KC_OK;
}

// The two functions passed must belong to the same PIN: verifying one does not check the old value
// of the other.
int changePasswordRead(void) { return change_pin("OLD PASSWORD", _verify_pin_read, _change_read_pin); }

int changePasswordWrite(void) { return change_pin(" OLD PASSWORD", _verify_pin_write, _change_write_pin); }

int cardMenu(void) {
    for (;;) {
        lcdCls();
        lcdDisplay(0, 0, kMenu, "%s", "1.CHG PWD");
        lcdDisplay(0, 2, kMenu, "%s", "2.Write Master");
        lcdDisplay(0, 4, kMenu, "%s", "3.Write Mac");
        lcdDisplay(0, 6, kMenu, "%s", "4.Write Pin");
        lcdFlip();
        const int key = wait_key();
        if (key == KEY_CANCEL)
            return KC_CANCELED;
        if (key == '1')
            return changePassword();
        // The digit maps straight onto the KC_KEY_* values: '2' gives 1 (master), '3' gives 2
        // (MAC), '4' gives 3 (PIN). Menu order and constants must change together. Other keys just
        // redraw the menu.
        if (key >= '2' && key <= '4')
            return injectKeytocard(key - '1');
    }
}

} // extern "C"

// Defined outside the extern "C" block to match its C++-only declaration in the header; C callers
// reach it through item 1 of cardMenu.
int changePassword() {
    for (;;) {
        lcdCls();
        lcdDisplay(0, 0, kMenu, "%s", "1.CHG PWD Write");
        lcdDisplay(0, 2, kMenu, "%s", "2.CHG PWD Read");
        lcdFlip();
        const int key = wait_key();
        if (key == KEY_CANCEL)
            return KC_CANCELED;
        if (key == '1')
            return changePasswordWrite();
        if (key == '2')
            return changePasswordRead();
    }
}
