// The packed date-time word, day numbers, both calendars, Iran time and the
// twelve text formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "civil_time.h"
#include "datetime.h"
#include "errors.h"

namespace {

// Writes the fields directly, without the library's checks, so the tests can also build invalid
// words such as month 13. The year is an offset from 2000 or 1380, depending on the calendar the
// test has in mind. A value too large for its field would lose its upper bits.
DateTime make(int offset, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateTime dt;
    dt_reset(&dt);
    dt.year = static_cast<unsigned>(offset);
    dt.month = static_cast<unsigned>(month);
    dt.day = static_cast<unsigned>(day);
    dt.hour = static_cast<unsigned>(hour);
    dt.minute = static_cast<unsigned>(minute);
    dt.second = static_cast<unsigned>(second);
    return dt;
}

// A word that cannot be formatted gives "?", so the failure shows up in the comparison. The
// default format reads the year as Jalali; Gregorian words need the format named.
std::string iso(const DateTime &dt, TDateTime_Formats fmt = EFMT_DT_ISO_8601_J) {
    char text[32];
    if (dt_to_string(&dt, fmt, text, sizeof text) != 0) {
        return "?";
    }
    return text;
}

// Copies the bits into a plain integer, so that one comparison covers every field, including dates
// that have no valid text.
uint32_t word(const DateTime &dt) {
    uint32_t w;
    std::memcpy(&w, &dt, sizeof w);
    return w;
}

} // namespace

TEST(DateTimeWord, FieldsSitAtTheirBits) {
    static_assert(sizeof(DateTime) == 4, "one 32-bit word");
    DateTime dt = make(22, 5, 10, 8, 7, 6);
    // From the lowest bit up: year 6 bits, month 4, day 5, hour 5, minute 6, second 6, which fills
    // the 32 bits. The next check sets every field to its largest value and so every bit.
    uint32_t expected = 22u | (5u << 6) | (10u << 10) | (8u << 15) | (7u << 20) | (6u << 26);
    EXPECT_EQ(expected, word(dt));
    EXPECT_EQ(0xFFFFFFFFu, word(make(63, 15, 31, 31, 63, 63)));
}

TEST(DateTimeWord, SetAndValidity) {
    // The year may come in three forms: Gregorian from 2000, Jalali from 1380, or the bare offset
    // 0 to 63. So 2024 gives 24, 1402 gives 22 and 33 stays 33, while 1379 and 64 fit none of
    // them.
    struct Case {
        int year, month, day;
        int result;
        unsigned offset;
    } dates[] = {
        {1402, 5, 10, 0, 22}, {2024, 2, 29, 0, 24}, {1379, 1, 1, EEr_DT_InvalidDate, 0},
        {33, 1, 1, 0, 33},    {63, 12, 31, 0, 63},  {64, 1, 1, EEr_DT_InvalidDate, 0},
        {2000, 13, 1, EEr_DT_InvalidDate, 0},       {2000, 1, 33, EEr_DT_InvalidDate, 0},
        {-1, 1, 1, EEr_DT_InvalidDate, 0},
    };
    for (const Case &c : dates) {
        // The word starts at zero, so a refused date has to leave the year at 0.
        DateTime dt = make(0, 0, 0);
        EXPECT_EQ(c.result, dt_set_date(c.year, c.month, c.day, &dt)) << c.year;
        EXPECT_EQ(c.offset, dt.year) << c.year;
    }
    DateTime dt = make(1, 1, 1);
    // The day field has five bits, so 32 is stored as 0. The setter's limits are wider than the
    // valid dates, which is why dt_is_valid() is a separate question.
    EXPECT_EQ(0, dt_set_date(2000, 0, 32, &dt)); // kept, but not a valid date
    EXPECT_EQ(0u, dt.day);
    EXPECT_EQ(0, dt_is_valid(&dt));

    // The setter refuses hour 24, but dt_is_valid() below accepts it: adding seconds can produce
    // 24:00:00.
    EXPECT_EQ(EEr_DT_InvalidDate, dt_set_time(24, 0, 0, &dt));
    EXPECT_EQ(EEr_DT_InvalidDate, dt_set_time(0, 60, 0, &dt));
    dt = make(0, 0, 0);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_set(2024, 3, 20, 25, 0, 0, &dt));
    EXPECT_EQ(24u, dt.year); // the date is written all the same
    EXPECT_EQ(EEr_InvalidPointer, dt_set(2024, 3, 20, 1, 0, 0, nullptr));

    EXPECT_EQ(1, dt_is_valid(&(dt = make(32, 12, 31, 24, 59, 59))));
    // Past 2032 the word still dates: every year its six bits hold is valid.
    EXPECT_EQ(1, dt_is_valid(&(dt = make(33, 1, 1))));
    EXPECT_EQ(1, dt_is_valid(&(dt = make(63, 12, 31, 23, 59, 59))));
    EXPECT_EQ(0, dt_is_valid(&(dt = make(0, 0, 0))));
    EXPECT_EQ(EEr_InvalidPointer, dt_is_valid(nullptr));
}

