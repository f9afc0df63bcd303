// The merchant-copy switch of the cashier's menu.
#include "actions.h"

#include "errors.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "taskdisplay.h"

namespace {

constexpr unsigned kCardHostRow = 2;
constexpr uint32_t kIdleLimitMs = 20000;
constexpr int kKeyWaitMs = 100;
constexpr int kStateRow = 4;

void showState(uint32_t printCopies) {
    lcdClrLine(kStateRow, kStateRow + 1);
    uLcdDisplay(0, kStateRow, 0x40, "%s", printCopies != 0 ? "فعال" : "غیر فعال");
    lcdFlip();
}

} // namespace

int32_t task_cashier_secendReceipt() {
    PurseConfig config(kCardHostRow);
    lcdCls();
    uLcdDisplay(0, 2, 0x40, "%s", "چاپ رسید پذیرنده");
    showState(config.mReceipt);
    // Drops keys pressed before the screen was up, so that a leftover Enter does not store the
    // flag at once.
    kbFlush();

    // Only up and down restart the time limit: the list is a toggle.
    uint32_t start = sysGetTimerCount();
    // The unsigned difference stays right when the tick counter wraps.
    while (sysGetTimerCount() - start < kIdleLimitMs) {
        // The short wait lets the time limit be tested while no key comes.
        const int key = kbGetKeyMs(kKeyWaitMs);
        if (key == KEY_UP || key == KEY_DOWN) {
            start = sysGetTimerCount();
            // Changes this object's copy alone; the stored row waits for update() on Enter. Any
            // non-zero flag becomes 0, so 5 goes to 0 and then to 1.
            config.mReceipt = config.mReceipt != 0 ? 0 : 1;
            showState(config.mReceipt);
        } else if (key == KEY_ENTER) {
            config.update();
            return ESuccess;
        } else if (key == KEY_CANCEL) {
            return EEr_OperationCanceled;
        }
    }
    return EEr_OperationTimedOut;
}
