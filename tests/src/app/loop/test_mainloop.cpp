// The main loop's pass on the virtual clock: passes start at least 200 ms
// apart whether the reader is polled, not polled or missing; a swipe is
// served only while the settings ask for the reader; the menu key drops a
// card swiped meanwhile; a key restarts the turn-off timer; the idle screen
// is drawn, after the kiosk's passenger fares had their time.
#include <gtest/gtest.h>

#include <unistd.h>

#include "apptest.h"
#include "cardmodule.h"
#include "globalparams.h"
#include "kioskhandlers.h"
#include "magneticcard.h"
#include "mainloop.h"
#include "pos_kb.h"
#include "pos_sys.h"
#include "sim/serial.h"

namespace {

class MainLoop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::set_time_scale(0.01); // the reader's host wait
        apptest::cleanDevices();
        apptest::workingFiles();
        apptest::logos();
        ASSERT_EQ(0, taskMagneticCard_init());
        RuntimeFlags &flags = global_param()->runtime.Flags;
        flags.clear();
        flags.set(ReaderActive, true);
        flags.set(MagneticCardActive, true);
    }
    void TearDown() override {
        taskMagneticCard_reopenReader();
        sim::reset_magstripe();
        sim::set_time_scale(1);
        sim::use_virtual_clock(false);
    }
    static void swipe() {
        sim::Swipe s;
        s.track2 = "6037991234567893=2912101000000000000";
        ASSERT_TRUE(sim::mag_swipe(s));
    }
    MainLoopState state;
};

enum Reader { kPolled, kUnpolled, kMissing };

class Pace : public MainLoop, public ::testing::WithParamInterface<Reader> {};

TEST_P(Pace, PassesStartTwoHundredMillisecondsApart) {
    if (GetParam() == kUnpolled)
        global_param()->runtime.Flags.set(MagneticCardActive, false);
    if (GetParam() == kMissing) {
        close(ifd);
        ifd = -1;
    }
    for (int i = 0; i < 5; ++i) {
        const uint32_t start = sysGetTimerCount();
        mainLoop_pass(state);
        const uint32_t spent = sysGetTimerCount() - start;
        EXPECT_GE(spent, kMainLoopPassMs);
        EXPECT_LE(spent, kMainLoopPassMs + 50);
    }
}

std::string readerName(const ::testing::TestParamInfo<Reader> &i) {
    static const char *const names[] = {"ReaderPolled", "ReaderNotPolled", "ReaderMissing"};
    return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(Loop, Pace, ::testing::Values(kPolled, kUnpolled, kMissing), readerName);

TEST_F(MainLoop, SwipeIsServedWhileTheReaderIsPolled) {
    swipe();
    mainLoop_pass(state);
    EXPECT_EQ(0u, sim::mag_queued());
    EXPECT_EQ(1u, sim::sound_counts().sysBeep);
    EXPECT_STREQ("6037991234567893=2912101000000000000", tr2);
}

TEST_F(MainLoop, SwipeStaysQueuedWhenTheSettingsDoNotAskForTheReader) {
    global_param()->runtime.Flags.set(MagneticCardActive, false);
    swipe();
    for (int i = 0; i < 3; ++i)
        mainLoop_pass(state);
    EXPECT_EQ(1u, sim::mag_queued());
    EXPECT_EQ(0u, sim::sound_counts().total());
}

TEST_F(MainLoop, MenuKeyDropsACardSwipedMeanwhile) {
    global_param()->runtime.Flags.set(MagneticCardActive, false);
    swipe();
    sim::script_key(KEY_MENU);
    mainLoop_pass(state);
    EXPECT_EQ(KEY_MENU, global_param()->runtime.pressedKey);
    EXPECT_EQ(0u, sim::mag_queued());
    EXPECT_EQ(0u, sim::sound_counts().total());
}

TEST_F(MainLoop, KeyRestartsTheTurnOffTimerAndTheIdleScreenIsDrawn) {
    sim::advance_clock(5000);
    sim::script_key('5');
    const uint32_t before = sysGetTimerCount();
    mainLoop_pass(state);
    EXPECT_EQ('5', global_param()->runtime.pressedKey);
    EXPECT_GE(global_param()->runtime.currentTurnoffTimer, before);
    EXPECT_LT(global_param()->runtime.currentTurnoffTimer, before + kMainLoopPassMs);
    mainLoop_pass(state);
    EXPECT_EQ(0, global_param()->runtime.pressedKey);
    // The card host's terminal id and the date of the idle screen.
    EXPECT_TRUE(sim::screen_has_text("11111111")) << sim::screen_rows()[7];
    EXPECT_TRUE(sim::screen_has_ink(0, 16, 127, 47));
}

TEST_F(MainLoop, AKioskRequestIsServedInThePassAndItsFaresStayOnTheScreen) {
    sim::reset_serial();
    miniKiosk kiosk;
    ASSERT_TRUE(kiosk.openPort());
    state.kiosk = &kiosk;
    global_param()->runtime.Flags.set(MagneticCardActive, false);
    sim::serial_far_send(":PKSp009P00042500\r\n");
    mainLoop_pass(state);
    EXPECT_TRUE(sim::screen_has_text("2500")) << "served in this pass";
    // The idle screen waits while the fares are shown: 10 s, or a key.
    sim::advance_clock(kioskhandlers::kFaresShownMs - 1000);
    mainLoop_pass(state);
    EXPECT_TRUE(sim::screen_has_text("2500"));
    EXPECT_FALSE(sim::screen_has_text("11111111"));
    sim::advance_clock(1000);
    mainLoop_pass(state);
    EXPECT_TRUE(sim::screen_has_text("11111111")) << "the idle screen is back";
    sim::serial_far_send(":PKSp009P00042500\r\n");
    mainLoop_pass(state);
    EXPECT_TRUE(sim::screen_has_text("2500"));
    sim::script_key('5');
    mainLoop_pass(state);
    EXPECT_TRUE(sim::screen_has_text("11111111")) << "a key ends it";
    state.kiosk = nullptr;
    sim::reset_serial();
}

} // namespace
