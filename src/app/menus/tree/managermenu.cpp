// The manager's menu and the menus below it: the card host's settings,
// the terminal information, and the manual host operations.
#include "menutree.h"

#include "actions.h"
#include "advice.h"
#include "globaldefinitions.h"
#include "keycard.h"
#include "menu.h"
#include "menuloop.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_mag.h"
#include "pos_sys.h"
#include "reversal.h"
#include "settingentries.h"
#include "taskdisplay.h"
#include "terminalprintouts.h"

using menutree::endsOnTimeout;
using menutree::entryTitle;
using menutree::kShowAgain;
using menutree::Outcome;

namespace {

// Passed to every entry of the network and PSTN menus below; the TMS entries take no row.
constexpr uint32_t kCardHostRow = 2;
// The terminal menu's last item, after the nine entries.
constexpr int ETerminal_DailyLogon = 9;

// Matched against the item number Display_menu returns for EMenu_modir, so the values must follow
// the order of that list's rows.
enum ManagerItem {
    EManager_ConnectionType = 0,
    EManager_Settings = 1,
    EManager_ProducerKey = 2,
    EManager_Registration = 3,
    EManager_TerminalInfo = 4,
    EManager_ResetCashier = 5,
    EManager_Terminal = 6,
};

void resetCashierPassword() {
    // Record 1 is also the one get_password checks against.
    PasswordConfig row(1);
    const bool stored = row.ResetCashierPasswd();
    lcdCls();
    show_message(0, 2, 0x40, stored ? EMessage_movafagh : EMessage_namovafagh);
    lcdFlip();
    // Leaves the result on the screen for two seconds before the manager's list is drawn again.
    sysDelayMs(2000);
}

// Results wrapped in endsOnTimeout can close the manager's menu with -125; the items that return
// kShowAgain directly cannot, whatever happened in them.
Outcome managerItem(int item) {
    switch (item) {
    case EManager_ConnectionType:
        return endsOnTimeout(task_supConnectionType(true));
    case EManager_Settings:
        return endsOnTimeout(Display_manager_setting_menu());
    case EManager_ProducerKey:
        keycard_loadReported();
        return kShowAgain;
    case EManager_Registration:
        // A registration that ends with -125 closes this menu and the main menu above it; any
        // other failure comes back to the list.
        return endsOnTimeout(task_supConfig());
    case EManager_TerminalInfo:
        // The logon's result is dropped, so even a time-out in it shows the list again.
        task_cashier_dologin();
        return kShowAgain;
    case EManager_ResetCashier:
        resetCashierPassword();
        return kShowAgain;
    case EManager_Terminal:
        // A refusal (-1) is not a time-out, so after its message the manager's list comes back.
        return endsOnTimeout(Display_terminal_menu());
    default:
        return kShowAgain;
    }
}

// While a reversal or an advice waits to be sent, the terminal's identity
// must stay as it was sent.
bool storeAndForwardPending() { return Reversal::count() != 0 || Advice::checkAdviceNeeded(); }

void showTerminalMenuRefused() {
    lcdCls();
    // Any language other than English takes the second branch, whose text goes through uLcdDisplay
    // instead of lcdDisplay.
    if (GlobalDefinitions::curLang == LangPrnt_English) {
        lcdDisplay(0, 1, 0x40, "%s", "there are some");
        lcdDisplay(0, 3, 0x40, "%s", "REVERSAL & ADVICE");
        lcdDisplay(0, 5, 0x40, "%s", "CHENGE'S FORRBIDEN");
    } else {
        uLcdDisplay(0, 1, 0x40, "%s", "*عدم امکان ورود*");
        uLcdDisplay(0, 3, 0x40, "%s", "تراکنش تسویه یا ");
        uLcdDisplay(0, 5, 0x40, "%s", "معکوس وجود دارد");
    }
    lcdFlip();
    sysBeef(6, 500);
    sysDelayMs(2500);
    // Drops keys pressed during the beep and the pause, which would otherwise act on the list
    // shown next.
    kbFlush();
}

} // namespace

int32_t Display_manager_menu() {
    // Every failure of the gate, its time-out (-125) included, becomes EEr_OperationCanceled. The
    // main menu therefore shows its list again instead of closing.
    if (get_password(EPassword_Manager) != 0)
        return EEr_OperationCanceled;
    const int32_t r = menutree::runMenu(EMenu_modir, managerItem);
    // Runs however the list ended, but not after a failed gate, which returns earlier.
    magReset();
    return r;
}

