// The terminal's clocks: the run-time tick, the virtual clock, the time scale
// and the terminal wall clock over the host's UTC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "pos_kb.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/keypad.h"

namespace {

// Clock, scale, settings and key queue belong to the whole process, so each test starts from the
// same state: no stored settings, no keys, scale 1, virtual clock. Tests that need the host's
// clock switch to it themselves.
class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        // The file goes before the reload; in the other order an offset stored by an earlier
        // sysSetTime would be read back in.
        std::remove(sim::state_path("settings").c_str());
        sim::reload_settings();
        sim::clear_keys();
        sim::set_time_scale(1.0);
        sim::use_virtual_clock(true);
    }
    void TearDown() override {
        sim::use_virtual_clock(false);
        sim::set_time_scale(1.0);
    }
};

// Terminal clock record for a date and time (year 2000-2099).
struct Record {
    unsigned char b[7];
};

// Packs two decimal digits into each byte, so 59 becomes 0x59 and 2031 becomes 0x31. Ranges are
// not checked, which lets the refusal cases build month 13 or hour 24. The seventh byte, the
// weekday, is left 0.
Record bcd(int y, int mo, int d, int h, int mi, int s) {
    auto to = [](int v) { return static_cast<unsigned char>(((v / 10) << 4) | (v % 10)); };
    return Record{{to(y % 100), to(mo), to(d), to(h), to(mi), to(s), 0}};
}

TEST_F(Clock, VirtualClockMakesLongWaitsFreeAndExact) {
    const auto host_start = std::chrono::steady_clock::now();
    const uint32_t t0 = sysGetTimerCount();
    const int64_t wall0 = sysTerminalTime();
    sysDelayMs(20000);
    // Virtual time moves by the waits alone, so exact equality holds: 20000 ms here, and 20000
    // more from the key read that times out make 40 s on both clocks.
    EXPECT_EQ(sysGetTimerCount() - t0, 20000u);
    EXPECT_EQ(kbGetKeyMs(20000), 0); // nothing scripted: a time-out
    EXPECT_EQ(sysGetTimerCount() - t0, 40000u);
    EXPECT_EQ(sysTerminalTime() - wall0, 40);
    // Nothing really waited: far less than the 40 s simulated.
    EXPECT_LT(std::chrono::steady_clock::now() - host_start, std::chrono::seconds(10));
}

TEST_F(Clock, TimerCountIsTheRuntimeInMilliseconds) {
    // 123456789 ms split into 123456 s and 789 ms, the same count seen through both interfaces.
    sim::set_tick_count(123456789);
    struct timeval tv;
    ASSERT_EQ(getruntime(&tv), 0);
    EXPECT_EQ(tv.tv_sec, 123456);
    EXPECT_EQ(tv.tv_usec / 1000, 789);
    EXPECT_EQ(sysGetTimerCount(), 123456789u);
    EXPECT_EQ(getruntime(nullptr), -1);
}

TEST_F(Clock, TickCommandReadsAndSetsTheTimerCount) {
    const sim::Reply set = sim::run_command("tick 9000000");
    ASSERT_TRUE(set.ok);
    EXPECT_EQ(set.lines, std::vector<std::string>{"9000000"});
    EXPECT_EQ(sysGetTimerCount(), 9000000u);
    EXPECT_EQ(sim::run_command("tick").lines, std::vector<std::string>{"9000000"});
    // In turn: below zero, one past the largest 32-bit count, a trailing letter, and a second
    // argument.
    for (const char *bad : {"tick -1", "tick 4294967296", "tick 12x", "tick 1 2"})
        EXPECT_FALSE(sim::run_command(bad).ok) << bad;
}

