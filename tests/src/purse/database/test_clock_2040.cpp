// The terminal's own date arithmetic with its clock past January 2038, where a
// 32-bit time_t (the terminal's) ends: the clock record, the 64-bit seconds,
// the Gregorian date word, setting the clock from the switch's reply, and the
// ages of stored reversals and advices. One row per step of a day in 2040.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "advice.h"
#include "alterdatabase.h"
#include "civil_time.h"
#include "datetimehelper.h"
#include "dbtest.h"
#include "fe_iso8583.h"
#include "iso8583.h"
#include "pos_sys.h"
#include "reversal.h"
#include "sim/core.h"
#include "sim/ped.h"

namespace {

using testsupport::civil_seconds;
using testsupport::civil_text;

int bcd(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

// The clock record as text, with its day of the week.
std::string record_text() {
    unsigned char r[7];
    if (sysGetTime(r) != 0)
        return "sysGetTime failed";
    char t[96]; // room for any int in every field
    std::snprintf(t, sizeof t, "20%02d-%02d-%02d %02d:%02d:%02d w%d", bcd(r[0]), bcd(r[1]), bcd(r[2]),
                  bcd(r[3]), bcd(r[4]), bcd(r[5]), bcd(r[6]));
    return t;
}

bool set_record(int y, int mo, int d, int h, int mi, int s) {
    auto to = [](int v) { return static_cast<unsigned char>(((v / 10) << 4) | (v % 10)); };
    const unsigned char r[7] = {to(y % 100), to(mo), to(d), to(h), to(mi), to(s), 0};
    return sysSetTime(r) == 0;
}

class Clock2040 : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::ped_clear_faults();
        dbtest::freshFromInit();
        dbtest::loadStoredDataKey();
        task_AlterDatabase();
        Reversal::first_init();
        Advice::first_init();
    }
    void TearDown() override {
        dbtest::removeDatabase();
        sim::use_virtual_clock(false);
    }
};

// The clock record and the terminal's seconds on either side of the 32-bit
// limit (2038-01-19 03:14:07 UTC) and on to the end of the record's century.
TEST_F(Clock2040, RecordAndSecondsRunPastThe32BitLimit) {
    struct Case {
        int clock[6];
        uint32_t wait_ms;
        const char *record; // after the wait
    };
    const Case cases[] = {
        {{2038, 1, 19, 3, 14, 6}, 2000, "2038-01-19 03:14:08 w2"},
        {{2040, 2, 29, 23, 59, 58}, 3000, "2040-03-01 00:00:01 w4"},
        {{2040, 12, 31, 23, 59, 59}, 1000, "2041-01-01 00:00:00 w2"},
        {{2099, 12, 31, 23, 59, 59}, 0, "2099-12-31 23:59:59 w4"},
    };
    for (const Case &c : cases) {
        const int *v = c.clock;
        ASSERT_TRUE(set_record(v[0], v[1], v[2], v[3], v[4], v[5])) << v[0];
        EXPECT_EQ(civil_seconds(v[0], v[1], v[2], v[3], v[4], v[5]), sysTerminalTime()) << v[0];
        sysDelayMs(c.wait_ms);
        EXPECT_EQ(c.record, record_text());
        EXPECT_EQ(std::string(c.record).substr(0, 19), civil_text(sysTerminalTime()));
    }
    EXPECT_GT(sysTerminalTime(), int64_t{INT32_MAX});
}

// The Gregorian date word the message layer and the records take, and the
// clock set from a reply's month, day and time in the clock's own year.
TEST_F(Clock2040, DateWordAndClockFromTheSwitch) {
    ASSERT_TRUE(set_record(2040, 3, 20, 8, 15, 30));
    const DateTime now = helper::DateTimeHelper::getCurrentDateTime();
    char text[32];
    ASSERT_EQ(0, dt_to_string(&now, EFMT_DT_ISO_8601, text, sizeof text));
    EXPECT_STREQ("2040-03-20T08:15:30", text);

    DateTime reply;
    dt_reset(&reply);
    reply.month = 3;
    reply.day = 21;
    reply.hour = 9;
    helper::DateTimeHelper::setCurrentDateTime(reply);
    EXPECT_EQ("2040-03-21 09:00:00 w3", record_text());
    // Across the new year the nearer year wins, as it does before 2038.
    ASSERT_TRUE(set_record(2040, 12, 31, 23, 59, 0));
    reply.month = 1;
    reply.day = 1;
    reply.hour = 0;
    helper::DateTimeHelper::setCurrentDateTime(reply);
    EXPECT_EQ("2041-01-01 00:00:00 w2", record_text());
}

// Ages of the queues: a reversal stored in 2040 turns old after two days, not
// before, and never when the clock is set back; an advice is "before today"
// from the next local midnight on.
TEST_F(Clock2040, ReversalAndAdviceAges) {
    ASSERT_TRUE(set_record(2040, 6, 10, 22, 0, 0));
    const int64_t stored = civil_seconds(2040, 6, 10, 22, 0, 0);

    FE_ISO8583_MSG msg;
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(2, "6037991234567890123", &msg));
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(11, "000001", &msg));
    Reversal r;
    EXPECT_EQ(1, r.insert(&msg));
    FE_ISO8583_MSG_Free(&msg);
    EXPECT_EQ(std::to_string(stored), dbtest::queryText("SELECT CREATIONTIME FROM reversal_db;"));

    ISO8583Packet p;
    std::memset(&p, 0, sizeof p);
    p.message_type = EMessageType_AdviceSale;
    std::strcpy(p.tr2, "6037991234567890=25011010000000000000");
    std::strcpy(p.amount, "000000120000");
    std::strcpy(p.stan, "000002");
    ASSERT_EQ(0, Advice().insert(&p, "001", "12345678", "123456789012345"));

    struct Step {
        int64_t clock; // terminal seconds
        bool reversal_old;
        bool advice_before_today;
    };
    const Step steps[] = {
        {stored, false, false},
        {civil_seconds(2040, 6, 10, 23, 59, 59), false, false},
        {civil_seconds(2040, 6, 11, 0, 0, 0), false, true},
        {stored + 172800, false, true},
        {stored + 172801, true, true},
        {stored - 3600, false, false}, // set back
    };
    for (const Step &s : steps) {
        ASSERT_TRUE(sim::set_terminal_seconds(s.clock));
        Reversal loaded;
        ASSERT_NE(0, loaded.uid);
        EXPECT_EQ(static_cast<uint32_t>(stored), loaded.creationTime);
        EXPECT_EQ(s.reversal_old, loaded.olderThan(172800)) << civil_text(s.clock);
        Advice a;
        ASSERT_TRUE(a.selectToSendAdvice(0));
        EXPECT_EQ(s.advice_before_today, a.createdBeforeToday()) << civil_text(s.clock);
    }
}

} // namespace
