// Card transactions from the swipe to the handled reply, against the switch
// simulator, checked from both ends: what the switch received (kind, trace
// number, amount, processing code, MAC and PIN), the screens, the printouts
// and what the terminal stored (receipt row with the card number
// enciphered, queues, batch-upload line, totals); no card number, PIN or
// voucher code in the terminal's output. Then the declines, requests that
// get no answer or are dropped, a switch that is gone, a reply with a bad
// MAC, paper out at the receipt, and the Customer entry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "driver.h"
#include "errors.h"
#include "fe_iso8583.h"
#include "flowtest.h"
#include "idlescreen.h"
#include "isohelper.h"
#include "pos_sys.h"
#include "senders.h"
#include "sim/core.h"

using namespace flowtest;

namespace {

class Driver : public FlowTest {
  protected:
    // The whole output of the terminal during a flow, every thread's.
    void captureOutput() { ::testing::internal::CaptureStdout(); }
    void expectNoSecrets() {
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string::npos, out.find(kPan)) << "card number in the output";
        EXPECT_EQ(std::string::npos, out.find(kVoucherCode)) << "voucher code in the output";
        EXPECT_EQ(std::string::npos, out.find("PIN " + kPin)) << "PIN in the output";
    }
    // A purchase typed at the idle screen; its flow's result.
    int purchase(const std::string &amount = "150000") {
        auto f = swipeFlow();
        typePurchase(amount);
        return f->result();
    }
    static std::string receiptPan() {
        purse::database::Session s;
        cppdb::result r = s.sql() << "SELECT PAN FROM print;" << cppdb::row;
        return r.empty() ? std::string("<no row>") : r.get<std::string>(0);
    }
    // An older transaction's reversal, stored as the request builder stores
    // one (trace number `stan`).
    static void storeOlderReversal(const char *stan) {
        FE_ISO8583_MSG msg;
        ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Init(nullptr, 0, &msg));
        const std::pair<int, const char *> fields[] = {
            {2, "6037995837261904"}, {3, "000000"}, {4, "000000009000"}, {11, stan}, {41, "12345678"}};
        for (const auto &f : fields)
            ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_SetField_Str(f.first, f.second, &msg));
        Reversal r;
        EXPECT_EQ(1, r.insert(&msg));
        FE_ISO8583_MSG_Free(&msg);
    }
    // An older approval's advice, queued today (trace number `stan`).
    static void storeOlderAdvice(const char *stan) {
        ISO8583Packet *p = iso8583_new_packet();
        std::snprintf(p->tr2, sizeof p->tr2, "%s", kTrack2.c_str());
        std::snprintf(p->amount, sizeof p->amount, "%s", "9000");
        std::snprintf(p->stan, sizeof p->stan, "%s", stan);
        std::snprintf(p->refNumber, sizeof p->refNumber, "%s", "000000000077");
        std::snprintf(p->authResp, sizeof p->authResp, "%s", "123456");
        p->message_type = EMessageType_AdviceSale;
        ISOHelper::iso8583_getCurrentTime(&p->jalaliDateTime, &p->greDateTime);
        PurseConfig config(2);
        Advice a;
        EXPECT_EQ(0, a.insert(p, config.nii, config.tid, config.mid));
        iso8583_free_packet(p);
    }
    static std::vector<std::string> reversalStans() {
        std::vector<std::string> out;
        purse::database::Session s;
        cppdb::result r = s.sql() << "SELECT STAN FROM reversal_db ORDER BY UID;";
        while (r.next())
            out.push_back(r.get<std::string>(0));
        return out;
    }
};

// ---- each kind approved ----

