// The ECR pause.
#include "ecrgate.h"

void EcrGate::requestPause() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Cleared before the flag is raised, so an acknowledgement from an earlier pause cannot end
    // this wait.
    acknowledged_ = false;
    socketBussy.store(true);
    changed_.wait(lock, [this] { return acknowledged_; });
}

void EcrGate::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        socketBussy.store(false);
        acknowledged_ = false;
    }
    changed_.notify_all();
}

void EcrGate::pausePoint() {
    if (!socketBussy.load())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    // Checked again under the lock, because release() may have cleared the flag since the first
    // look.
    if (!socketBussy.load())
        return;
    acknowledged_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !socketBussy.load(); });
}
