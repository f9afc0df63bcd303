// The connection type of a host, and the link layers that follow it.
#include "settingentries.h"

#include "connectionconfig.h"
#include "errors.h"
#include "hdlc.h"
#include "menu.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_lcd.h"
#include "taskdisplay.h"

namespace {

constexpr uint32_t kDialUp = 1;
constexpr uint32_t kLan = 2;

} // namespace

int32_t task_supConnectionType(bool online) {
    lcdCls();
    task_display_icon_updown(1);
    ConnectionConfig row(online ? 2 : 1);
    const int chosen = Display_menu(EMenu_supConnectionType, static_cast<int>(row.connectiontype) - 1);
    if (chosen < 0)
        return chosen;
    row.connectiontype = static_cast<uint32_t>(chosen) + 1;
    row.update();
    show_message(0, 2, 0x40, EMessage_montazer);
    lcdFlip();

    // The modem serves whichever host dials, the network whichever uses the
    // LAN; a host left on dial-up keeps the modem up.
    const ConnectionConfig card(2);
    const ConnectionConfig purse(1);
    if (card.connectiontype == kDialUp || purse.connectiontype == kDialUp)
        modem_reinit();
    else
        modem_uninit();
    net_uninit();
    if (card.connectiontype == kLan || purse.connectiontype == kLan)
        net_init();

    show_message(0, 2, 0x40, EMessage_movafagh);
    return chosen;
}
