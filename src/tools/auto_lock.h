// A mutex whose lock() hands back a handle: the mutex stays held until the
// last copy of the handle goes, and lives on while any handle exists, even
// after the AutoLock that made it is gone.
#ifndef HELPER_TOOLS_AUTO_LOCK_H
#define HELPER_TOOLS_AUTO_LOCK_H

#include <pthread.h>

#include "shared_ptr.h"

namespace helper {

class AutoLock {
public:
    class MutexWrapper {
    public:
        MutexWrapper();
        ~MutexWrapper();
        MutexWrapper(const MutexWrapper &) = delete;
        MutexWrapper &operator=(const MutexWrapper &) = delete;
        pthread_mutex_t data_; // default attributes: not recursive
    };

    class AutoLockHandle {
    public:
        // Takes over a mutex already locked by the caller.
        explicit AutoLockHandle(const shared_ptr<MutexWrapper> &mutex);
        ~AutoLockHandle(); // unlocks
        AutoLockHandle(const AutoLockHandle &) = delete;
        AutoLockHandle &operator=(const AutoLockHandle &) = delete;

    private:
        shared_ptr<MutexWrapper> mutex_;
    };

    AutoLock();
    ~AutoLock();
    AutoLock(const AutoLock &) = delete;
    AutoLock &operator=(const AutoLock &) = delete;

    // Blocks until the mutex is held. reset() on the handle unlocks early.
    shared_ptr<AutoLockHandle> lock();

private:
    shared_ptr<MutexWrapper> mutex_;
};

} // namespace helper

#endif
