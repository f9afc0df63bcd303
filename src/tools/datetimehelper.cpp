/*
 * Reads and sets the terminal's clock through its BCD record. A read decodes the six date and time
 * bytes under the global lock and gives the reset value when the clock cannot be read or holds no
 * valid date. A set ignores the year it is given: it tries the clock's year and the two beside it,
 * and writes the one that lands closest to the clock's present time.
 */
#include "datetimehelper.h"

#include <cstdint>
#include <cstdlib>

#include "pos_sys.h"

helper::AutoLock dateTimeLock;

namespace helper {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so January and February count to the year before and the leap day
    // falls last. 1970-01-01 gives era 4 and day 135080 of it, and 4 * 146097 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool is_leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12: it indexes the table.
unsigned days_in_month(int y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// 0x59 gives 59; 0x5A gives -1, which the callers take as an unreadable clock.
int from_bcd(unsigned char b) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) {
        return -1;
    }
    return (b >> 4) * 10 + (b & 0x0F);
}

unsigned char to_bcd(unsigned v) {
    return static_cast<unsigned char>(((v / 10) << 4) | (v % 10));
}

int64_t seconds_of(int y, unsigned m, unsigned d, unsigned hh, unsigned mi, unsigned ss) {
    return days_from_civil(y, m, d) * 86400 + hh * 3600 + mi * 60 + ss;
}

} // namespace

DateTime DateTimeHelper::getCurrentDateTime() {
    DateTime dt;
    dt_reset(&dt);
    shared_ptr<AutoLock::AutoLockHandle> held = dateTimeLock.lock();
    // The clock record, not gmtime_r: the terminal's time_t is 32 bits and
    // ends in January 2038, the record runs to 2099.
    unsigned char clock[7];
    if (sysGetTime(clock) != 0) {
        return dt;
    }
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = from_bcd(clock[i]);
        if (v[i] < 0) {
            return dt;
        }
    }
    if (dt_set(2000 + v[0], v[1], v[2], v[3], v[4], v[5], &dt) < 0) {
        dt_reset(&dt);
    }
    return dt;
}

void DateTimeHelper::setCurrentDateTime(DateTime dateTime) {
    const unsigned m = dateTime.month, d = dateTime.day;
    const unsigned hh = dateTime.hour, mi = dateTime.minute, ss = dateTime.second;
    // The day's upper limit depends on the year, so it is checked per candidate below.
    if (m < 1 || m > 12 || d < 1 || hh > 23 || mi > 59 || ss > 59) {
        return;
    }
    unsigned char clock[7];
    if (sysGetTime(clock) != 0) {
        return;
    }
    int cy = from_bcd(clock[0]), cm = from_bcd(clock[1]), cd = from_bcd(clock[2]);
    int ch = from_bcd(clock[3]), cmi = from_bcd(clock[4]), cs = from_bcd(clock[5]);
    if (cy < 0 || cm < 1 || cm > 12 || cd < 1 || ch < 0 || cmi < 0 || cs < 0) {
        return;
    }
    const int clock_year = 2000 + cy;
    const int64_t now = seconds_of(clock_year, static_cast<unsigned>(cm), static_cast<unsigned>(cd),
                                   static_cast<unsigned>(ch), static_cast<unsigned>(cmi),
                                   static_cast<unsigned>(cs));
    // The clock's own year first, so that it wins a tie.
    int best_year = -1;
    int64_t best_gap = 0;
    // With the clock at 31 December 2025 23:59 and a date of 1 January 00:01, 2025 is almost 365
    // days off and 2026 two minutes, so 2026 is written.
    for (int y : {clock_year, clock_year - 1, clock_year + 1}) {
        if (y < 2000 || y > 2099 || d > days_in_month(y, m)) {
            continue;
        }
        int64_t gap = std::llabs(seconds_of(y, m, d, hh, mi, ss) - now);
        if (best_year < 0 || gap < best_gap) {
            best_year = y;
            best_gap = gap;
        }
    }
    // No candidate has this day: 31 April, or 29 February with the clock in 2026. The clock stays
    // as it is.
    if (best_year < 0) {
        return;
    }
    // The seventh byte goes back as it was read.
    clock[0] = to_bcd(static_cast<unsigned>(best_year - 2000));
    clock[1] = to_bcd(m);
    clock[2] = to_bcd(d);
    clock[3] = to_bcd(hh);
    clock[4] = to_bcd(mi);
    clock[5] = to_bcd(ss);
    sysSetTime(clock);
}

} // namespace helper
