// Pack and unpack of a purchase request (fields 0, 3, 4, 11, 12, 13, 22, 24,
// 25, 35, 41, 42, 48, 49, 52, 64), per message.
#include <benchmark/benchmark.h>

#include <vector>

#include "fe_iso8583.h"
#include "fe_test_support.h"

namespace {

struct Purchase {
    Purchase()
    {
        FE_ISO8583_DEFS_1993_GetHandler(&handler);
        FE_ISO8583_MSG_Init(nullptr, 0, &msg);
        fetest::SetPurchaseRequest(&msg);
        FE_ISO8583_MSG_Pack(&handler, &msg, wire, sizeof wire, &wireLen);
    }
    ~Purchase() { FE_ISO8583_MSG_Free(&msg); }
    FE_ISO8583_HANDLER handler;
    FE_ISO8583_MSG msg;
    unsigned char wire[512];
    uint16_t wireLen = 0;
};

void BM_PackPurchase(benchmark::State &state)
{
    Purchase p;
    unsigned char out[512];
    uint16_t len = 0;
    for (auto _ : state) {
        int rc = FE_ISO8583_MSG_Pack(&p.handler, &p.msg, out, sizeof out, &len);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = len;
}
BENCHMARK(BM_PackPurchase);

// Static mode: the values go into a caller's buffer, nothing is allocated.
void BM_UnpackPurchaseStatic(benchmark::State &state)
{
    Purchase p;
    unsigned char window[512];
    FE_ISO8583_MSG m;
    for (auto _ : state) {
        FE_ISO8583_MSG_Init(window, sizeof window, &m);
        int rc = FE_ISO8583_MSG_Unpack(&p.handler, p.wire, p.wireLen, &m);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_UnpackPurchaseStatic);

// Dynamic mode, as the message layer uses it: one allocation per field.
void BM_UnpackPurchaseDynamic(benchmark::State &state)
{
    Purchase p;
    FE_ISO8583_MSG m;
    for (auto _ : state) {
        FE_ISO8583_MSG_Init(nullptr, 0, &m);
        int rc = FE_ISO8583_MSG_Unpack(&p.handler, p.wire, p.wireLen, &m);
        benchmark::DoNotOptimize(rc);
        FE_ISO8583_MSG_Free(&m);
    }
}
BENCHMARK(BM_UnpackPurchaseDynamic);

// Building the request from its values and packing it, in static mode.
void BM_BuildAndPackPurchaseStatic(benchmark::State &state)
{
    Purchase p;
    unsigned char window[512];
    unsigned char out[512];
    uint16_t len = 0;
    FE_ISO8583_MSG m;
    for (auto _ : state) {
        FE_ISO8583_MSG_Init(window, sizeof window, &m);
        fetest::SetPurchaseRequest(&m);
        int rc = FE_ISO8583_MSG_Pack(&p.handler, &m, out, sizeof out, &len);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BuildAndPackPurchaseStatic);

} // namespace
