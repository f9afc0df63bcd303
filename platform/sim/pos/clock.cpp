// Run-time clock and terminal clock of the SDK, over the simulator's clocks.
#include <ctime>

#include "pos_sys.h"
#include "sim/core.h"

namespace {

int from_bcd(unsigned char b) {
    const int hi = b >> 4;
    const int lo = b & 0x0F;
    return (hi > 9 || lo > 9) ? -1 : hi * 10 + lo;
}

unsigned char to_bcd(int v) { return static_cast<unsigned char>(((v / 10) << 4) | (v % 10)); }

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

} // namespace

extern "C" {

int getruntime(struct timeval *tv) {
    if (tv == nullptr) {
        return -1;
    }
    const uint64_t us = sim::runtime_us();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 0;
}

uint32_t sysGetTimerCount(void) {
    struct timeval tv;
    getruntime(&tv);
    // Computed in 64 bits and cut to 32, so the count wraps cleanly at 2^32.
    const uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
    return static_cast<uint32_t>(ms);
}

void sysDelayMs(uint32_t ms) { sim::sleep_ms(ms); }

uint32_t sysScaleMs(uint32_t ms) { return sim::scale_ms(ms); }

time_t sysTerminalTime(void) { return static_cast<time_t>(sim::terminal_seconds()); }

int sysGetTime(unsigned char *bcd7) {
    if (bcd7 == nullptr) {
        return -1;
    }
    const time_t now = sysTerminalTime();
    struct tm tm{};
    if (gmtime_r(&now, &tm) == nullptr) {
        return -1;
    }
    bcd7[0] = to_bcd(tm.tm_year % 100);
    bcd7[1] = to_bcd(tm.tm_mon + 1);
    bcd7[2] = to_bcd(tm.tm_mday);
    bcd7[3] = to_bcd(tm.tm_hour);
    bcd7[4] = to_bcd(tm.tm_min);
    bcd7[5] = to_bcd(tm.tm_sec);
    bcd7[6] = to_bcd(tm.tm_wday);
    return 0;
}

int sysSetTime(const unsigned char *bcd7) {
    if (bcd7 == nullptr) {
        return -1;
    }
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = from_bcd(bcd7[i]);
        if (v[i] < 0) {
            return -1;
        }
    }
    const int year = 2000 + v[0];
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > days_in_month(year, v[1]) || v[3] > 23 || v[4] > 59 ||
        v[5] > 59) {
        return -1;
    }
    struct tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = v[1] - 1;
    tm.tm_mday = v[2];
    tm.tm_hour = v[3];
    tm.tm_min = v[4];
    tm.tm_sec = v[5];
    const time_t wanted = timegm(&tm);
    return sim::set_terminal_seconds(static_cast<int64_t>(wanted)) ? 0 : -1;
}

} // extern "C"
