// The keypad dialogues the settings entries share.
#include "dialogues.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "globaldefinitions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "settings.h"
#include "taskdisplay.h"

namespace settings {

void beep() { sysBeef(6, 500); }

void title(const char *text) {
    lcdCls();
    lcdDisplay(0, 2, 0x41, "%s", text);
    lcdFlip();
}

void titleForLanguage(const char *english, const char *other) {
    lcdCls();
    if (GlobalDefinitions::curLang == LangPrnt_English)
        lcdDisplay(0, 2, 0x41, "%s", english);
    else
        uLcdDisplay(0, 2, 0x41, "%s", other);
    lcdFlip();
}

// Edits a private copy, so out is written only when the entry was confirmed; Esc and the time-out
// leave it untouched. It must have room for max + 1 bytes, as the whole buffer with its terminator
// is copied. A null current starts with an empty text.
int stringEntry(const char *current, int min, int max, char *out, unsigned mode) {
    std::vector<char> text(static_cast<std::size_t>(max) + 1, '\0');
    // Takes at most max bytes, so the last byte of the buffer stays zero even when the stored text
    // is longer.
    if (current != nullptr)
        std::memcpy(text.data(), current, strnlen(current, static_cast<std::size_t>(max)));
    lcdGoto(0, 4);
    const int result = kbGetString(mode, min, max, static_cast<int>(kIdleLimitMs), text.data());
    if (result >= 0)
        std::memcpy(out, text.data(), text.size());
    // What was typed does not stay in memory longer than needed (the TMS
    // password passes here).
    wipe(text.data(), text.size());
    return result;
}

// Zero and above are text lengths and count as success, so an empty confirmed text does too; -2 is
// the time-out and other negative results a cancel.
int32_t stringEntryResult(int result) {
    if (result == -2)
        return EEr_OperationTimedOut;
    if (result < 0)
        return EEr_OperationCanceled;
    return ESuccess;
}

bool isDottedAddress(const char *text) {
    in_addr a;
    return text != nullptr && inet_pton(AF_INET, text, &a) == 1;
}

// Writing through a volatile pointer keeps the compiler from dropping the writes as useless just
// before the memory is freed.
void wipe(void *p, std::size_t n) {
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n-- > 0)
        *b++ = 0;
}

// Clears the field, then copies at most size - 1 bytes: "12345" in a field of 4 becomes "123". The
// size must be at least 1, because 0 - 1 would wrap to a huge length.
void copyToField(char *field, std::size_t size, const std::string &text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

void DigitEditor::draw() const {
    // Cleared first, since after a Backspace the shorter text would not cover the old digits.
    lcdClrLine(row, row + 1);
    // The word is only shown; text itself stays empty.
    if (text.empty() && nullWhenEmpty)
        lcdDisplay(0, row, 0x41, "%s", "null");
    else
        lcdDisplay(0, row, 0x40, "%s", text.c_str());
    lcdFlip();
}

// Works directly on the member text, which also keeps the edits after a cancel or time-out, so
// callers should use it only after ESuccess. Digits and Backspace restart the idle time; other
// keys do not.
int32_t DigitEditor::run() {
    if (drawFirst)
        draw();
    kbFlush();
    uint32_t last = sysGetTimerCount();
    for (;;) {
        // An unsigned difference, which stays right when the 32-bit counter wraps: from 0xFFFFFF00
        // to 0x100 gives 512.
        if (sysGetTimerCount() - last >= kIdleLimitMs)
            return EEr_OperationTimedOut;
        int key = 0;
        // Both ways wait about kKeyWaitMs at most per round, so the idle limit is checked
        // regularly.
        if (pollKeys) {
            if (kbhit() != 1) {
                sysDelayMs(kKeyWaitMs);
                continue;
            }
            key = kbGetKeyMs(kKeyWaitMs);
        } else {
            key = kbGetKeyMs(kKeyWaitMs);
        }
        if (key >= '0' && key <= '9') {
            last = sysGetTimerCount();
            // With noLeadingZero a 0 is refused only in first place: "10" can be typed, "05"
            // cannot.
            if (text.size() >= maxDigits || (text.empty() && noLeadingZero && key == '0')) {
                beep();
                continue;
            }
            text.push_back(static_cast<char>(key));
        } else if (key == KEY_BACKSPACE) {
            last = sysGetTimerCount();
            if (backClearsAll)
                text.clear();
            else if (!text.empty())
                text.pop_back();
        } else if (key == KEY_CANCEL) {
            return EEr_OperationCanceled;
        } else if (key == KEY_ENTER) {
            // A given acceptEnter decides alone and may allow an empty text; without one at least
            // one digit is needed. After a refusal the editor goes on with the text as it is.
            const bool accepted = acceptEnter ? acceptEnter(text) : !text.empty();
            if (accepted)
                return ESuccess;
            beep();
            continue;
        } else {
            continue;
        }
        draw();
    }
}

int32_t arrowChoice(int &value, const std::function<void(int &, bool up)> &step,
                    const std::function<std::string(int)> &label, const char *help1, const char *help2) {
    // The arrows change this copy, and value receives it only on Enter, so a cancel or time-out
    // leaves the caller's value alone.
    int shown = value;
    auto draw = [&]() {
        lcdCls();
        lcdDisplay(0, 2, 0x101, "%s", label(shown).c_str());
        if (help1 != nullptr)
            lcdDisplay(0, 4, 0x41, "%s", help1);
        if (help2 != nullptr)
            lcdDisplay(0, 6, 0x41, "%s", help2);
        lcdFlip();
    };
    draw();
    kbFlush();
    uint32_t last = sysGetTimerCount();
    for (;;) {
        if (sysGetTimerCount() - last >= kIdleLimitMs)
            return EEr_OperationTimedOut;
        const int key = kbGetKeyMs(kKeyWaitMs);
        if (key == KEY_UP || key == KEY_DOWN) {
            last = sysGetTimerCount();
            // The flag is true for Up. Any wrapping or limits are up to step, as no range is
            // checked here.
            step(shown, key == KEY_UP);
            draw();
        } else if (key == KEY_ENTER) {
            value = shown;
            return ESuccess;
        } else if (key == KEY_CANCEL) {
            return EEr_OperationCanceled;
        }
    }
}

namespace {

// The callers' ini_set call runs first, as the argument. Its failure returns before ini_commit, so
// the file is not saved for a value that was refused.
bool committed(int setResult, const char *section, const char *key) {
    if (setResult < 0) {
        std::printf("\r\nsettings: %s / %s not written (%d)\r\n", section, key, setResult);
        std::fflush(stdout);
        return false;
    }
    const int commit = ini_commit();
    if (commit < 0) {
        std::printf("\r\nsettings: settings file not saved (%d)\r\n", commit);
        std::fflush(stdout);
        return false;
    }
    return true;
}

} // namespace

bool storeSetting(const char *section, const char *key, const char *value) {
    return committed(ini_set_string(section, key, value), section, key);
}

bool storeSetting(const char *section, const char *key, int value) {
    return committed(ini_set_int(section, key, value), section, key);
}

} // namespace settings
