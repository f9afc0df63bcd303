// The main loop's retry of the store-and-forward queues: at most one pass a
// minute looks at the reversal and advice queues and, when either holds a
// row, sends them with a back-off after failed cycles (18, 36, 54, 72, 144,
// then always 288 seconds after the end of the last cycle). The first cycle
// after start-up sends at once. The same pass recovers, once per process,
// the newest stored receipt that was never printed (the terminal went off
// between the approval and the printout).
//
// Runs on the main thread, in its pass after the ECR pause, so a retry
// cycle never overlaps an ECR payment: one due during a payment runs after
// it.
#ifndef PAYTERM_APP_RETRY_RETRYTIMER_H
#define PAYTERM_APP_RETRY_RETRYTIMER_H

#include <cstdint>

// Shortest time between two passes that do any work.
constexpr uint32_t kRetryCheckEveryMs = 60000;
// Highest retry step (the last entry of the back-off table).
constexpr uint32_t kRetryLastStep = 6;
// How long the merchant-copy prompt of a recovered receipt stays, counted
// from the start of the recovery.
constexpr uint32_t kRecoveryPromptMs = 20000;

// One main-loop pass of the timer, given the step the last pass returned
// (0 after start-up): the step for the next pass. 1 when both queues are
// empty or a cycle sent everything; the step plus 1 (at most 6) after a
// cycle in which either sender failed; unchanged when the pass did nothing.
uint32_t task_checkReversalAdivceAutomatic(uint32_t timeInterval);

// Once per process: when the newest stored receipt was never marked shown,
// its response text, a beep, the receipt printed again as the recovery copy
// and the merchant-copy prompt (Enter prints it; Esc or 20 s from the start
// ends). The result of the last print, 0 when nothing was done.
int32_t taskMagneticCard_checkNotShownReceipt();

namespace retrytimer {
namespace testing {

// Forgets the last working pass and the receipt check, as at start-up.
void reset();

} // namespace testing
} // namespace retrytimer

#endif
