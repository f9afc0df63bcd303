// The card host's dial-up settings: NII, dial prefix, the three dial numbers
// and the two time limits.
#include "settingentries.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "connectionconfig.h"
#include "dialogues.h"
#include "entry.h"
#include "errors.h"
#include "hdlc.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "settings.h"
#include "taskdisplay.h"

namespace {

constexpr std::size_t kNiiDigits = 3;
constexpr std::size_t kPrefixDigits = 4;
constexpr std::size_t kPhoneDigits = 14;
// Stands for "no number" in the stored fields. Its first letter is enough to recognise it, because
// the phone editor enters digits only.
constexpr const char *kNone = "null";

// Called after the row is updated, so that the reload follows the stored change. A new prefix
// concerns all three lines, hence the loop.
void reloadDialNumbers(uint32_t type) {
    for (int line = 1; line <= 3; ++line)
        modem_loadPhoneNumber(line, static_cast<int>(type));
}

// The number editor on a 32-bit number of seconds.
int32_t editSeconds(const char *caption, uint32_t type, uint32_t ConnectionConfig::*field) {
    settings::title(caption);
    ConnectionConfig row(static_cast<int>(type));
    const int32_t result = getUint32(row.*field);
    // A negative result is passed on and leaves the row unwritten; zero is a valid entry and is
    // stored.
    if (result >= 0) {
        row.*field = static_cast<uint32_t>(result);
        row.update();
    }
    return result;
}

} // namespace

int32_t task_supsetting_nii(uint32_t type) {
    PurseConfig row(type);
    settings::DigitEditor editor;
    // The bounded length keeps the read inside the field even if no terminator is found there.
    editor.text.assign(row.nii, strnlen(row.nii, sizeof row.nii - 1));
    editor.maxDigits = kNiiDigits;
    const int32_t r = editor.run();
    if (r != ESuccess)
        return r;
    settings::copyToField(row.nii, sizeof row.nii, editor.text);
    row.update();
    return ESuccess;
}

int32_t task_supsetting_prefix(uint32_t type) {
    settings::title("Prefix");
    ConnectionConfig row(static_cast<int>(type));
    // Four digits and the terminator; the word "null" fits exactly as well.
    char stored[kPrefixDigits + 1] = {0};
    if (ini_get_string("center", "prefix", stored, sizeof stored) < 0)
        return EEr_OperationFailed;
    // The value shown comes from the connection row, while the text being edited comes from the
    // settings file; a successful edit writes the same prefix to both.
    lcdDisplay(0, 4, 0x40, "%s", row.prefix.c_str());
    lcdFlip();

    settings::DigitEditor editor;
    editor.text = stored;
    editor.maxDigits = kPrefixDigits;
    editor.nullWhenEmpty = true;
    editor.backClearsAll = true;
    editor.drawFirst = false;
    // Any text may be confirmed, an empty one included, which is then stored as "null".
    editor.acceptEnter = [](const std::string &) { return true; };
    const int32_t r = editor.run();
    if (r != ESuccess)
        return r;

    const std::string prefix = editor.text.empty() ? kNone : editor.text;
    row.prefix = prefix;
    row.update();
    if (settings::storeSetting("center", "prefix", prefix.c_str())) {
        // The settings are read again before the dial numbers are reloaded; the other order would
        // reload them ahead of the new prefix.
        ini_reinit();
        reloadDialNumbers(type);
    } else {
        settings::beep();
    }
    return ESuccess;
}

int32_t task_supsetting_phone(uint32_t type) {
    ConnectionConfig row(static_cast<int>(type));
    // Editing works directly in the fields of this local row. Nothing is stored until Enter, which
    // saves the changes to all three numbers together; Esc or the idle limit discards them all.
    char *const numbers[3] = {row.phone1, row.phone2, row.phone3};
    constexpr std::size_t kField = sizeof row.phone1;
    task_display_icon_updown(1);

    int number = 1;
    std::size_t length = 0;
    auto field = [&]() { return numbers[number - 1]; };
    // Lines 2 and 4: two lines of the screen font one row apart would
    // overlap.
    auto header = [&]() {
        lcdCls();
        lcdDisplay(0, 2, 0x40, "Phone %d of 3", number);
        lcdDisplay(0, 4, 0x40, "%s", "use up/down to nav");
        // The length belongs to the number on screen, so it is taken anew at each change of
        // number, before showNumber relies on it.
        length = strnlen(field(), kField - 1);
    };
    // An empty number, or "null", is shown as "null" and stored so; the next
    // digit then starts a new number.
    auto showNumber = [&]() {
        char *f = field();
        lcdClrLine(6, 7);
        // A stored "null" arrives with length 4 and leaves here with length 0, so the letters
        // never count as digits.
        if (length == 0 || f[0] == 'n') {
            settings::copyToField(f, kField, kNone);
            length = 0;
            lcdDisplay(0, 6, 0x40, "%s", kNone);
        } else {
            lcdDisplay(0, 6, 0x40, "%s", f);
        }
        lcdFlip();
    };
    // Each way out of the loop goes through here, so the up/down icon is switched off again.
    auto finish = [&](int32_t result) {
        task_display_icon_updown(0);
        return result;
    };

    header();
    showNumber();
    kbFlush();
    uint32_t last = sysGetTimerCount();
    for (;;) {
        // Only digits, backspace and the up/down keys restart the idle time; any other key leaves
        // it running.
        if (sysGetTimerCount() - last >= settings::kIdleLimitMs)
            return finish(EEr_OperationTimedOut);
        const int key = kbGetKeyMs(settings::kKeyWaitMs);
        if (key == 0)
            continue;
        char *f = field();
        if (key >= '0' && key <= '9') {
            last = sysGetTimerCount();
            // The field still holds "null" at length 0; without clearing it, a first digit 5 would
            // give "5ull".
            if (length == 0)
                std::memset(f, 0, kField);
            // A fifteenth digit is refused with a beep and the number stays as it was.
            if (length >= kPhoneDigits)
                settings::beep();
            else
                f[length++] = static_cast<char>(key);
        } else if (key == KEY_BACKSPACE) {
            last = sysGetTimerCount();
            // Deleting the last digit leaves length 0, and showNumber then puts "null" back into
            // the field.
            if (length > 0)
                f[--length] = '\0';
        } else if (key == KEY_CANCEL) {
            return finish(EEr_OperationCanceled);
        } else if (key == KEY_ENTER) {
            row.update();
            reloadDialNumbers(type);
            return finish(ESuccess);
        } else if (key == KEY_UP || key == KEY_DOWN) {
            last = sysGetTimerCount();
            // The numbers form a ring: up from 1 leads to 3, and down from 3 leads to 1.
            if (key == KEY_UP)
                number = number == 1 ? 3 : number - 1;
            else
                number = number == 3 ? 1 : number + 1;
            header();
        }
        // header clears the whole screen, so the number has to be drawn again after it.
        showNumber();
    }
}

int32_t task_supsetting_dialtimeo(uint32_t type) {
    return editSeconds("Dial Timeout (s)", type, &ConnectionConfig::dialTimeout);
}

int32_t task_supsetting_idletimeo(uint32_t type) {
    // The idle timeout of the caption is kept in the row's connectionTimeout field.
    return editSeconds("Idle Timeout (s)", type, &ConnectionConfig::connectionTimeout);
}
