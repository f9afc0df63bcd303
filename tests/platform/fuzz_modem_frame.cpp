// libFuzzer target of the simulated modem's frame reader: any bytes the far
// end of the line sends before it hangs up, read as one frame (2-byte
// big-endian length, then the bytes) into the terminal's 1024-byte reply
// room. A frame is reported only when it is whole and fits; nothing is
// written past the room.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzwork.h"
#include "modem_internal.h"

namespace {
const size_t kReplyRoom = 1024;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzwork::enterMemoryFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    if (size > 0 && send(pair[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    close(pair[1]);
    std::vector<uint8_t> room(kReplyRoom); // exactly the room
    const int r = sim::modemline::recv_frame(pair[0], room.data(), room.size(), 1000);
    close(pair[0]);
    if (r > 0) {
        const size_t announced = size >= 2 ? (static_cast<size_t>(data[0]) << 8 | data[1]) : 0;
        if (static_cast<size_t>(r) != announced || static_cast<size_t>(r) > kReplyRoom ||
            std::memcmp(room.data(), data + 2, static_cast<size_t>(r)) != 0)
            __builtin_trap();
    }
    return 0;
}
