/*
 * Hands out a held mutex as a shared handle whose destructor unlocks it. lock() takes the mutex
 * first and then builds the handle, which shares ownership of the wrapper. If building the handle
 * fails, the mutex is released before the exception goes on.
 */
#include "auto_lock.h"

#include <new>

namespace helper {

AutoLock::MutexWrapper::MutexWrapper() {
    if (pthread_mutex_init(&data_, nullptr) != 0)
        throw std::bad_alloc();
}

AutoLock::MutexWrapper::~MutexWrapper() { pthread_mutex_destroy(&data_); }

AutoLock::AutoLockHandle::AutoLockHandle(const shared_ptr<MutexWrapper> &mutex) : mutex_(mutex) {}

// The body runs before the member mutex_ is released, so the mutex still exists here.
AutoLock::AutoLockHandle::~AutoLockHandle() { pthread_mutex_unlock(&mutex_->data_); }

AutoLock::AutoLock() : mutex_(new MutexWrapper) {}

AutoLock::~AutoLock() {}

shared_ptr<AutoLock::AutoLockHandle> AutoLock::lock() {
    pthread_mutex_lock(&mutex_->data_);
    // Whatever fails here must not leave the mutex held with no handle.
    AutoLockHandle *handle = nullptr;
    try {
        handle = new AutoLockHandle(mutex_);
    } catch (...) {
        pthread_mutex_unlock(&mutex_->data_);
        throw;
    }
    try {
        return shared_ptr<AutoLockHandle>(handle);
    } catch (...) {
        delete handle;
        throw;
    }
}

} // namespace helper
