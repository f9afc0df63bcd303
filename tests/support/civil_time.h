// Terminal clock seconds (since 1970-01-01 00:00 of the terminal's own clock)
// of a date and time, and back, in 64 bits on every target: the terminal's
// time_t is 32 bits, and its timegm and gmtime_r stop in January 2038. Counted
// year by year and month by month, apart from the platform's own arithmetic,
// so a test compares two ways of getting there. Years from 1970 on.
#ifndef PAYTERM_TESTS_CIVIL_TIME_H
#define PAYTERM_TESTS_CIVIL_TIME_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

inline bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int month_days(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

inline int64_t civil_seconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    int64_t days = 0;
    for (int year = 1970; year < y; ++year)
        days += leap_year(year) ? 366 : 365;
    for (int m = 1; m < mo; ++m)
        days += month_days(y, m);
    days += d - 1;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

// "YYYY-MM-DD HH:MM:SS".
inline std::string civil_text(int64_t seconds) {
    int64_t days = seconds / 86400;
    const int64_t rest = seconds % 86400;
    int y = 1970;
    while (days >= (leap_year(y) ? 366 : 365))
        days -= leap_year(y++) ? 366 : 365;
    int m = 1;
    while (days >= month_days(y, m))
        days -= month_days(y, m++);
    char text[72]; // room for any int in every field
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, static_cast<int>(days) + 1,
                  static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
    return text;
}

} // namespace testsupport

#endif