// Esc in one of the three lists below (-50) shows this one again; -125 passes through here and on
// through the manager's menu.
int32_t Display_manager_setting_menu() {
    return menutree::runMenu(EMenu_managerSetting, [](int item) -> Outcome {
        switch (item) {
        case 0: return endsOnTimeout(Display_manager_net_menu());
        case 1: return endsOnTimeout(Display_manager_pstn_menu());
        case 2: return endsOnTimeout(Display_tms_menu());
        default: return kShowAgain;
        }
    });
}

int32_t Display_manager_net_menu() {
    return menutree::runMenu(EMenu_managerSettingGPRS, [](int item) -> Outcome {
        switch (item) {
        case 0:
            // The title has to come before the entry, since entryTitle clears the screen. Items 2
            // to 4 are called without one.
            entryTitle("IP");
            return endsOnTimeout(task_supsetting_ip(kCardHostRow));
        case 1:
            entryTitle("PORT");
            return endsOnTimeout(task_supsetting_port(kCardHostRow));
        case 2: return endsOnTimeout(task_supsetting_ips(kCardHostRow));
        case 3: return endsOnTimeout(task_supsetting_ports(kCardHostRow));
        case 4: return endsOnTimeout(task_supsetting_ssl(kCardHostRow));
        default: return kShowAgain;
        }
    });
}

int32_t Display_manager_pstn_menu() {
    return menutree::runMenu(EMenu_managerSettingPSTN, [](int item) -> Outcome {
        switch (item) {
        case 0:
            // The only entry of this list that gets its title here.
            entryTitle("NII");
            return endsOnTimeout(task_supsetting_nii(kCardHostRow));
        case 1: return endsOnTimeout(task_supsetting_prefix(kCardHostRow));
        case 2: return endsOnTimeout(task_supsetting_phone(kCardHostRow));
        case 3: return endsOnTimeout(task_supsetting_dialtimeo(kCardHostRow));
        case 4: return endsOnTimeout(task_supsetting_idletimeo(kCardHostRow));
        default: return kShowAgain;
        }
    });
}

int32_t Display_tms_menu() {
    // The login entries would be items 4 and 5 of a list that has four.
    return menutree::runMenu(EMenu_tms_setting, [](int item) -> Outcome {
        switch (item) {
        case 0: return endsOnTimeout(task_supsetting_tms_ip());
        case 1: return endsOnTimeout(task_supsetting_tms_port());
        case 2: return endsOnTimeout(task_supsetting_tms_phone());
        case 3: return endsOnTimeout(task_supsetting_tms_time());
        default: return kShowAgain;
        }
    });
}

int32_t Display_terminal_menu() {
    // Checked once, before the list opens; either a waiting reversal or a needed advice is enough
    // to refuse.
    if (storeAndForwardPending()) {
        showTerminalMenuRefused();
        return -1;
    }
    // Indexed by item number, so the order must follow the list's rows; static, so that the lambda
    // can read it without a capture.
    static int32_t (*const kEntries[])() = {
        task_supsetting_tid,       task_supsetting_caid,         task_supsetting_MName,
        task_supsetting_MAddress,  task_supsetting_MPCode,       task_supsetting_MPhoneNum,
        task_supsetting_MName_En,  task_supsetting_MAddress_En,  task_supsetting_ResetConf,
    };
    return menutree::runMenu(EMenu_supSettingTerminal, [](int item) -> Outcome {
        // Nine entries cover items 0 to 8. Item 9 fails this test and is caught by the comparison
        // with ETerminal_DailyLogon, so a tenth entry in the table would take over item 9 unless
        // that constant moves too.
        if (item >= 0 && item < static_cast<int>(sizeof kEntries / sizeof kEntries[0]))
            return endsOnTimeout(kEntries[item]());
        if (item == ETerminal_DailyLogon)
            task_cashier_dologin();
        return kShowAgain;
    });
}

// Ends only with the list's own negative code, which Display_kartbanki_menu takes over as its own
// result and so closes as well.
int32_t Display_manual_menu() {
    // Results are not looked at: every action shows the list again.
    const int32_t r = menutree::runMenu(EMenu_CashierOperations, [](int item) -> Outcome {
        switch (item) {
        case 0: task_cashier_dologin(); return kShowAgain;
        case 1:
            task_dologin_offline();
            return kShowAgain;
        case 2:
            task_cashier_dosettlement();
            return kShowAgain;
        case 3: print_Receipt_config(); return kShowAgain;
        default: return kShowAgain;
        }
    });
    // Reached on every way out, since no action can end the loop.
    magReset();
    return r;
}
