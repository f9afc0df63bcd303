// The menu actions that talk to the card host.
#include "management.h"
#include "menutree.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"

int32_t task_supConfig() { return taskMagneticCard_Config(); }

int32_t task_cashier_dologin() { return taskMagneticCard_DailyLogon(1); }

int32_t task_cashier_doregister() {
    const int32_t rc = taskMagneticCard_Register_noWait();
    lcdCls();
    lcdFlip();
    show_message(0, 2, 0x41, rc == 0 ? EMessage_movafagh : EMessage_namovafagh);
    return rc;
}
