// Little-endian numbers of the SAM inputs and replies.
#ifndef PAYTERM_PURSE_CARD_INTEGERENCODING_H
#define PAYTERM_PURSE_CARD_INTEGERENCODING_H

#include <cstdint>

class IntegerEncoding {
public:
    // 2 bytes, low byte first.
    static void toLE(uint16_t ui, uint8_t *buffer) {
        buffer[0] = static_cast<uint8_t>(ui);
        buffer[1] = static_cast<uint8_t>(ui >> 8);
    }
    // 4 bytes, low byte first.
    static void toLE(uint32_t ui, uint8_t *buffer) {
        for (int i = 0; i < 4; ++i)
            buffer[i] = static_cast<uint8_t>(ui >> (8 * i));
    }
    static uint32_t fromLE32(const uint8_t *buffer) {
        return static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
               static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
    }
};

#endif
