// The manual sending of the card host's stored reversal and advices.
#include "actions.h"

#include "advice.h"
#include "cardmodule.h"
#include "entry.h"
#include "hdlc.h"
#include "iso8583.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "reversal.h"
#include "senders.h"

namespace {

// The card host's link.
constexpr unsigned kCardHost = 2;
constexpr uint32_t kMessageMs = 2000;

void show(int message, bool beep) {
    lcdLight(1);
    task_resetTurnoffTimer();
    lcdCls();
    show_message(0, 2, 0x40, static_cast<uint8_t>(message));
    lcdFlip();
    if (beep)
        sysBeef(6, 500);
    sysDelayMs(kMessageMs);
}

} // namespace

void task_cashier_dosettlement() {
    iso8583_reset(packet);
    if (Advice::count() == 0 && Reversal::count() == 0) {
        show(EMessage_dadevojudnadarad, true);
        return;
    }
    bool sent = true;
    if (taskMagneticCard_sendReversal() != 0) {
        show(EMessage_error_reversal, true);
        sent = false;
    }
    if (taskMagneticCard_manageAdvice(false) != 0) {
        show(EMessage_error_advice, true);
        sent = false;
    }
    modem_hdlc_hangup();
    net_serverDisconnect(kCardHost);
    // Success only when nothing is left to send.
    if (sent)
        show(EMessage_movafagh, false);
}
