// The paper-out recovery prompt, in real time under a time scale: it shows
// "No paper" for as long as the printer has none (keys are ignored), asks to
// print the last transaction once paper is back, repeats on another key and
// ends on Enter; the receipt then prints.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pos_kb.h"
#include "pos_printer.h"
#include "receipts.h"
#include "receipttest.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/printer.h"

namespace {

using namespace receipttest;

class PaperRecovery : public ReceiptTest {
  protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        sim::use_virtual_clock(false);
        ASSERT_TRUE(sim::set_time_scale(0.01));
    }
    void TearDown() override {
        sim::set_time_scale(1);
        ReceiptTest::TearDown();
    }
};

TEST_F(PaperRecovery, WaitsForPaperThenForEnter) {
    ISO8583Packet p = request(21);
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-40, print_Receipt(&p)) << "no paper at the logo";

    std::atomic<int> result{1};
    std::atomic<bool> done{false};
    std::thread prompt([&] {
        result = print_last_unsuccessful();
        done = true;
    });
    ASSERT_TRUE(sim::wait_screen_text("No paper", 5000));
    // Keys while there is no paper change nothing.
    sim::press_key(KEY_ENTER);
    sim::sleep_ms(2000);
    EXPECT_FALSE(done);
    EXPECT_TRUE(sim::screen_has_text("No paper"));

    sim::printer_set_status(0);
    ASSERT_TRUE(sim::wait_screen_text("Print last transaction", 5000));
    // Another key asks again; Enter ends it.
    sim::press_key('5');
    sim::sleep_ms(1000);
    EXPECT_FALSE(done);
    sim::press_key(KEY_ENTER);
    prompt.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, print_Receipt(&p));
    EXPECT_TRUE(inOrder(printtest::lastPrintout(), {kTid, kSuccessBand, kRule}));
}

} // namespace