TEST_F(Driver, PurchaseApprovedEndToEnd) {
    start("");
    const std::size_t opens = sim::mag_opens(), resets = sim::mag_resets();
    captureOutput();
    EXPECT_EQ(EEr_dataNotFound, purchase());
    expectNoSecrets();
    // The flow ran to its end: the reader reset and opened again.
    EXPECT_EQ(resets + 1, sim::mag_resets());
    EXPECT_EQ(opens + 1, sim::mag_opens());
    EXPECT_EQ(1u, sim::mag_open_descriptors());

    auto req = switch_->requests();
    ASSERT_EQ(2u, req.size()) << switch_->recordText();
    RecordLine p = req[0], a = req[1];
    EXPECT_EQ("purchase", p["kind"]);
    EXPECT_EQ("000000", p["pc"]);
    EXPECT_EQ("000000150000", p["amount"]);
    EXPECT_EQ("ok", p["mac"]);
    EXPECT_EQ("ok", p["pin"]);
    EXPECT_EQ("advice", a["kind"]);
    EXPECT_EQ(p["stan"], a["stan"]);
    EXPECT_EQ("ok", a["mac"]);

    const auto out = printed();
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].has_text("150,000"));
    EXPECT_TRUE(out[0].has_text(p["stan"]));
    EXPECT_FALSE(out[0].has_text(kPan));
    EXPECT_TRUE(sim::png_has_ink_in_rows(out[0].png, 0, out[0].rows - 1));

    EXPECT_EQ(1, count("print"));
    const std::string stored = receiptPan();
    EXPECT_EQ(std::string::npos, stored.find(kPan.substr(0, 12))) << stored;
    EXPECT_EQ(0, count("reversal_db"));
    EXPECT_EQ(0, count("advice_db"));
    const std::string batch = batchUpload();
    EXPECT_NE(std::string::npos, batch.find("150000")) << batch;
    EXPECT_EQ(std::string::npos, batch.find(kPan));
    EXPECT_EQ("150000", setting("psp", "amount"));
    EXPECT_EQ("1", setting("psp", "count"));
    EXPECT_EQ("150000", setting("psp", "totalamount"));
}

TEST_F(Driver, BalanceInquiryStoresAndAdvisesNothing) {
    start("");
    captureOutput();
    auto f = swipeFlow();
    ASSERT_TRUE(waitScreen("Balance Inquiry"));
    type("2" + kPin + "E");
    // The caption flips on its own before the balance joins it: wait for
    // the balance itself.
    ASSERT_TRUE(waitScreen("1,234,500"));
    EXPECT_TRUE(sim::screen_has_text("Balance(IRR)"));
    type("E");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    expectNoSecrets();

    auto req = switch_->requests();
    ASSERT_EQ(1u, req.size()) << switch_->recordText();
    EXPECT_EQ("balance", req[0]["kind"]);
    EXPECT_EQ("310000", req[0]["pc"]);
    EXPECT_EQ("ok", req[0]["pin"]);
    const auto out = printed();
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].has_text("1,234,500"));
    EXPECT_EQ(0, count("reversal_db"));
    EXPECT_EQ(0, count("advice_db"));
    EXPECT_EQ(0, count("print"));
    EXPECT_EQ("", batchUpload());
    EXPECT_EQ("0", setting("psp", "totalamount"));
}

TEST_F(Driver, BillPaymentApproved) {
    start("");
    auto f = swipeFlow();
    typeAfterKind("3", "Bill ID", "12345615E1500020EE" + kPin + "E");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    auto bill = switch_->requests("bill");
    ASSERT_EQ(1u, bill.size()) << switch_->recordText();
    EXPECT_EQ("170000", bill[0]["pc"]);
    // The amount travels in the payment id.
    EXPECT_EQ("ok", bill[0]["pin"]);
    ASSERT_EQ(1u, switch_->requests("advice").size());
    EXPECT_EQ(bill[0]["stan"], switch_->requests("advice")[0]["stan"]);
    const auto out = printed();
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].has_text("12345615"));
    EXPECT_TRUE(out[0].has_text("1500020"));
    EXPECT_EQ(1, count("print"));
    EXPECT_EQ(0, count("reversal_db") + count("advice_db"));
    EXPECT_EQ("15000", setting("psp", "totalamount"));
}

