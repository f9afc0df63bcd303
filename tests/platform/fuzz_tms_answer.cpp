// libFuzzer target of the TMS service's download: any bytes the TMS sends
// before it hangs up. The service returns a count or a TMS_ERR_ code, keeps a
// package only under its folder and only when it checks out, and stages what
// it kept.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzwork.h"
#include "pos_tms.h"
#include "sim/tms.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzwork::enterMemoryFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    if (size > 0 && send(pair[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    shutdown(pair[1], SHUT_WR);
    TMS_DOWNLOAD_CTRL ctrl;
    std::memset(&ctrl, 0, sizeof ctrl);
    ctrl.commtype = 1;
    ctrl.commport = pair[0];
    std::strcpy(ctrl.termID, "1A2B3C4D");
    const int r = tmsDownload(&ctrl);
    close(pair[0]);
    close(pair[1]);
    if (r != 0 && r != 1 && (r < TMS_ERR_STORE || r > TMS_ERR_PARAM))
        __builtin_trap();
    int updated = 0, remaining = 0;
    if (tmsUpdate(0, &updated, &remaining) != 0 || updated != (r == 1 ? 1 : 0))
        __builtin_trap();
    sim::reset_tms();
    return 0;
}
