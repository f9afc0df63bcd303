// The main loop's retry timer against the switch simulator: a cycle sends
// each pending reversal and advice once (the switch's record) and shows the
// results; a reversal pending while the last request was a top-up is sent,
// typed by its own processing code; an advice from before midnight goes
// unsent after it; an advice whose background exchange failed is kept and
// sent by the timer. Seven failed cycles step 1 to 6 with the back-off
// table's waits (virtual clock); empty queues return 1 once a minute and
// recover a receipt never printed once, with the merchant-copy prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "fe_iso8583.h"
#include "flowtest.h"
#include "isohelper.h"
#include "pos_sys.h"
#include "retrytimer.h"
#include "senders.h"
#include "sim/core.h"

using namespace flowtest;

namespace {

class RetryTimer : public FlowTest {
  protected:
    void begin(const std::string &script) {
        start(script);
        retrytimer::testing::reset();
        lastTimeAdv = 0;
    }
    // A stored reversal with this trace number and processing code, its
    // receipt printed already.
    static void pendingReversal(const std::string &stan, const char *processingCode = "000000") {
        FE_ISO8583_MSG msg;
        ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
        const std::pair<int, std::string> fields[] = {
            {2, kPan}, {3, processingCode}, {4, "000000004000"}, {11, stan}, {41, "12345678"}};
        for (const auto &f : fields)
            ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(f.first, f.second.c_str(), &msg));
        Reversal r;
        EXPECT_EQ(1, r.insert(&msg));
        FE_ISO8583_MSG_Free(&msg);
        Reversal::updateIsshown();
    }
    // A queued advice of an approved sale, created at `created` (terminal
    // seconds; 0: now).
    static void pendingAdvice(const std::string &stan, int64_t created = 0) {
        ISO8583Packet *p = iso8583_new_packet();
        std::snprintf(p->tr2, sizeof p->tr2, "%s", kTrack2.c_str());
        std::snprintf(p->amount, sizeof p->amount, "%s", "4000");
        std::snprintf(p->stan, sizeof p->stan, "%s", stan.c_str());
        std::snprintf(p->refNumber, sizeof p->refNumber, "%s", "000000000055");
        p->message_type = EMessageType_AdviceSale;
        ISOHelper::iso8583_getCurrentTime(&p->jalaliDateTime, &p->greDateTime);
        PurseConfig config(2);
        Advice a;
        EXPECT_EQ(0, a.insert(p, config.nii, config.tid, config.mid));
        iso8583_free_packet(p);
        if (created != 0) {
            purse::database::Session s;
            s.sql() << "UPDATE advice_db SET CREATIONTIME = ? WHERE STAN = ?;" << static_cast<long long>(created)
                    << stan << cppdb::exec;
        }
    }
    std::vector<std::string> sent(const std::string &kind) {
        std::vector<std::string> out;
        for (RecordLine &r : switch_->requests(kind))
            out.push_back(r["stan"] + "/" + r["pc"]);
        return out;
    }
    // The timer's pass on a thread of its own, so the test can watch.
    uint32_t pass(uint32_t step) {
        Flow f([step] { return static_cast<int>(task_checkReversalAdivceAutomatic(step)); });
        return static_cast<uint32_t>(f.result());
    }
    static void markNewestReceiptUnshown() {
        purse::database::Session s;
        s.sql() << "UPDATE print SET ISSHOWN = 0 WHERE ID = (SELECT MAX(ID) FROM print);" << cppdb::exec;
    }
};

TEST_F(RetryTimer, CycleSendsEachPendingRowOnceAndShowsTheResults) {
    begin("");
    pendingReversal("000501");
    pendingReversal("000502");
    pendingAdvice("000601");
    pendingAdvice("000602");
    Flow f([] { return static_cast<int>(task_checkReversalAdivceAutomatic(0)); });
    EXPECT_TRUE(waitScreen("Successful Reversal"));
    EXPECT_TRUE(waitScreen("Advice Reversal"));
    EXPECT_EQ(1, f.result());
    EXPECT_EQ((std::vector<std::string>{"000502/000000", "000501/000000"}), sent("reversal"));
    ASSERT_EQ(2u, switch_->requests("advice").size()) << switch_->recordText();
    EXPECT_EQ("000601", switch_->requests("advice")[0]["stan"]);
    EXPECT_EQ("000602", switch_->requests("advice")[1]["stan"]);
    EXPECT_EQ(0, count("reversal_db") + count("advice_db"));
    // The next pass within the minute touches nothing.
    pendingReversal("000503");
    EXPECT_EQ(1u, pass(1));
    EXPECT_EQ(1, count("reversal_db"));
    EXPECT_EQ(2u, sent("reversal").size());
}

TEST_F(RetryTimer, ReversalPendingAfterATopUpIsSentByItsOwnCode) {
    begin("");
    // The last request built was a top-up, which stores no reversal.
    packet->message_type = EMessageType_TopUp;
    pendingReversal("000511", "000000");
    pendingReversal("000512", "170000");
    EXPECT_EQ(1u, pass(0));
    EXPECT_EQ((std::vector<std::string>{"000512/170000", "000511/000000"}), sent("reversal"));
    EXPECT_EQ(0, count("reversal_db"));
}

TEST_F(RetryTimer, AdviceFromBeforeMidnightGoesUnsentAfterIt) {
    begin("");
    const int64_t beforeMidnight = sim::terminal_seconds() / 86400 * 86400 - 1;
    pendingAdvice("000611", beforeMidnight);
    pendingAdvice("000612");
    EXPECT_EQ(1u, pass(0));
    ASSERT_EQ(1u, switch_->requests("advice").size());
    EXPECT_EQ("000612", switch_->requests("advice")[0]["stan"]);
    EXPECT_EQ(0, count("advice_db"));
}

