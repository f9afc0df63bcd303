// The SAM reply pieces shared by the card operations of this library.
#ifndef PAYTERM_PURSE_CARD_PRIVATE_CARDORDERS_H
#define PAYTERM_PURSE_CARD_PRIVATE_CARDORDERS_H

#include <cstddef>
#include <cstdint>

#include "pursedata.h"
#include "wipe.h"

namespace purse {
namespace cardorders {

// A 24-byte write order (block number, key type, write key, block data) into
// an order record: the data goes to dataBlock[1].
void take(const uint8_t *order, BlockData &block);
// A history read order (block number, key type, read key).
void takeHistory(const uint8_t *order, BlockData &block);
// A buffer of keys, PINs or SAM replies, wiped when it goes out of scope.
template <std::size_t N> struct Secret {
    uint8_t bytes[N] = {0};
    ~Secret() { wipe(bytes, N); }
};

// True when every nibble of the bytes is a decimal digit.
bool decimal(const uint8_t *bcd, int count);

} // namespace cardorders
} // namespace purse

#endif
