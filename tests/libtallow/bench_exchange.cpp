// What one key-device command costs: building and finding a frame of the
// largest payload, and a whole get_sn exchange with the simulated device
// through the hiddev stand-in (its 50 ms pause after sending and 20 ms input
// polls dominate).
#include <benchmark/benchmark.h>

#include <cstring>

#include "pos_mini.h"
#include "sim/keydevice.h"

namespace {

void BM_PackAndUnpackLargestFrame(benchmark::State &state) {
    pos_mini_packet_t request;
    std::memset(&request, 0x5A, sizeof request);
    request.payloadLength = POS_MINI_PAYLOAD_MAX;
    request.sequence = 3;
    uint8_t frame[POS_MINI_FRAME_MAX];
    pos_mini_packet_t reply;
    for (auto _ : state) {
        int length = 0;
        pos_mini_HidPkgCmd(&request, frame, &length);
        pos_mini_HidUnPkgCmd(&reply, frame, length);
        benchmark::DoNotOptimize(reply.payloadLength);
    }
}
BENCHMARK(BM_PackAndUnpackLargestFrame);

void BM_GetSerialExchange(benchmark::State &state) {
    sim::keydev_reset();
    if (!sim::keydev_attach()) {
        state.SkipWithError("the device's node cannot be served");
        return;
    }
    pos_mini_handle_t *h = pos_mini_open();
    char sn[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(pos_mini_get_sn(h, sn, sizeof sn));
    pos_mini_close(h);
    sim::keydev_reset();
}
BENCHMARK(BM_GetSerialExchange)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
