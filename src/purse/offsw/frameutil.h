// Pieces the e-purse switch exchanges share: building a request frame
// (header, packed message, MAC), stepping the e-purse STAN once a reply has
// arrived, and checking a reply frame's MAC.
#ifndef PURSE_OFFSW_FRAMEUTIL_H
#define PURSE_OFFSW_FRAMEUTIL_H

#include <cstdint>

#include "fe_iso8583.h"

namespace purse {
namespace offsw {

// Packs msg from buffer + 7 (within `capacity` bytes of buffer), writes the
// 7-byte header and the MAC (PED MAC key `keyIndex`) into the message's last
// 8 bytes. The packed length; EEr_InvalidFormat (-20) when the message
// cannot be packed or framed; EEr_OperationFailed (-40, the frame cleared)
// when the PIN pad cannot compute the MAC.
int32_t buildFrame(const FE_ISO8583_MSG &msg, uint8_t *buffer, uint32_t capacity,
                   uint32_t keyIndex);

// The purse totals STAN counted up by one (wrapping to 1 after 999999) and
// stored.
void stepStan();

// Checks the MAC in the last 8 bytes of a whole reply frame of frameLength
// bytes (zeroing them, as the MAC covers the message without them). 0;
// EEr_InvalidFormat when the frame is too short to hold a header, a message
// and a MAC; EEr_ISO8583_MacNotVerified on a mismatch.
int32_t checkReplyMac(uint8_t *frame, uint32_t frameLength, uint32_t keyIndex);

// Field 39 read as a decimal number from its leading digits (none: 0).
int responseCode(const char *field39);

} // namespace offsw
} // namespace purse

#endif