// 2000-01-01 has number 146097. 2001-03-21 is 366 + 79 days later, 146542. The Jalali number of
// that same day, 1380-01-01, is 146463, so numbers from the two calendars differ by 79 and must
// not be mixed.
TEST(DayNumbers, Anchors) {
    DateTime g2000 = make(0, 1, 1);
    DateTime g2001 = make(1, 3, 21);
    DateTime j1380 = make(0, 1, 1);
    EXPECT_EQ(146097, dt_gregorian_to_daynum(&g2000));
    EXPECT_EQ(146542, dt_gregorian_to_daynum(&g2001));
    EXPECT_EQ(146463, dt_jalali_to_daynum(&j1380));
    // The time is filled in first to show that turning a number into a date replaces only the date
    // fields.
    DateTime out = make(0, 0, 0, 7, 8, 9);
    EXPECT_EQ(0, dt_gregorian_from_daynum(146097, &out));
    EXPECT_EQ("2000-01-01T07:08:09", iso(out, EFMT_DT_ISO_8601)); // time untouched
    EXPECT_EQ(0, dt_jalali_from_daynum(146463, &out));
    EXPECT_EQ("1380-01-01T07:08:09", iso(out));
    DateTime bad = make(3, 13, 1); // no thirteenth month
    EXPECT_EQ(EEr_DT_InvalidDate, dt_gregorian_to_daynum(&bad));
    EXPECT_EQ(EEr_InvalidPointer, dt_jalali_to_daynum(nullptr));
}

// The same day in both calendars, with the years as offsets from 2000 and from 1380.
struct CalendarCase {
    int g_offset, g_month, g_day;
    int j_offset, j_month, j_day;
};

class Calendars : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(Calendars, GregorianAndJalaliAgree) {
    const CalendarCase &c = GetParam();
    // The time of day has to pass through the conversion unchanged in both directions.
    DateTime gre = make(c.g_offset, c.g_month, c.g_day, 13, 14, 15);
    DateTime jal;
    ASSERT_EQ(0, dt_gregorian_to_jalali(&gre, &jal));
    EXPECT_EQ(iso(make(c.j_offset, c.j_month, c.j_day, 13, 14, 15)), iso(jal));
    DateTime back;
    ASSERT_EQ(0, dt_jalali_to_gregorian(&jal, &back));
    EXPECT_EQ(word(gre), word(back));
}

// Several pairs sit on either side of the Jalali new year, where an error of one day shows. After
// the common year 1402 it falls on 2024-03-20; after the leap year 1403 it falls on 2025-03-21,
// with 1403-12-30 the day before.
INSTANTIATE_TEST_SUITE_P(Examples, Calendars,
                         ::testing::Values(CalendarCase{1, 3, 21, 0, 1, 1},   // first valid day
                                           CalendarCase{24, 3, 20, 23, 1, 1},
                                           CalendarCase{25, 3, 20, 23, 12, 30}, // 1403 is leap
                                           CalendarCase{25, 3, 21, 24, 1, 1},
                                           CalendarCase{24, 3, 19, 22, 12, 29},
                                           CalendarCase{24, 2, 29, 22, 12, 10},
                                           CalendarCase{23, 8, 1, 22, 5, 10},
                                           CalendarCase{32, 12, 31, 31, 10, 11}));

