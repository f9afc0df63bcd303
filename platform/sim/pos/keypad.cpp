// Keypad functions of the SDK over the simulator's key queue.
#include "pos_kb.h"
#include "sim/keypad.h"

extern "C" {

int kbhit(void) { return sim::keypad_waiting() ? 1 : 0; }

int kbGetKey(void) { return sim::keypad_read(-1); }

int kbGetKeyMs(int ms) { return sim::keypad_read(ms < 0 ? 0 : ms); }

void kbFlush(void) { sim::keypad_flush(); }

int kbSetSlipFW(int mode) {
    sim::set_keypad_slip_fw(mode);
    return 0;
}

} // extern "C"
