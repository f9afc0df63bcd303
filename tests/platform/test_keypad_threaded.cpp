// The keypad shared by threads: the control socket's thread and the product's
// threads add keys while another thread reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "pos_kb.h"
#include "sim/core.h"
#include "sim/keypad.h"

namespace {

TEST(KeypadThreaded, EveryKeyFromEveryThreadIsReadOnce) {
    sim::clear_keys();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int code = 1 + t * kPerThread + i;
                if (i % 2 == 0) {
                    sim::script_key(code);
                } else {
                    sim::press_key(code);
                }
            }
        });
    }
    std::set<int> seen;
    int duplicates = 0;
    // The reader never flushes, so pressed keys stay until read.
    while (static_cast<int>(seen.size()) < kThreads * kPerThread) {
        const int key = kbGetKeyMs(5000);
        ASSERT_NE(key, 0) << "a key was lost after " << seen.size();
        if (!seen.insert(key).second) {
            ++duplicates;
        }
    }
    for (auto &s : senders) {
        s.join();
    }
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(kbhit(), 0);
}

TEST(KeypadThreaded, BlockingReadWakesWhenAnotherThreadPressesAKey) {
    sim::clear_keys();
    std::atomic<bool> reading{false};
    std::thread presser([&reading] {
        while (!reading.load()) {
            std::this_thread::yield();
        }
        sim::script_key(KEY_ENTER);
    });
    reading.store(true);
    EXPECT_EQ(kbGetKey(), KEY_ENTER);
    presser.join();
}

} // namespace
