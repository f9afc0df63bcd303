// Reference counts shared between threads change under one process-wide
// mutex, so a count read back is the one this thread made.
#ifndef HELPER_TOOLS_ATOMIC_H
#define HELPER_TOOLS_ATOMIC_H

namespace helper {
namespace internal {

class MutexAtomic {
public:
    // Adds `value` to `*counter` and returns the new value.
    static int add(volatile int *counter, int value);
    // Subtracts `value` from `*counter` and returns the new value.
    static int sub(volatile int *counter, int value);
};

} // namespace internal
} // namespace helper

#endif
