// PIN and key entry on the terminal's keypad: digits and key parts are shown
// as stars only, checked before anything is sent to the card, and wiped on
// every path.
#include <string.h>

#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "smartcard_internal.h"
#include "stringplus.h"

namespace {

constexpr int kKeyWaitMs = 10000;
constexpr int kMaxPinDigits = 16;
// The platform's entry modes of the PIN and the key parts, with the echo
// turned into stars.
constexpr unsigned kPinEntryMode = 181 | KB_STR_MASK;
constexpr unsigned kKeyEntryMode = 245 | KB_STR_MASK;
constexpr int kKeyPartDigits = 16;

bool digits_only(const char *text, int count) {
    for (int i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Two characters a byte; false (and `out` wiped) on a character that is not
// a hexadecimal digit.
bool pack(const char *text, int count, uint8_t *out) {
    for (int i = 0; i < count / 2; ++i) {
        if (kx_XXtoi(text + 2 * i, out + i) != 0) {
            explicit_bzero(out, static_cast<size_t>(count / 2));
            return false;
        }
    }
    return true;
}

void stars(int count) {
    char line[kMaxPinDigits + 1];
    memset(line, '*', static_cast<size_t>(count));
    line[count] = '\0';
    lcdClrLine(4, 5);
    lcdDisplay(48, 4, 1, "%s", line);
    lcdFlip();
}

// One key part of 16 characters under its title; false unless exactly 16.
bool key_part(const char *title, const char *part, char *text) {
    lcdCls();
    lcdDisplay(0, 0, 65, "%s", title);
    lcdDisplay(0, 2, 65, "%s", part);
    lcdFlip();
    lcdGoto(0, 4);
    memset(text, 0, kKeyPartDigits + 1);
    return kbGetString(kKeyEntryMode, kKeyPartDigits, kKeyPartDigits, 0, text) == kKeyPartDigits;
}

} // namespace

extern "C" {

int _helper_getPassword(uint8_t *out, int len) {
    if (out == nullptr || len <= 0 || len > kMaxPinDigits || len % 2 != 0)
        return kOperationFailed;
    char digits[kMaxPinDigits + 1];
    memset(digits, 0, sizeof digits);
    int held = 0;
    int rc = 0;
    stars(0);
    for (;;) {
        const int key = kbGetKeyMs(kKeyWaitMs);
        if (key == 0 || key == KEY_CANCEL) {
            rc = kCanceled;
            break;
        }
        if (key >= '0' && key <= '9') {
            if (held < len) {
                digits[held++] = static_cast<char>(key);
                stars(held);
            }
        } else if (key == KEY_BACKSPACE) {
            if (held > 0) {
                digits[--held] = '\0';
                stars(held);
            }
        } else if (key == KEY_ENTER) {
            if (held == len)
                break;
            sysBeef(6, 500);
        }
    }
    if (rc == 0 && !pack(digits, len, out))
        rc = kOperationFailed;
    explicit_bzero(digits, sizeof digits);
    return rc;
}

int _getStringPass(uint8_t *out, int count) {
    if (out == nullptr || count <= 0 || count > kMaxPinDigits || count % 2 != 0)
        return kOperationFailed;
    char text[kMaxPinDigits + 1];
    memset(text, 0, sizeof text);
    lcdGoto(0, 4);
    const int got = kbGetString(kPinEntryMode, count, count, 0, text);
    int rc = 0;
    if (got <= 0)
        rc = kEntryEmpty;
    else if (got != count || !digits_only(text, count) || !pack(text, count, out))
        rc = kOperationFailed; // '.' is on the keypad too: a PIN is digits only
    explicit_bzero(text, sizeof text);
    return rc;
}

int helper_get_key(uint8_t *out) {
    if (out == nullptr)
        return kOperationFailed;
    char text[2 * kKeyPartDigits + 1];
    memset(text, 0, sizeof text);
    int rc = kOperationFailed;
    if (key_part(" PLS ENTER", "KEY PART 1", text) && key_part(" PLS ENTER ", "KEY PART 2", text + kKeyPartDigits) &&
        pack(text, 2 * kKeyPartDigits, out))
        rc = 0;
    explicit_bzero(text, sizeof text);
    return rc;
}

} // extern "C"
