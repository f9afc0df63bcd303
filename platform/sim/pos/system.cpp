// Identity, start-up and restart of the terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pos_sys.h"
#include "sim/core.h"
#include "sim/display.h"


namespace {

const char kDefaultSerial[] = "1A2B3C4D";

bool valid_serial(const std::string &sn) {
    if (sn.size() != 8) {
        return false;
    }
    for (char c : sn) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

int sysReadSN(char *sn) {
    if (sn == nullptr) {
        return -1;
    }
    const std::string value = sim::setting("serial", kDefaultSerial);
    if (!valid_serial(value)) {
        std::fprintf(stderr, "sim: setting serial is not 8 hexadecimal characters\n");
        sn[0] = '\0';
        return -1;
    }
    std::memcpy(sn, value.c_str(), 9);
    return 0;
}

int application_init(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    // A peer that closes early costs an error code, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Diagnostics reach a test reading the terminal's output line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int result = 0;
    if (!sim::start_control()) {
        result = -1;
    }
    // The headless DirectFB, started now so the screen and the printer are
    // ready before the product draws.
    if (sim::dfb() == nullptr) {
        std::fprintf(stderr, "sim: the headless display did not start\n");
        result = -1;
    }
    return result;
}

void sys_reboot(void) {
    std::fflush(nullptr);
    std::exit(POS_REBOOT_EXIT_CODE);
}

} // extern "C"
