// The reversal and advice senders against the switch simulator: which reply
// codes delete a row and which keep it (and a reply with a bad MAC, without
// field 39, none at all, a dropped connection), the order and connections of
// two reversals, the ages (48 hours to the second; a day ahead after the
// clock was set back), the advice of an earlier day, and the background
// advice's start and collect. The switch's record shows each row once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "fe_iso8583.h"
#include "flowtest.h"
#include "isohelper.h"
#include "senders.h"
#include "sim/core.h"

using namespace flowtest;

namespace {

class Senders : public FlowTest {
  protected:
    // A stored reversal of a purchase with this trace number, made `age`
    // seconds ago on the terminal clock (negative: in the future).
    static void storeReversal(const std::string &stan, int64_t age = 0) {
        FE_ISO8583_MSG msg;
        ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
        const std::pair<int, std::string> fields[] = {
            {2, kPan}, {3, "000000"}, {4, "000000009000"}, {11, stan}, {41, "12345678"}};
        for (const auto &f : fields)
            ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(f.first, f.second.c_str(), &msg));
        Reversal r;
        EXPECT_EQ(1, r.insert(&msg));
        FE_ISO8583_MSG_Free(&msg);
        // Printed already: these tests are about the exchanges.
        Reversal::updateIsshown();
        setCreation("reversal_db", stan, sim::terminal_seconds() - age);
    }
    // A queued advice of an approved purchase with this trace number.
    static void storeAdvice(const std::string &stan, int64_t created) {
        ISO8583Packet *p = iso8583_new_packet();
        std::snprintf(p->tr2, sizeof p->tr2, "%s", kTrack2.c_str());
        std::snprintf(p->amount, sizeof p->amount, "%s", "9000");
        std::snprintf(p->stan, sizeof p->stan, "%s", stan.c_str());
        std::snprintf(p->refNumber, sizeof p->refNumber, "%s", "000000000077");
        std::snprintf(p->authResp, sizeof p->authResp, "%s", "123456");
        p->message_type = EMessageType_AdviceSale;
        ISOHelper::iso8583_getCurrentTime(&p->jalaliDateTime, &p->greDateTime);
        PurseConfig config(2);
        Advice a;
        EXPECT_EQ(0, a.insert(p, config.nii, config.tid, config.mid));
        iso8583_free_packet(p);
        setCreation("advice_db", stan, created);
    }
    static void setCreation(const char *table, const std::string &stan, int64_t seconds) {
        purse::database::Session s;
        s.sql() << (std::string("UPDATE ") + table + " SET CREATIONTIME = ? WHERE STAN = ?;")
                << static_cast<long long>(seconds) << stan << cppdb::exec;
    }
    static std::vector<std::string> stans(const char *table) {
        std::vector<std::string> out;
        purse::database::Session s;
        cppdb::result r = s.sql() << (std::string("SELECT STAN FROM ") + table + " ORDER BY UID;");
        while (r.next())
            out.push_back(r.get<std::string>(0));
        return out;
    }
    std::vector<std::string> sent(const std::string &kind) {
        std::vector<std::string> out;
        for (RecordLine &r : switch_->requests(kind))
            out.push_back(r["stan"]);
        return out;
    }
    // The last second before today's midnight on the terminal clock, whose
    // seconds count local wall time.
    static int64_t endOfYesterday() { return sim::terminal_seconds() / 86400 * 86400 - 1; }
};

struct ReplyCase {
    const char *name;
    const char *script; // the switch's answer to the reversal or advice
    bool deleted;
};

const ReplyCase kReversalReplies[] = {
    {"Code0", "reversal * approve", true},
    {"Code2", "reversal * decline 02", true},
    {"Code25", "reversal * decline 25", true},
    {"Code34", "reversal * decline 34", true},
    {"Code94", "reversal * decline 94", true},
    {"Code8Kept", "reversal * decline 08", false},
    {"Code51Kept", "reversal * decline 51", false},
    {"BadMacKept", "reversal * badmac", false},
    {"No39Kept", "reversal * no39", false},
    {"NoAnswerKept", "reversal * noanswer", false},
    {"DroppedKept", "reversal * drop", false},
};

