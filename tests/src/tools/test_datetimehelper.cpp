// The terminal clock as a DateTime: reading it (Gregorian and Jalali),
// setting it from the switch's month-day-time, and the e-purse card words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "civil_time.h"
#include "datetimehelper.h"
#include "errors.h"
#include "sim/core.h"
#include "tools.h"

namespace {

// Terminal wall-clock seconds of a date and time.
int64_t wall(int y, int mo, int d, int h, int mi, int s) { return testsupport::civil_seconds(y, mo, d, h, mi, s); }

std::string clock_text() { return testsupport::civil_text(sim::terminal_seconds()); }

// The year is an offset: 24 stands for 2024 in a Gregorian date and 22 for 1402 in a Jalali one.
// The reset comes first so that bits the six fields do not cover are defined, which word() relies
// on. Nothing is checked, so tests can build impossible dates.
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

std::string text(const DateTime &dt, TDateTime_Formats fmt) {
    char t[32];
    // A failed conversion gives "?", which matches no expected text and so fails the comparison.
    return dt_to_string(&dt, fmt, t, sizeof t) == 0 ? t : "?";
}

// Copies the first 32 bits of the structure, so two dates are compared in one step and a cleared
// date is simply 0.
uint32_t word(const DateTime &dt) {
    uint32_t w;
    std::memcpy(&w, &dt, sizeof w);
    return w;
}

class TerminalClock : public ::testing::Test {
protected:
    void SetUp() override { sim::use_virtual_clock(true); }
    // Turned off again so that later tests do not inherit the virtual clock.
    void TearDown() override { sim::use_virtual_clock(false); }
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
    void set_clock(int y, int mo, int d, int h, int mi, int s) {
        ASSERT_TRUE(sim::set_terminal_seconds(wall(y, mo, d, h, mi, s)));
    }
};

} // namespace

TEST_F(TerminalClock, ReadsGregorianAndJalali) {
    set_clock(2024, 3, 20, 8, 15, 30);
    DateTime gre = helper::DateTimeHelper::getCurrentDateTime();
    EXPECT_EQ("2024-03-20T08:15:30", text(gre, EFMT_DT_ISO_8601));

    helper::Tools tools;
    // Starts from a nonzero date so that a call which wrote nothing would be noticed.
    DateTime jal = make(5, 5, 5);
    EXPECT_EQ(0, tools.getCurrentTime(&jal));
    EXPECT_EQ("1403-01-01T08:15:30", text(jal, EFMT_DT_ISO_8601_J));
    EXPECT_EQ(EEr_InvalidPointer, tools.getCurrentTime(nullptr));
}

// A clock in 2040 still gives its Jalali date; one past the years the word
// holds (2063) is a failure, not a zero date handed on as success.
TEST_F(TerminalClock, DatesPast2032AndRefusesWhatTheWordCannotHold) {
    set_clock(2040, 1, 1, 10, 0, 0);
    helper::Tools tools;
    DateTime jal = make(5, 5, 5);
    EXPECT_EQ(0, tools.getCurrentTime(&jal));
    EXPECT_EQ("1418-10-11T10:00:00", text(jal, EFMT_DT_ISO_8601_J));
    // 2040 is stored as 40.
    EXPECT_EQ(40u, helper::DateTimeHelper::getCurrentDateTime().year);
    set_clock(2064, 1, 1, 10, 0, 0);
    // This call returns the date itself and has no error code, so a zero word is its only sign of
    // failure. The year offset would be 64, one more than the 63 that fits.
    EXPECT_EQ(0u, word(helper::DateTimeHelper::getCurrentDateTime()));
    jal = make(5, 5, 5);
    EXPECT_EQ(EEr_DT_InvalidDate, tools.getCurrentTime(&jal));
    EXPECT_EQ(0u, word(jal));
}

TEST_F(TerminalClock, SetTakesTheYearNearestTheClock) {
    struct Case {
        int clock[6];
        // The row with offset 9 still ends in 2024, which shows that the year is ignored.
        DateTime from_switch; // only month, day and time count
        const char *after;
    } cases[] = {
        // Just before New Year, the switch is already past it.
        {{2026, 12, 31, 23, 59, 50}, make(0, 1, 1, 0, 0, 5), "2027-01-01 00:00:05"},
        // Just after New Year, the switch is still before it.
        {{2027, 1, 1, 0, 0, 10}, make(0, 12, 31, 23, 59, 58), "2026-12-31 23:59:58"},
        {{2024, 6, 15, 12, 0, 0}, make(9, 3, 1, 9, 30, 0), "2024-03-01 09:30:00"},
        {{2024, 2, 28, 23, 59, 59}, make(0, 2, 29, 0, 0, 1), "2024-02-29 00:00:01"},
        // A date that is no real date changes nothing.
        {{2024, 6, 15, 12, 0, 0}, make(0, 13, 1, 9, 30, 0), "2024-06-15 12:00:00"},
        {{2024, 6, 15, 12, 0, 0}, make(0, 6, 15, 24, 0, 0), "2024-06-15 12:00:00"},
        {{2024, 6, 15, 12, 0, 0}, make(0, 6, 0, 1, 0, 0), "2024-06-15 12:00:00"},
        {{2023, 6, 15, 12, 0, 0}, make(0, 2, 30, 1, 0, 0), "2023-06-15 12:00:00"},
    };
    // In the first row 2026 would put the time almost a year back, while 2027 is 15 seconds ahead,
    // so 2027 wins. In the second, 2026 is 12 seconds back.
    for (const Case &c : cases) {
        set_clock(c.clock[0], c.clock[1], c.clock[2], c.clock[3], c.clock[4], c.clock[5]);
        // There is no result to check, so a refusal shows only as an unchanged clock.
        helper::DateTimeHelper::setCurrentDateTime(c.from_switch);
        EXPECT_EQ(c.after, clock_text());
    }
}

