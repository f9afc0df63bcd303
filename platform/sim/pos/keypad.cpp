// Keypad functions of the SDK over the simulator's key queue.
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/keypad.h"

extern "C" {

int kbhit(void) {
    if (sim::keypad_waiting()) {
        return 1;
    }
    // Under the virtual clock a look that finds nothing lets 1 ms pass, so a
    // loop that polls the keypad against a time limit reaches its limit.
    if (sim::virtual_clock()) {
        sim::advance_clock(1);
    }
    return 0;
}

int kbGetKey(void) { return sim::keypad_read(-1); }

int kbGetKeyMs(int ms) { return sim::keypad_read(ms < 0 ? 0 : ms); }

void kbFlush(void) { sim::keypad_flush(); }

int kbSetSlipFW(int mode) {
    sim::set_keypad_slip_fw(mode);
    return 0;
}

} // extern "C"