TEST_F(Driver, VoucherSaleApprovedPrintsItsCodeOnlyOnPaper) {
    start("");
    captureOutput();
    auto f = swipeFlow();
    typeAfterKind("4", "Normal Charge", "111" + kPin + "E");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    expectNoSecrets();
    EXPECT_FALSE(sim::screen_has_text(kVoucherCode));

    auto voucher = switch_->requests("voucher");
    ASSERT_EQ(1u, voucher.size()) << switch_->recordText();
    EXPECT_EQ("180000", voucher[0]["pc"]);
    EXPECT_EQ("000000010000", voucher[0]["amount"]);
    ASSERT_EQ(1u, switch_->requests("advice").size());
    const auto out = printed();
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].has_text(kVoucherCode));
    // At rest the code is enciphered.
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT * FROM print;";
    ASSERT_TRUE(r.next());
    for (int c = 0; c < r.cols(); ++c) {
        std::string v;
        if (!r.is_null(c)) {
            r.fetch(c, v);
            EXPECT_EQ(std::string::npos, v.find(kVoucherCode)) << r.name(c);
        }
    }
    EXPECT_EQ(0, count("reversal_db") + count("advice_db"));
}

TEST_F(Driver, TopUpApprovedStoresNoReversal) {
    start("");
    auto f = swipeFlow();
    typeAfterKind("4", "Normal Charge", "2119121234567E" + kPin + "E");
    // While the request is out no reversal waits for it.
    ASSERT_TRUE(waitScreen("Send data to center"));
    EXPECT_EQ(0, count("reversal_db"));
    EXPECT_EQ(EEr_dataNotFound, f->result());
    auto topup = switch_->requests("topup");
    ASSERT_EQ(1u, topup.size()) << switch_->recordText();
    EXPECT_EQ("220000", topup[0]["pc"]);
    EXPECT_EQ("000000010000", topup[0]["amount"]);
    ASSERT_EQ(1u, switch_->requests("advice").size());
    ASSERT_EQ(1u, printed().size());
    EXPECT_EQ(0, count("reversal_db") + count("advice_db"));
    EXPECT_EQ("10000", setting("psp", "totalamount"));
}

// Codes 8 and 16 approve as 0 does: advice, batch line, totals, receipt.
class ApprovedWithCode : public Driver, public ::testing::WithParamInterface<const char *> {};

TEST_P(ApprovedWithCode, AsZero) {
    start(std::string("purchase 1 approve ") + GetParam() + "\n");
    EXPECT_EQ(EEr_dataNotFound, purchase());
    auto sale = switch_->requests("purchase");
    ASSERT_EQ(1u, sale.size()) << switch_->recordText();
    auto advice = switch_->requests("advice");
    ASSERT_EQ(1u, advice.size()) << switch_->recordText();
    EXPECT_EQ(sale[0]["stan"], advice[0]["stan"]);
    EXPECT_EQ(0, count("reversal_db") + count("advice_db"));
    EXPECT_EQ(1, count("print"));
    EXPECT_NE(std::string::npos, batchUpload().find("150000"));
    EXPECT_EQ("150000", setting("psp", "totalamount"));
    ASSERT_EQ(1u, printed().size());
    EXPECT_TRUE(printed()[0].has_text("150,000"));
}

INSTANTIATE_TEST_SUITE_P(Codes, ApprovedWithCode, ::testing::Values("08", "16"));

TEST_F(Driver, MerchantCopyOfferedAndRefused) {
    start("");
    merchantCopies(true);
    auto f = swipeFlow();
    typePurchase("150000");
    ASSERT_TRUE(waitScreen("Merchant Print?"));
    type("X");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    EXPECT_EQ(1u, printed().size());
}

// ---- declines ----

