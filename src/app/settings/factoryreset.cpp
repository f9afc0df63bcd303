// The factory reset of the terminal information.
#include "settingentries.h"

#include <cstdio>
#include <exception>

#include "database.h"
#include "dialogues.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "taskdisplay.h"

namespace {

// In this order, each once. The text columns take the number 0, as the
// terminal has always written them.
const char *const kResetStatements[] = {
    "DELETE FROM reversal_db",
    "DELETE FROM print",
    "update ctrllogin_db set STATUS = 0 where ID = 1;",
    "update config_db set TID = 0 , MId = 0, M_NAME = 0, M_ADDRESS = 0, PHONE = 0, POSTAL_CODE = 0  where UID = 2;",
    "update center_db set CONNECTION_TYPE = 1 where UID = 2;",
};

// Names of the fault points after each statement, for the crash tests.
const char *const kResetPoints[] = {"factory-reset-1", "factory-reset-2", "factory-reset-3", "factory-reset-4",
                                    "factory-reset-5"};

bool confirmed() {
    lcdCls();
    sysBeep();
    settings::beep();
    if (GlobalDefinitions::curLang == LangPrnt_English) {
        lcdDisplay(0, 2, 0x40, "%s", "Are you sure you");
        lcdDisplay(0, 4, 0x40, "%s", "wanna RESET FACTORY?");
        lcdDisplay(0, 6, 0x40, "%s", "NO        YES");
    } else {
        uLcdDisplay(0, 2, 0x40, "%s", "برای بازگشت به تنظیمات");
        uLcdDisplay(0, 4, 0x40, "%s", "کارخانه اطمینان دارید؟");
        uLcdDisplay(0, 6, 0x40, "%s", "بله              خیر");
    }
    lcdFlip();
    kbFlush();
    const uint32_t start = sysGetTimerCount();
    while (sysGetTimerCount() - start < settings::kIdleLimitMs) {
        const int key = kbGetKeyMs(settings::kKeyWaitMs);
        if (key == KEY_ENTER)
            return true;
        if (key == KEY_CANCEL)
            return false;
    }
    return false;
}

// The cashier password reset and the five statements as one transaction:
// a failure anywhere, or a process ended half-way, leaves everything as it
// was.
bool reset() {
    try {
        purse::database::Transaction tr;
        PasswordConfig passwords(1);
        if (!passwords.ResetCashierPasswd())
            return false;
        for (std::size_t i = 0; i < sizeof kResetStatements / sizeof kResetStatements[0]; ++i) {
            tr.sql() << kResetStatements[i] << cppdb::exec;
            purse::database::faultPoint(kResetPoints[i]);
        }
        tr.commit();
        return true;
    } catch (const std::exception &e) {
        std::printf("\r\nfactory reset not stored: %s\r\n", e.what());
        std::fflush(stdout);
        return false;
    }
}

} // namespace

int32_t task_supsetting_ResetConf() {
    if (!confirmed())
        return ESuccess;
    lcdCls();
    show_message(0, 2, 0x41, reset() ? EMessage_movafagh : EMessage_namovafagh);
    return ESuccess;
}
