#include "atomic.h"

#include <pthread.h>

namespace helper {
namespace internal {

namespace {

// Statically initialised, so it exists before any static constructor needs a
// count and is never destroyed while late destructors still release pointers.
pthread_mutex_t g_countMutex = PTHREAD_MUTEX_INITIALIZER;

} // namespace

int MutexAtomic::add(volatile int *counter, int value) {
    pthread_mutex_lock(&g_countMutex);
    *counter = *counter + value;
    const int now = *counter;
    pthread_mutex_unlock(&g_countMutex);
    return now;
}

int MutexAtomic::sub(volatile int *counter, int value) { return add(counter, -value); }

} // namespace internal
} // namespace helper
