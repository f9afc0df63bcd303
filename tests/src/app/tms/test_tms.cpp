// The automatic update's interval on the virtual clock, the TMS parameters
// (the password never among them), the dial string, the schedule check and
// the module's clock copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apptest.h"
#include "connectionconfig.h"
#include "errors.h"
#include "globalparams.h"
#include "passwordconfig.h"
#include "ped.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "sim/tms.h"
#include "tms.h"

namespace {

// Handed to ped_inject_pin_key before the TMS password is stored.
const uint8_t kPinKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Loads the stored record, changes two fields and writes it back, so settings made earlier, such
// as the phone number, stay as they were.
void tmsAt(const char *ip, const char *port) {
    PurseConfig c(2);
    std::snprintf(c.tmsIp, sizeof c.tmsIp, "%s", ip);
    std::snprintf(c.tmsPort, sizeof c.tmsPort, "%s", port);
    c.update();
}

void schedule(const char *type, const char *dt) {
    PurseConfig c(2);
    std::snprintf(c.scheduleType, sizeof c.scheduleType, "%s", type);
    std::snprintf(c.scheduleDt, sizeof c.scheduleDt, "%s", dt);
    c.update();
}

// The year is given in two digits: 24 is read back as 2024. The ASSERT leaves only this helper, so
// the calling test goes on after a failure here.
void setClock(int yy, int mm, int dd, int h, int mi, int s) {
    // Packs two decimal digits into one byte, the tens in the upper half: 26 becomes 0x26. It
    // holds for 0 to 99.
    auto bcd = [](int v) { return static_cast<unsigned char>((v / 10) << 4 | (v % 10)); };
    const unsigned char rec[7] = {bcd(yy), bcd(mm), bcd(dd), bcd(h), bcd(mi), bcd(s), 0};
    ASSERT_EQ(0, sysSetTime(rec));
}

class Tms : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
        sim::ped_reset();
        sim::reset_tms();
        apptest::workingFiles();
        // The time of the last attempt is kept in the module and would otherwise carry over from
        // one test to the next.
        tms::testing::resetAutomatic();
    }
    void TearDown() override {
        sim::reset_tms();
        sim::ped_reset();
        sim::use_virtual_clock(false);
    }
};

TEST_F(Tms, AutomaticUpdateComesOnceAnIntervalHasPassedAndTheNextAFullIntervalAfterTheAttempt) {
    // A port that is none is refused at once: the attempt shows the service's
    // result screen and fails.
    tmsAt("127.0.0.1", "0");
    // One millisecond short of the interval. The call reports EEr_OperationCanceled, which here
    // means that no attempt was due.
    sim::set_tick_count(8999999);
    EXPECT_EQ(EEr_OperationCanceled, task_updateAppAutomatic(kTmsUpdateIntervalMs));
    EXPECT_TRUE(sim::screen_texts().empty()) << "nothing drawn before the interval";

    sim::set_tick_count(9000000);
    // Zero says that an attempt was made, not that it succeeded: the same call leaves "TMS: error
    // -1" on the screen.
    EXPECT_EQ(0, task_updateAppAutomatic(kTmsUpdateIntervalMs));
    EXPECT_TRUE(sim::screen_has_text("TMS: error -1"));
    EXPECT_TRUE(global_param()->runtime.Flags.test(LCDChange));

    sim::reset_display();
    // The next interval counts from the attempt at 9000000, so one millisecond is still missing
    // here and the call at 18000000 is the first that is due.
    sim::set_tick_count(9000000 + 8999999);
    EXPECT_EQ(EEr_OperationCanceled, task_updateAppAutomatic(kTmsUpdateIntervalMs)) << "a failed attempt waits too";
    EXPECT_TRUE(sim::screen_texts().empty());
    sim::set_tick_count(18000000);
    EXPECT_EQ(0, task_updateAppAutomatic(kTmsUpdateIntervalMs));
    // No interval: every call attempts.
    EXPECT_EQ(0, task_updateAppAutomatic(0));
    EXPECT_TRUE(sim::tms_record().empty()) << "nothing reached the service";
}