TEST(Calendars, OutsideTheRangeIsRefused) {
    // Month 13 fits in the four-bit field, so such a word can exist and has to be caught by the
    // conversion.
    DateTime gre = make(3, 13, 1);
    DateTime jal = make(5, 5, 5);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_gregorian_to_jalali(&gre, &jal));
    EXPECT_EQ(word(make(5, 5, 5)), word(jal)); // output untouched
    DateTime empty = make(0, 0, 0);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_jalali_to_gregorian(&empty, &jal));
    EXPECT_EQ(EEr_DT_InvalidDate, dt_gregorian_year(&gre));
    // The year functions only add their base, without converting: the same word is 2003 to one and
    // 1383 to the other. The caller has to know which calendar the word holds.
    DateTime ok = make(3, 1, 1);
    EXPECT_EQ(2003, dt_gregorian_year(&ok));
    EXPECT_EQ(1383, dt_jalali_year(&ok));
}

// Every day both calendars hold: Gregorian to Jalali to Gregorian gives the
// day back, each calendar is checked against a day-by-day count of its own
// (the month lengths and leap years of each, counted here).
TEST(Calendars, RoundTripOverEveryDayOfTheRange) {
    // The leap years are mostly four years apart, but five between 1403 and 1408 and between 1436
    // and 1441, so a plain test for division by four would not do.
    const int kLeap[] = {1383, 1387, 1391, 1395, 1399, 1403, 1408, 1412,
                         1416, 1420, 1424, 1428, 1432, 1436, 1441};
    auto jalali_leap = [&](int y) {
        for (int l : kLeap) {
            if (l == y) {
                return true;
            }
        }
        return false;
    };
    // Both counts start on the same day, 1380-01-01 and 2001-03-21, whose Gregorian day number is
    // 146542. All three have to advance together, once per pass.
    int jy = 1380, jm = 1, jd = 1;
    int gy = 2001, gm = 3, gd = 21;
    int days = 0;
    int expected_day = 146542;
    // The limit is the Gregorian year: 2063 is offset 63, the most that six bits hold.
    for (; gy < 2064; ++days, ++expected_day) {
        DateTime gre = make(gy - 2000, gm, gd, 23, 59, 59);
        // ASSERT stops at the first wrong day; EXPECT could report thousands of follow-on
        // failures.
        ASSERT_EQ(expected_day, dt_gregorian_to_daynum(&gre)) << iso(gre, EFMT_DT_ISO_8601);
        DateTime fromNum = make(0, 0, 0);
        dt_gregorian_from_daynum(static_cast<unsigned>(expected_day), &fromNum);
        // The time is left out of the expected word, since fromNum started with a zero time and
        // the day number carries none.
        ASSERT_EQ(word(make(gre.year, gre.month, gre.day)), word(fromNum));

        DateTime jal;
        ASSERT_EQ(0, dt_gregorian_to_jalali(&gre, &jal));
        ASSERT_EQ(iso(make(jy - 1380, jm, jd, 23, 59, 59)), iso(jal)) << iso(gre, EFMT_DT_ISO_8601);
        // 79 is the fixed distance between the two numberings, as in the anchors: 146542 less
        // 146463.
        ASSERT_EQ(expected_day - 79, dt_jalali_to_daynum(&jal));
        DateTime back;
        ASSERT_EQ(0, dt_jalali_to_gregorian(&jal, &back));
        ASSERT_EQ(word(gre), word(back));

        // Steps the Gregorian date by hand: past the month's last day it goes to day 1 of the next
        // month, and past December to the next year.
        if (++gd > testsupport::month_days(gy, gm)) {
            gd = 1;
            if (++gm > 12) {
                gm = 1;
                ++gy;
            }
        }
        // Months 1 to 6 have 31 days, 7 to 11 have 30, and the twelfth has 29, or 30 in a leap
        // year.
        int len = jm <= 6 ? 31 : jm <= 11 ? 30 : (jalali_leap(jy) ? 30 : 29);
        if (++jd > len) {
            jd = 1;
            if (++jm > 12) {
                jm = 1;
                ++jy;
            }
        }
    }
    // 63 years of 365 days and 15 leap days make 23010; without the 79 days of 2001 before 21
    // March, 22931 remain. The count proves that the loop really covered the range.
    EXPECT_EQ(22931, days); // 2001-03-21 to 2063-12-31
}

