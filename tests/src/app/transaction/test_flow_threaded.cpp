// A card flow on a second thread while the receipt marker's job runs on its
// pool and the network pool sends the advice in the background: the
// database session, the settings store and the module state are used by one
// thread at a time (ThreadSanitizer watches), and the purchase ends as it
// would alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "errors.h"
#include "flowtest.h"
#include "printdatabase.h"

using namespace flowtest;

namespace {

class FlowBesideTheMarker : public FlowTest {};

TEST_F(FlowBesideTheMarker, PurchaseWhileTheMarkerRuns) {
    start("");
    std::atomic<bool> done{false};
    // The marker's job, again and again, for as long as the flow runs.
    std::thread marker([&done] {
        while (!done) {
            printdatabase::setIsShown(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int round = 0; round < 2; ++round) {
        auto f = swipeFlow();
        typePurchase("150000");
        EXPECT_EQ(EEr_dataNotFound, f->result());
        sim::reset_display();
    }
    done = true;
    marker.join();
    EXPECT_EQ(2u, switch_->requests("purchase").size());
    EXPECT_EQ(2u, switch_->requests("advice").size());
    EXPECT_EQ(2, count("print"));
    EXPECT_EQ(0, count("reversal_db") + count("advice_db"));
    EXPECT_EQ("300000", setting("psp", "totalamount"));
}

} // namespace
