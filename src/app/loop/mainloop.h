// The main loop: one pass after another on the main thread, for ever. A pass
// polls the card reader, gives way to the ECR thread, reads a key, draws the
// idle screen and runs the timers; passes start at least 200 ms apart, so an
// idle terminal costs next to no processor time.
#ifndef PAYTERM_APP_LOOP_MAINLOOP_H
#define PAYTERM_APP_LOOP_MAINLOOP_H

#include <cstdint>

#include "ecrgate.h"
#include "minikiosk.h"

// Shortest time from the start of one pass to the start of the next; the
// reader's own wait counts towards it.
constexpr uint32_t kMainLoopPassMs = 200;

struct MainLoopState {
    EcrGate *gate = nullptr; // the ECR pause; none: no ECR thread
    miniKiosk *kiosk = nullptr; // the kiosk link; none: no kiosk poll
    uint32_t time_reversal = 0; // retry step handed from pass to pass
};

// Steps of a pass, for tests that watch where the loop stands.
enum MainLoopStep {
    EStep_Reader = 1,
    EStep_Kiosk = 2,
    EStep_EcrPause = 3,
    EStep_Keypad = 4,
    EStep_IdleScreen = 5,
    EStep_UpdateCheck = 6,
    EStep_RetryTimer = 7,
    EStep_Pace = 8,
};

// One pass.
void mainLoop_pass(MainLoopState &state);

// Passes for ever.
[[noreturn]] void mainLoop_run(MainLoopState &state);

namespace mainloop {
namespace testing {

// Called as each step of a pass begins. Null turns it off.
typedef void (*StepHook)(MainLoopStep step);
void setStepHook(StepHook hook);

} // namespace testing
} // namespace mainloop

#endif