TEST_F(Tms, ParametersHoldEverythingButThePassword) {
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, kPinKey));
    {
        PasswordConfig p(1);
        p.ChangeTMSUser("tmsuser");
        p.ChangeTMSPasswd("s3cretpw");
    }
    ConnectionConfig card(2);
    card.prefix = "9";
    card.update();
    {
        PurseConfig c(2);
        std::strcpy(c.tmsPhone, "021555");
        c.update();
    }
    tmsAt("10.1.2.3", "8010");
    // The buffer is filled so that the empty string expected below proves helper_getParam cleared
    // it.
    std::memset(ucUPWD, 'x', sizeof ucUPWD);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, helper_getParam());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ("10.1.2.3", ucIP);
    EXPECT_EQ(8010, netPort);
    // Prefix and phone number are joined without the comma that tms::dialString puts between them.
    EXPECT_STREQ("9021555", ucAPN);
    EXPECT_STREQ("tmsuser", ucUID);
    EXPECT_STREQ("", ucUPWD);
    // Finding the user name shows that the parameters really were printed. Without that, the
    // missing password on the next line would prove little.
    EXPECT_NE(std::string::npos, out.find("tmsuser")) << out;
    EXPECT_EQ(std::string::npos, out.find("s3cret")) << out;

    // A port must be a whole number from 1 to 65535. Anything else gives 0, and the first round
    // also shows that the 8010 read before is replaced and not kept.
    for (const char *bad : {"0", "65536", "70000", "80x", "", "-1"}) {
        tmsAt("10.1.2.3", bad);
        helper_getParam();
        EXPECT_EQ(0, netPort) << bad;
    }
}

// A stored prefix of "null" means the same as an empty one: no prefix and no comma.
TEST_F(Tms, DialStringIsPrefixCommaNumberOrTheNumberAlone) {
    struct Case {
        const char *prefix, *phone, *dial;
    } const kCases[] = {{"9", "021555", "9,021555"}, {"null", "021555", "021555"}, {"", "021555", "021555"},
                        {"0098", "2155", "0098,2155"}};
    for (const Case &c : kCases) {
        char out[64];
        tms::dialString(c.prefix, c.phone, out, sizeof out);
        EXPECT_STREQ(c.dial, out) << c.prefix;
    }
}

TEST_F(Tms, ScheduleCheckAndClearing) {
    // The clock stands at 15 June 2026, 12:00:00. The times below are written yymmddhhmmss, so
    // "260615115959" is one second earlier and due, while "260615120000" equals the clock and is
    // not.
    setClock(26, 6, 15, 12, 0, 0);
    struct Case {
        const char *type, *dt;
        int32_t result;
    } const kCases[] = {
        {"00", "999999999999", EEr_OperationFailed}, // no schedule
        {"01", "000000000000", EEr_OperationFailed},
        {"01", "999999999999", 0},                   // at once
        {"01", "260615115959", 0},                   // a second ago
        {"01", "260615120000", EEr_OperationFailed}, // now: not yet
        {"01", "301231235959", EEr_OperationFailed}, // later
        {"01", "2606151200AA", EEr_OperationFailed}, // not digits
        {"01", "261315120000", EEr_OperationFailed}, // month 13
        {"01", "26061512000", EEr_OperationFailed},  // eleven digits
    };
    for (const Case &c : kCases) {
        schedule(c.type, c.dt);
        EXPECT_EQ(c.result, helper_checkForUpdateTime()) << c.type << " " << c.dt;
    }
    // Clears both fields. As the first two cases above show, either type "00" or an all-zero time
    // is already enough to stop an update.
    helper_setNextUpdateTime();
    PurseConfig after(2);
    EXPECT_STREQ("00", after.scheduleType);
    EXPECT_STREQ("000000000000", after.scheduleDt);
}

TEST_F(Tms, ClockCopyIsGregorianAndJalali) {
    // 20 March 2024 is the first day of the Jalali year 1403, so year, month and day all differ
    // between the two calendars.
    setClock(24, 3, 20, 8, 15, 30);
    helper_tms_getCurrentTime();
    EXPECT_EQ(2024, dt_gregorian_year(&tmsGregorianNow));
    EXPECT_EQ(3u, tmsGregorianNow.month);
    EXPECT_EQ(20u, tmsGregorianNow.day);
    EXPECT_EQ(1403, dt_jalali_year(&tmsJalaliNow));
    EXPECT_EQ(1u, tmsJalaliNow.month);
    EXPECT_EQ(1u, tmsJalaliNow.day);
    for (const DateTime *d : {&tmsGregorianNow, &tmsJalaliNow}) {
        EXPECT_EQ(8u, d->hour);
        EXPECT_EQ(15u, d->minute);
        EXPECT_EQ(30u, d->second);
    }
}

} // namespace
