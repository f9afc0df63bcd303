// The purse, loyalty and supervisor menus.
#include "pursemenus.h"

#include "actions.h"
#include "displaypurse.h"
#include "errors.h"
#include "factorykey.h"
#include "hotlistdownload.h"
#include "menu.h"
#include "menuloop.h"
#include "menutree.h"
#include "multimessagedisplay.h"
#include "offlinekeys.h"
#include "passwordconfig.h"
#include "pos_lcd.h"
#include "pos_mag.h"
#include "pos_sys.h"
#include "purselogic.h"
#include "vas.h"

using menutree::kShowAgain;
using menutree::Outcome;

namespace {

// The factory key goes into PIN pad slot 1 from the purse operations.
constexpr int32_t kPurseFactorySlot = 1;

// An opened menu's time-out ends this one; anything else shows it again.
Outcome passTimeout(int32_t result) {
    // For example, Esc in an opened list gives -50, which becomes kShowAgain and brings the
    // calling list back, while -125 is handed up so that the menu above can close as well.
    if (result == EEr_OperationTimedOut)
        return result;
    return kShowAgain;
}

// Works on password record 1, the one get_password checks entries against.
void resetCashierPassword() {
    PasswordConfig row(1);
    const bool stored = row.ResetCashierPasswd();
    lcdCls();
    show_message(0, 2, 0x40, stored ? EMessage_movafagh : EMessage_namovafagh);
    lcdFlip();
    // Keeps the result readable for a second; the supervisor list is drawn again as soon as this
    // returns.
    sysDelayMs(1000);
}

// A menu that only shows itself until it is left.
int32_t listOnly(int number) {
    // The action ignores the item and gives no value, so a choice only moves the highlight; the
    // loop ends when the list itself returns a negative code.
    return menutree::runMenu(number, [](int) -> Outcome { return kShowAgain; });
}

} // namespace

int32_t Display_supervisor_menu() {
    // Cancel (-5), time-out (-125) and a wrong password (-1) all become EEr_OperationFailed, so
    // the caller cannot tell a time-out at the gate from a refusal.
    if (get_password(EPassword_Supervisor) != 0)
        return EEr_OperationFailed;
    return menutree::runMenu(EMenu_supervisor, [](int item) -> Outcome {
        switch (item) {
        case 0:
            return passTimeout(Display_operation_menu());
        case 1:
            resetCashierPassword();
            return kShowAgain;
        default:
            return kShowAgain;
        }
    });
}

int32_t Display_operation_menu() {
    return menutree::runMenu(EMenu_supOperations, [](int item) -> Outcome {
        switch (item) {
        case 0:
            // The logon's code is dropped: even -125 from it shows this list again, unlike the
            // same code from a menu opened below.
            task_cashier_dologin();
            return kShowAgain;
        case 1:
            return passTimeout(Display_operation_purse_menu());
        case 2:
            // Beyond the two-item list: never offered.
            return passTimeout(Display_operation_vas_menu());
        default:
            return kShowAgain;
        }
    });
}

int32_t Display_operation_purse_menu() {
    return menutree::runMenu(EMenu_operation_purse, [](int item) -> Outcome {
        switch (item) {
        case 0:
            task_supConfig_offline();
            break;
        case 1:
            task_dologin_offline();
            break;
        case 2:
            Hotlist();
            break;
        case 3:
            task_supGetFactoryKey(kPurseFactorySlot);
            break;
        case 4:
            task_injectOfflineKeys();
            break;
        case 5:
            settelment_setting();
            break;
        default:
            break;
        }
        // Each case breaks to this shared return, so no operation can close the menu, whatever
        // code it gives; only the list's own negative code does.
        return kShowAgain;
    });
}

// Differs from the runMenu handlers here in that Esc below (-50) closes this list too, not just a
// time-out. Both opened menus end with negative codes, so returning from either ends the loop: Esc
// in the report list sets selected to -50, and r becomes -50.
int32_t Display_kartbanki_menu() {
    int selected = 0;
    int32_t r = 0;
    for (;;) {
        const int chosen = Display_menu(EMenu_kartbanki, selected);
        if (chosen < 0) {
            r = chosen;
            break;
        }
        // The opened menu's code is the item highlighted next: leaving it
        // (a negative code) leaves this menu too.
        if (chosen == 0) {
            selected = Display_report_menu_banki();
        } else if (chosen == 1) {
            selected = Display_manual_menu();
        }
        // An item other than 0 or 1 leaves selected as it was, so the list opens again on the same
        // row.
        if (selected < 0) {
            r = selected;
            break;
        }
    }
    // Both breaks lead here, so magReset runs whichever list ended the loop.
    magReset();
    return r;
}