// A day the six-bit year cannot hold is refused and nothing is written:
// never wrapped round to 2000 or 1380.
TEST(Calendars, YearsTheWordCannotHoldAreRefused) {
    // The Gregorian year would be offset 64, which cut to six bits would read as 0.
    DateTime jal = make(63, 1, 1, 12, 0, 0); // 1443: Gregorian 2064
    DateTime gre = make(7, 7, 7);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_jalali_to_gregorian(&jal, &gre));
    EXPECT_EQ(word(make(7, 7, 7)), word(gre));
    // Here the Jalali offset would be negative, 1378 - 1380 = -2.
    DateTime early = make(0, 1, 1); // 2000-01-01: Jalali 1378
    DateTime out = make(7, 7, 7);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_gregorian_to_jalali(&early, &out));
    EXPECT_EQ(word(make(7, 7, 7)), word(out));
    // The same limit holds when seconds are added: the day after the last one is refused, and the
    // time keeps its old value too.
    DateTime last = make(63, 12, 31, 23, 59, 59);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_gregorian_add_seconds(1, &last));
    EXPECT_EQ(word(make(63, 12, 31, 23, 59, 59)), word(last));
    // The last second of 1442 moves on to 1443, offset 63, which the word still holds. Jalali sums
    // are bound by their own year field, even where no Gregorian equivalent would fit.
    DateTime jlast = make(62, 12, 29, 23, 59, 59); // 1442 is not a leap year
    EXPECT_EQ(0, dt_jalali_add_seconds(1, &jlast));
    EXPECT_EQ(word(make(63, 1, 1, 0, 0, 0)), word(jlast));
}

// The flag picks which calendar's function runs. In a refused case the end equals the start,
// because the word must stay unchanged. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct AddCase {
    const char *name;
    bool jalali;
    DateTime start;
    int seconds;
    int result;
    DateTime end;
};

class AddSeconds : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddSeconds, MovesDateAndTime) {
    const AddCase &c = GetParam();
    DateTime dt = c.start;
    int r = c.jalali ? dt_jalali_add_seconds(c.seconds, &dt) : dt_gregorian_add_seconds(c.seconds, &dt);
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(iso(c.end), iso(dt));
}

// Zero seconds succeeds even on an invalid word, while five seconds on one is refused. The leap
// cases differ only in the year: 1403-12-29 plus a day is 1403-12-30, but 1402-12-29 plus a day is
// 1403-01-01. In the long case 366 days from 2001-01-01 are a common year and one day more, giving
// 2002-01-02.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddSeconds,
    ::testing::Values(
        // A whole negative day from midnight ends on 24:00:00 of the day before that.
        AddCase{"minus_day_at_midnight", true, make(22, 5, 10), -86400, 0, make(22, 5, 8, 24, 0, 0)},
        AddCase{"minus_one_second", true, make(22, 5, 10), -1, 0, make(22, 5, 9, 23, 59, 59)},
        AddCase{"to_next_midnight", true, make(22, 5, 10, 23, 59, 59), 1, 0, make(22, 5, 11)},
        AddCase{"zero_on_invalid", true, make(0, 0, 0), 0, 0, make(0, 0, 0)},
        AddCase{"invalid", true, make(3, 13, 1), 5, EEr_DT_InvalidDate, make(3, 13, 1)},
        AddCase{"leap_esfand", true, make(23, 12, 29, 12), 86400, 0, make(23, 12, 30, 12)},
        AddCase{"common_esfand", true, make(22, 12, 29, 12), 86400, 0, make(23, 1, 1, 12)},
        AddCase{"gregorian_leap_day", false, make(24, 2, 28, 1), 86400, 0, make(24, 2, 29, 1)},
        AddCase{"gregorian_common", false, make(23, 2, 28, 1), 86400, 0, make(23, 3, 1, 1)},
        AddCase{"gregorian_year_back", false, make(24, 1, 1, 0, 0, 30), -60, 0,
                make(23, 12, 31, 23, 59, 30)},
        AddCase{"gregorian_long", false, make(1, 1, 1), 86400 * 366, 0, make(2, 1, 2)}),
    [](const ::testing::TestParamInfo<AddCase> &info) { return std::string(info.param.name); });