TEST_F(Clock, TickWrapsAtTwoToThe32WithoutBreakingADeadline) {
    // 1500 ms before the 32-bit count returns to 0, so the wrap falls in the middle of the 3000 ms
    // limit below.
    sim::set_tick_count((1ull << 32) - 1500);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(start, 4294965796u);
    // The product's form of a time limit: unsigned difference from the start.
    int polls = 0;
    // Unsigned subtraction gives the elapsed time across the wrap: at count 1600, 1600 -
    // 4294965796 is 3100 modulo 2^32. Comparing with start + 3000 instead would fail, as that sum
    // wraps.
    while (sysGetTimerCount() - start <= 3000) {
        EXPECT_EQ(kbGetKeyMs(100), 0);
        ++polls;
        ASSERT_LT(polls, 100) << "the deadline never came";
    }
    // The body runs at 0, 100, ... 3000 ms elapsed, 31 times, because the limit itself still
    // counts as inside; the loop ends at 3100.
    EXPECT_EQ(polls, 31);
    const uint32_t now = sysGetTimerCount();
    EXPECT_LT(now, start) << "the count has wrapped";
    EXPECT_EQ(now, 1600u);
    struct timeval tv;
    getruntime(&tv);
    // 4294965796 + 3100 is 4294968896 ms, so the seconds come from a count wider than 32 bits.
    EXPECT_EQ(tv.tv_sec, 4294968); // the run-time clock itself goes on
}

TEST_F(Clock, DefaultTerminalClockIsUtcPlusThreeThirty) {
    const int64_t utc = sim::utc_us() / 1000000;
    EXPECT_EQ(static_cast<int64_t>(sysTerminalTime()) - utc, 3 * 3600 + 30 * 60);
    unsigned char rec[7];
    ASSERT_EQ(sysGetTime(rec), 0);
    const time_t t = static_cast<time_t>(sysTerminalTime()); // today fits any time_t
    struct tm tm{};
    // The terminal time already contains its offset from UTC, so it is split with gmtime_r;
    // localtime would add the host's own zone on top.
    gmtime_r(&t, &tm);
    EXPECT_EQ(rec[3], ((tm.tm_hour / 10) << 4) | (tm.tm_hour % 10));
    EXPECT_EQ(rec[4], ((tm.tm_min / 10) << 4) | (tm.tm_min % 10));
}

TEST_F(Clock, SetTimeMovesTheTerminalClockNotTheHost) {
    const time_t host_before = std::time(nullptr);
    Record r = bcd(2031, 2, 3, 4, 5, 6);
    r.b[6] = 0x5A; // ignored on setting
    ASSERT_EQ(sysSetTime(r.b), 0);
    const time_t host_after = std::time(nullptr);

    unsigned char got[7];
    ASSERT_EQ(sysGetTime(got), 0);
    const Record want = bcd(2031, 2, 3, 4, 5, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i], want.b[i]) << "byte " << i;
    }
    EXPECT_EQ(got[6], 1) << "3 February 2031 is a Monday";
    // The host's clock did not jump to 2031.
    EXPECT_LE(host_after - host_before, 5);
    // This limit lies in March 2030, before the date set above, so a host clock moved to 2031
    // would exceed it.
    EXPECT_LT(host_after, 1900000000);

    // Kept in the state folder: a restarted terminal reads the same clock.
    EXPECT_NE(sim::setting("clock_offset"), "");
    // Drops what is held in memory and reads the stored offset again, as a restart would.
    sim::reload_settings();
    ASSERT_EQ(sysGetTime(got), 0);
    EXPECT_EQ(got[0], 0x31);
    EXPECT_EQ(got[5], 0x06);

    // Time goes on from there.
    sysDelayMs(61000);
    ASSERT_EQ(sysGetTime(got), 0);
    EXPECT_EQ(got[4], 0x06);
    EXPECT_EQ(got[5], 0x07);
}

TEST_F(Clock, ReadEditWriteBackKeepsTheRecord) {
    ASSERT_EQ(sysSetTime(bcd(2024, 2, 29, 23, 59, 58).b), 0); // a leap day
    unsigned char rec[7];
    ASSERT_EQ(sysGetTime(rec), 0);
    // The rest goes back as it was read, weekday byte included, which setting ignores.
    rec[3] = 0x10; // the hour only, as a reply that sets the time does
    ASSERT_EQ(sysSetTime(rec), 0);
    unsigned char again[7];
    ASSERT_EQ(sysGetTime(again), 0);
    EXPECT_EQ(again[0], 0x24);
    EXPECT_EQ(again[1], 0x02);
    EXPECT_EQ(again[2], 0x29);
    EXPECT_EQ(again[3], 0x10);
    EXPECT_EQ(again[4], 0x59);
}

