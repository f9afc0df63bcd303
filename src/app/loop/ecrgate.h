// The pause the ECR server thread asks of the main loop. The main loop looks
// at the busy flag at one step of its pass; the ECR thread sets it and then
// waits until the main loop has acknowledged the pause there, so an ECR
// payment only ever runs while the main loop stands between its steps and
// never overlaps a card flow, a kiosk request or a menu on the shared screen,
// keypad, printer and request records. The main loop waits on a condition
// (no spinning) until the ECR thread releases it.
#ifndef PAYTERM_APP_LOOP_ECRGATE_H
#define PAYTERM_APP_LOOP_ECRGATE_H

#include <atomic>
#include <condition_variable>
#include <mutex>

class EcrGate {
  public:
    // ECR thread: sets the busy flag and returns once the main loop has
    // stopped at its pause step.
    void requestPause();
    // ECR thread: clears the busy flag; the main loop goes on.
    void release();

    // Main loop, at its pause step: when the busy flag is set, acknowledges
    // the pause and waits until it is released.
    void pausePoint();

    // The busy flag (socketBussy).
    bool busy() const { return socketBussy.load(); }

  private:
    std::atomic<bool> socketBussy{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool acknowledged_ = false;
};

#endif
