#include "menuloop.h"

#include "menu.h"
#include "pos_lcd.h"

namespace menutree {

int32_t runMenu(int number, const std::function<Outcome(int item)> &act, bool *leftByList) {
    int selected = 0;
    if (leftByList != nullptr)
        *leftByList = false;
    for (;;) {
        const int chosen = Display_menu(number, selected);
        if (chosen < 0) {
            if (leftByList != nullptr)
                *leftByList = true;
            return chosen;
        }
        selected = chosen;
        // An empty row, or an item without an action, shows the list again.
        const Outcome outcome = act(chosen);
        if (outcome.has_value())
            return *outcome;
    }
}

void entryTitle(const char *title) {
    lcdCls();
    lcdDisplay(0, 2, 0x41, "%s", title);
    lcdFlip();
}

} // namespace menutree
