// simterm: a minimal program on the simulated terminal, for testing the
// control socket from outside: it starts the terminal, then shows each key it
// reads until the exit key comes.
//   simterm [EXITKEY]      (default 27, Esc)
// Screen: row 0 "simterm", row 2 "key <code>", row 4 "count <n>".
// Standard output: "ready" once the control socket listens, "key <code>" for
// each key. Exit code 0 after the exit key, 3 when no key came for 120 s of
// terminal time.
#include <cstdio>
#include <cstdlib>

#include "posapi.h"

int main(int argc, char **argv) {
    const int exit_key = argc > 1 ? std::atoi(argv[1]) : KEY_CANCEL;
    if (application_init(&argc, &argv) != 0) {
        std::fprintf(stderr, "simterm: the terminal did not start\n");
        return 2;
    }
    lcdCls();
    lcdDisplay(0, 0, 0x40, "%s", "simterm");
    lcdFlip();
    std::printf("ready\n");
    int count = 0;
    uint32_t idle_since = sysGetTimerCount();
    for (;;) {
        const int key = kbGetKeyMs(100);
        if (key == 0) {
            if (sysGetTimerCount() - idle_since > 120000) {
                return 3;
            }
            continue;
        }
        idle_since = sysGetTimerCount();
        ++count;
        std::printf("key %d\n", key);
        lcdCls();
        lcdDisplay(0, 0, 0x40, "%s", "simterm");
        lcdDisplay(0, 2, 0x100, "key %d", key);
        lcdDisplay(0, 4, 0x100, "count %d", count);
        lcdFlip();
        if (key == exit_key) {
            return 0;
        }
    }
}
