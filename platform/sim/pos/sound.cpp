// Sound and lights of the SDK: silent, counted and recorded.
#include "pos_sys.h"
#include "sim/core.h"

extern "C" {

void beep(unsigned int freq, unsigned int ms) {
    (void)freq;
    (void)ms;
    sim::count_beep();
}

void sysBeep(void) { sim::count_sysBeep(); }

void sysBeef(int tone, int ms) {
    (void)tone;
    (void)ms;
    sim::count_sysBeef();
}

int led_set_brightness(const char *name, int brightness) {
    if (name == nullptr || name[0] == '\0' || brightness < 0 || brightness > 255) {
        return -1;
    }
    sim::set_led_brightness(name, brightness);
    return 0;
}

} // extern "C"
