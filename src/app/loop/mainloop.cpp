// One pass of the main loop.
#include "mainloop.h"

#include "entry.h"
#include "errors.h"
#include "globalparams.h"
#include "idlescreen.h"
#include "kioskhandlers.h"
#include "magneticcard.h"
#include "menutree.h"
#include "pos_kb.h"
#include "pos_sys.h"
#include "retrytimer.h"
#include "tms.h"

namespace {

mainloop::testing::StepHook g_stepHook = nullptr;

void step(MainLoopStep s) {
    if (g_stepHook != nullptr)
        g_stepHook(s);
}

} // namespace

void mainLoop_pass(MainLoopState &state) {
    const uint32_t start = sysGetTimerCount();
    RuntimeParams &runtime = global_param()->runtime;

    step(EStep_Reader);
    if (runtime.Flags.test(MagneticCardActive) && runtime.Flags.test(ReaderActive)) {
        // After a flow that failed, a second card already in the reader is
        // dropped, not served.
        if (taskMagneticCard_checkCardSwiped(false) != EEr_dataNotFound)
            taskMagneticCard_checkCardSwiped(true);
    }

    step(EStep_Kiosk);
    // A kiosk request is served whole inside the pass, its payment and reply
    // included, so an ECR request (which waits for the pause below) never
    // overlaps it; one that comes while the ECR pause holds waits in the port.
    if (state.kiosk != nullptr && state.kiosk->isDataAvailable())
        task_handleMiniKioskData(*state.kiosk);

    step(EStep_EcrPause);
    if (state.gate != nullptr)
        state.gate->pausePoint();

    step(EStep_Keypad);
    if (runtime.LCDTIC == 0) {
        runtime.pressedKey = 0;
        if (kbhit() == 1) {
            runtime.pressedKey = kbGetKey();
            task_resetTurnoffTimer();
            kioskhandlers::releaseScreen();
        }
        if (runtime.pressedKey == KEY_MENU) {
            Display_main_menu();
            // A card swiped while the menus were open is dropped, not served.
            taskMagneticCard_checkCardSwiped(true);
        }
    }

    step(EStep_IdleScreen);
    // The kiosk's passenger fares keep the screen for a while.
    if (!kioskhandlers::screenHeld())
        taskDisplay_showDefaultScreen();

    step(EStep_UpdateCheck);
    task_updateAppAutomatic(kTmsUpdateIntervalMs);

    step(EStep_RetryTimer);
    state.time_reversal = task_checkReversalAdivceAutomatic(state.time_reversal);

    step(EStep_Pace);
    const uint32_t spent = sysGetTimerCount() - start;
    if (spent < kMainLoopPassMs)
        sysDelayMs(kMainLoopPassMs - spent);
}

void mainLoop_run(MainLoopState &state) {
    for (;;)
        mainLoop_pass(state);
}

namespace mainloop {
namespace testing {

void setStepHook(StepHook hook) { g_stepHook = hook; }

} // namespace testing
} // namespace mainloop
