// The paper check before a transaction is entered, on the virtual clock: a
// ready printer passes at once with nothing shown; without paper "No paper"
// stays up to 20 s from the start or the operator's last key, Esc leaves at
// once, and the result is -50 while the printer is not ready.
#include <gtest/gtest.h>

#include "apptest.h"
#include "errors.h"
#include "magneticcard.h"
#include "pos_kb.h"
#include "pos_sys.h"
#include "receiptframe.h"
#include "sim/display.h"
#include "sim/printer.h"

namespace {

class PaperCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        apptest::englishScreen();
        sim::use_virtual_clock(true);
        apptest::workingFiles();
        ASSERT_NE(nullptr, sim::dfb()); // the headless graphics the printer draws with
        ASSERT_EQ(0, taskPrinter_init());
    }
    static void TearDownTestSuite() { sim::use_virtual_clock(false); }
    void SetUp() override {
        apptest::cleanDevices();
        sim::printer_set_status(0);
    }
    // The check's result and the terminal milliseconds it took.
    static std::pair<int, uint32_t> check() {
        const uint32_t start = sysGetTimerCount();
        const int rc = helper_checkPrinterPaper();
        return {rc, sysGetTimerCount() - start};
    }
};

TEST_F(PaperCheck, ReadyPrinterPassesAtOnceShowingNothing) {
    const auto r = check();
    EXPECT_EQ(ESuccess, r.first);
    EXPECT_EQ(0u, r.second);
    EXPECT_FALSE(sim::screen_has_ink(0, 0, 127, 63));
    EXPECT_EQ(0u, sim::sound_counts().total());
}

TEST_F(PaperCheck, NoPaperWaitsTwentySecondsThenCancels) {
    sim::printer_set_status(0x4);
    const auto r = check();
    EXPECT_EQ(EEr_OperationCanceled, r.first);
    EXPECT_GE(r.second, 20000u);
    EXPECT_LT(r.second, 20200u);
    EXPECT_TRUE(sim::screen_has_text("No paper"));
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
}

TEST_F(PaperCheck, KeyRestartsTheTwentySeconds) {
    sim::printer_set_status(0x4);
    // The first round's beep and pauses take 800 ms; the key read then
    // starts the 20 s again.
    sim::script_key('1');
    const auto r = check();
    EXPECT_EQ(EEr_OperationCanceled, r.first);
    EXPECT_GE(r.second, 20800u);
    EXPECT_LT(r.second, 21000u);
}

TEST_F(PaperCheck, EscCancelsAtOnce) {
    sim::printer_set_status(0x4);
    sim::script_key(KEY_CANCEL);
    const auto r = check();
    EXPECT_EQ(EEr_OperationCanceled, r.first);
    EXPECT_LT(r.second, 1000u);
}

} // namespace