// The difference is the first argument minus the second, so it is positive when the first is
// later. dt_cmp() gives only the sign.
TEST(DateTimeDiff, SecondsBetween) {
    DateTime a = make(22, 5, 10, 10, 0, 0);
    DateTime b = make(22, 5, 10, 9, 59, 59);
    EXPECT_EQ(1, dt_jalali_diff(&a, &b));
    EXPECT_EQ(1, dt_cmp(&a, &b));
    EXPECT_EQ(-1, dt_cmp(&b, &a));
    EXPECT_EQ(0, dt_cmp(&a, &a));
    DateTime c = make(22, 5, 12, 9, 0, 0);
    // From the 10th at 10:00 to the 12th at 9:00 is two days less one hour.
    EXPECT_EQ(2 * 86400 - 3600, dt_jalali_diff(&c, &a));
    DateTime g1 = make(24, 3, 1), g2 = make(24, 2, 28);
    // 2024-02-29 lies between the two dates, so they are two days apart and not one.
    EXPECT_EQ(2 * 86400, dt_gregorian_diff(&g1, &g2));
    EXPECT_EQ(EEr_InvalidPointer, dt_cmp(nullptr, &a));
}

TEST(DateTimeDuration, SplitsSeconds) {
    DateTime dt = make(5, 5, 5, 5, 5, 5);
    // 90061 is 86400 + 3600 + 60 + 1: one day, one hour, one minute and one second. In a duration
    // the date fields are counts, so month 0 is proper here and the word need not be a valid date.
    EXPECT_EQ(0, dt_from_seconds(90061, &dt));
    EXPECT_EQ(word(make(0, 0, 1, 1, 1, 1)), word(dt));
    EXPECT_EQ(0, dt_from_seconds(86400, &dt)); // only beyond a day do the date fields count
    EXPECT_EQ(0u, word(dt));
    EXPECT_EQ(0, dt_from_seconds(400u * 86400u + 7, &dt));
    // Durations use months of 30 days and years of 360: 400 days are 360 + 30 + 10, that is one
    // year, one month and ten days.
    EXPECT_EQ(word(make(1, 1, 10, 0, 0, 7)), word(dt));
}

// Jalali month 3 gets +4:30, months 9 and 12 get +3:30. The month is that of the GMT date:
// 2024-03-20 is already month 1, so 20:00 becomes 00:30 on the next day, while 20:00 a day earlier
// becomes 23:30.
TEST(IranTime, SummerHourFollowsTheJalaliMonth) {
    struct Case {
        DateTime gmt;
        DateTime irst;
    } cases[] = {
        {make(24, 6, 1, 10), make(23, 3, 12, 14, 30)},        // month 3: +4:30
        {make(24, 12, 1, 10), make(23, 9, 11, 13, 30)},       // month 9: +3:30
        {make(24, 3, 20, 20), make(23, 1, 2, 0, 30)},         // into the next day
        {make(24, 3, 19, 20), make(22, 12, 29, 23, 30)},
    };
    for (const Case &c : cases) {
        DateTime out;
        ASSERT_EQ(0, dt_gmt_to_irst(&c.gmt, &out));
        EXPECT_EQ(iso(c.irst), iso(out));
        DateTime back;
        // The way back has to find the same offset from the local date, or the result would be an
        // hour off.
        ASSERT_EQ(0, dt_irst_to_gmt(&out, &back));
        EXPECT_EQ(iso(c.gmt, EFMT_DT_ISO_8601), iso(back, EFMT_DT_ISO_8601));
    }
    DateTime bad = make(3, 13, 1);
    DateTime out;
    EXPECT_EQ(EEr_DT_InvalidDate, dt_gmt_to_irst(&bad, &out));
    EXPECT_EQ(EEr_InvalidPointer, dt_gmt_to_irst(&cases[0].gmt, nullptr));
    EXPECT_EQ(EEr_DT_InvalidDate, dt_irst_to_gmt(&bad, &out));
}

