// The payments of the cash register and the mini kiosk against the switch
// simulator: the amount and its confirmation, the card wait (Esc, 60 s), the
// sale through the driver, and the kiosk-form reply built from the request
// (its result code whatever an earlier exchange left, its terminal id from
// row 1); the toll payment marked for its receipt; and the reply forms as a
// table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ecrpayment.h"
#include "errors.h"
#include "flowtest.h"
#include "pos_sys.h"
#include "sim/core.h"

using namespace flowtest;

namespace {

// First six and last four digits of the sixteen-digit test card, with six dashes between. The PN
// item keeps this width of 16, so its length is written as 016.
const std::string kMasked = "603799------1904";

// Each payment runs inside a Flow while the test body plays the customer: it waits for a screen,
// presses a key, and collects the return value with result(). The reply buffer belongs to the
// fixture, so it outlives every Flow that writes to it.
class Payments : public FlowTest {
  protected:
    // Row 1 (the e-purse switch) gets a terminal id of its own, so the reply
    // shows which row it came from.
    void begin(const std::string &script) {
        start(script);
        PurseConfig row1(1);
        std::snprintf(row1.tid, sizeof row1.tid, "%s", "87654321");
        row1.update();
    }
    // Confirms the amount, swipes, types the PIN.
    void payByCard() {
        // The fatal assertions stop the helper at the first missing screen, so a key or a swipe is
        // never sent to a step that did not appear.
        ASSERT_TRUE(waitScreen("Purchase Amount"));
        EXPECT_TRUE(waitScreen("9000"));
        type("E");
        ASSERT_TRUE(waitScreen("Please sweep card"));
        swipe();
        ASSERT_TRUE(waitScreen("Enter card password"));
        type(kPin + "E");
    }
    // Items of a reply body after its prefix of `digits` characters.
    static std::string itemOf(const std::string &reply, std::size_t digits, const std::string &tag) {
        // An item is a two-letter tag, a three-digit length and the value. For "TR006000123", n is
        // 6, the value starts five characters in, and the next item starts 11 further on. The loop
        // condition guarantees a whole tag and length before they are read.
        for (std::size_t at = digits; at + 5 <= reply.size();) {
            const std::string t = reply.substr(at, 2);
            const std::size_t n = std::stoul(reply.substr(at + 2, 3));
            if (t == tag)
                return reply.substr(at + 5, n);
            at += 5 + n;
        }
        // Tells a missing tag apart from an item that is present with length 000.
        return "<none>";
    }
    char res_[kPaymentReplySize] = {0};
};

TEST_F(Payments, ApprovedPurchaseRepliesInTheKioskForm) {
    begin("");
    // An earlier exchange's code stays in the record across its reset.
    packet->response_code = 51;
    Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
    payByCard();
    EXPECT_EQ(ESuccess, f.result());
    const std::string reply = res_;
    ASSERT_GE(reply.size(), 3u);
    // The leading three digits count the body only, not themselves.
    EXPECT_EQ(std::stoul(reply.substr(0, 3)), reply.size() - 3);
    // Tag RS, length 001, value 0: the approval has replaced the 51 planted above.
    EXPECT_EQ("RS0010", reply.substr(3, 6));
    auto sale = switch_->requests("purchase");
    ASSERT_EQ(1u, sale.size());
    EXPECT_EQ(sale[0]["stan"], itemOf(reply, 3, "TR"));
    EXPECT_EQ(6u, itemOf(reply, 3, "TR").size());
    EXPECT_EQ(12u, itemOf(reply, 3, "RN").size());
    EXPECT_EQ("87654321", itemOf(reply, 3, "TM"));
    EXPECT_EQ("9000", itemOf(reply, 3, "AM"));
    EXPECT_EQ(kMasked, itemOf(reply, 3, "PN"));
    EXPECT_EQ(19u, itemOf(reply, 3, "TI").size());
    EXPECT_EQ("14", itemOf(reply, 3, "TI").substr(0, 2));
    // PD is the closing item: length 001, value 1. Declined and unanswered payments end the same
    // way.
    EXPECT_EQ("PD0011", reply.substr(reply.size() - 6));
    EXPECT_EQ(1, count("print"));
    EXPECT_EQ(std::string::npos, reply.find(kPan));
}

struct NotApproved {
    const char *name;
    const char *script;
    const char *rs; // the RS item
};

// The RS length follows the number of digits in the code, and the code loses its leading zero: 51
// gives 002 and 51, while 05 gives 001 and 5.
const NotApproved kNotApproved[] = {
    {"Declined51", "purchase * decline 51\n", "RS00251"},
    {"Declined5", "purchase * decline 05\n", "RS0015"},
    // No reply the parse accepted: 100, never the code left from before.
    {"NoAnswer", "purchase * noanswer\n", "RS003100"},
    {"BadMac", "purchase * badmac\n", "RS003100"},
};

// Payments is already a gtest fixture, so only the parameter interface is added here;
// TestWithParam would bring in a second Test base.
class PaymentNotApproved : public Payments, public ::testing::WithParamInterface<NotApproved> {};

TEST_P(PaymentNotApproved, GivesItsOwnCode) {
    begin(GetParam().script);
    // Zero is the approval code, the worst leftover: if an unanswered purchase reported it, the
    // reply would read RS0010 for a payment that failed.
    packet->response_code = 0;
    Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
    payByCard();
    EXPECT_EQ(EEr_OperationFailed, f.result());
    EXPECT_EQ(GetParam().rs, std::string(res_).substr(3, std::strlen(GetParam().rs)));
    EXPECT_EQ("PD0011", std::string(res_).substr(std::strlen(res_) - 6));
}

INSTANTIATE_TEST_SUITE_P(Replies, PaymentNotApproved, ::testing::ValuesIn(kNotApproved),
                         [](const ::testing::TestParamInfo<NotApproved> &i) { return std::string(i.param.name); });

TEST_F(Payments, NoAnswerLeavesTheReversalThatTheNextPaymentSendsFirst) {
    // Only the first purchase goes unanswered, so the second one in this test can be approved.
    begin("purchase 1 noanswer\n");
    {
        Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
        payByCard();
        EXPECT_EQ(EEr_OperationFailed, f.result());
    }
    // The reversal went at once after the missing reply (and was accepted).
    EXPECT_EQ(1u, switch_->requests("reversal").size());
    EXPECT_EQ(0, count("reversal_db"));
    Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
    payByCard();
    EXPECT_EQ(ESuccess, f.result());
    EXPECT_EQ("RS0010", std::string(res_).substr(3, 6));
    // Still one in total: nothing was pending any more when the second payment began, so it added
    // no reversal of its own.
    EXPECT_EQ(1u, switch_->requests("reversal").size());
}

TEST_F(Payments, RefusedCancelledAndNoCard) {
    begin("");
    {
        Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
        ASSERT_TRUE(waitScreen("Purchase Amount"));
        type("X");
        EXPECT_EQ(EEr_OperationCanceled, f.result());
        EXPECT_STREQ(KIOSK_REPLY_CANCELLED, res_);
    }
    {
        Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
        ASSERT_TRUE(waitScreen("Purchase Amount"));
        type("E");
        ASSERT_TRUE(waitScreen("Please sweep card"));
        type("X");
        EXPECT_EQ(EEr_OperationCanceled, f.result());
        EXPECT_STREQ(KIOSK_REPLY_CANCELLED, res_);
    }
    {
        Flow f([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
        ASSERT_TRUE(waitScreen("Purchase Amount"));
        type("E");
        ASSERT_TRUE(waitScreen("Please sweep card"));
        // Read once the card prompt is up, so the confirmation step is not counted. The bound of
        // 59000 ms leaves a second of slack below the 60 s wait, as the clock may have moved
        // before this reading.
        const uint32_t shown = sysGetTimerCount();
        EXPECT_EQ(EEr_OperationTimedOut, f.result());
        EXPECT_GE(sysGetTimerCount() - shown, 59000u);
        EXPECT_STREQ(KIOSK_REPLY_NO_CARD, res_);
    }
    // Toll payments: all three end in -50.
    {
        // The toll call takes no reply buffer, so its return value is all there is to check.
        Flow f([] { return taskPayETC_miniKiosk("9000", 4, "T", 1, "P", 1, "S", 1); });
        ASSERT_TRUE(waitScreen("Purchase Amount"));
        type("X");
        EXPECT_EQ(EEr_OperationCanceled, f.result());
    }
    {
        Flow f([] { return taskPayETC_miniKiosk("9000", 4, "T", 1, "P", 1, "S", 1); });
        ASSERT_TRUE(waitScreen("Purchase Amount"));
        type("E");
        ASSERT_TRUE(waitScreen("Please sweep card"));
        // No key is pressed here, so the wait runs out; the toll payment reports this as
        // cancelled, where the purchase above reports a time-out.
        EXPECT_EQ(EEr_OperationCanceled, f.result());
    }
    EXPECT_TRUE(switch_->requests().empty()) << switch_->recordText();
}

TEST_F(Payments, AmountThatIsNoAmountStartsNothing) {
    begin("");
    // An empty amount, one with a letter, and one of 13 digits, just over the limit of 12. The
    // calls need no Flow because they return before any prompt.
    for (const char *amount : {"", "12a4", "1234567890123"}) {
        // Filling with 'x' makes the comparison below prove that the terminator was written too.
        std::memset(res_, 'x', sizeof res_);
        EXPECT_EQ(EEr_OperationFailed, taskPayValue_miniKiosk(amount, static_cast<int>(std::strlen(amount)), res_))
            << amount;
        EXPECT_STREQ(KIOSK_REPLY_CANCELLED, res_);
        EXPECT_EQ(EEr_OperationFailed, taskPayETC_miniKiosk(amount, static_cast<int>(std::strlen(amount)), "", 0,
                                                            "", 0, "", 0));
    }
    // A reply never passes the room it is given.
    char small[8];
    std::memset(small, 'x', sizeof small);
    // Room for 5 bytes means four characters and the terminator, so "013RS00205PD0011" is cut to
    // "013R" and the sixth byte stays untouched.
    EXPECT_EQ(EEr_OperationFailed, taskPayValue_miniKiosk("", 0, small, 5));
    EXPECT_STREQ("013R", small);
    EXPECT_EQ('x', small[5]);
    EXPECT_TRUE(switch_->requests().empty());
}

TEST_F(Payments, TollPaymentIsMarkedAndKeepsItsNames) {
    begin("");
    // Each text is followed by its length, 12, 8 and 3 here.
    Flow f([] { return taskPayETC_miniKiosk("9000", 4, "Tehran-Karaj", 12, "12B34567", 8, "ETC", 3); });
    payByCard();
    EXPECT_EQ(ESuccess, f.result());
    EXPECT_EQ(EMessageType_PayETC, packet->message_subtype);
    EXPECT_EQ(1u, switch_->requests("purchase").size());
    EXPECT_EQ(1, count("print"));
    // A purchase after it is no toll payment.
    Flow g([this] { return taskPayValue_miniKiosk("9000", 4, res_); });
    payByCard();
    EXPECT_EQ(ESuccess, g.result());
    // The packet is shared by successive payments, so the purchase has to clear the toll mark left
    // in it.
    EXPECT_EQ(0, packet->message_subtype);
}

// ---- the reply forms ----

struct KioskCase {
    int code;
    const char *rs;
};

const KioskCase kKioskCodes[] = {{0, "RS0010"}, {5, "RS0015"}, {51, "RS00251"}, {100, "RS003100"}, {255, "RS003255"}};

TEST_F(Payments, KioskFormTable) {
    begin("");
    for (const KioskCase &c : kKioskCodes) {
        // The reset comes first because the fields below are filled in afresh for each code; the
        // reply is then built straight from the packet, with no payment run.
        iso8583_reset(packet);
        packet->response_code = static_cast<uint8_t>(c.code);
        std::snprintf(packet->stan, sizeof packet->stan, "%s", "000123");
        std::snprintf(packet->refNumber, sizeof packet->refNumber, "%s", "000000000077");
        std::snprintf(packet->amount, sizeof packet->amount, "%s", "150000");
        std::snprintf(packet->tr2, sizeof packet->tr2, "%s", kTrack2.c_str());
        // Year 25 comes out as 1405 in the TI item, so the field counts from 1380.
        packet->jalaliDateTime.year = 25;
        packet->jalaliDateTime.month = 10;
        packet->jalaliDateTime.day = 6;
        packet->jalaliDateTime.hour = 9;
        packet->jalaliDateTime.minute = 5;
        packet->jalaliDateTime.second = 7;
        // For code 0 the items take 6+11+17+13+11+21+24+6 = 109 characters, giving the prefix
        // "109"; a two-digit code makes it 110 and a three-digit code 111.
        const std::string body = std::string(c.rs) +
                                 "TR006000123RN012000000000077TM00887654321AM006150000PN016" + kMasked +
                                 "TI0191405/10/06-09:05:07PD0011";
        char prefix[4];
        std::snprintf(prefix, sizeof prefix, "%03u", static_cast<unsigned>(body.size()));
        EXPECT_EQ(prefix + body, ecr_kioskReply()) << c.code;
    }
    // The TR item is as long as the STAN.
    std::snprintf(packet->stan, sizeof packet->stan, "%s", "42");
    EXPECT_NE(std::string::npos, ecr_kioskReply().find("TR00242RN"));
    EXPECT_EQ(std::string("013RS00205PD0011"), KIOSK_REPLY_CANCELLED);
    EXPECT_EQ(std::string("013RS00203PD0011"), KIOSK_REPLY_NO_CARD);
}

TEST_F(Payments, MaskedCardNumber) {
    EXPECT_EQ(kMasked, ecr_maskedCard(kTrack2.c_str()));
    // With only ten digits the first six are kept and the rest is dashes up to 16, so the last
    // four of a short number are not revealed.
    EXPECT_EQ("603799----------", ecr_maskedCard("6037995837"));
    EXPECT_EQ("----------------", ecr_maskedCard(""));
    EXPECT_EQ("----------------", ecr_maskedCard(nullptr));
}

} // namespace