void Display_loyalty_menu() {
    // Only item 0 goes further; another item or a negative code just returns.
    if (Display_menu(EMenu_loyalty, 0) == 0)
        Display_sub_purse_menu();
}

void Display_sub_purse_menu() {
    // One PurseLogic serves the whole pass: initialize runs before the list is shown, and the
    // chosen action then works on the same object.
    purse::PurseLogic logic;
    const int32_t ready = logic.initialize();
    if (ready != 0)
        logic.errorHandler(ready);
    switch (Display_menu(EMenu_sub_purse, 0)) {
    case 0:
        // errorHandler receives the action's code whatever it is, 0 included, whereas the code
        // from initialize is passed on only when it is not 0.
        logic.errorHandler(logic.settelment(0, 2));
        break;
    case 1:
        // Asked after the item is chosen and before charge runs, so a cancelled, timed-out, locked
        // or wrong entry never starts the charge.
        if (get_password(EPassword_Cashier) != 0)
            return;
        logic.errorHandler(logic.charge());
        break;
    case 2:
        logic.errorHandler(logic.changePass());
        break;
    case 3:
        // The reports build a PurseLogic of their own; this one stays alive meanwhile and is reset
        // once they return.
        Display_report_purse_menu();
        break;
    case 4:
        if (get_password(EPassword_Cashier) != 0)
            return;
        logic.errorHandler(logic.onBlock_Card());
        break;
    // A negative code from the list lands here too, so leaving without a choice still reaches the
    // reset below.
    default:
        break;
    }
    logic.reset();
}

void Display_report_purse_menu() {
    purse::DisplayPurse screens;
    purse::PurseLogic logic;
    // Whichever report runs, control then goes back to the caller instead of to this list; a
    // negative code matches no case and prints nothing.
    switch (Display_menu(EMenu_report_purse, 0)) {
    case 0:
        logic.Display_balance_chargecard();
        break;
    case 1:
        screens.Display_total_incom();
        break;
    case 2:
        screens.print_last_tr_offline(1);
        break;
    case 3:
        screens.print_last_tr_offline(2);
        break;
    case 4:
        screens.print_all_tr_offline();
        break;
    case 5:
        screens.print_all_charge_offline();
        break;
    case 6:
        logic.printLastSettelment();
        break;
    default:
        break;
    }
}

// A time-out two levels down closes all three menus: Display_online_score returns -125,
// passTimeout hands it through Display_vas_score, and the same happens here. Esc down there gives
// -50 and only brings back the payment type list.
int32_t Display_operation_vas_menu() {
    return menutree::runMenu(EMenu_operation_vas, [](int item) -> Outcome {
        switch (item) {
        case 0: return passTimeout(Display_vas_score());
        case 1: return passTimeout(Display_vas_off());
        default: return kShowAgain;
        }
    });
}

// Shows the same list as Display_vas_off; the handler, not the list, decides which group of menus
// a choice opens.
int32_t Display_vas_score() {
    return menutree::runMenu(EMenu_payment_type, [](int item) -> Outcome {
        switch (item) {
        case 0: return passTimeout(Display_online_score());
        case 1: return passTimeout(Display_epurse_score());
        case 2: return passTimeout(Display_loyalty_score());
        default: return kShowAgain;
        }
    });
}

int32_t Display_vas_off() {
    return menutree::runMenu(EMenu_payment_type, [](int item) -> Outcome {
        switch (item) {
        case 0: return passTimeout(Display_online_off());
        case 1: return passTimeout(Display_epurse_off());
        case 2: return passTimeout(Display_loyalty_off());
        default: return kShowAgain;
        }
    });
}

int32_t Display_online_score() {
    return menutree::runMenu(EMenu_active, [](int item) -> Outcome {
        // Made anew for each choice, so no state in the object carries over to the next one.
        Score score;
        if (item == 0)
            score.ActiveOnline();
        else if (item == 1)
            score.removeOnline();
        return kShowAgain;
    });
}

int32_t Display_online_off() { return listOnly(EMenu_active); }
int32_t Display_epurse_off() { return listOnly(EMenu_active); }
int32_t Display_loyalty_off() { return listOnly(EMenu_active); }
int32_t Display_epurse_score() { return listOnly(EMenu_active); }
int32_t Display_loyalty_score() { return listOnly(EMenu_active); }
