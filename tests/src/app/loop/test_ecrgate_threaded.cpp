// The ECR pause: a thread standing for the ECR server asks for the terminal
// in the middle of a pass; it is granted only once the loop stands at its
// pause step of the next pass, and no step of the loop runs while it holds
// the terminal. Real time under a time scale.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "apptest.h"
#include "globalparams.h"
#include "magneticcard.h"
#include "mainloop.h"

namespace {

std::atomic<int> g_step{0};
std::atomic<int> g_passes{0};
std::atomic<long> g_steps{0};
std::atomic<bool> g_midPass{false};

void watch(MainLoopStep step) {
    g_step = step;
    ++g_steps;
    if (step == EStep_Reader)
        ++g_passes;
    if (g_passes == 2 && step == EStep_IdleScreen) {
        // The ECR request lands here, in the middle of the pass.
        g_midPass = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

TEST(EcrGate, GrantedOnlyAtThePauseStepAndNothingRunsWhileItHolds) {
    apptest::englishScreen();
    apptest::cleanDevices();
    apptest::workingFiles();
    ASSERT_EQ(0, taskMagneticCard_init());
    global_param()->runtime.Flags.clear();
    ASSERT_TRUE(sim::set_time_scale(0.01));
    mainloop::testing::setStepHook(watch);

    EcrGate gate;
    MainLoopState state;
    state.gate = &gate;
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop)
            mainLoop_pass(state);
    });

    while (!g_midPass)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.requestPause();
    const int stepAtGrant = g_step;
    const int passAtGrant = g_passes;
    const long stepsAtGrant = g_steps;
    EXPECT_TRUE(gate.busy());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long stepsWhileHeld = g_steps - stepsAtGrant;
    gate.release();
    while (g_passes < passAtGrant + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    loop.join();
    mainloop::testing::setStepHook(nullptr);
    sim::set_time_scale(1);

    EXPECT_EQ(EStep_EcrPause, stepAtGrant);
    EXPECT_EQ(3, passAtGrant);
    EXPECT_EQ(0, stepsWhileHeld);
    EXPECT_FALSE(gate.busy());
}

} // namespace
