/*
 * Keeps a date and time in one small bit-field record and converts it between the Gregorian and
 * Jalali calendars, text and Iran time. The record holds only a year offset, from 2000 or from
 * 1380, and does not say which calendar it is in, so the caller must pick the matching function or
 * format. Conversions and second arithmetic go through a day number: one function turns a date
 * into a count of days, its partner turns the count back. Functions return 0 or a positive answer
 * on success and a negative code on failure, apart from comparisons and differences, whose
 * negative results can also mean "earlier".
 */
#include "datetime.h"

#include <stdio.h>
#include <string.h>

#include "errors.h"

/* Indexed by month less one. February stands at 28 here and Esfand at 29 in the table below; the
   leap day is left to the code that uses them. */
const unsigned char g_days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const unsigned char j_days_in_month[12] = {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29};

/* Highest year offset a valid word holds: the six-bit field's own limit,
 * 2063 Gregorian, 1443 Jalali. A terminal in service past 2032 still dates
 * its receipts, journals and reversals. */
#define KMaxYearOffset 63
/* Seconds added to UTC for Iran time while the summer hour is kept. */
#define KIRSTSummerSeconds (KIRSTSeconds + 3600)

/* The result has month 0 and day 0, so dt_is_valid refuses it until a date is set. */
void dt_reset(DateTime *dt)
{
    if (dt)
        memset(dt, 0, sizeof *dt);
}

/* Answers 1 or 0, or a negative code for a null pointer, so the result must not be used as a plain
   truth value. Each field is checked by itself; the day is not compared with the length of its
   month. */
int dt_is_valid(const DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    /* The day field holds at most 31; hours stop at 24, the end of a day. */
    unsigned year = dt->year, month = dt->month, day = dt->day;
    unsigned hour = dt->hour, minute = dt->minute, second = dt->second;
    return year <= KMaxYearOffset && month >= 1 && month <= 12 && day >= 1 && hour <= 24 &&
           minute <= 59 && second <= 59;
}

int dt_set_date(int year, int month, int day, DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    /* Three ways to give a year end in the same offset: 2024 gives 24, 1402 gives 22, and a bare
       24 stays 24. What lies between, such as 1379, fails the range test below. */
    int offset = year;
    if (year >= 2000)
        offset = year - 2000;
    else if (year >= 1380)
        offset = year - 1380;
    /* Month 0 and day 0 are let through (they make a word that dt_is_valid
     * refuses); day 32 does not fit the five-bit field and is kept as 0. */
    if (offset < 0 || offset > 63 || month < 0 || month > 12 || day < 0 || day > 32)
        return EEr_DT_InvalidDate;
    dt->year = (unsigned)offset & 0x3F;
    dt->month = (unsigned)month & 0x0F;
    dt->day = (unsigned)day & 0x1F;
    return 0;
}

int dt_set_time(int hour, int minute, int second, DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return EEr_DT_InvalidDate;
    dt->hour = (unsigned)hour;
    dt->minute = (unsigned)minute;
    dt->second = (unsigned)second;
    return 0;
}

int dt_set(int year, int month, int day, int hour, int minute, int sec, DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    /* Both halves run even when the first fails, so after an error dt may hold a new time beside
       its old date, or the reverse. */
    int rd = dt_set_date(year, month, day, dt);
    int rt = dt_set_time(hour, minute, sec, dt);
    return (rd < 0 || rt < 0) ? EEr_DT_InvalidDate : 0;
}

int dt_cpy(DateTime *des, const DateTime *src)
{
    if (!des || !src)
        return EEr_InvalidPointer;
    *des = *src;
    return 0;
}

int dt_cpy_date(DateTime *des, const DateTime *src)
{
    if (!des || !src)
        return EEr_InvalidPointer;
    des->year = src->year;
    des->month = src->month;
    des->day = src->day;
    return 0;
}

int dt_cpy_time(DateTime *des, const DateTime *src)
{
    if (!des || !src)
        return EEr_InvalidPointer;
    des->hour = src->hour;
    des->minute = src->minute;
    des->second = src->second;
    return 0;
}

