// The TCP sender of the e-purse switch link: one blocking exchange over the
// network link with connection row 1 (plain TCP or TLS as that row says),
// not cancellable by a key and never retried.
#ifndef PURSE_OFFSW_SWCONNECTION_H
#define PURSE_OFFSW_SWCONNECTION_H

#include <cstdint>

class SwConnection {
  public:
    // Bytes an e-purse frame buffer holds; the reply never runs past them.
    static const uint32_t kFrameCapacity = 2000;

    SwConnection() {}

    // Sends sendlength + 2 bytes from dataBuffer (a 2-byte length, then
    // sendlength bytes of header and message) and receives the reply into
    // dataBuffer (kFrameCapacity bytes) from its start; the link reads the
    // reply by its length as the e-purse switch writes it, four BCD digits. The number of bytes
    // received less 2, or the link's code: -408 no connection, -409 the
    // write failed, -410 nothing (or no whole reply) was received.
    int32_t sendViaTCP(uint8_t *dataBuffer, uint32_t sendlength);
};

namespace purse {
namespace offsw {

// The exchanges of the e-purse switch (configuration and hot-list downloads)
// send their frame through connection row `type` and return the whole reply
// frame's length (0 or below: nothing usable came back). Dial-up takes the
// frame without its 2-byte length and leaves the reply from byte 2; the
// network link takes and leaves the whole frame.
int32_t exchangeFrame(uint8_t *frame, uint32_t packedLength, uint32_t type);

namespace testing {
// Replaces the network exchange of sendViaTCP (null puts the link back):
// tests run the e-purse switch in-process.
typedef int32_t (*Transport)(uint8_t *dataBuffer, uint32_t sendlength, uint32_t capacity);
void setTransport(Transport transport);
} // namespace testing

} // namespace offsw
} // namespace purse

#endif
