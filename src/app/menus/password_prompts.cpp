// Password entry. Only stars reach the screen; the digits stay in the
// caller's buffer and are never written anywhere else.
#include "password_prompts.h"

#include <cstring>

#include "errors.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"

#include "multimessagedisplay.h"

namespace {

// The idle limit runs from the last accepted key, not from the start of the entry; ignored keys do
// not extend it.
constexpr uint32_t kPasswordIdleMs = 120000;
constexpr int kKeyWaitMs = 100;
constexpr int kDigits = 4;

constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyBack = 8;

// Clearing first removes the old last star after a backspace; the prompt in row 2 stays.
void drawStars(const char *stars) {
    lcdClrLine(6, 7);
    lcdDisplay(0, 6, 0x41, "%s", stars);
    lcdFlip();
}

// Draws the prompt first because task_input_password itself draws only stars, then passes its
// result on unchanged.
int32_t prompt(uint8_t message, char *password) {
    lcdCls();
    kbFlush();
    show_message(0, 2, 0x40, message);
    lcdFlip();
    return task_input_password(password);
}

} // namespace

// The buffer needs at least four bytes. They receive ASCII digits without a terminating zero, so a
// caller must not treat them as a C string.
int32_t task_input_password(char *password) {
    if (password == nullptr)
        return EEr_InvalidPointer;
    std::memset(password, 0, kDigits);
    // The extra byte stays zero, so four stars still end as a string.
    char stars[kDigits + 1] = {0};
    int count = 0;
    uint32_t start = sysGetTimerCount();

    for (;;) {
        if (sysGetTimerCount() - start > kPasswordIdleMs)
            return EEr_OperationTimedOut;
        kbFlush();
        // Only the low byte of the key code names the key here.
        const int key = kbGetKeyMs(kKeyWaitMs) & 0xFF;
        if (key >= '0' && key <= '9') {
            if (count >= kDigits)
                continue; // a fifth digit is ignored
            start = sysGetTimerCount();
            password[count] = static_cast<char>(key);
            stars[count] = '*';
            ++count;
            drawStars(stars);
        } else if (key == kKeyBack) {
            if (count == 0)
                continue;
            start = sysGetTimerCount();
            --count;
            // Both arrays shrink together: after 1, 2 and backspace, count is 1 and only the 1 and
            // one star remain.
            password[count] = '\0';
            stars[count] = '\0';
            drawStars(stars);
        } else if (key == kKeyEsc) {
            // Cancelling wipes the digits already typed.
            std::memset(password, 0, kDigits);
            lcdClrLine(6, 7);
            lcdFlip();
            return kPasswordEntryCanceled;
        } else if (key == kKeyEnter) {
            start = sysGetTimerCount();
            // With fewer than four digits, Enter only restarts the idle time and entry goes on.
            if (count == kDigits)
                return ESuccess;
        }
    }
}

int32_t task_askPassword(char *password) {
    return prompt(EMessage_ramz_oboor, password);
}

int32_t task_askNewPassword1(char *password) {
    return prompt(EMessage_ramz_oboor_jadid, password);
}

int32_t task_askNewPassword2(char *password) {
    return prompt(EMessage_ramz_oboor_jadid_2, password);
}
