// Registration and daily logon from both ends: the terminal's own messages
// (run by the fixture maker on a fresh installation) against the switch
// simulator process, then the real payterm started on that folder: the
// working keys seen by their check values through the control client, the
// terminal and merchant ids and texts in the database, the clock, the two
// notices kept as pictures.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "sim/display.h"
#include "sim/ped.h"
#include "terminal.h"

namespace {

using proctest::Terminal;

std::string checkValue(const std::string &hexKey) {
    std::vector<uint8_t> key;
    for (size_t i = 0; i + 1 < hexKey.size(); i += 2)
        key.push_back(static_cast<uint8_t>(std::stoi(hexKey.substr(i, 2), nullptr, 16)));
    const std::vector<uint8_t> kcv = sim::key_check_bytes(key.data(), key.size());
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", kcv[0], kcv[1], kcv[2]);
    return text;
}

// The last clock_offset the simulator settings hold.
long long clockOffset(const std::string &settings) {
    long long offset = 0;
    std::istringstream in(settings);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("clock_offset=", 0) == 0)
            offset = std::atoll(line.c_str() + 13);
    return offset;
}

TEST(ManagementProcess, RegistrationAndDailyLogonFromBothEnds) {
    Terminal t;
    t.layout();
    // The clock four years and fifty days ahead of the switch's.
    const long long ahead = 12600LL + (4 * 365 + 50) * 86400LL;
    t.simSetting("clock_offset=" + std::to_string(ahead));
    // Merchant records: the name in two parts ("Shop" in Persian, then its
    // English name) and the postal code.
    // L counts the tag and the value in two BCD digits: 1 + 7 + 1 + 4 = 13,
    // and 1 + 10 = 11.
    const std::string hex = "13" "31" "DDD1E6D490C7E5" "5C" "53686F70"
                            "11" "35" "31323334353637383930";
    t.startSwitch("", {"--logon-records", hex});
    const std::string out = t.logOn();
    ASSERT_NE(std::string::npos, out.find("registered and logged on")) << out;

    // The switch's end: the registration (its MAC field zero, as it
    // carries the keys) and the daily logon, MAC verified.
    const std::string record = t.switchRecord();
    EXPECT_NE(std::string::npos, record.find("kind=registration attempt=1 mti=0800 pc=920000")) << record;
    EXPECT_NE(std::string::npos, record.find("mac=zero")) << record;
    EXPECT_NE(std::string::npos, record.find("kind=logon attempt=1 mti=0100 pc=930000")) << record;
    const std::size_t logon = record.find("kind=logon");
    ASSERT_NE(std::string::npos, logon);
    EXPECT_NE(std::string::npos, record.find("mac=ok", logon)) << record;

    // The terminal's end: ids, merchant texts, logon state.
    EXPECT_EQ("12345678|000000000012345|فروشگاه|Shop|1234567890\n",
              t.sql("SELECT TID || '|' || MID || '|' || M_NAME || '|' || M_NAME_En || '|' || POSTAL_CODE FROM "
                    "config_db WHERE UID = 2;"));
    EXPECT_EQ("1\n", t.sql("SELECT STATUS FROM ctrllogin_db WHERE ID = 1;"));

    // The clock: the registration took the switch's month, day and time and
    // kept the terminal's year; the daily logon's server time then set the
    // whole date. Either way the terminal now runs on the switch's clock.
    const long long now = static_cast<long long>(std::time(nullptr));
    const long long clock = now + clockOffset(proctest::fileText(t.dir() + "/sim/settings"));
    EXPECT_LE(std::llabs(clock - (now + 12600)), 90) << "the clock is not the switch's";

    // The two notices, kept for a person to look at.
    const std::string printouts = proctest::kBuild + "/printouts";
    mkdir(printouts.c_str(), 0755);
    const std::string names[] = {"registration-keys-received", "daily-logon-merchant-info"};
    for (int i = 0; i < 2; ++i) {
        char png[64];
        std::snprintf(png, sizeof png, "/sim/printer/%04d.png", i + 1);
        ASSERT_TRUE(proctest::exists(t.dir() + png)) << png;
        EXPECT_TRUE(sim::png_has_ink_in_rows(t.dir() + png, 0, 100)) << png;
        proctest::copy(t.dir() + png, printouts + "/" + names[i] + ".png");
    }

    // The real terminal on that folder: the working keys in its PIN pad,
    // its idle screen.
    t.start();
    ASSERT_TRUE(t.waitIdle()) << t.screen();
    const std::string slots = t.posctl("ped-slots");
    EXPECT_NE(std::string::npos, slots.find("3 2 16 " + checkValue("89ABCDEF0123456776543210FEDCBA98"))) << slots;
    EXPECT_NE(std::string::npos, slots.find("4 2 16 " + checkValue("0F1E2D3C4B5A69788796A5B4C3D2E1F0"))) << slots;
    t.savePng("management-after-logon");
    EXPECT_TRUE(t.running());
}

} // namespace
