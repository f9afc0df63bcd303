// libFuzzer target of the link's reply-frame reader: any bytes arriving on
// the socket, read as the card host's frame (binary length) or the e-purse
// switch's (four BCD digits). The first input byte picks the host; the rest
// is what the peer sent before it closed. The reader must never write past
// the frame buffer, never take more bytes than the length announces, and
// report a frame only when it is whole.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame_reader.h"
#include "fuzzwork.h"

namespace {
// The request record's frame buffer.
const int kFrameRoom = 2001;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzwork::enterMemoryFolder();
    fuzzwork::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    const int mode = (data[0] & 1) != 0 ? 1 : 2;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const size_t sent = size - 1;
    if (sent > 0 && send(pair[1], data + 1, sent, MSG_NOSIGNAL) != static_cast<ssize_t>(sent)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    close(pair[1]); // the peer has said all it will say
    std::vector<uint8_t> frame(kFrameRoom); // exactly the room, so an overrun is caught
    int count = kFrameRoom;
    const int r = libnet::readReplyFrame(pair[0], frame.data(), &count, mode);
    close(pair[0]);
    if (r > 0) {
        // A whole frame: its length bytes announce exactly what was read.
        const size_t announced = libnet::replyFrameSize(data + 1, kFrameRoom, libnet::lengthFormOf(mode));
        if (r != count || static_cast<size_t>(r) != announced || static_cast<size_t>(r) > sent ||
            std::memcmp(frame.data(), data + 1, static_cast<size_t>(r)) != 0)
            __builtin_trap();
    } else if (count != 0) {
        __builtin_trap();
    }
    return 0;
}
