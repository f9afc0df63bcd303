// The loop every menu handler runs.
#ifndef PAYTERM_APP_MENUS_TREE_MENULOOP_H
#define PAYTERM_APP_MENUS_TREE_MENULOOP_H

#include <cstdint>
#include <functional>
#include <optional>

#include "errors.h"

namespace menutree {

// What an item's action makes of the handler: it ends with a value, or the
// list is shown again.
using Outcome = std::optional<int32_t>;
constexpr std::nullopt_t kShowAgain = std::nullopt;

// The handler ends with -125 when the action timed out; else the list is
// shown again.
inline Outcome endsOnTimeout(int32_t result) {
    if (result == EEr_OperationTimedOut)
        return result;
    return kShowAgain;
}

// Shows menu `number` with the last chosen item highlighted and runs `act`
// on each choice, until an action ends the handler (its value) or the list
// returns a negative code (that code; `leftByList`, when given, says which).
int32_t runMenu(int number, const std::function<Outcome(int item)> &act, bool *leftByList = nullptr);

// The screen for an entry: cleared, `title` at column 0, line 2, mode 65,
// shown.
void entryTitle(const char *title);

} // namespace menutree

#endif
