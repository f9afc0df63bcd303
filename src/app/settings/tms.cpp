// The TMS settings of the card host's terminal record and the TMS login.
#include "settingentries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogues.h"
#include "errors.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"

namespace {

// Edits the terminal-management address, port and phone number, shows the download schedule and
// changes the TMS login. The first four work on PurseConfig row 2, loaded on each call; an edited
// value is written back only after its dialogue ended with one that passed its check. The login
// goes through PasswordConfig row 1, whose Change methods report whether the new value was stored.
constexpr uint32_t kCardHostRow = 2;
constexpr int kTmsAddressMin = 7;
constexpr int kTmsAddressMax = 16;
constexpr std::size_t kTmsPortDigits = 5;
constexpr std::size_t kTmsPhoneDigits = 14;
constexpr int kLoginMin = 5;
constexpr int kLoginMax = 15;

bool isPort(const std::string &digits) {
    if (digits.empty())
        return false;
    // The editor caps the entry at five digits, so strtol cannot overflow: 65535 passes, 65536 and
    // 99999 do not.
    const long v = std::strtol(digits.c_str(), nullptr, 10);
    return v >= 1 && v <= 65535;
}

} // namespace

int32_t task_supsetting_tms_ip() {
    settings::title("TMS IP");
    PurseConfig row(kCardHostRow);
    char text[kTmsAddressMax + 1];
    const int r = settings::stringEntry(row.tmsIp, kTmsAddressMin, kTmsAddressMax, text);
    if (r >= 0) {
        // The length limits alone would let 1234567 through. A refused text leaves the row
        // untouched, yet the result is 0, so a caller cannot tell it from a saved one.
        if (!settings::isDottedAddress(text)) {
            settings::beep();
            return ESuccess;
        }
        settings::copyToField(row.tmsIp, sizeof row.tmsIp, text);
        row.update();
    }
    return settings::stringEntryResult(r);
}

int32_t task_supsetting_tms_port() {
    settings::title("TMS PORT");
    PurseConfig row(kCardHostRow);
    settings::DigitEditor editor;
    editor.text.assign(row.tmsPort, strnlen(row.tmsPort, sizeof row.tmsPort - 1));
    editor.maxDigits = kTmsPortDigits;
    editor.noLeadingZero = true;
    editor.backClearsAll = true;
    // Five digits reach 99999; a port stops at 65535.
    editor.acceptEnter = isPort;
    const int32_t r = editor.run();
    if (r != ESuccess)
        return r;
    settings::copyToField(row.tmsPort, sizeof row.tmsPort, editor.text);
    row.update();
    return ESuccess;
}

int32_t task_supsetting_tms_phone() {
    lcdCls();
    lcdDisplay(0, 2, 0x41, "%s", "TMS PHONE");
    PurseConfig row(kCardHostRow);
    lcdDisplay(0, 4, 0x40, "%s", row.tmsPhone[0] != '\0' ? row.tmsPhone : "null");
    lcdFlip();
    // The editor's text stays empty although the stored number is on the screen: digits typed
    // start a new number, and Enter pressed at once clears the old one.
    settings::DigitEditor editor;
    editor.maxDigits = kTmsPhoneDigits;
    editor.nullWhenEmpty = true;
    editor.backClearsAll = true;
    editor.pollKeys = true;
    editor.drawFirst = false;
    // Enter on an empty entry clears the stored number.
    editor.acceptEnter = [](const std::string &) { return true; };
    const int32_t r = editor.run();
    if (r != ESuccess)
        return r;
    settings::copyToField(row.tmsPhone, sizeof row.tmsPhone, editor.text);
    row.update();
    return ESuccess;
}

int32_t task_supsetting_tms_time() {
    lcdCls();
    lcdDisplay(0, 2, 0x41, "%s", "TMS TIME");
    PurseConfig row(kCardHostRow);
    int part[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        // Each pair of digits is one part, and the first bad pair leaves the rest 0: 2403 shows as
        // 2024/03/00 00:00:00. The second character is not read when the first is the terminator.
        const char hi = row.scheduleDt[2 * i], lo = hi != '\0' ? row.scheduleDt[2 * i + 1] : '\0';
        if (hi >= '0' && hi <= '9' && lo >= '0' && lo <= '9')
            part[i] = (hi - '0') * 10 + (lo - '0');
        else
            break;
    }
    lcdDisplay(0, 4, 0x40, "%02d/%02d/%02d %02d:%02d:%02d", 2000 + part[0], part[1], part[2], part[3], part[4],
               part[5]);
    lcdFlip();
    kbFlush();
    // Set once, so other keys neither end the display nor extend its 20 s.
    const uint32_t start = sysGetTimerCount();
    while (sysGetTimerCount() - start < settings::kIdleLimitMs) {
        const int key = kbGetKeyMs(settings::kKeyWaitMs);
        if (key == KEY_ENTER)
            return ESuccess;
        if (key == KEY_CANCEL)
            return EEr_OperationCanceled;
    }
    return EEr_OperationTimedOut;
}

int32_t task_supsetting_tms_username() {
    settings::title("TMS username");
    PasswordConfig login(1);
    char text[kLoginMax + 1];
    const int r = settings::stringEntry(login.TmsUsername, kLoginMin, kLoginMax, text);
    // ChangeTMSUser runs only after Enter. A failed store shows the message, but the result
    // describes the entry alone and is still 0.
    if (r >= 0 && !login.ChangeTMSUser(text))
        show_message(0, 2, 0x40, EMessage_namovafagh);
    return settings::stringEntryResult(r);
}

int32_t task_supsetting_tms_password() {
    settings::title("TMS password");
    PasswordConfig login(1);
    // The stored password is never shown: the entry starts empty and echoes
    // stars.
    char text[kLoginMax + 1];
    const int r = settings::stringEntry("", kLoginMin, kLoginMax, text, settings::kStringMode | KB_STR_MASK);
    if (r >= 0) {
        const bool stored = login.ChangeTMSPasswd(text);
        // Wiped whether or not the store succeeded, and before the message, so the clear password
        // does not stay in this buffer while it shows.
        settings::wipe(text, sizeof text);
        if (!stored)
            show_message(0, 2, 0x40, EMessage_namovafagh);
    }
    return settings::stringEntryResult(r);
}
