// The offline keys from the key card.
#include "offlinekeys.h"

#include "errors.h"
#include "factorykey.h"
#include "mordax.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "q47samartcard.h"
#include "singlesam.h"

const uint8_t kKeyCardAid[9] = {0x57, 0x12, 0x14, 0xBB, 0x20, 0x04, 0x82, 0x79, 0x30};

namespace {

constexpr uint32_t kCardWaitMs = 20000;
constexpr uint32_t kCardRetryMs = 500;

// A key card in the slot with its applet selected, within the wait.
bool waitForKeyCard() {
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        if (cardInit(kKeyCardAid) == 0)
            return true;
        if (sysGetTimerCount() - start >= kCardWaitMs)
            return false;
        sysDelayMs(kCardRetryMs);
    }
}

void report(int rc) {
    lcdCls();
    show_message(0, 4, 0x40, rc == 0 ? EMessage_movafagh : EMessage_namovafagh);
    lcdFlip();
    sysBeep();
}

// The purse SAM and the charge card back in their slots.
void reopenSams() {
    epurse_sam_init();
    keys_reopenChargeCard(kCardWaitMs);
}

} // namespace

int32_t task_injectOfflineKeys() {
    epurse_sam_charge_uninit();
    lcdCls();
    show_message(0, 4, 0x40, EMessage_kartsarparast);
    lcdFlip();

    if (!waitForKeyCard()) {
        cardUninit();
        reopenSams();
        return EEr_OperationFailed;
    }
    report(inject_offline_master());
    const int32_t rc = inject_offline_keys();
    report(rc);

    cardUninit();
    lcdCls();
    lcdFlip();
    sysBeef(6, 500);
    reopenSams();
    return rc;
}
