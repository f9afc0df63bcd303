// The business logic of the offline e-purse. So far only its process-wide
// terminal identity; the operations arrive with the purse logic itself.
#ifndef PAYTERM_PURSE_LOGIC_PURSELOGIC_H
#define PAYTERM_PURSE_LOGIC_PURSELOGIC_H

#include <cstdint>

namespace purse {

class PurseLogic {
public:
    // The 4-byte purse terminal id, set at start-up from the terminal serial
    // number (byte i from hexadecimal characters 2i and 2i + 1). It is the
    // card layer's purse::terminalId, which the purchase and charge inputs
    // carry to the SAMs.
    static uint8_t (&posID)[4];
};

} // namespace purse

#endif
