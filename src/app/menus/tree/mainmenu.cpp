// The main menu and the cashier's menu.
#include "menutree.h"

#include "actions.h"
#include "displaylanguage.h"
#include "entry.h"
#include "globaldefinitions.h"
#include "globalparams.h"
#include "languagepicker.h"
#include "localnet.h"
#include "magneticcard.h"
#include "menu.h"
#include "menuloop.h"
#include "menus.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "pos_lcd.h"
#include "pos_mag.h"
#include "pos_sys.h"
#include "terminalprintouts.h"
#include "tms.h"

using menutree::endsOnTimeout;
using menutree::kShowAgain;
using menutree::Outcome;

namespace {

enum MainItem { EMain_Customer = 0, EMain_Cashier = 1, EMain_Manager = 2 };

enum CashierItem {
    ECashier_Reports = 0,
    ECashier_ConfigPrintout = 1,
    ECashier_Network = 2,
    ECashier_Version = 3,
    ECashier_DisplayLanguage = 4,
    ECashier_PrintLanguage = 5,
    ECashier_Password = 6,
    ECashier_Update = 7,
    ECashier_MerchantCopy = 8,
};

// The language chooser's result applied to the screen or the receipts
// (0 Persian, 1 English, 2 Arabic; anything else changes nothing).
void applyLanguage(int chosen, bool display) {
    DefinedLanguagePrint &lang = display ? GlobalDefinitions::curLang : GlobalDefinitions::curLangPrint;
    bool &rightToLeft = display ? GlobalDefinitions::RightToLeft : GlobalDefinitions::RightToLeftPrint;
    switch (chosen) {
    case 0:
        lang = LangPrnt_Persian;
        rightToLeft = true;
        break;
    case 1:
        lang = LangPrnt_English;
        rightToLeft = false;
        break;
    case 2:
        lang = LangPrnt_Arabic;
        rightToLeft = true;
        break;
    default:
        break;
    }
}

void wipe(char *p, std::size_t n) {
    volatile char *b = p;
    while (n-- > 0)
        *b++ = 0;
}

// The cashier's own password, asked again before the new one; the result
// says whether the new one was stored.
void changeCashierPassword() {
    if (get_password(EPassword_Cashier) != 0)
        return;
    char first[5] = {0}, second[5] = {0};
    if (task_readNewPassword(first, second) == 0) {
        const bool stored = PasswordConfig(1).ChangeCashierPasswd(first);
        lcdCls();
        show_message(0, 2, 0x40, stored ? EMessage_movafagh : EMessage_namovafagh);
        sysDelayMs(1000);
    }
    wipe(first, sizeof first);
    wipe(second, sizeof second);
}

Outcome cashierItem(int item) {
    switch (item) {
    case ECashier_Reports:
        return endsOnTimeout(Display_report_menu_banki());
    case ECashier_ConfigPrintout:
        return endsOnTimeout(print_Receipt_config());
    case ECashier_Network:
        return endsOnTimeout(Display_local_net_setting());
    case ECashier_Version:
        lcdCls();
        show_message(0, 2, 0x40, EMessage_Show_Version);
        lcdFlip();
        print_Receipt_Version();
        return kShowAgain;
    case ECashier_DisplayLanguage: {
        const int chosen = lcd_menuChangeLanguage(true);
        applyLanguage(chosen, true);
        Display_SaveLastSelectedLanguage();
        setFontForLanguage(-1);
        createMenus();
        return chosen;
    }
    case ECashier_PrintLanguage: {
        const int chosen = lcd_menuChangeLanguage(false);
        applyLanguage(chosen, false);
        Display_SaveLastSelectedLanguage();
        return chosen;
    }
    case ECashier_Password:
        changeCashierPassword();
        return kShowAgain;
    case ECashier_Update:
        // Whatever the update finds, the terminal then goes back to the idle
        // screen (a success has already restarted it).
        task_updateApp();
        return -125;
    case ECashier_MerchantCopy:
        return endsOnTimeout(task_cashier_secendReceipt());
    default:
        return kShowAgain;
    }
}

} // namespace

int32_t Display_main_menu() {
    global_param()->runtime.Flags.set(LCDChange, true);
    bool left = false;
    const int32_t r = menutree::runMenu(
        EMenu_main,
        [](int item) -> Outcome {
        switch (item) {
        case EMain_Customer:
            return endsOnTimeout(taskMagneticCard_CustomerMenu());
        case EMain_Cashier:
            return endsOnTimeout(Display_cashier_menu());
        case EMain_Manager:
            return endsOnTimeout(Display_manager_menu());
        default:
            return kShowAgain;
        }
        },
        &left);
    // Leaving the main menu itself (Esc, or its own time-out) is the normal
    // end; a time-out below is passed on.
    return left ? ESuccess : r;
}

int32_t Display_cashier_menu() {
    const int32_t gate = get_password(EPassword_Cashier);
    if (gate != 0)
        return gate;
    const int32_t r = menutree::runMenu(EMenu_cashier, cashierItem);
    magReset();
    return r;
}
