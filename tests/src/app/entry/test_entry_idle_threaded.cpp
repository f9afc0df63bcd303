// The number editor's time limit counts from the last accepted key, not from
// the start: a key pressed half-way gives the operator another 20 s. Real
// time under a time scale, a second thread pressing the key.
#include <gtest/gtest.h>

#include <thread>

#include "apptest.h"
#include "entry.h"
#include "errors.h"
#include "pos_sys.h"

namespace {

TEST(NumberEditorIdle, LimitRestartsWithAnAcceptedKey) {
    apptest::englishScreen();
    sim::clear_keys();
    ASSERT_TRUE(sim::set_time_scale(0.01));
    const uint32_t start = sysGetTimerCount();
    std::thread presser([] {
        sim::sleep_ms(10000);
        sim::press_key('4');
    });
    EXPECT_EQ(EEr_OperationTimedOut, getUint32(7));
    const uint32_t spent = sysGetTimerCount() - start;
    presser.join();
    // 20 s after the key, which came 10 s in; the upper bound only shows the
    // wait ended, with room for a loaded machine.
    EXPECT_GE(spent, 29000u);
    EXPECT_LT(spent, 300000u);
    sim::set_time_scale(1);
}

} // namespace
