// Run-time clock and terminal clock of the SDK, over the simulator's clocks.
#include <ctime>

#include "pos_sys.h"
#include "sim/core.h"

namespace {

// Converts between the simulator's 64-bit seconds and the seven BCD bytes of the SDK, and serves
// the run-time counter and delays. sysGetTime goes from seconds through Civil to BCD; sysSetTime
// checks the BCD fields, then goes back through days_from_civil. The run-time clock is separate,
// so setting the terminal time here does not touch it. from_bcd gives -1 for a nibble above 9:
// 0x59 is 59, 0x5A is refused.
int from_bcd(unsigned char b) {
    const int hi = b >> 4;
    const int lo = b & 0x0F;
    return (hi > 9 || lo > 9) ? -1 : hi * 10 + lo;
}

unsigned char to_bcd(int v) { return static_cast<unsigned char>(((v / 10) << 4) | (v % 10)); }

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes the table; sysSetTime tests it first.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// The clock's seconds are 64-bit on every target: the terminal's C library
// has a 32-bit time_t, whose gmtime_r and timegm stop in January 2038. The
// conversions below are the proleptic Gregorian calendar on day numbers
// (days since 1970-01-01).
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Years are counted from March, so the leap day falls last and month lengths follow one formula.
// For 2000-03-01, era is 5 and doe is 0, giving 5 * 146097 - 719468 = 11017.
int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month, day, hour, minute, second, weekday;
};

Civil civil_from_seconds(int64_t seconds) {
    const int64_t days = floor_div(seconds, 86400);
    const int64_t rest = seconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days, so that the last day of a leap year does not spill
    // into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    Civil c{};
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest % 3600 / 60);
    c.second = static_cast<int>(rest % 60);
    const int64_t from_sunday = days + 4; // 1970-01-01 was a Thursday
    // Sunday is 0. Second -1 gives day -1 and from_sunday 3, a Wednesday.
    c.weekday = static_cast<int>(from_sunday - floor_div(from_sunday, 7) * 7);
    return c;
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
    // Intervals stay right across the wrap if both counts are subtracted as uint32_t.
    return static_cast<uint32_t>(ms);
}

void sysDelayMs(uint32_t ms) { sim::sleep_ms(ms); }

uint32_t sysScaleMs(uint32_t ms) { return sim::scale_ms(ms); }

int64_t sysTerminalTime(void) { return sim::terminal_seconds(); }

int sysGetTime(unsigned char *bcd7) {
    if (bcd7 == nullptr) {
        return -1;
    }
    const Civil c = civil_from_seconds(sysTerminalTime());
    // The century is dropped here, and sysSetTime reads the year as 2000 to 2099.
    bcd7[0] = to_bcd(static_cast<int>((c.year % 100 + 100) % 100));
    bcd7[1] = to_bcd(c.month);
    bcd7[2] = to_bcd(c.day);
    bcd7[3] = to_bcd(c.hour);
    bcd7[4] = to_bcd(c.minute);
    bcd7[5] = to_bcd(c.second);
    bcd7[6] = to_bcd(c.weekday);
    return 0;
}

// Only six bytes are read; the weekday is not taken from the caller.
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
    const int64_t wanted = days_from_civil(year, v[1], v[2]) * 86400 + v[3] * 3600 + v[4] * 60 + v[5];
    return sim::set_terminal_seconds(wanted) ? 0 : -1;
}

} // extern "C"
