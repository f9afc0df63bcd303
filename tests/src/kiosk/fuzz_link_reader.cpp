// Fuzz target: any bytes from the kiosk's line, read as request frames until
// the line is empty and then as value frames. The readers never read past
// what arrived, never hand out more than their buffers hold, keep passenger
// texts within 99 bytes, and a value is at most 12 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "minikiosk.h"
#include "pos_port.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/serial.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static miniKiosk kiosk;
    static const bool ready = [] {
        sim::use_virtual_clock(true);
        std::freopen("/dev/null", "w", stdout);
        return ini_init(256, "fuzz-link.ini", "[device]\nkioskSeed=F9z\n") > 0;
    }();
    if (!ready)
        std::abort();
    sim::reset_serial();
    check(kiosk.openPort());
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    // Half the input at once, the rest a byte at a time at growing gaps, so
    // the byte time-outs are reached too.
    sim::serial_far_send(bytes.substr(0, size / 2));
    for (size_t i = size / 2; i < size; ++i)
        sim::serial_far_send(bytes.substr(i, 1), static_cast<uint32_t>((data[i] & 0x3) * 60));
    for (int frames = 0; frames < 64 && kiosk.isDataAvailable(); ++frames) {
        char amount[miniKiosk::KTextSize] = {0};
        char cardNo[miniKiosk::KTextSize] = {0};
        int amountLen = 0, cardNoLen = 0;
        miniKiosk::Passengers passengers = {"", "0", "0", "0", "0"};
        const int r = kiosk.miniGetData(amount, amountLen, cardNo, cardNoLen, passengers);
        check(amountLen >= 0 && amountLen <= 260 && cardNoLen >= 0 && cardNoLen <= 260);
        if (r < 0)
            check(amountLen == 0 && cardNoLen == 0 && passengers[0].empty() && passengers[1] == "0");
        for (const std::string &p : passengers)
            check(p.size() <= miniKiosk::KPassengerMax);
    }
    sim::reset_serial();
    check(kiosk.openPort());
    sim::serial_far_send(bytes);
    for (int frames = 0; frames < 64 && kiosk.isDataAvailable(); ++frames) {
        char value[miniKiosk::KValueSize] = {0};
        int length = -1;
        if (kiosk.miniGetValue(value, length) == 0)
            check(length >= 0 && length < miniKiosk::KValueSize && strnlen(value, sizeof value) == static_cast<size_t>(length));
    }
    return 0;
}