struct FormatCase {
    TDateTime_Formats fmt;
    const char *text;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, PrintsAndReadsBack) {
    const FormatCase &c = GetParam();
    // Offset 19 is 1399 in the Jalali calendar, the last year whose two-digit form has two digits,
    // so one word serves all the formats.
    const DateTime dt = make(19, 5, 10, 8, 7, 6); // 2019 or 1399
    char text[32];
    ASSERT_EQ(0, dt_to_string(&dt, c.fmt, text, sizeof text));
    EXPECT_STREQ(c.text, text);
    const size_t len = std::strlen(c.text);
    // The size has to include the terminator: the text's length alone is refused, and one byte
    // more is enough.
    EXPECT_EQ(EEr_SmallBuffer, dt_to_string(&dt, c.fmt, text, static_cast<unsigned>(len)));
    EXPECT_EQ(0, dt_to_string(&dt, c.fmt, text, static_cast<unsigned>(len + 1)));

    // Reading into a word that already holds a date: the fields the format
    // carries are replaced, the others stay.
    DateTime back = make(1, 1, 1, 1, 1, 1);
    ASSERT_EQ(0, dt_from_string(c.text, c.fmt, &back));
    DateTime expected = make(1, 1, 1, 1, 1, 1);
    // The expected word is put together from the source's parts: formats with a date bring its
    // date and formats with a time bring its time. Whatever the text lacks keeps the ones from the
    // start.
    if (c.fmt != EFMT_DT_HHmmSS && c.fmt != EFMT_DT_HHmm) {
        dt_cpy_date(&expected, &dt);
    }
    if (c.fmt != EFMT_DT_YYYYMMDD && c.fmt != EFMT_DT_YYMMDD && c.fmt != EFMT_DT_JJJJMMDD &&
        c.fmt != EFMT_DT_JJMMDD) {
        dt_cpy_time(&expected, &dt);
    }
    // The hour and minute format is the exception: it carries no seconds but sets them to 0,
    // neither keeping the old 1 nor taking the source's 6.
    if (c.fmt == EFMT_DT_HHmm) {
        expected.second = 0;
    }
    EXPECT_EQ(word(expected), word(back)) << c.text;
    if (len > 0) {
        // One character less than the format needs is refused for its length.
        std::string shortText(c.text, len - 1);
        EXPECT_EQ(EEr_SmallBuffer, dt_from_string(shortText.c_str(), c.fmt, &back));
    }
}

// Every format value appears once. The Gregorian and Jalali rows print the same word, once as 2019
// and once as 1399.
INSTANTIATE_TEST_SUITE_P(Twelve, Formats,
                         ::testing::Values(FormatCase{EFMT_DT_YYYYMMDD_HHmmSS, "20190510-080706"},
                                           FormatCase{EFMT_DT_YYMMDD_HHmmSS, "190510-080706"},
                                           FormatCase{EFMT_DT_YYYYMMDD, "20190510"},
                                           FormatCase{EFMT_DT_YYMMDD, "190510"},
                                           FormatCase{EFMT_DT_JJJJMMDD_HHmmSS, "13990510-080706"},
                                           FormatCase{EFMT_DT_JJMMDD_HHmmSS, "990510-080706"},
                                           FormatCase{EFMT_DT_JJJJMMDD, "13990510"},
                                           FormatCase{EFMT_DT_JJMMDD, "990510"},
                                           FormatCase{EFMT_DT_ISO_8601, "2019-05-10T08:07:06"},
                                           FormatCase{EFMT_DT_ISO_8601_J, "1399-05-10T08:07:06"},
                                           FormatCase{EFMT_DT_HHmmSS, "080706"},
                                           FormatCase{EFMT_DT_HHmm, "0807"}));

