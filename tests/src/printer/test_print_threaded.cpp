// Printing from two threads (the main thread and the ECR thread): the
// printout guard keeps each printout's blocks together, in real time under a
// time scale so that the status polls of the two really interleave; and the
// merchant-copy prompt without a limit waits past 20 s for its key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "displaylanguage.h"
#include "newprinter.h"
#include "pos_kb.h"
#include "pos_sys.h"
#include "printcheck.h"
#include "printertest.h"
#include "receiptframe.h"
#include "sim/core.h"
#include "sim/keypad.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;

constexpr int kPrintouts = 4;
constexpr int kBlocks = 3;

class PrintThreaded : public ::testing::Test {
  protected:
    void SetUp() override {
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        sim::use_virtual_clock(false);
        ASSERT_TRUE(sim::set_time_scale(0.01));
        printtest::startPrinter();
    }
    void TearDown() override { sim::set_time_scale(1); }
};

void printFrom(char thread) {
    for (int n = 0; n < kPrintouts; ++n) {
        Dfb::PrintJob job;
        for (int b = 0; b < kBlocks; ++b) {
            NewPrinter::printerInit(0);
            NewPrinter::printerTXT(DSTF_CENTER, "%c %d %d", thread, n, b);
            EXPECT_EQ(0, NewPrinter::printerStart());
        }
    }
}

TEST_F(PrintThreaded, EachPrintoutsBlocksStayTogether) {
    std::thread a(printFrom, 'A'), b(printFrom, 'B');
    a.join();
    b.join();
    const auto all = printtest::done();
    ASSERT_EQ(2u * kPrintouts, all.size());
    int seen[2] = {0, 0};
    for (const sim::Printout &p : all) {
        ASSERT_EQ(static_cast<size_t>(kBlocks), p.blocks.size()) << "printout " << p.number;
        const auto lines = printtest::textEntries(p);
        ASSERT_EQ(static_cast<size_t>(kBlocks), lines.size());
        const char thread = lines[0].logical[0];
        const int n = seen[thread - 'A']++;
        for (int b = 0; b < kBlocks; ++b) {
            EXPECT_EQ(std::string(1, thread) + " " + std::to_string(n) + " " + std::to_string(b),
                      lines[b].logical);
            EXPECT_EQ(b + 1, lines[b].block);
        }
        EXPECT_TRUE(printcheck::clean(p));
    }
    EXPECT_EQ(kPrintouts, seen[0]);
    EXPECT_EQ(kPrintouts, seen[1]);
}

TEST_F(PrintThreaded, MerchantCopyPromptWithoutALimitWaitsForItsKey) {
    sim::clear_keys();
    std::atomic<bool> done{false};
    bool answer = true;
    std::thread prompt([&] {
        answer = helper_AskMergantRecipt(true, 0);
        done = true;
    });
    // 30 s of terminal time without a key.
    const uint32_t start = sysGetTimerCount();
    while (sysGetTimerCount() - start < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(done) << "no limit was given";
    sim::press_key(KEY_CANCEL);
    prompt.join();
    EXPECT_FALSE(answer);
}

} // namespace
