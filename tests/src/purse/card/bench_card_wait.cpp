// The card wait with an empty field, on the real clock: a whole 10-second
// wait for a purse card that never comes, and the share of one processor
// core it takes (the reader is polled 50 times a second, with a pause
// between polls).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "lerrors.h"
#include "mifcardhandler.h"
#include "sim/core.h"
#include "sim/nfc.h"
#include "singelmifare.h"

namespace {

void CardWaitWithoutACard(benchmark::State &state) {
    sim::use_virtual_clock(false);
    sim::set_time_scale(1.0);
    sim::nfc_reset();
    SingelMifare::initialize();
    purse::MifCardHandler handler;
    purse::PurseData card;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        const auto wallStart = std::chrono::steady_clock::now();
        const int32_t rc = handler.select(card, false, true);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpu += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        if (rc != purse::EEr_CardNotFound)
            state.SkipWithError("the wait did not run out");
    }
    state.counters["core_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    state.counters["polls"] = static_cast<double>(sim::nfc_counts().polls);
}

BENCHMARK(CardWaitWithoutACard)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
