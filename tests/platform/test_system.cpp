// Identity, settings, sound and lights, restart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "pos_sys.h"
#include "sim/core.h"

namespace {

// Settings are cached in the process, so removing the file is not enough: the reload after it
// drops values that an earlier test left in memory.
class System : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove(sim::state_path("settings").c_str());
        sim::reload_settings();
    }
};

// A file that cannot be opened reads as an empty string, so comparing with "" holds for an absent
// file as well as for an empty one.
std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(System, SerialNumberComesFromTheSettings) {
    char sn[16];
    // With no zero byte in the buffer beforehand, the string comparison passes only if the call
    // writes the terminator after the eight characters itself.
    std::memset(sn, 'x', sizeof sn);
    ASSERT_EQ(sysReadSN(sn), 0);
    EXPECT_STREQ(sn, "1A2B3C4D");

    ASSERT_TRUE(sim::set_setting("serial", "00ff12AB"));
    ASSERT_EQ(sysReadSN(sn), 0);
    // The letters come back in the case they were stored in, small and capital mixed.
    EXPECT_STREQ(sn, "00ff12AB");
    EXPECT_EQ(sysReadSN(nullptr), -1);
}

TEST_F(System, InvalidSerialNumberIsAnError) {
    // One character short, one too long, a letter beyond F, and a space inside. The settings store
    // accepts them all; the check happens when the number is read.
    const char *bad[] = {"1A2B3C4", "1A2B3C4D5", "1A2B3C4G", "1A2B 3C4"};
    for (const char *value : bad) {
        ASSERT_TRUE(sim::set_setting("serial", value));
        // The old content must be gone after a failure, so a caller that ignores the result sees
        // an empty string and not a stale number.
        char sn[16] = "junk";
        EXPECT_EQ(sysReadSN(sn), -1) << value;
        EXPECT_STREQ(sn, "") << value;
    }
}

TEST_F(System, SettingsAreOneKeyALineAndSurviveAReload) {
    ASSERT_TRUE(sim::set_setting("serial", "CAFE0001"));
    ASSERT_TRUE(sim::set_setting("clock_offset", "0"));
    ASSERT_TRUE(sim::set_setting("serial", "CAFE0002")); // replaced, not added
    // The keys are written in sorted order: clock_offset comes first although serial was set
    // before it.
    EXPECT_EQ(file_text(sim::state_path("settings")), "clock_offset=0\nserial=CAFE0002\n");
    struct stat st{};
    ASSERT_EQ(stat(sim::state_path("settings").c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Edited by hand between two runs.
    std::ofstream(sim::state_path("settings")) << "# test terminal\n serial = BEEF0003 \nnoise\n";
    EXPECT_EQ(sim::setting("serial"), "CAFE0002") << "read once, until reloaded";
    sim::reload_settings();
    // Spaces around the key and the value are dropped, and neither the # line nor the line without
    // '=' gets in the way.
    EXPECT_EQ(sim::setting("serial"), "BEEF0003");
    EXPECT_EQ(sim::setting("missing", "dflt"), "dflt");
}

TEST_F(System, SettingsRefuseWhatWouldBreakTheFile) {
    // Each pair would read back differently from what was set: an empty key, a '=' or line break
    // that splits the entry in the wrong place, or a '#' that turns it into a comment.
    struct Case {
        const char *key;
        const char *value;
    } cases[] = {{"", "v"}, {"a=b", "v"}, {"a\nb", "v"}, {"k", "two\nlines"}, {"k", "cr\r"}, {"#k", "v"}};
    for (const auto &c : cases) {
        EXPECT_FALSE(sim::set_setting(c.key, c.value)) << c.key;
    }
    EXPECT_EQ(file_text(sim::state_path("settings")), "");
}

TEST_F(System, SoundIsCountedAndLightsRecorded) {
    sim::reset_sound_counts();
    beep(2900, 500);
    sysBeep();
    sysBeep();
    sysBeef(6, 500);
    const sim::SoundCounts n = sim::sound_counts();
    EXPECT_EQ(n.beep, 1u);
    EXPECT_EQ(n.sysBeep, 2u);
    EXPECT_EQ(n.sysBeef, 1u);
    EXPECT_EQ(n.total(), 4u);

    sim::reset_leds();
    // -1 means never set, which keeps it apart from 0, a light that was set to dark.
    EXPECT_EQ(sim::led_brightness("arrow_up"), -1);
    EXPECT_EQ(led_set_brightness("arrow_up", 255), 0);
    EXPECT_EQ(led_set_brightness("arrow_down", 0), 0);
    EXPECT_EQ(sim::led_brightness("arrow_up"), 255);
    EXPECT_EQ(sim::led_brightness("arrow_down"), 0);
    EXPECT_EQ(led_set_brightness("arrow_up", 256), -1);
    EXPECT_EQ(led_set_brightness("arrow_up", -1), -1);
    EXPECT_EQ(led_set_brightness("", 1), -1);
    EXPECT_EQ(led_set_brightness(nullptr, 1), -1);
    // The refused values 256 and -1 leave the last accepted brightness in place.
    EXPECT_EQ(sim::led_brightness("arrow_up"), 255);
}

TEST(SystemDeathTest, RebootEndsTheProcessWithItsOwnExitCode) {
    // Under an emulator the test program cannot start itself again (the kernel
    // cannot run its instructions), so there the child is a plain fork.
    GTEST_FLAG_SET(death_test_style, PAYTERM_EMULATOR[0] != '\0' ? "fast" : "threadsafe");
    // The call runs in a child process, so the test program itself goes on afterwards.
    EXPECT_EXIT(sys_reboot(), ::testing::ExitedWithCode(POS_REBOOT_EXIT_CODE), "");
}

} // namespace