TEST(CardWords, LayoutOfTheCard) {
    helper::Tools tools;
    DateTime dt = make(22, 5, 10, 17, 5, 9);
    uint16_t date = 0, time = 0;
    EXPECT_EQ(0, tools.make_date1(&dt, &date));
    // Year from bit 9, month from bit 5, day below: 11264 + 160 + 10 = 11434.
    EXPECT_EQ(22 * 512 + 5 * 32 + 10, date);
    EXPECT_EQ(0, tools.make_time(&dt, &time));
    EXPECT_EQ(9 | (5 << 6) | (1 << 12), time); // 17 keeps its low four bits
    EXPECT_EQ(1, time >> 12);

    // The 32-bit card date-time: date in the low half, time in the high half.
    DateTime back = make(0, 0, 0);
    // An hour below 16 this time, because only those survive the card's four-bit field and come
    // back unchanged.
    dt = make(22, 5, 10, 13, 59, 58);
    tools.make_date1(&dt, &date);
    tools.make_time(&dt, &time);
    // The time is widened before the shift: as a plain int, 13 << 12 moved up by 16 more bits
    // would not fit.
    EXPECT_EQ(0, tools.get_datetime(static_cast<uint32_t>(date) | (static_cast<uint32_t>(time) << 16),
                                    &back));
    EXPECT_EQ(word(dt), word(back));

    back = make(9, 9, 9, 9, 9, 9);
    EXPECT_EQ(0, tools.get_datetime(0, &back));
    EXPECT_EQ(0u, word(back));

    // Only the date is unpacked; the time already in the structure must stay 7:07:07.
    back = make(0, 0, 0, 7, 7, 7);
    EXPECT_EQ(0, tools.get_date(static_cast<uint16_t>(date), &back));
    EXPECT_EQ(word(make(22, 5, 10, 7, 7, 7)), word(back));

    uint32_t packed = 0;
    EXPECT_EQ(0, tools.make_datetime(&dt, &packed));
    // Unlike the card's time word, this layout gives the hour five bits, so the day starts at bit
    // 17.
    EXPECT_EQ(58u | (59u << 6) | (13u << 12) | (10u << 17) | (5u << 22) | (22u << 26), packed);
    EXPECT_EQ(0, tools.make_date(&dt, &date));
    // Packs the full year, which exceeds 16 bits: 2022 * 512 + 170 = 1035434 is cut to 52394.
    EXPECT_EQ(static_cast<uint16_t>(2022 * 512 + 5 * 32 + 10), date);

    // On null the packing calls return EEr_InvalidFormat, the unpacking ones EEr_InvalidPointer.
    EXPECT_EQ(EEr_InvalidFormat, tools.make_date1(nullptr, &date));
    EXPECT_EQ(EEr_InvalidFormat, tools.make_time(&dt, nullptr));
    EXPECT_EQ(EEr_InvalidFormat, tools.make_datetime(&dt, nullptr));
    EXPECT_EQ(EEr_InvalidFormat, tools.make_date(nullptr, &date));
    EXPECT_EQ(EEr_InvalidPointer, tools.get_datetime(0, nullptr));
    EXPECT_EQ(EEr_InvalidPointer, tools.get_date(0, nullptr));
}

TEST(JalaliHelpers, DayDifferenceAndTexts) {
    helper::Tools tools;
    // The result is first minus second in calendar days, so one second across midnight counts as
    // 1. The next line is negative because its first date is earlier, and 366 because 1403 is a
    // leap year.
    EXPECT_EQ(1, tools.dateDiffToDay(make(23, 1, 1, 0, 0, 0), make(22, 12, 29, 23, 59, 59)));
    EXPECT_EQ(-366, tools.dateDiffToDay(make(23, 1, 1), make(24, 1, 1)));
    char buffer[32];
    EXPECT_EQ(0, helper::Tools::toStringxxxx(make(22, 5, 10, 8, 7, 6), buffer));
    EXPECT_STREQ("1402-05-10T08:07:06", buffer);
    EXPECT_EQ(0, helper::Tools::toStringxx(make(22, 5, 10), buffer));
    EXPECT_STREQ("1020510", buffer);
}
