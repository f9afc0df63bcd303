// The kiosk link's cost on the main loop: a poll with nothing waiting (every
// pass of the loop makes one), reading a request frame of the longest form
// (268 characters) and of a payment's usual size from the line's far end,
// and writing a payment reply. The simulator's virtual clock: no real waits.
#include <benchmark/benchmark.h>

#include <string>

#include "kioskframe.h"
#include "minikiosk.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/serial.h"

namespace {

const std::string kSeed = "B3n";

bool ready() {
    static const bool ok = [] {
        sim::use_virtual_clock(true);
        return ini_init(256, "bench-link.ini", ("[device]\nkioskSeed=" + kSeed + "\n").c_str()) > 0;
    }();
    return ok;
}

void BM_PollWithNothingWaiting(benchmark::State &state) {
    if (!ready())
        state.SkipWithError("no settings");
    sim::reset_serial();
    miniKiosk kiosk;
    kiosk.openPort();
    for (auto _ : state)
        benchmark::DoNotOptimize(kiosk.isDataAvailable());
}
BENCHMARK(BM_PollWithNothingWaiting);

void BM_ReadRequest(benchmark::State &state) {
    if (!ready())
        state.SkipWithError("no settings");
    sim::reset_serial();
    miniKiosk kiosk;
    kiosk.openPort();
    kioskemu::Request r;
    r.command = "Of";
    r.data = kioskemu::item("AM", "150000") + kioskemu::item("ID", "2271560481");
    if (state.range(0) > 0)
        r.data += kioskemu::item("XX", std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    const std::string frame = kioskemu::buildRequest(r, kSeed);
    for (auto _ : state) {
        sim::serial_far_send(frame);
        char amount[miniKiosk::KTextSize] = {0};
        char cardNo[miniKiosk::KTextSize] = {0};
        int amountLen = 0, cardNoLen = 0;
        miniKiosk::Passengers passengers = {"", "0", "0", "0", "0"};
        benchmark::DoNotOptimize(kiosk.miniGetData(amount, amountLen, cardNo, cardNoLen, passengers));
    }
    state.SetLabel(std::to_string(frame.size()) + " characters");
}
// A payment's usual frame, and one of 268 characters with its line feed.
BENCHMARK(BM_ReadRequest)->Arg(0)->Arg(223);

void BM_WritePaymentReply(benchmark::State &state) {
    if (!ready())
        state.SkipWithError("no settings");
    sim::reset_serial();
    miniKiosk kiosk;
    kiosk.openPort();
    const std::string reply = "094RS0010TR006000003RN012000000000003TM00811111111AM006150000PN016603799------1904"
                              "TI0191403/05/06-14:05:03PD0011";
    for (auto _ : state) {
        benchmark::DoNotOptimize(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEONLINE, reply.c_str(),
                                                    static_cast<int>(reply.size())));
        benchmark::DoNotOptimize(sim::serial_far_take());
    }
}
BENCHMARK(BM_WritePaymentReply);

} // namespace
