// One pass of the main loop.
#include "mainloop.h"

#include "entry.h"
#include "errors.h"
#include "globalparams.h"
#include "idlescreen.h"
#include "magneticcard.h"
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
    // The kiosk poll attaches here: a request waiting on the kiosk port is
    // read and served.

    step(EStep_EcrPause);
    if (state.gate != nullptr)
        state.gate->pausePoint();

    step(EStep_Keypad);
    if (runtime.LCDTIC == 0) {
        runtime.pressedKey = 0;
        if (kbhit() == 1) {
            runtime.pressedKey = kbGetKey();
            task_resetTurnoffTimer();
        }
        if (runtime.pressedKey == KEY_MENU) {
            // The menu tree attaches here; a card swiped while it was open is
            // dropped when it closes.
            taskMagneticCard_checkCardSwiped(true);
        }
    }

    step(EStep_IdleScreen);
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
