// The cashier's local network menu.
#include "menutree.h"

#include "localnet.h"
#include "menu.h"
#include "menuloop.h"
#include "pos_mag.h"

using menutree::endsOnTimeout;
using menutree::kShowAgain;
using menutree::Outcome;

int32_t Display_local_net_setting() {
    struct Item {
        const char *title;
        int32_t (*entry)();
    };
    // The position is the menu item number, so the order must follow the list's rows. Being
    // static, the table can be read by the lambda without a capture.
    static const Item kItems[] = {
        {"IP", task_cashsetting_ip},         {"subnetMask", task_cashsetting_sub},
        {"GateWay", task_cashsetting_gateWay}, {"DNS1", task_cashsetting_DNS1},
        {"DNS2", task_cashsetting_DNS2},     {"DHCP", task_cashsetting_DHCP},
        {"Poll Status", task_cashsetting_pollStatus},
    };
    const int32_t r = menutree::runMenu(EMenu_localNetSetting, [](int item) -> Outcome {
        // Seven entries allow items 0 to 6; a row beyond them must not index the table.
        if (item < 0 || item >= static_cast<int>(sizeof kItems / sizeof kItems[0]))
            return kShowAgain;
        // Drawn first, because entryTitle clears the screen.
        menutree::entryTitle(kItems[item].title);
        return endsOnTimeout(kItems[item].entry());
    });
    magReset();
    return r;
}