struct DeclineCase {
    const char *name;
    int code;
    int printouts; // customer receipt, and the merchant copy when the code asks for one
    bool offered;  // the copy is offered (Esc typed at the prompt)
};

class Declined : public Driver, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(Declined, ReversalRemovedNoAdviceRowGone) {
    const DeclineCase &c = GetParam();
    start("purchase 1 decline " + std::to_string(c.code) + "\n");
    auto f = swipeFlow();
    typePurchase("150000");
    if (c.offered) {
        ASSERT_TRUE(waitScreen("Merchant Print?"));
        type("X");
    }
    EXPECT_EQ(EEr_dataNotFound, f->result());
    auto req = switch_->requests();
    ASSERT_EQ(1u, req.size()) << switch_->recordText();
    EXPECT_EQ("purchase", req[0]["kind"]);
    EXPECT_EQ(0, count("reversal_db"));
    EXPECT_EQ(0, count("advice_db"));
    const auto out = printed();
    EXPECT_EQ(static_cast<std::size_t>(c.printouts), out.size());
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out[0].has_text(std::to_string(c.code)));
    // The declined receipt's row is gone 2 s after it was shown.
    sim::sleep_ms(2500);
    EXPECT_EQ(0, count("print"));
    EXPECT_EQ("0", setting("psp", "totalamount"));
    EXPECT_EQ("", batchUpload());
}

