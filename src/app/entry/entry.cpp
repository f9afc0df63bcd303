// The application's keypad dialogues.
#include "entry.h"

#include <cstdio>
#include <cstring>

#include "errors.h"
#include "globalparams.h"
#include "multimessagedisplay.h"
#include "password_prompts.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"

namespace {

// Runs the keypad dialogues as blocking loops: the number editor polls the keyboard and redraws
// one row until a key or a time-out ends it. The password dialogue is layered:
// task_askChangePassword adds only a success screen to task_readNewPassword, which does the
// prompting, the comparison and the failure screen. The turn-off timer restart stands apart and
// touches only the shared runtime record.
constexpr uint32_t kIdleLimitMs = 20000;
constexpr int kKeyWaitMs = 100;
constexpr std::size_t kMaxDigits = 6;
constexpr uint32_t kLargestShown = 999999;
constexpr int kValueRow = 4;

constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyBack = 8;

void warningBeep() { sysBeef(6, 500); }

void showValue(const char *text) {
    lcdClrLine(kValueRow, kValueRow + 1);
    lcdDisplay(0, kValueRow, 0x40, "%s", text);
    lcdFlip();
}

} // namespace

int32_t getUint32(uint32_t initialValue) {
    // Room for six digits and the terminator; `count` is kept equal to the text's length
    // throughout.
    char text[kMaxDigits + 1] = {0};
    if (initialValue <= kLargestShown)
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(initialValue));
    std::size_t count = std::strlen(text);
    lcdDisplay(0, kValueRow, 0x40, "%s", text);
    lcdFlip();
    kbFlush();

    uint32_t start = sysGetTimerCount();
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps past zero.
    while (sysGetTimerCount() - start <= kIdleLimitMs) {
        kbFlush();
        const int key = kbGetKeyMs(kKeyWaitMs) & 0xFF;
        if (key >= '0' && key <= '9') {
            // A digit that is then refused still restarts the 20 s limit, as does Enter on an
            // empty text; unknown keys do not.
            start = sysGetTimerCount();
            if (count >= kMaxDigits || (count == 0 && key == '0')) {
                warningBeep();
            } else {
                text[count++] = static_cast<char>(key);
                text[count] = '\0';
            }
            showValue(text);
        } else if (key == kKeyBack) {
            start = sysGetTimerCount();
            if (count > 0)
                text[--count] = '\0';
            showValue(text);
        } else if (key == kKeyEsc) {
            return EEr_OperationCanceled;
        } else if (key == kKeyEnter) {
            start = sysGetTimerCount();
            if (count > 0) {
                // "120" builds up as 1, 12, 120. Six digits give at most 999999, so the cast
                // cannot overflow and no entry collides with the negative codes.
                uint32_t value = 0;
                for (std::size_t i = 0; i < count; ++i)
                    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
                return static_cast<int32_t>(value);
            }
            warningBeep();
        }
    }
    return EEr_OperationTimedOut;
}

int32_t task_askChangePassword(char *passwd1, char *passwd2) {
    const int32_t r = task_readNewPassword(passwd1, passwd2);
    // On failure the inner call has already shown its message and waited, so its code is just
    // passed on.
    if (r == ESuccess) {
        lcdCls();
        show_message(0, 2, 0x40, EMessage_movafagh);
        sysDelayMs(1000);
    }
    return r;
}

int32_t task_readNewPassword(char *passwd1, char *passwd2) {
    // The order matters: the second prompt appears only after the first returned 0. A null buffer,
    // a prompt that was left and two differing entries all end in the same failure screen and
    // code.
    if (passwd1 != nullptr && passwd2 != nullptr && task_askNewPassword1(passwd1) == 0 &&
        task_askNewPassword2(passwd2) == 0 && std::strncmp(passwd1, passwd2, 5) == 0)
        return ESuccess;
    lcdCls();
    show_message(0, 4, 0x40, EMessage_ramz_namotabar);
    lcdFlip();
    sysBeep();
    warningBeep();
    sysDelayMs(3000);
    return EEr_OperationFailed;
}

uint32_t task_resetTurnoffTimer() {
    const uint32_t now = sysGetTimerCount();
    global_param()->runtime.currentTurnoffTimer = now;
    return now;
}
