/*
 * Repeats the exchange on one hotlistCltr, so the window left by each page shapes the next
 * request, until responce turns nonzero or a limit on failures or pages is reached.
 */
#include "hotlistdownload.h"

#include <cstdio>

#include "errors.h"
#include "hotlist.h"

namespace {
const int kFailuresAllowed = 4;
// A switch that never sends its last page cannot hold the terminal.
const int kPagesAllowed = 1000;
} // namespace

int Hotlist() {
    hotlistCltr control;
    int failures = 0;
    for (int pages = 0; pages < kPagesAllowed;) {
        if (control.sendHotlist() != 0) {
            // failures is not reset by a good page, so the limit holds for the whole run.
            if (++failures >= kFailuresAllowed)
                return EEr_OperationFailed;
            continue;
        }
        ++pages;
        if (control.responce != 0)
            return 0;
    }
    std::printf("\r\nhot list: no last page after %d pages\r\n", kPagesAllowed);
    std::fflush(stdout);
    return EEr_OperationFailed;
}
