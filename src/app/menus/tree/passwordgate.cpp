// The role password gate.
#include "menutree.h"

#include "datetime.h"
#include "errors.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "password_prompts.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_mag.h"
#include "pos_sys.h"
#include "taskdisplay.h"

namespace {

constexpr uint32_t kPauseMs = 1000;

unsigned bcd(unsigned char b) { return (b >> 4) * 10u + (b & 0x0Fu); }

void beepAndPause() {
    sysBeef(6, 500);
    sysDelayMs(kPauseMs);
    kbFlush();
}

void wipe(char *p, std::size_t n) {
    volatile char *b = p;
    while (n-- > 0)
        *b++ = 0;
}

} // namespace

int32_t get_password(int32_t type) {
    lcdCls();
    kbFlush();
    {
        PasswordConfig today(1);
        // The supervisor's and the manager's passwords are the day's: made
        // from the date (year within the century, as the six-bit field holds
        // it) before every check.
        unsigned char clock[7] = {0};
        sysGetTime(clock);
        DateTime date;
        dt_reset(&date);
        date.year = bcd(clock[0]) & 0x3Fu;
        date.month = bcd(clock[1]) & 0x0Fu;
        date.day = bcd(clock[2]) & 0x1Fu;
        today.SetSupervisorPasswd(date.year, date.month, date.day);
        today.ResetManagerPasswd(date.year, date.month, date.day);
    }
    PasswordConfig row(1);

    // The supervisor role has no lock here; its verification refuses a
    // counter at 0.
    if ((type == EPassword_Cashier && row.CCountLock == 0) || (type == EPassword_Manager && row.MCountLock == 0)) {
        lcdCls();
        uLcdDisplay(0, 3, 0x40, "%s", "منو مسدوداست");
        lcdFlip();
        beepAndPause();
        return EEr_UserDefined;
    }

    char entry[6] = {0};
    const int32_t asked = task_askPassword(entry);
    if (asked != 0) {
        wipe(entry, sizeof entry);
        return asked;
    }
    const bool right = row.VerifyPass(entry, type);
    wipe(entry, sizeof entry);
    if (right) {
        lcdCls();
        return ESuccess;
    }

    lcdCls();
    show_message(0, 2, 0x40, EMessage_ramz_namotabar);
    lcdFlip();
    beepAndPause();
    lcdCls();
    // The verification has already taken the attempt off the record.
    if (type == EPassword_Supervisor) {
        lcdDisplay(0, 2, 0x40, " %d time(s) wrong", static_cast<int>(row.SCountLock));
    } else if (type == EPassword_Cashier || type == EPassword_Manager) {
        uLcdDisplay(0, 2, 0x40, "%s", "تعداد دفعات مجاز");
        uLcdDisplay(0, 4, 0x40, " %d", static_cast<int>(type == EPassword_Cashier ? row.CCountLock : row.MCountLock));
    }
    lcdFlip();
    beepAndPause();
    magReset();
    return -1;
}