TEST(Formats, EdgeCases) {
    DateTime dt = make(22, 5, 10, 8, 7, 6);
    char text[32];
    // The text has 19 characters, so 20 bytes are just enough and 19, tried below, are too few.
    EXPECT_EQ(0, dt_to_string(&dt, EFMT_DT_ISO_8601_J, text, 20));
    EXPECT_STREQ("1402-05-10T08:07:06", text);
    EXPECT_EQ(EEr_SmallBuffer, dt_to_string(&dt, EFMT_DT_ISO_8601_J, text, 19));
    // From 1400 on the two-digit Jalali year has three digits.
    EXPECT_EQ(0, dt_to_string(&dt, EFMT_DT_JJMMDD, text, sizeof text));
    // 1402 is written as 102, counted from 1300, so the text grows to seven characters and its
    // buffer needs one byte more.
    EXPECT_STREQ("1020510", text);
    EXPECT_EQ(0, dt_to_string(&dt, EFMT_DT_JJMMDD_HHmmSS, text, sizeof text));
    EXPECT_STREQ("1020510-080706", text);
    // 12 and, below, -1 lie just outside the formats' range of 0 to 11.
    EXPECT_EQ(EEr_InvalidFormat, dt_to_string(&dt, static_cast<TDateTime_Formats>(12), text, 32));
    EXPECT_EQ(EEr_InvalidFormat, dt_from_string("0000", static_cast<TDateTime_Formats>(-1), &dt));
    EXPECT_EQ(EEr_InvalidPointer, dt_to_string(&dt, EFMT_DT_HHmm, nullptr, 32));

    // The thirteenth month is refused whether the word held a valid date before or was empty.
    DateTime any = make(22, 5, 10, 8, 7, 6);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_from_string("1402-13-01T00:00:00", EFMT_DT_ISO_8601_J, &any));
    any = make(0, 0, 0);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_from_string("1402-13-01T00:00:00", EFMT_DT_ISO_8601_J, &any));
    EXPECT_EQ(EEr_SmallBuffer, dt_from_string("1402-05-01T00:00:0", EFMT_DT_ISO_8601_J, &any));
    // A time-only text into an empty word: the time is written, the word stays invalid.
    any = make(0, 0, 0);
    // A refusal here does not mean that nothing was written: the fields are stored and the whole
    // word is then judged, with its date still zero.
    EXPECT_EQ(EEr_DT_InvalidDate, dt_from_string("123456", EFMT_DT_HHmmSS, &any));
    EXPECT_EQ(word(make(0, 0, 0, 12, 34, 56)), word(any));
    // Text that does not scan as numbers.
    any = make(22, 5, 10);
    EXPECT_EQ(EEr_DT_InvalidDate, dt_from_string("1402-0x-10T00:00:00", EFMT_DT_ISO_8601_J, &any));
    // The text has the eight characters that the format wants, so its length passes and the minus
    // sign has to be caught.
    EXPECT_EQ(EEr_DT_InvalidDate, dt_from_string("-4020510", EFMT_DT_JJJJMMDD, &any));
    // Both failed scans left the word as it was.
    EXPECT_EQ(word(make(22, 5, 10)), word(any));
    // The two-digit Jalali year only reaches 1380 to 1399.
    EXPECT_EQ(EEr_DT_InvalidDate, dt_from_string("020510", EFMT_DT_JJMMDD, &any));
    // A Gregorian year in a Jalali format is taken as an offset all the same.
    EXPECT_EQ(0, dt_from_string("20240320", EFMT_DT_JJJJMMDD, &any));
    // 2024 is taken from 2000 and gives 24, which a Jalali reading of the word then shows as 1404.
    EXPECT_EQ(24u, any.year);
}

TEST(DateTimeCopy, DateAndTimeParts) {
    DateTime src = make(1, 2, 3, 4, 5, 6);
    DateTime des = make(0, 0, 0);
    EXPECT_EQ(0, dt_cpy_date(&des, &src));
    // Copying the date leaves the time at zero; copying the time afterwards completes the word
    // without touching the date.
    EXPECT_EQ(word(make(1, 2, 3)), word(des));
    EXPECT_EQ(0, dt_cpy_time(&des, &src));
    EXPECT_EQ(word(src), word(des));
    EXPECT_EQ(EEr_InvalidPointer, dt_cpy(nullptr, &src));
    dt_reset(nullptr); // ignored
}
