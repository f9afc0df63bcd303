// The purse terminal id: 4 bytes the card operations send to the SAMs and
// the SAMs write into a card's history. purse::PurseLogic::posID names this
// same array; start-up fills it from the terminal's serial number. It lives
// here, with the operations that send it, so this layer needs nothing above
// it.
#ifndef PAYTERM_PURSE_CARD_TERMINALID_H
#define PAYTERM_PURSE_CARD_TERMINALID_H

#include <cstdint>

namespace purse {

extern uint8_t terminalId[4];

} // namespace purse

#endif
