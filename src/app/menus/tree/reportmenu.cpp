// The cashier's reprints and reports.
#include "menutree.h"

#include "globaldefinitions.h"
#include "menu.h"
#include "menuloop.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "receipts.h"
#include "reports.h"
#include "reprints.h"
#include "taskdisplay.h"

using menutree::endsOnTimeout;
using menutree::kShowAgain;
using menutree::Outcome;

namespace {

constexpr uint32_t kCardHostRow = 2;
// The merchant-copy question waits this long, looking at the keypad every
// slice.
constexpr uint32_t kMerchantPromptMs = 20000;
constexpr int kKeySliceMs = 100;

enum ReportItem {
    EReport_LastReceipt = 0,
    EReport_LastTwenty = 1,
    EReport_ByReference = 2,
    EReport_ByTrace = 3,
    EReport_Totals = 4,
    EReport_Details = 5,
};

// The kinds of the last-receipt list, as the receipt store names them.
constexpr int kLastReceiptKinds[] = {21, 22, 27, -1};

void showPleaseWait() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_montazer);
    lcdFlip();
}

void showNoReceipt() {
    lcdCls();
    if (GlobalDefinitions::RightToLeft)
        uLcdDisplay(0, 2, 0x40, "%s", "تراکنشی یافت نشد");
    else
        lcdDisplay(0, 2, 0x40, "%s", "receipt Not Found!");
    lcdFlip();
    sysDelayMs(500);
    sysBeef(6, 500);
    sysDelayMs(2000);
    kbFlush();
}

// The newest receipt of `kind` in `mode`; a print that neither succeeded
// nor was cancelled waits for paper and prints once more when the cashier
// asks. The first print's result; nothing is printed when none is stored.
int32_t printLast(int mode, int kind) {
    const int32_t r = print_last_transaction(mode, kind);
    if (r != 0 && r != EEr_OperationCanceled && r != EEr_dataNotFound && print_last_unsuccessful() == 0)
        print_last_transaction(mode, kind);
    return r;
}

// True on Enter within 20 s; Esc or silence say no, other keys are ignored.
bool merchantCopyWanted() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_taeedyarad1);
    show_message(0, 6, 0x40, EMessage_taeedyarad);
    lcdFlip();
    const uint32_t start = sysGetTimerCount();
    // Unsigned difference: right across the wrap of the tick.
    while (sysGetTimerCount() - start < kMerchantPromptMs) {
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key == KEY_ENTER)
            return true;
        if (key == KEY_CANCEL)
            return false;
    }
    return false;
}

// The last receipt of a kind chosen from a list, then its merchant copy when
// merchant copies are on. An ending code ends the report menu.
Outcome lastReceipt() {
    showPleaseWait();
    const int chosen = Display_menu(EMenu_CashierReportType, 0);
    if (chosen < 0 || chosen >= static_cast<int>(sizeof kLastReceiptKinds / sizeof kLastReceiptKinds[0]))
        return EEr_OperationCanceled;
    const int kind = kLastReceiptKinds[chosen];
    if (printLast(EReprint_Customer, kind) == EEr_dataNotFound) {
        showNoReceipt();
        return EEr_dataNotFound;
    }
    if (PurseConfig(kCardHostRow).mReceipt == 1 && merchantCopyWanted()) {
        showPleaseWait();
        printLast(EReprint_Merchant, kind);
    }
    return kShowAgain;
}

Outcome reportItem(int item) {
    switch (item) {
    case EReport_LastReceipt:
        return lastReceipt();
    case EReport_LastTwenty:
        print_last_transactions(20);
        return kShowAgain;
    case EReport_ByReference:
        return endsOnTimeout(find_print_withRRN());
    case EReport_ByTrace:
        return endsOnTimeout(find_print_withSTAN());
    case EReport_Totals:
        find_total_transactions();
        return kShowAgain;
    case EReport_Details:
        find_all_transactions();
        return kShowAgain;
    default:
        return kShowAgain;
    }
}

} // namespace

int32_t Display_report_menu_banki() { return menutree::runMenu(EMenu_CashierReports, reportItem); }