TEST_F(Clock, InvalidRecordsAreRefusedAndChangeNothing) {
    struct Case {
        const char *what;
        Record rec;
    };
    Record bad_digit = bcd(2030, 1, 1, 0, 0, 0);
    // A low half of A is no decimal digit. bcd cannot make such a byte from a valid number, so it
    // is patched in by hand, as is the high half of the year below.
    bad_digit.b[4] = 0x1A;
    Record bad_year = bcd(2030, 1, 1, 0, 0, 0);
    bad_year.b[0] = 0xA0;
    const Case cases[] = {
        {"not BCD (minute)", bad_digit}, {"not BCD (year)", bad_year},
        {"month 0", bcd(2030, 0, 1, 0, 0, 0)}, {"month 13", bcd(2030, 13, 1, 0, 0, 0)},
        {"day 0", bcd(2030, 1, 0, 0, 0, 0)},   {"31 April", bcd(2030, 4, 31, 0, 0, 0)},
        {"29 February 2023", bcd(2023, 2, 29, 0, 0, 0)},
        {"hour 24", bcd(2030, 1, 1, 24, 0, 0)}, {"minute 60", bcd(2030, 1, 1, 0, 60, 0)},
        {"second 60", bcd(2030, 1, 1, 0, 0, 60)},
    };
    // A known time whose year, month and hour differ from those in the refused records, so even a
    // partly applied record would show in the checks after each refusal.
    ASSERT_EQ(sysSetTime(bcd(2029, 6, 15, 12, 0, 0).b), 0);
    for (const Case &c : cases) {
        EXPECT_EQ(sysSetTime(c.rec.b), -1) << c.what;
        unsigned char rec[7];
        ASSERT_EQ(sysGetTime(rec), 0);
        EXPECT_EQ(rec[0], 0x29) << c.what;
        EXPECT_EQ(rec[1], 0x06) << c.what;
        EXPECT_EQ(rec[3], 0x12) << c.what;
    }
    EXPECT_EQ(sysSetTime(nullptr), -1);
    EXPECT_EQ(sysGetTime(nullptr), -1);
}

TEST_F(Clock, TimeScaleShortensWaitsAndHostLimitsAlike) {
    // Under the virtual clock waits cost nothing; the scale's effect on real waiting needs the
    // host's clock.
    sim::use_virtual_clock(false);
    ASSERT_TRUE(sim::set_time_scale(0.01));
    EXPECT_EQ(sysScaleMs(20000), 200u);
    // 1 ms at 0.01 would round down to nothing, so a non-zero limit is held at 1 while a true 0
    // stays 0.
    EXPECT_EQ(sysScaleMs(1), 1u) << "a limit never becomes 0";
    EXPECT_EQ(sysScaleMs(0), 0u);
    const uint32_t t0 = sysGetTimerCount();
    const int64_t wall0 = sysTerminalTime();
    sysDelayMs(3000); // 30 ms on the host
    // A lower bound only, since the host may sleep longer than asked.
    EXPECT_GE(sysGetTimerCount() - t0, 3000u);
    EXPECT_GE(sysTerminalTime() - wall0, 2);
    EXPECT_FALSE(sim::set_time_scale(0));
    EXPECT_FALSE(sim::set_time_scale(-1));
    // Zero and negative scales are refused and the earlier scale stays in force.
    EXPECT_DOUBLE_EQ(sim::time_scale(), 0.01);
    ASSERT_TRUE(sim::set_time_scale(1.0));
    EXPECT_EQ(sysScaleMs(20000), 20000u);
}

TEST_F(Clock, SwitchingClocksNeverMovesTheTickBackwards) {
    sim::use_virtual_clock(false);
    const uint32_t a = sysGetTimerCount();
    sim::use_virtual_clock(true);
    sysDelayMs(5000);
    const uint32_t b = sysGetTimerCount();
    sim::use_virtual_clock(false);
    const uint32_t c = sysGetTimerCount();
    EXPECT_GE(b - a, 5000u);
    // The difference is unsigned, so even a small step backwards would come out near 2^32, far
    // above this bound.
    EXPECT_LT(c - b, 1000000u) << "went backwards (wrapped)";
}

} // namespace
