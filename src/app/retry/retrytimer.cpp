// The retry timer and the recovery of a receipt never printed.
#include "retrytimer.h"

#include <cstdio>
#include <vector>

#include "advice.h"
#include "cardmodule.h"
#include "connectionconfig.h"
#include "entry.h"
#include "errors.h"
#include "hdlc.h"
#include "iso8583.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "printdatabase.h"
#include "receipts.h"
#include "reprints.h"
#include "reversal.h"
#include "senders.h"
#include "taskdisplay.h"

namespace {

constexpr int kCardHostRow = 2;
constexpr uint32_t kDialUp = 1;
constexpr uint32_t kResultShownMs = 2000;
constexpr uint32_t kMarkShownAfterMs = 2000;
// Longest single wait for a key, so the prompt's time limit is tested about ten times a second.
constexpr int kKeySliceMs = 100;

// Tick of the last pass that did work; 0 none yet.
uint32_t lastTimeCheck = 0;
// The receipt check ran in this process.
bool hasChecked = false;

// A sender failed: the operator sees it whatever the screen was doing.
void showFailure(uint8_t message, bool beep) {
    lcdLight(1);
    task_resetTurnoffTimer();
    lcdCls();
    show_message(0, 2, 0x40, message);
    lcdFlip();
    if (beep)
        sysBeef(5, 500);
    sysDelayMs(kResultShownMs);
    // Stamped after the delay, so the time the message stood on screen does not count towards the
    // back-off.
    lastTimeAdv = sysGetTimerCount();
}

void showSuccess(const char *english, const char *persian) {
    lcdCls();
    lcdDisplay(0, 1, 0x40, "%s", english);
    uLcdDisplay(0, 3, 0x40, "%s", persian);
    uLcdDisplay(0, 5, 0x40, "%s", "موفقیت آمیز");
    lcdFlip();
    sysBeep();
    kbFlush();
    sysDelayMs(kResultShownMs);
}

void closeLink() {
    ConnectionConfig host(kCardHostRow);
    if (host.connectiontype == kDialUp)
        modem_hdlc_hangup();
    else
        net_serverDisconnect(kCardHostRow);
}

// A print, and once more when it failed and the paper-out recovery says
// the printer is back.
template <class Print> int32_t printWithRecovery(Print print) {
    int32_t rc = print();
    if (rc != 0 && print_last_unsuccessful() == 0)
        rc = print();
    return rc;
}

} // namespace

uint32_t task_checkReversalAdivceAutomatic(uint32_t timeInterval) {
    const uint32_t now = sysGetTimerCount();
    // The unsigned difference stays right when the tick counter wraps: a last pass at 4294967000
    // and now at 500 give 796 ms, still inside the minute.
    if (lastTimeCheck != 0 && now - lastTimeCheck < kRetryCheckEveryMs)
        return timeInterval;
    // A tick of 0 would read as "never": the next pass must still wait.
    lastTimeCheck = now != 0 ? now : 1;

    // Both counts are taken before sending, since the senders empty the queues and return success
    // for an empty one too; the counts decide whether a success screen is due.
    const uint32_t advices = Advice::count();
    const uint32_t reversals = Reversal::count();
    if (advices == 0 && reversals == 0) {
        taskMagneticCard_checkNotShownReceipt();
        return 1;
    }
    // The clamp keeps the index inside the table. Step 0 skips the wait, which lets the first
    // cycle send at once. A return from the test below has already used up this minute's pass, so
    // a wait that ends in between is noticed only at a later pass.
    const uint32_t step = timeInterval > kRetryLastStep ? kRetryLastStep : timeInterval;
    if (step >= 1 && lastTimeAdv != 0 && now - lastTimeAdv < reversalTime[step])
        return timeInterval;

    lastTimeAdv = sysGetTimerCount();
    if (packet != nullptr)
        iso8583_reset(packet);
    // Reversals go first: taking one up deletes the advice and the stored receipt of its STAN, so
    // the steps below neither send nor print a transaction being reversed.
    const bool reversalsSent = taskMagneticCard_sendReversal() == ESuccess;
    if (!reversalsSent)
        showFailure(EMessage_error_reversal, true);
    else if (reversals > 0)
        showSuccess("Successful Reversal", "تراکنش معکوس");

    taskMagneticCard_checkNotShownReceipt();

    // Advices are tried even when the reversals failed; either failure alone is enough to raise
    // the step.
    const bool advicesSent = taskMagneticCard_manageAdvice(true) == ESuccess;
    if (!advicesSent)
        showFailure(EMessage_error_advice, false);
    else if (advices > 0)
        showSuccess("Advice Reversal", "تراکنش تسویه");

    // The advice sender closes no link itself, so it is done here, after success and failure
    // alike.
    closeLink();
    lastTimeAdv = sysGetTimerCount();
    if (reversalsSent && advicesSent)
        return 1;
    // After failed cycles the step goes 0 to 1, 1 to 2 and so on up to 6, where it stays.
    return step + 1 > kRetryLastStep ? kRetryLastStep : step + 1;
}

int32_t taskMagneticCard_checkNotShownReceipt() {
    if (hasChecked)
        return 0;
    // Set before the lookup, so a failed lookup or print is not tried again in this process.
    hasChecked = true;

    const uint32_t start = sysGetTimerCount();
    std::vector<printdatabase> rows;
    printdatabase store;
    if (!store.getLastReceipt(1, rows, false, -1) || rows.empty() || rows.back().isShown)
        return 0;
    const printdatabase row = rows.back();
    std::printf("\r\nreceipt of %s was never printed: printed now\r\n", row.stan);
    std::fflush(stdout);
    lcdCls();
    task_display_response_message(static_cast<uint8_t>(row.resCode));
    sysBeef(7, 150);
    printdatabase::setIsShown(kMarkShownAfterMs);
    int32_t rc = printWithRecovery([&row] { return print_transaction(row, EReprint_Recovery); });

    // Drops keys pressed during the printout, which would otherwise answer the prompt.
    kbFlush();
    lcdCls();
    show_message(0, 2, 0x40, EMessage_taeedyarad1);
    show_message(0, 6, 0x40, EMessage_taeedyarad);
    lcdFlip();
    // The limit runs from before the printout: if printing took 12 s, the prompt stays 8 s. Other
    // keys are ignored and do not extend it.
    while (sysGetTimerCount() - start < kRecoveryPromptMs) {
        const int key = kbGetKeyMs(kKeySliceMs);
        if (key == KEY_ENTER) {
            rc = printWithRecovery([] { return print_last_transaction(EReprint_Merchant, -1); });
            break;
        }
        if (key == KEY_CANCEL)
            break;
    }
    return rc;
}

namespace retrytimer {
namespace testing {

void reset() {
    // lastTimeAdv is left as it is, so a caller passing step 1 or higher may still have to wait.
    lastTimeCheck = 0;
    hasChecked = false;
}

} // namespace testing
} // namespace retrytimer
