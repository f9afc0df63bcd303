// Any bytes as a reply report: the unpacker stays within the bytes given and
// the packet, and what it takes is a frame whose CRCs hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pos_mini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pos_mini_packet_t reply;
    const int rc = pos_mini_HidUnPkgCmd(&reply, data, static_cast<int>(size));
    if (size == 0) {
        if (rc != -1)
            std::abort();
        return 0;
    }
    if (rc != 1 || reply.payloadLength > POS_MINI_PAYLOAD_MAX || reply.sequence > 15)
        std::abort();
    // A frame taken packs back into bytes that unpack to the same frame.
    if (reply.command != 0) {
        uint8_t frame[POS_MINI_FRAME_MAX];
        int length = 0;
        if (pos_mini_HidPkgCmd(&reply, frame, &length) != 0)
            std::abort();
        pos_mini_packet_t again;
        if (pos_mini_HidUnPkgCmd(&again, frame, length) != 1 || again.command != reply.command ||
            again.payloadLength != reply.payloadLength ||
            std::memcmp(again.payload, reply.payload, reply.payloadLength) != 0)
            std::abort();
    }
    return 0;
}