TEST_F(RetryTimer, AdviceWhoseBackgroundExchangeFailedIsSentByTheTimer) {
    // The link tries twice; both go unanswered.
    begin("advice 1 noanswer\nadvice 2 noanswer\n");
    auto f = swipeFlow();
    typePurchase("150000");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    ASSERT_EQ(1, count("advice_db")) << switch_->recordText();
    const std::string stan = switch_->requests("purchase")[0]["stan"];
    EXPECT_EQ(1u, pass(0));
    auto advices = switch_->requests("advice");
    ASSERT_EQ(3u, advices.size()) << switch_->recordText();
    EXPECT_EQ(stan, advices[2]["stan"]);
    EXPECT_EQ("approve", advices[2]["outcome"]);
    EXPECT_EQ(0, count("advice_db"));
}

TEST_F(RetryTimer, FailedCyclesBackOffByTheTable) {
    begin("");
    pendingReversal("000521");
    switch_->stop();
    sim::use_virtual_clock(true);
    struct Cycle {
        uint32_t start, end, step;
        int pass;
    };
    std::vector<Cycle> cycles;
    uint32_t step = 0;
    // A send failed a moment ago: step 0 (the first cycle after start-up)
    // still sends at once.
    lastTimeAdv = sysGetTimerCount();
    for (int i = 0; i < 3000 && cycles.size() < 7; ++i) {
        const uint32_t before = sysGetTimerCount();
        const uint32_t adv = lastTimeAdv;
        step = task_checkReversalAdivceAutomatic(step);
        if (lastTimeAdv != adv)
            cycles.push_back(Cycle{before, lastTimeAdv, step, i});
        sim::advance_clock(1000);
    }
    sim::use_virtual_clock(false);
    ASSERT_EQ(7u, cycles.size());
    // The very first pass sent (the clock itself may have moved a little
    // under it, as other threads' sleeps count on the virtual clock).
    EXPECT_EQ(0, cycles[0].pass);
    const uint32_t steps[] = {1, 2, 3, 4, 5, 6, 6};
    for (std::size_t k = 0; k < cycles.size(); ++k) {
        EXPECT_EQ(steps[k], cycles[k].step) << k;
        if (k == 0)
            continue;
        // The wait of the step the last cycle returned, from its end; and
        // the pass before did not yet meet both limits.
        const uint32_t wait = reversalTime[cycles[k - 1].step];
        EXPECT_GE(cycles[k].start - cycles[k - 1].end, wait) << k;
        // Passes that work come a minute apart: the cycle falls on the
        // first of them once the wait is over.
        EXPECT_LT(cycles[k].start - cycles[k - 1].end, wait + kRetryCheckEveryMs + 1000) << k;
        EXPECT_GE(cycles[k].start - cycles[k - 1].start, kRetryCheckEveryMs) << k;
    }
    EXPECT_EQ(1, count("reversal_db"));
    Reversal kept;
    EXPECT_EQ(Reversal::RESIDENT, kept.isValid);
}

TEST_F(RetryTimer, EmptyQueuesReturnOneEachMinuteAndRecoverTheReceiptOnce) {
    begin("");
    {
        auto f = swipeFlow();
        typePurchase("150000");
        EXPECT_EQ(EEr_dataNotFound, f->result());
    }
    // The receipt's mark is queued 2 s after it; then the terminal "went
    // off" before it, as far as the store knows.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3000 * kScale)));
    markNewestReceiptUnshown();
    sim::reset_printer();
    retrytimer::testing::reset();
    {
        Flow f([] { return static_cast<int>(task_checkReversalAdivceAutomatic(0)); });
        ASSERT_TRUE(waitScreen("Merchant Print?"));
        EXPECT_TRUE(waitScreen("Confirmation"));
        type("E");
        EXPECT_EQ(1, f.result());
    }
    ASSERT_EQ(2u, printed().size());
    EXPECT_TRUE(printed()[0].has_text("150,000"));
    // Marked shown again once printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3000 * kScale)));
    {
        purse::database::Session s;
        cppdb::result r = s.sql() << "SELECT ISSHOWN FROM print ORDER BY ID DESC LIMIT 1;" << cppdb::row;
        EXPECT_EQ(1, r.get<int>(0));
    }
    // Within the minute: the step given comes back.
    EXPECT_EQ(5u, pass(5));
    // A minute later: 1 again, and no second recovery in this process.
    markNewestReceiptUnshown();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(61000 * kScale)));
    EXPECT_EQ(1u, pass(5));
    EXPECT_EQ(2u, printed().size());
}

TEST_F(RetryTimer, RecoveryPromptEndsOnEscOrAfterTwentySeconds) {
    begin("");
    {
        auto f = swipeFlow();
        typePurchase("150000");
        EXPECT_EQ(EEr_dataNotFound, f->result());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3000 * kScale)));
    for (const bool esc : {true, false}) {
        markNewestReceiptUnshown();
        sim::reset_printer();
        retrytimer::testing::reset();
        const uint32_t start = sysGetTimerCount();
        Flow f([] { return static_cast<int>(taskMagneticCard_checkNotShownReceipt()); });
        ASSERT_TRUE(waitScreen("Merchant Print?"));
        if (esc)
            type("X");
        EXPECT_EQ(0, f.result());
        if (!esc) {
            EXPECT_GE(sysGetTimerCount() - start, kRecoveryPromptMs);
        }
        EXPECT_EQ(1u, printed().size()) << esc;
        // Once per process.
        EXPECT_EQ(0, taskMagneticCard_checkNotShownReceipt());
        EXPECT_EQ(1u, printed().size());
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3000 * kScale)));
    }
}

} // namespace
