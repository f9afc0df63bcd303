// Speed of the date conversions and of building and checking a kiosk frame.
#include <benchmark/benchmark.h>

#include <string>

#include "datetime.h"
#include "modbusio.h"
#include "modbusio_crc8.h"

namespace {

// The year is an offset, and nothing here depends on the calendar: the Jalali benchmarks use it
// too, with 23 standing for 1403. The fields are stored unchecked.
DateTime gregorian(unsigned offset, unsigned month, unsigned day) {
    DateTime dt;
    dt_reset(&dt);
    dt.year = offset;
    dt.month = month;
    dt.day = day;
    dt.hour = 12;
    return dt;
}

void BM_GregorianToJalali(benchmark::State &state) {
    // 2024-03-20 is 1403-01-01, so the conversion lands on the Jalali new year.
    DateTime gre = gregorian(24, 3, 20);
    DateTime jal;
    for (auto _ : state) {
        // Result and output are both marked as used; otherwise the compiler could drop the call.
        benchmark::DoNotOptimize(dt_gregorian_to_jalali(&gre, &jal));
        benchmark::DoNotOptimize(jal);
    }
}
BENCHMARK(BM_GregorianToJalali);

void BM_JalaliToGregorian(benchmark::State &state) {
    // 1403-12-30, a day that exists only because 1403 is a leap year.
    DateTime jal = gregorian(23, 12, 30);
    DateTime gre;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt_jalali_to_gregorian(&jal, &gre));
        benchmark::DoNotOptimize(gre);
    }
}
BENCHMARK(BM_JalaliToGregorian);

void BM_GmtToIrst(benchmark::State &state) {
    // A summer date, so the longer offset of +4:30 applies: 12:00 becomes 16:30 on the same day.
    DateTime gmt = gregorian(24, 6, 1);
    DateTime irst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt_gmt_to_irst(&gmt, &irst));
        benchmark::DoNotOptimize(irst);
    }
}
BENCHMARK(BM_GmtToIrst);

void BM_FormatIsoJalali(benchmark::State &state) {
    DateTime jal = gregorian(23, 1, 1);
    char text[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt_to_string(&jal, EFMT_DT_ISO_8601_J, text, sizeof text));
        // Makes the compiler treat the text as read, so the writes into it stay.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FormatIsoJalali);

void BM_ParseIsoJalali(benchmark::State &state) {
    DateTime jal;
    // One reset is enough, because each pass writes the same date and time fields again.
    dt_reset(&jal);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt_from_string("1403-01-01T12:00:00", EFMT_DT_ISO_8601_J, &jal));
    }
}
BENCHMARK(BM_ParseIsoJalali);

void BM_FrameBuild(benchmark::State &state) {
    // The argument sets the length of the data. The string and the packet are prepared outside the
    // loop and are not timed.
    const std::string data(static_cast<size_t>(state.range(0)), 'D');
    ModBusPacket p;
    mbio_reset(&p);
    p.sender = 'P';
    p.receiver = 'K';
    for (auto _ : state) {
        benchmark::DoNotOptimize(mbio_make("PA", data.c_str(), "K5P", &p));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameBuild)->Arg(0)->Arg(32)->Arg(255);

void BM_FrameVerify(benchmark::State &state) {
    const std::string data(static_cast<size_t>(state.range(0)), 'D');
    ModBusPacket p;
    mbio_reset(&p);
    p.sender = 'P';
    p.receiver = 'K';
    // The frame is built once beforehand, so the loop times only the check.
    mbio_make("PA", data.c_str(), "K5P", &p);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mbio_verify(p.frame, "K5P"));
    }
}
BENCHMARK(BM_FrameVerify)->Arg(0)->Arg(32)->Arg(255);

void BM_Crc8(benchmark::State &state) {
    const std::string data(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc8(data.data(), data.size()));
    }
    // Lets the report give bytes per second besides the time per call.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc8)->Arg(261);

} // namespace
