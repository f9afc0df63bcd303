// The reference-counted pointer and the scoped mutex lock, alone and under
// several threads at once.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "auto_lock.h"
#include "pos_sys.h"
#include "shared_ptr.h"
#include "sim/core.h"

namespace {

// The destructor raises a counter that lives outside the object, so a test can see when and how
// often the shared object is freed. The pointer tests copy, assign and reset shares, first on one
// thread and then on four. AutoLock::lock() returns its handle in the same pointer type, so the
// mutex stays locked until the last share of that handle goes.
struct Counted {
    explicit Counted(std::atomic<int> &destroyed) : destroyed_(destroyed) {}
    ~Counted() { ++destroyed_; }
    int value = 1;
    std::atomic<int> &destroyed_;
};

TEST(SharedPtr, EmptyPointer) {
    helper::shared_ptr<Counted> empty;
    helper::shared_ptr<Counted> copy(empty);
    EXPECT_EQ(nullptr, copy.get());
    // Resetting an empty pointer must do nothing, however often.
    copy.reset();
    copy.reset();
    try {
        (void)empty->value;
        FAIL() << "member access through an empty pointer";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("no pointer", e.what());
    }
}

TEST(SharedPtr, LastShareDestroysOnce) {
    std::atomic<int> destroyed{0};
    {
        helper::shared_ptr<Counted> a(new Counted(destroyed));
        helper::shared_ptr<Counted> b(a);
        helper::shared_ptr<Counted> c;
        c = b;
        // The reference makes the next line assign c to itself; releasing the old share first
        // would free an object with one owner.
        helper::shared_ptr<Counted> &same = c;
        c = same; // itself: nothing changes
        a.reset();
        b.reset();
        EXPECT_EQ(0, destroyed);
        EXPECT_EQ(1, c->value);
        // c is the last owner by now, so the first object goes here and the second at the end of
        // the block.
        c = new Counted(destroyed); // releases the old object
        EXPECT_EQ(1, destroyed);
    }
    EXPECT_EQ(2, destroyed);
}

// Copies made and dropped on several threads at once: a count changed
// outside the shared mutex loses updates and frees the object early or twice.
TEST(SharedPtr, ConcurrentCopies) {
    std::atomic<int> destroyed{0};
    helper::shared_ptr<Counted> original(new Counted(destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([original] {
            for (int i = 0; i < 20000; ++i) {
                helper::shared_ptr<Counted> copy(original);
                helper::shared_ptr<Counted> other;
                other = copy;
                (void)other->value;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(0, destroyed);
    // Each thread's lambda held a copy of its own, and those are gone after the joins, so this
    // drops the last share.
    original.reset();
    EXPECT_EQ(1, destroyed);
}

TEST(AutoLock, GuardsACounter) {
    helper::AutoLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The handle needs a name: a temporary would unlock at the end of this statement,
                // before the increment.
                helper::shared_ptr<helper::AutoLock::AutoLockHandle> held = lock.lock();
                ++counter;
            }
        });
    for (std::thread &t : threads)
        t.join();
    // 4 threads times 20000 rounds; the counter is a plain long, so without the lock increments
    // could be lost.
    EXPECT_EQ(80000, counter);
}

TEST(AutoLock, HeldUntilLastHandleGoes) {
    ASSERT_TRUE(sim::set_time_scale(0.001));
    helper::AutoLock lock;
    std::atomic<bool> acquired{false};
    helper::shared_ptr<helper::AutoLock::AutoLockHandle> first = lock.lock();
    helper::shared_ptr<helper::AutoLock::AutoLockHandle> second(first);
    // One of two shares goes, which must not unlock.
    first.reset();
    std::thread other([&] {
        helper::shared_ptr<helper::AutoLock::AutoLockHandle> held = lock.lock();
        acquired = true;
    });
    // Gives the other thread time to try the lock.
    sysDelayMs(100);
    EXPECT_FALSE(acquired);
    // Must come before join(), since the other thread cannot finish while this handle holds the
    // mutex.
    second.reset();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(AutoLock, HandleOutlivesTheLock) {
    helper::AutoLock *lock = new helper::AutoLock;
    helper::shared_ptr<helper::AutoLock::AutoLockHandle> held = lock->lock();
    delete lock;
    held.reset(); // unlocks and destroys the mutex the handle kept alive
    SUCCEED();
}

} // namespace