const DeclineCase kDeclineCases[] = {
    {"InsufficientFunds51NoCopy", 51, 1, false},
    {"Code63CopyAfterTheAlarm", 63, 2, false},
    {"BillPaid48CopyOfferedAndRefused", 48, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Codes, Declined, ::testing::ValuesIn(kDeclineCases),
                         [](const ::testing::TestParamInfo<DeclineCase> &i) { return std::string(i.param.name); });

// ---- no answer, dropped, gone, bad MAC ----

struct LostCase {
    const char *name;
    const char *script;
    bool requestRead; // the switch read the request before it went silent
};

class NoAnswer : public Driver, public ::testing::WithParamInterface<LostCase> {};

TEST_P(NoAnswer, ReversalReceiptThenTheReversalAtOnce) {
    start(GetParam().script);
    EXPECT_EQ(EEr_dataNotFound, purchase());
    const std::string stan = setting("psp", "stan");
    auto sale = switch_->requests("purchase");
    auto rev = switch_->requests("reversal");
    // A connection dropped at once never read the request.
    ASSERT_EQ(GetParam().requestRead ? 1u : 0u, sale.size()) << switch_->recordText();
    ASSERT_EQ(1u, rev.size()) << switch_->recordText();
    if (GetParam().requestRead) {
        EXPECT_EQ(sale[0]["stan"], rev[0]["stan"]);
    }
    EXPECT_EQ(std::string(6 - stan.size(), '0') + stan, rev[0]["stan"]);
    EXPECT_EQ("000000150000", rev[0]["amount"]);
    EXPECT_EQ("ok", rev[0]["mac"]);
    EXPECT_EQ(0, count("reversal_db"));
    EXPECT_EQ(0, count("advice_db"));
    // One printout: the reversal receipt.
    ASSERT_EQ(1u, printed().size());
    EXPECT_TRUE(printed()[0].has_text(rev[0]["stan"]));
    EXPECT_EQ("0", setting("psp", "totalamount"));
}

const LostCase kLostCases[] = {
    {"NoAnswer", "purchase 1 noanswer\n", true},
    {"DroppedAfterTheRequest", "purchase 1 drop\n", true},
    // Connections 1 and 2 were the registration and the daily logon.
    {"DroppedAfterConnect", "connect 3 drop\n", false},
};

INSTANTIATE_TEST_SUITE_P(Lost, NoAnswer, ::testing::ValuesIn(kLostCases),
                         [](const ::testing::TestParamInfo<LostCase> &i) { return std::string(i.param.name); });

TEST_F(Driver, UnansweredReversalStaysResidentAndGoesFirstNextTime) {
    start("purchase 1 noanswer\nreversal 1 noanswer\nreversal 2 noanswer\n");
    EXPECT_EQ(EEr_dataNotFound, purchase());
    ASSERT_EQ(1, count("reversal_db"));
    {
        Reversal stored;
        EXPECT_EQ(Reversal::RESIDENT, stored.isValid);
    }
    taskDisplay_showDefaultScreen();
    EXPECT_TRUE(sim::screen_has_text("R"));
    const std::string stan = switch_->requests("purchase")[0]["stan"];

    // The next swipe sends it before anything is asked.
    EXPECT_EQ(EEr_dataNotFound, purchase("20000"));
    auto req = switch_->requests();
    ASSERT_GE(req.size(), 5u) << switch_->recordText();
    EXPECT_EQ("reversal", req[3]["kind"]);
    EXPECT_EQ(stan, req[3]["stan"]);
    EXPECT_EQ("purchase", req[4]["kind"]);
    EXPECT_EQ("000000020000", req[4]["amount"]);
    EXPECT_EQ(0, count("reversal_db"));
}

TEST_F(Driver, TopUpWithoutAnswerSendsTheOlderReversal) {
    start("topup 1 noanswer\n");
    auto f = swipeFlow();
    typeAfterKind("4", "Normal Charge", "2119121234567E");
    // The queue was sent before the entry; an older transaction's reversal
    // arrives while the top-up asks for the PIN.
    ASSERT_TRUE(waitScreen("Enter card password"));
    storeOlderReversal("000777");
    type(kPin + "E");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    auto rev = switch_->requests("reversal");
    ASSERT_EQ(1u, rev.size()) << switch_->recordText();
    EXPECT_EQ("000777", rev[0]["stan"]);
    EXPECT_EQ(0, count("reversal_db"));
    // The top-up's own reversal receipt, from the request.
    ASSERT_GE(printed().size(), 1u);
    EXPECT_TRUE(printed()[0].has_text(switch_->requests("topup")[0]["stan"]));
}

TEST_F(Driver, SwitchGoneRemovesOnlyThisRequestsReversal) {
    start("");
    auto f = swipeFlow();
    typeAfterKind("1", "Enter amount", "150000E");
    ASSERT_TRUE(waitScreen("Enter card password"));
    storeOlderReversal("000777");
    switch_->stop();
    type(kPin + "E");
    ASSERT_TRUE(waitScreen("Error in connection"));
    // A request that was built ends the flow normally, whatever its fate.
    EXPECT_EQ(EEr_dataNotFound, f->result());
    EXPECT_EQ(std::vector<std::string>{"000777"}, reversalStans());
    EXPECT_TRUE(printed().empty());
}

TEST_F(Driver, BadMacIsASecurityErrorAndKeepsTheReversal) {
    start("purchase 1 badmac\n");
    auto f = swipeFlow();
    typePurchase("150000");
    ASSERT_TRUE(waitScreen("Security error"));
    EXPECT_EQ(EEr_dataNotFound, f->result());
    ASSERT_EQ(1, count("reversal_db"));
    Reversal stored;
    EXPECT_EQ(Reversal::RESIDENT, stored.isValid);
    EXPECT_EQ(switch_->requests("purchase")[0]["stan"], stored.stan);
    EXPECT_EQ(0, count("advice_db") + count("print"));
    EXPECT_TRUE(switch_->requests("reversal").empty());
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ("0", setting("psp", "totalamount"));
}

TEST_F(Driver, PaperOutAtTheReceiptPrintsOncePaperIsBack) {
    start("");
    // Paper runs out at the receipt's first hand-off.
    sim::printer_fail_after(0, 0x4);
    auto f = swipeFlow();
    typePurchase("150000");
    ASSERT_TRUE(waitScreen("No paper"));
    // Everything was kept before the receipt.
    EXPECT_EQ(1, count("print"));
    EXPECT_EQ(0, count("reversal_db"));
    sim::printer_set_status(0);
    ASSERT_TRUE(waitScreen("Print last transaction"));
    type("E");
    EXPECT_EQ(EEr_dataNotFound, f->result());
    bool receipt = false;
    for (const sim::Printout &p : printed())
        receipt = receipt || (p.has_text("150,000") && p.rows > 0);
    EXPECT_TRUE(receipt);
}

// After paper ran out at the customer receipt and it was printed again, a
// sale or bill payment still offers its merchant copy; a voucher sale or
// top-up does not.
struct ReprintCase {
    const char *name;
    const char *kind;   // the kind menu's key
    const char *prompt; // the entry's first prompt
    const char *rest;   // the keys after it, PIN included
    bool copyOffered;
};

class Reprinted : public Driver, public ::testing::WithParamInterface<ReprintCase> {};

TEST_P(Reprinted, MerchantCopyOnlyForSalesAndBills) {
    const ReprintCase &c = GetParam();
    start("");
    merchantCopies(true);
    sim::printer_fail_after(0, 0x4);
    auto f = swipeFlow();
    typeAfterKind(c.kind, c.prompt, std::string(c.rest) + kPin + "E");
    ASSERT_TRUE(waitScreen("No paper"));
    sim::printer_set_status(0);
    ASSERT_TRUE(waitScreen("Print last transaction"));
    // Watches for the copy prompt from here on (at most 2 s of the
    // terminal's clock past the reprint).
    std::atomic<bool> offered{false};
    std::thread watch([&offered] { offered = sim::wait_screen_text("Merchant Print?", 40000); });
    type("E");
    if (c.copyOffered) {
        watch.join();
        EXPECT_TRUE(offered);
        type("X");
    }
    EXPECT_EQ(EEr_dataNotFound, f->result());
    if (!c.copyOffered) {
        watch.join();
        EXPECT_FALSE(offered);
    }
    // The customer receipt, printed once paper was back.
    int inked = 0;
    for (const sim::Printout &p : printed())
        inked += p.rows > 0 ? 1 : 0;
    EXPECT_EQ(1, inked);
}

const ReprintCase kReprintCases[] = {
    {"Purchase", "1", "Enter amount", "150000E", true},
    {"VoucherSale", "4", "Normal Charge", "111", false},
    {"TopUp", "4", "Normal Charge", "2119121234567E", false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Reprinted, ::testing::ValuesIn(kReprintCases),
                         [](const ::testing::TestParamInfo<ReprintCase> &i) { return std::string(i.param.name); });

// ---- totals ----

TEST_F(Driver, TotalAmountPastFourteenDigitsIsLeftAsItIs) {
    start("");
    ASSERT_GE(ini_set_string("psp", "totalamount", "99999999999999"), 0);
    ASSERT_GE(ini_commit(), 0);
    EXPECT_EQ(EEr_dataNotFound, purchase());
    EXPECT_EQ("99999999999999", setting("psp", "totalamount"));
    EXPECT_EQ("150000", setting("psp", "amount"));
}

TEST_F(Driver, TotalAmountKeepsCountingPastThirtyTwoBits) {
    start("");
    ASSERT_GE(ini_set_string("psp", "totalamount", "2147483647"), 0);
    EXPECT_EQ(ESuccess, helper_updateTotalAmount("1000"));
    EXPECT_EQ("2147484647", setting("psp", "totalamount"));
    ASSERT_GE(ini_set_string("psp", "totalamount", "12x"), 0);
    EXPECT_EQ(EEr_InvalidFormat, helper_updateTotalAmount("1000"));
    EXPECT_EQ("12x", setting("psp", "totalamount"));
    ASSERT_GE(ini_set_string("psp", "totalamount", "123456789012345"), 0);
    EXPECT_EQ(EEr_InvalidFormat, helper_updateTotalAmount("1"));
    EXPECT_EQ("123456789012345", setting("psp", "totalamount"));
}

// ---- the Customer entry ----

TEST_F(Driver, CustomerEntryAsksFirstThenTheCardAndResetsOnlyTheReader) {
    start("");
    const std::size_t opens = sim::mag_opens(), resets = sim::mag_resets();
    Flow f([] { return taskMagneticCard_CustomerMenu(); });
    typeAfterKind("1", "Enter amount", "150000E");
    ASSERT_TRUE(waitScreen("Please sweep card"));
    swipe();
    ASSERT_TRUE(waitScreen("Enter card password"));
    type(kPin + "E");
    EXPECT_EQ(ESuccess, f.result());
    EXPECT_EQ(1u, switch_->requests("purchase").size());
    EXPECT_EQ(resets + 1, sim::mag_resets());
    EXPECT_EQ(opens, sim::mag_opens());
}

TEST_F(Driver, CustomerEntryResults) {
    start("reversal * decline 8\nadvice * decline 51\n");
    // A pending reversal the switch refuses: its message and -40.
    storeOlderReversal("000777");
    {
        Flow f([] { return taskMagneticCard_CustomerMenu(); });
        EXPECT_EQ(EEr_OperationFailed, f.result());
        EXPECT_TRUE(sim::screen_has_text("Reverse transaction"));
        EXPECT_TRUE(sim::screen_has_text("sending failed"));
    }
    while (count("reversal_db") > 0)
        Reversal::static_remove();
    // A pending advice the switch refuses: its message and -40; it stays.
    storeOlderAdvice("000778");
    {
        Flow f([] { return taskMagneticCard_CustomerMenu(); });
        EXPECT_EQ(EEr_OperationFailed, f.result());
        EXPECT_TRUE(sim::screen_has_text("Advice transaction"));
        EXPECT_TRUE(sim::screen_has_text("sending failed"));
    }
    EXPECT_EQ(1, count("advice_db"));
    {
        purse::database::Session s;
        s.sql() << "DELETE FROM advice_db;" << cppdb::exec;
    }
    // No daily logon: -40.
    {
        purse::database::Session s;
        s.sql() << "UPDATE ctrllogin_db SET STATUS = 0 WHERE ID = 1;" << cppdb::exec;
    }
    {
        Flow f([] { return taskMagneticCard_CustomerMenu(); });
        EXPECT_EQ(EEr_OperationFailed, f.result());
        EXPECT_TRUE(sim::screen_has_text("LOGON IS REQUIRED"));
    }
    {
        purse::database::Session s;
        s.sql() << "UPDATE ctrllogin_db SET STATUS = 1 WHERE ID = 1;" << cppdb::exec;
    }
    // No card within 20 s of the entry: -125.
    {
        Flow f([] { return taskMagneticCard_CustomerMenu(); });
        ASSERT_TRUE(waitScreen("Balance Inquiry"));
        type("2");
        EXPECT_EQ(EEr_OperationTimedOut, f.result());
    }
    // Only the refused reversal and advice reached the switch.
    auto req = switch_->requests();
    ASSERT_EQ(2u, req.size()) << switch_->recordText();
    EXPECT_EQ("reversal", req[0]["kind"]);
    EXPECT_EQ("advice", req[1]["kind"]);
    EXPECT_EQ("000778", req[1]["stan"]);
}

TEST_F(Driver, NoDailyLogonShowsItsScreenAndSendsNothing) {
    start("");
    {
        purse::database::Session s;
        s.sql() << "DELETE FROM ctrllogin_db WHERE ID = 1;" << cppdb::exec;
    }
    swipe();
    EXPECT_EQ(EEr_OperationFailed, taskMagneticCard_checkCardSwiped(false));
    EXPECT_TRUE(sim::screen_has_text("LOGON IS REQUIRED"));
    EXPECT_TRUE(switch_->requests().empty());
}

} // namespace