class ReversalReply : public Senders, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReversalReply, DeletesOrKeeps) {
    const ReplyCase &c = GetParam();
    start(std::string(c.script) + "\n");
    storeReversal("000321");
    EXPECT_EQ(c.deleted ? ESuccess : kReversalNotSent, taskMagneticCard_sendReversal());
    if (c.deleted) {
        EXPECT_TRUE(stans("reversal_db").empty());
        EXPECT_EQ(std::vector<std::string>{"000321"}, sent("reversal"));
    } else {
        EXPECT_EQ(std::vector<std::string>{"000321"}, stans("reversal_db"));
        Reversal kept;
        EXPECT_EQ(Reversal::RESIDENT, kept.isValid);
        EXPECT_FALSE(sent("reversal").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, ReversalReply, ::testing::ValuesIn(kReversalReplies),
                         [](const ::testing::TestParamInfo<ReplyCase> &i) { return std::string(i.param.name); });

TEST_F(Senders, RefusedReversalShowsItsCode) {
    start("reversal * decline 08\n");
    storeReversal("000321");
    EXPECT_EQ(kReversalNotSent, taskMagneticCard_sendReversal());
    EXPECT_TRUE(sim::screen_has_text("Error: 8"));
}

TEST_F(Senders, TwoReversalsNewestFirstEachOnItsOwnConnection) {
    start("");
    storeReversal("000101");
    storeReversal("000102");
    EXPECT_EQ(ESuccess, taskMagneticCard_sendReversal());
    EXPECT_EQ((std::vector<std::string>{"000102", "000101"}), sent("reversal"));
    EXPECT_EQ(2, switch_->connections());
    EXPECT_TRUE(stans("reversal_db").empty());
}

TEST_F(Senders, ReversalAgesToTheSecond) {
    start("");
    // The terminal clock at its own pace, just past the turn of a second:
    // the rows are stamped and the first judged within that second.
    sim::set_time_scale(1);
    for (const int64_t now = sim::terminal_seconds(); sim::terminal_seconds() == now;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Newest first: the one of exactly 48 hours is judged before any
    // exchange has moved the clock.
    storeReversal("000203", -86400); // stamped a day ahead: the clock was set back since
    storeReversal("000201", 172801);
    storeReversal("000202", 172800);
    EXPECT_EQ(ESuccess, taskMagneticCard_sendReversal());
    sim::set_time_scale(kScale);
    EXPECT_EQ((std::vector<std::string>{"000202", "000203"}), sent("reversal"));
    EXPECT_TRUE(stans("reversal_db").empty());
}

TEST_F(Senders, TakingAReversalUpDropsItsAdviceAndReceipt) {
    start("reversal * noanswer\n");
    storeAdvice("000401", sim::terminal_seconds());
    storeAdvice("000402", sim::terminal_seconds());
    storeReversal("000401");
    EXPECT_EQ(kReversalNotSent, taskMagneticCard_sendReversal());
    EXPECT_EQ(std::vector<std::string>{"000402"}, stans("advice_db"));
}

const ReplyCase kAdviceReplies[] = {
    {"Code0", "advice * approve", true},      {"Code2", "advice * decline 02", true},
    {"Code8", "advice * approve 08", true},   {"Code16", "advice * approve 16", true},
    {"Code25", "advice * decline 25", true},  {"Code94", "advice * decline 94", true},
    {"Code51Kept", "advice * decline 51", false}, {"BadMacKept", "advice * badmac", false},
    {"No39Kept", "advice * no39", false},     {"NoAnswerKept", "advice * noanswer", false},
};

class AdviceReply : public Senders, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(AdviceReply, DeletesOrKeeps) {
    const ReplyCase &c = GetParam();
    start(std::string(c.script) + "\n");
    storeAdvice("000501", sim::terminal_seconds());
    storeAdvice("000502", sim::terminal_seconds());
    EXPECT_EQ(c.deleted ? ESuccess : kAdviceNotSent, taskMagneticCard_manageAdvice(true));
    if (c.deleted) {
        EXPECT_TRUE(stans("advice_db").empty());
        EXPECT_EQ((std::vector<std::string>{"000501", "000502"}), sent("advice"));
    } else {
        // The refused one and the one behind it stay.
        EXPECT_EQ((std::vector<std::string>{"000501", "000502"}), stans("advice_db"));
        EXPECT_EQ("000501", sent("advice").at(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, AdviceReply, ::testing::ValuesIn(kAdviceReplies),
                         [](const ::testing::TestParamInfo<ReplyCase> &i) { return std::string(i.param.name); });

TEST_F(Senders, AdviceOfAnEarlierDayIsDroppedUnsentOneAheadIsSent) {
    start("");
    storeAdvice("000601", endOfYesterday());
    storeAdvice("000602", sim::terminal_seconds() + 86400);
    EXPECT_EQ(ESuccess, taskMagneticCard_manageAdvice(false));
    EXPECT_EQ(std::vector<std::string>{"000602"}, sent("advice"));
    EXPECT_TRUE(stans("advice_db").empty());
}

// ---- the background advice ----

class Background : public Senders {
  protected:
    // packetAdvice as the driver leaves it after an approved purchase.
    static void approvedAdvice(const std::string &stan) {
        iso8583_reset(packetAdvice);
        std::snprintf(packetAdvice->tr2, sizeof packetAdvice->tr2, "%s", kTrack2.c_str());
        std::snprintf(packetAdvice->amount, sizeof packetAdvice->amount, "%s", "9000");
        std::snprintf(packetAdvice->stan, sizeof packetAdvice->stan, "%s", stan.c_str());
        std::snprintf(packetAdvice->refNumber, sizeof packetAdvice->refNumber, "%s", "000000000088");
        std::snprintf(packetAdvice->authResp, sizeof packetAdvice->authResp, "%s", "123456");
        packetAdvice->message_type = EMessageType_AdviceSale;
        ISOHelper::iso8583_getCurrentTime(&packetAdvice->jalaliDateTime, &packetAdvice->greDateTime);
    }
    static int64_t rowOf(const std::string &stan) {
        purse::database::Session s;
        cppdb::result r = s.sql() << "SELECT UID FROM advice_db WHERE STAN = ?;" << stan << cppdb::row;
        return r.empty() ? -1 : r.get<long long>(0);
    }
};

TEST_F(Background, CollectWithoutAStartTouchesNothing) {
    start("");
    storeAdvice("000701", sim::terminal_seconds());
    taskMagneticCard_setFlowAdviceRow(rowOf("000701"));
    ASSERT_FALSE(taskMagneticCard_adviceInFlight());
    EXPECT_EQ(EEr_OperationFailed, helper_SendAdvice(false, true));
    EXPECT_EQ(EEr_OperationFailed, helper_sendAdviceMessage(true, false, true));
    EXPECT_EQ(std::vector<std::string>{"000701"}, stans("advice_db"));
    EXPECT_TRUE(switch_->requests().empty());
}

TEST_F(Background, AcceptedReplyDeletesOnlyTheFlowsRow) {
    start("");
    storeAdvice("000801", sim::terminal_seconds()); // an older one, queued
    storeAdvice("000802", sim::terminal_seconds()); // this flow's
    taskMagneticCard_setFlowAdviceRow(rowOf("000802"));
    approvedAdvice("000802");
    EXPECT_EQ(ESuccess, helper_SendAdvice(true, false));
    EXPECT_TRUE(taskMagneticCard_adviceInFlight());
    EXPECT_EQ(ESuccess, helper_SendAdvice(false, true));
    EXPECT_FALSE(taskMagneticCard_adviceInFlight());
    EXPECT_EQ(std::vector<std::string>{"000801"}, stans("advice_db"));
    EXPECT_EQ(std::vector<std::string>{"000802"}, sent("advice"));
    // A second collect has nothing to collect.
    EXPECT_EQ(EEr_OperationFailed, helper_SendAdvice(false, true));
}

TEST_F(Background, FailedInsertDeletesNothing) {
    start("");
    storeAdvice("000901", sim::terminal_seconds());
    taskMagneticCard_setFlowAdviceRow(-1); // the flow's insert failed
    approvedAdvice("000901");
    EXPECT_EQ(ESuccess, helper_SendAdvice(true, false));
    EXPECT_EQ(ESuccess, helper_SendAdvice(false, true));
    EXPECT_EQ(std::vector<std::string>{"000901"}, stans("advice_db"));
}

TEST_F(Background, JobWithoutReplyCopiesNothingAndKeepsTheRow) {
    start("advice * noanswer\n");
    storeAdvice("001001", sim::terminal_seconds());
    taskMagneticCard_setFlowAdviceRow(rowOf("001001"));
    approvedAdvice("001001");
    EXPECT_EQ(ESuccess, helper_SendAdvice(true, false));
    EXPECT_EQ(EEr_OperationFailed, helper_SendAdvice(false, true));
    EXPECT_EQ(std::vector<std::string>{"001001"}, stans("advice_db"));
}

} // namespace
