// The actions with the e-purse switch.
#include "actions.h"

#include "entry.h"
#include "errors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "purseconfig.h"
#include "purselogic.h"
#include "settelment.h"
#include "swdata.h"

namespace {

constexpr unsigned kPurseRow = 1;
// The configuration request of the e-purse switch.
constexpr uint32_t kConfigType = 1;
constexpr int32_t kNotAllocated = -89;

void showOutcome(int mode, bool success) {
    show_message(0, 2, mode, success ? EMessage_movafagh : EMessage_namovafagh);
}

void title(const char *text) {
    lcdCls();
    lcdDisplay(0, 2, 0x41, "%s", text);
    lcdFlip();
}

} // namespace

void task_dologin_offline() {
    purse::SwData data;
    const int rc = data.sendLogin();
    lcdCls();
    lcdFlip();
    purse::PurseLogic logic;
    // A failed login is recorded as well, since the result is passed on either way.
    logic.updateLoginInfo(rc == 0);
    showOutcome(0x41, rc == 0);
}

int32_t task_supConfig_offline() {
    PurseConfig config(kPurseRow);
    lcdCls();
    // The flag tells configuration (false) from registration (true); both go out with the same
    // type.
    const int32_t rc = config.sendConfig(false, kConfigType);
    lcdCls();
    if (rc == kNotAllocated)
        show_message(0, 2, 0x40, EMessage_adam_takhsisi_tid);
    else
        showOutcome(0x40, rc == 0);
    // The caller gets the code as received, whichever of the three messages was shown.
    return rc;
}

void task_supRegister_offline() {
    PurseConfig config(kPurseRow);
    lcdCls();
    const int32_t rc = config.sendConfig(true, kConfigType);
    lcdCls();
    // A failed registration leaves the recorded login state as it was.
    if (rc == 0) {
        purse::PurseLogic logic;
        logic.updateLoginInfo(false);
    }
    showOutcome(0x40, rc == 0);
}

void settelment_setting() {
    purse::SettelmentSetting limits;
    title("Count Transaction");
    const int32_t count = getUint32(static_cast<uint32_t>(limits.maxCountTr));
    // A negative result means the entry was left, so the limit stays; 0 is a valid entry and is
    // stored.
    if (count >= 0) {
        limits.maxCountTr = count;
        // Stored before the second entry opens, so leaving the day limit does not undo a new
        // count.
        limits.updateCountTr();
    }
    title("Count Day");
    const int32_t days = getUint32(static_cast<uint32_t>(limits.maxCountDay));
    if (days >= 0) {
        limits.maxCountDay = days;
        limits.updatemaxDate();
    }
}