/* Gives 86400 for 24:00:00, one more than the last second of the day. */
static int helper_time_to_sec(const DateTime *dt)
{
    return (int)dt->hour * 3600 + (int)dt->minute * 60 + (int)dt->second;
}

/* Goes from year to month to day to second of the day and stops at the first difference. Offsets
   are compared as they stand, so both values must be in the same calendar. 24:00:00 sorts before
   00:00:00 of the next day, although they are the same instant. */
int dt_cmp(const DateTime *dt1, const DateTime *dt2)
{
    if (!dt1 || !dt2)
        return EEr_InvalidPointer;
    int a[4] = {(int)dt1->year, (int)dt1->month, (int)dt1->day, helper_time_to_sec(dt1)};
    int b[4] = {(int)dt2->year, (int)dt2->month, (int)dt2->day, helper_time_to_sec(dt2)};
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

/* Turns the three-way answer of dt_is_valid into 0 or a negative code, which callers can pass on. */
static int check_valid(const DateTime *dt)
{
    int v = dt_is_valid(dt);
    if (v < 0)
        return v;
    return v ? 0 : EEr_DT_InvalidDate;
}

int dt_gregorian_year(const DateTime *dt)
{
    int r = check_valid(dt);
    return r < 0 ? r : (int)dt->year + 2000;
}

int dt_jalali_year(const DateTime *dt)
{
    int r = check_valid(dt);
    return r < 0 ? r : (int)dt->year + 1380;
}

/* Counts days from 1 January 1600, which is day 0. The divisions add the leap days of the years
   before this one: for 2000, y is 400 and 146000 + 100 - 4 + 1 gives 146097 for 1 January. */
int dt_gregorian_to_daynum(const DateTime *dt)
{
    int r = check_valid(dt);
    if (r < 0)
        return r;
    int Y = (int)dt->year + 2000;
    int y = Y - 1600;
    int n = 365 * y + (y + 3) / 4 - (y + 99) / 100 + (y + 399) / 400;
    for (unsigned m = 1; m < dt->month; ++m)
        n += g_days_in_month[m - 1];
    /* Every year of the valid range divisible by 4 is a leap year (2000 too). */
    if (dt->month > 2 && Y % 4 == 0)
        n += 1;
    return n + (int)dt->day - 1;
}

int dt_gregorian_from_daynum(unsigned int day_num, DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    unsigned n = day_num;
    /* 146097 days make 400 years. As an example, 154922 leaves 8825 and the year 2000; six blocks
       of 1461 days then lead to 2024 with 59 left, which the month loop turns into 29 February. */
    int Y = 1600 + 400 * (int)(n / 146097);
    n %= 146097;
    int leap = 1;
    /* The first century of the 400 years has 36525 days, the others 36524, because their first
       year is not a leap year. The day taken off here evens that out; adding it back past day 365
       lets the four-year blocks below count as if that leap day existed. */
    if (n >= 36525) {
        n -= 1;
        Y += 100 * (int)(n / 36524);
        n %= 36524;
        if (n >= 365)
            n += 1;
        else
            leap = 0;
    }
    Y += 4 * (int)(n / 1461);
    n %= 1461;
    /* The first year of a four-year block is the leap year with 366 days; beyond it, one day is
       removed so that the other years divide evenly by 365. */
    if (n >= 366) {
        leap = 0;
        n -= 1;
        Y += (int)(n / 365);
        n %= 365;
    }
    unsigned m = 0;
    for (; m < 11; ++m) {
        unsigned len = g_days_in_month[m] + ((m == 1 && leap) ? 1u : 0u);
        if (n < len)
            break;
        n -= len;
    }
    /* A day the six-bit year cannot hold is refused, never wrapped to 2000. */
    if (Y < 2000 || Y - 2000 > KMaxYearOffset)
        return EEr_DT_InvalidDate;
    /* The fields are written only once the year is accepted, and the time fields are left alone;
       helper_add_sec and the calendar conversions rely on that. */
    dt->year = (unsigned)(Y - 2000);
    dt->month = m + 1;
    dt->day = (n + 1) & 0x1F;
    return 0;
}

int dt_jalali_to_daynum(const DateTime *dt)
{
    int r = check_valid(dt);
    if (r < 0)
        return r;
    /* Day 0 is 1 Farvardin 979. Every 33 years hold 8 leap years, and the last term counts those
       of the unfinished cycle. For 1403, y is 424: 154760 + 96 + 7 gives 154863 for the first day
       of the year. */
    int y = (int)dt->year + 1380 - 979;
    int n = 365 * y + 8 * (y / 33) + ((y % 33) + 3) / 4;
    for (unsigned m = 1; m < dt->month; ++m)
        n += j_days_in_month[m - 1];
    return n + (int)dt->day - 1;
}

int dt_jalali_from_daynum(unsigned int day_num, DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    unsigned n = day_num;
    /* 12053 days are 33 years with 8 leap days. 154863 holds 12 such cycles, giving 1375, and
       leaves 10227, which is exactly seven blocks of 1461 days: 1 Farvardin 1403. */
    int Y = 979 + 33 * (int)(n / 12053);
    n %= 12053;
    Y += 4 * (int)(n / 1461);
    n %= 1461;
    /* As in the Gregorian version, the first year of a block is the one with 366 days. */
    if (n >= 366) {
        Y += (int)((n - 1) / 365);
        n = (n - 1) % 365;
    }
    /* Esfand takes what is left: 30 days in a leap year. */
    unsigned m = 0;
    for (; m < 11; ++m) {
        if (n < j_days_in_month[m])
            break;
        n -= j_days_in_month[m];
    }
    if (Y < 1380 || Y - 1380 > KMaxYearOffset)
        return EEr_DT_InvalidDate;
    dt->year = (unsigned)(Y - 1380);
    dt->month = m + 1;
    dt->day = (n + 1) & 0x1F;
    return 0;
}

/* hour t / 3600 etc.; t = 86400 is 24:00:00, the end of the day. */
static int helper_sec_to_time(long long t, DateTime *dt)
{
    if (t < 0 || t > KDayInSec)
        return EEr_InvalidFormat;
    dt->hour = (unsigned)(t / 3600);
    dt->minute = (unsigned)((t / 60) % 60);
    dt->second = (unsigned)(t % 60);
    return 0;
}

/* These two types let the arithmetic below serve both calendars; the pair passed in must belong to
   the same one. */
typedef int (*to_daynum_fn)(const DateTime *);
typedef int (*from_daynum_fn)(unsigned int, DateTime *);

static int helper_add_sec(int seconds, DateTime *dt, to_daynum_fn to_day, from_daynum_fn from_day)
{
    if (!dt)
        return EEr_InvalidPointer;
    if (seconds == 0)
        return 0;
    /* Valid dates start at 2000 or 1380, far above day 0, so a result of 0 or less can only be an
       error. */
    int day = to_day(dt);
    if (day <= 0)
        return EEr_DT_InvalidDate;
    /* Widened first, because the time of day plus a large int could overflow an int. */
    long long t = (long long)helper_time_to_sec(dt) + seconds;
    long long days;
    if (t >= 0) {
        days = t / KDayInSec;
        t %= KDayInSec;
    } else {
        /* A negative total that is a whole number of days ends on 24:00:00
         * of the day before, never on 00:00:00 of the day itself. */
        long long a = -t;
        /* 00:30:00 less one hour gives -1800: one day back and 86400 - 1800 = 84600, which is
           23:30:00. A total of exactly 0 takes the branch above and stays at 00:00:00 of the same
           day. */
        days = -(a / KDayInSec) - 1;
        t = KDayInSec - (a % KDayInSec);
    }
    long long target = (long long)day + days;
    if (target < 0)
        return EEr_DT_InvalidDate;
    /* Worked on as a copy, so a day outside the year range leaves the caller's value unchanged. */
    DateTime moved = *dt;
    int r = from_day((unsigned)target, &moved);
    if (r < 0)
        return r;
    *dt = moved;
    return helper_sec_to_time(t, dt);
}

int dt_gregorian_add_seconds(int seconds, DateTime *dt)
{
    return helper_add_sec(seconds, dt, dt_gregorian_to_daynum, dt_gregorian_from_daynum);
}

int dt_jalali_add_seconds(int seconds, DateTime *dt)
{
    return helper_add_sec(seconds, dt, dt_jalali_to_daynum, dt_jalali_from_daynum);
}

static int helper_diff(const DateTime *dt1, const DateTime *dt2, to_daynum_fn to_day)
{
    if (!dt1 || !dt2)
        return EEr_InvalidPointer;
    int tod = helper_time_to_sec(dt1) - helper_time_to_sec(dt2);
    /* Within one date the day numbers are not needed, so times can be subtracted even when both
       date fields are still zero. */
    if (dt1->year == dt2->year && dt1->month == dt2->month && dt1->day == dt2->day)
        return tod;
    return (to_day(dt1) - to_day(dt2)) * KDayInSec + tod;
}

int dt_gregorian_diff(const DateTime *dt1, const DateTime *dt2)
{
    return helper_diff(dt1, dt2, dt_gregorian_to_daynum);
}

int dt_jalali_diff(const DateTime *dt1, const DateTime *dt2)
{
    return helper_diff(dt1, dt2, dt_jalali_to_daynum);
}

/* Treats the seconds as a length of time, not as a moment in a calendar: months count as 30 days
   and years as 365. 90061 seconds give day 1 and 01:01:01. */
int dt_from_seconds(unsigned int seconds, DateTime *dt)
{
    if (!dt)
        return EEr_InvalidPointer;
    dt_reset(dt);
    dt->second = seconds % 60;
    dt->minute = (seconds % 3600) / 60;
    dt->hour = (seconds % KDayInSec) / 3600;
    if (seconds > KDayInSec) {
        unsigned days = seconds / KDayInSec;
        dt->day = (days % 30) & 0x1F;
        dt->month = ((days / 30) % 12) & 0x0F;
        dt->year = (days / 365) & 0x3F;
    }
    return 0;
}

/* Text length of each format, 0 to 11. */
static const unsigned char kFormatLength[12] = {15, 13, 8, 6, 15, 13, 8, 6, 19, 19, 6, 4};

/* The value indexes the length and pattern tables, so it must be checked before either is used. */
static int valid_format(TDateTime_Formats fmt)
{
    return (int)fmt >= 0 && (int)fmt <= 11;
}

/* Prints the fields as they are, without a validity check, and adds the base year that the format
   implies. A Jalali value printed with a Gregorian format is therefore not converted, only
   labelled with the wrong year. */
int dt_to_string(const DateTime *dt, TDateTime_Formats fmt, char *string, unsigned int max_length)
{
    if (!dt || !string)
        return EEr_InvalidPointer;
    if (!valid_format(fmt))
        return EEr_InvalidFormat;
    int Y = (int)dt->year, M = (int)dt->month, D = (int)dt->day;
    int h = (int)dt->hour, m = (int)dt->minute, s = (int)dt->second;
    char work[48];
    int n = 0;
    switch (fmt) {
    case EFMT_DT_YYYYMMDD_HHmmSS:
        n = snprintf(work, sizeof work, "%04d%02d%02d-%02d%02d%02d", Y + 2000, M, D, h, m, s);
        break;
    case EFMT_DT_YYMMDD_HHmmSS:
        n = snprintf(work, sizeof work, "%02d%02d%02d-%02d%02d%02d", Y, M, D, h, m, s);
        break;
    case EFMT_DT_YYYYMMDD:
        n = snprintf(work, sizeof work, "%04d%02d%02d", Y + 2000, M, D);
        break;
    case EFMT_DT_YYMMDD:
        n = snprintf(work, sizeof work, "%02d%02d%02d", Y, M, D);
        break;
    case EFMT_DT_JJJJMMDD_HHmmSS:
        n = snprintf(work, sizeof work, "%04d%02d%02d-%02d%02d%02d", Y + 1380, M, D, h, m, s);
        break;
    case EFMT_DT_JJMMDD_HHmmSS:
        /* The two-digit Jalali year is the year less 1300: 1402 prints 102. */
        n = snprintf(work, sizeof work, "%02d%02d%02d-%02d%02d%02d", Y + 80, M, D, h, m, s);
        break;
    case EFMT_DT_JJJJMMDD:
        n = snprintf(work, sizeof work, "%04d%02d%02d", Y + 1380, M, D);
        break;
    case EFMT_DT_JJMMDD:
        n = snprintf(work, sizeof work, "%02d%02d%02d", Y + 80, M, D);
        break;
    case EFMT_DT_ISO_8601:
        n = snprintf(work, sizeof work, "%04d-%02d-%02dT%02d:%02d:%02d", Y + 2000, M, D, h, m, s);
        break;
    case EFMT_DT_ISO_8601_J:
        n = snprintf(work, sizeof work, "%04d-%02d-%02dT%02d:%02d:%02d", Y + 1380, M, D, h, m, s);
        break;
    case EFMT_DT_HHmmSS:
        n = snprintf(work, sizeof work, "%02d%02d%02d", h, m, s);
        break;
    case EFMT_DT_HHmm:
        n = snprintf(work, sizeof work, "%02d%02d", h, m);
        break;
    }
    /* The closing zero needs room too: a 15-character format needs max_length of at least 16. On
       refusal nothing is written to the caller's buffer. */
    if (n < 0 || (unsigned)n >= max_length)
        return EEr_SmallBuffer;
    memcpy(string, work, (size_t)n + 1);
    return 0;
}

/* Reads the fields of a pattern: 'Y' a four-digit field, '2' a two-digit
 * field, any other character a literal. Each field takes one to its width of
 * digits (no sign, no blanks). The count of fields read, or -1. */
static int scan_fields(const char *s, const char *pattern, int *out)
{
    int count = 0;
    for (const char *p = pattern; *p; ++p) {
        if (*p == 'Y' || *p == '2') {
            int width = *p == 'Y' ? 4 : 2;
            int v = 0, digits = 0;
            while (digits < width && *s >= '0' && *s <= '9') {
                v = v * 10 + (*s++ - '0');
                ++digits;
            }
            /* The end of the string also stops here or at a literal that does not match, so the
               scan never runs past the closing zero. Text behind the last field is not looked at. */
            if (digits == 0)
                return -1;
            out[count++] = v;
        } else if (*s++ != *p) {
            return -1;
        }
    }
    return count;
}

int dt_from_string(const char *string, TDateTime_Formats fmt, DateTime *dt)
{
    if (!string || !dt)
        return EEr_InvalidPointer;
    if (!valid_format(fmt))
        return EEr_InvalidFormat;
    /* Looks at no more than the format's length, so the buffer may go on beyond it; a longer
       string is accepted and its tail ignored. */
    if (strnlen(string, kFormatLength[fmt]) < kFormatLength[fmt])
        return EEr_SmallBuffer;
    /* Indexed by the format's number, like kFormatLength, so a new or moved format has to change
       both tables. */
    static const char *const patterns[12] = {
        "Y22-222", "222-222", "Y22", "222", "Y22-222", "222-222",
        "Y22",     "222",     "Y-2-2T2:2:2", "Y-2-2T2:2:2", "222", "22"};
    int f[6] = {0};
    if (scan_fields(string, patterns[fmt], f) < 0)
        return EEr_DT_InvalidDate;
    int r = 0;
    switch (fmt) {
    case EFMT_DT_YYYYMMDD_HHmmSS:
    case EFMT_DT_JJJJMMDD_HHmmSS:
    case EFMT_DT_ISO_8601:
    case EFMT_DT_ISO_8601_J:
    case EFMT_DT_YYMMDD_HHmmSS:
        /* Full and two-digit Gregorian years share this path, because dt_set_date takes 2024 and
           24 alike. */
        r = dt_set(f[0], f[1], f[2], f[3], f[4], f[5], dt);
        break;
    case EFMT_DT_YYYYMMDD:
    case EFMT_DT_JJJJMMDD:
    case EFMT_DT_YYMMDD:
        r = dt_set_date(f[0], f[1], f[2], dt);
        break;
    case EFMT_DT_JJMMDD_HHmmSS:
        /* Only 80 to 99 (1380 to 1399) make a valid year here. */
        r = dt_set(f[0] + 1300, f[1], f[2], f[3], f[4], f[5], dt);
        break;
    case EFMT_DT_JJMMDD:
        r = dt_set_date(f[0] + 1300, f[1], f[2], dt);
        break;
    case EFMT_DT_HHmmSS:
        r = dt_set_time(f[0], f[1], f[2], dt);
        break;
    case EFMT_DT_HHmm:
        r = dt_set_time(f[0], f[1], 0, dt);
        break;
    }
    if (r < 0)
        return EEr_DT_InvalidDate;
    /* The whole record is checked, not just the part that was read: for the time-only formats dt
       must already hold a valid date, or the call fails although the time was stored. */
    return dt_is_valid(dt) == 1 ? 0 : EEr_DT_InvalidDate;
}

int dt_gregorian_to_jalali(const DateTime *gre, DateTime *jal)
{
    int r = check_valid(gre);
    if (r < 0)
        return r;
    if (!jal)
        return EEr_InvalidPointer;
    /* Starting from a copy carries the time of day over, and it lets both pointers name the same
       record. */
    DateTime out = *gre;
    /* 79 is the distance between the two day 0s: 1 Farvardin 979 fell on 20 March 1600. 20 March
       2024 is 154942, and less 79 it is 154863, or 1 Farvardin 1403. Gregorian dates before 21
       March 2001 fall before 1380 and are refused. */
    r = dt_jalali_from_daynum((unsigned)(dt_gregorian_to_daynum(gre) - 79), &out);
    if (r < 0)
        return r;
    *jal = out;
    return 0;
}

int dt_jalali_to_gregorian(const DateTime *jal, DateTime *gre)
{
    int r = check_valid(jal);
    if (r < 0)
        return r;
    if (!gre)
        return EEr_InvalidPointer;
    DateTime out = *jal;
    /* The same distance the other way. Jalali days after the end of 2063 do not fit the Gregorian
       year and are refused. */
    r = dt_gregorian_from_daynum((unsigned)(dt_jalali_to_daynum(jal) + 79), &out);
    if (r < 0)
        return r;
    *gre = out;
    return 0;
}

/* The summer hour is decided by the Jalali month alone (months 1 to 6), not
 * by the hour of the change: the payment switch computes it the same way. */
static int irst_offset(unsigned jalali_month)
{
    return jalali_month <= 6 ? KIRSTSummerSeconds : KIRSTSeconds;
}

int dt_gmt_to_irst(const DateTime *gmt, DateTime *irst)
{
    if (!irst)
        return EEr_InvalidPointer;
    DateTime jal;
    int r = dt_gregorian_to_jalali(gmt, &jal);
    if (r < 0)
        return r;
    /* The month that decides the offset is that of the GMT day, taken before the shift. The result
       stays Jalali, which is the form dt_irst_to_gmt expects. */
    r = dt_jalali_add_seconds(irst_offset(jal.month), &jal);
    if (r < 0)
        return r;
    *irst = jal;
    return 0;
}

int dt_irst_to_gmt(const DateTime *irst, DateTime *gmt)
{
    if (!gmt)
        return EEr_InvalidPointer;
    DateTime gre;
    int r = dt_jalali_to_gregorian(irst, &gre);
    if (r < 0)
        return r;
    /* The offset comes from the Jalali month of the input, since `gre` already holds a Gregorian
       month by now. */
    r = dt_gregorian_add_seconds(-irst_offset(irst->month), &gre);
    if (r < 0)
        return r;
    *gmt = gre;
    return 0;
}
