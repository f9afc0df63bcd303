// The purse logic's key-card load: the card host's master key from the key
// card, with the purse's state cleared first.
#include "keycard.h"
#include "purselogic.h"

namespace purse {

int32_t PurseLogic::getMasterKey() {
    reset();
    return keycard_loadReported();
}

} // namespace purse
