// Card transactions on the real terminal: payterm beside the switch
// simulator process, the working folder registered and logged on by the
// fixture maker, every key typed through posctl as a person would. Each kind
// (purchase, balance inquiry, bill payment, voucher sale, top-up) is checked
// from both ends: the switch's record, the screens, the printout's text and
// picture, and the terminal's database, batch-upload file and totals; neither
// process's output holds the card number, the PIN or the voucher code.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "terminal.h"

namespace {

using proctest::Terminal;

const std::string kPan = "6037995837261904";
const std::string kTrack2 = kPan + "=14041011234567890";
const std::string kPin = "8461";
// The switch simulator's voucher code.
const std::string kVoucherCode = "1234567890123456";

using proctest::Line;
using proctest::recordOf;

class CardFlows : public ::testing::Test {
  protected:
    // The terminal at its idle screen, against a switch that follows
    // `script`.
    void begin(const std::string &script = "") {
        t_.layout();
        // English screens and receipts, so the test reads the texts as they are.
        t_.editInitialSettings("[LanguageDisplay]\nSelLang=0\n[LanguagePrint]\nSelLang=0",
                               "[LanguageDisplay]\nSelLang=1\n[LanguagePrint]\nSelLang=1");
        t_.startSwitch(script, {"--expect-pin", kPin});
        const std::string fixture = t_.logOn();
        ASSERT_NE(std::string::npos, fixture.find("registered and logged on")) << fixture;
        // The merchant copy is offered after every approved sale.
        t_.start();
        ASSERT_TRUE(t_.waitIdle()) << t_.log();
    }
    // Waits for a text on the terminal's screen (terminal milliseconds).
    void expectScreen(const std::string &text) {
        const std::string said = t_.posctl("wait '" + text + "' 60000");
        EXPECT_NE(std::string::npos, said.find("ok")) << text << ": " << said << "\n" << t_.screen();
    }
    // The number of the last printout and its draw record.
    std::string lastPrintout(int *number) {
        std::istringstream list(t_.posctl("printer list"));
        *number = 0;
        for (std::string line; std::getline(list, line);)
            if (!line.empty())
                *number = std::atoi(line.c_str());
        return t_.posctl("printer text " + std::to_string(*number));
    }
    void keepPrintout(int number, const std::string &name) {
        char file[16];
        std::snprintf(file, sizeof file, "%04d.png", number);
        const std::string dir = proctest::kBuild + "/printouts";
        mkdir(dir.c_str(), 0755);
        proctest::copy(t_.path(std::string("sim/printer/") + file), dir + "/" + name + ".png");
        EXPECT_TRUE(proctest::exists(dir + "/" + name + ".png"));
    }
    void pin() {
        expectScreen("Enter card password");
        t_.posctl("digits " + kPin);
        t_.posctl("key enter");
    }
    // A swipe, and the kind chosen once its menu shows; the entry's own
    // prompt is waited for before typing on, as a printer still busy with
    // the last receipt makes the paper check read keys first.
    void chooseKind(const std::string &key) {
        t_.posctl("swipe " + kTrack2);
        expectScreen("Balance Inquiry");
        t_.posctl("key " + key);
    }
    void purchase(const std::string &amount) {
        chooseKind("1");
        expectScreen("Enter amount");
        t_.posctl("digits " + amount);
        t_.posctl("key enter");
        pin();
    }
    void backToIdle() { ASSERT_TRUE(t_.waitIdle(60000)) << t_.screen() << t_.log(); }
    // The idle screen's top row: time, date and the markers of what waits.
    std::string idleRow() {
        const std::string s = t_.screen();
        return s.substr(0, s.find('\n'));
    }
    // Waits (real time) until a count of rows reaches `want`.
    bool waitRows(const std::string &table, int want) {
        for (int waited = 0; waited < 10000; waited += 50) {
            if (rows(table) == want)
                return true;
            proctest::sleepReal(50);
        }
        return false;
    }
    int rows(const std::string &table) { return std::atoi(t_.sql("SELECT COUNT(*) FROM " + table + ";").c_str()); }

    Terminal t_;
};

TEST_F(CardFlows, EachKindFromBothEnds) {
    ASSERT_NO_FATAL_FAILURE(begin());
    // ---- purchase, with the merchant copy refused ----
    chooseKind("1");
    expectScreen("Enter amount");
    t_.posctl("digits 150000");
    t_.posctl("key enter");
    pin();
    expectScreen("Merchant Print?");
    t_.savePng("flow_merchant_copy_prompt");
    t_.posctl("key esc");
    backToIdle();
    int n = 0;
    std::string text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("150,000")) << text;
    EXPECT_NE(std::string::npos, text.find("603799******1904")) << text;
    EXPECT_EQ(std::string::npos, text.find(kPan)) << text;
    keepPrintout(n, "flow_purchase");
    const auto purchase = recordOf(t_.switchRecord(), "purchase");
    ASSERT_EQ(1u, purchase.size()) << t_.switchRecord();
    EXPECT_EQ("000000", purchase[0].at("pc"));
    EXPECT_EQ("000000150000", purchase[0].at("amount"));
    EXPECT_EQ("ok", purchase[0].at("mac"));
    EXPECT_EQ("ok", purchase[0].at("pin"));
    EXPECT_NE(std::string::npos, text.find(purchase[0].at("stan"))) << text;
    EXPECT_EQ(1, rows("print"));
    EXPECT_EQ(0, rows("reversal_db"));
    EXPECT_EQ(0, rows("advice_db"));
    EXPECT_EQ(std::string::npos, t_.sql("SELECT PAN FROM print;").find(kPan.substr(0, 12)));
    const std::string batch = proctest::fileText(t_.path("batchupload.csv"));
    EXPECT_NE(std::string::npos, batch.find(",150000,")) << batch;
    EXPECT_EQ(std::string::npos, batch.find(kPan));

    // ---- balance inquiry ----
    chooseKind("2");
    pin();
    // The caption flips before the balance joins it.
    expectScreen("1,234,500");
    t_.savePng("flow_balance");
    t_.posctl("key enter");
    backToIdle();
    text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("1,234,500")) << text;
    EXPECT_NE(std::string::npos, text.find("603799******1904")) << text;
    keepPrintout(n, "flow_balance");

    // ---- bill payment ----
    chooseKind("3");
    expectScreen("Bill ID");
    t_.posctl("digits 12345615");
    t_.posctl("key enter");
    expectScreen("Payment ID");
    t_.posctl("digits 1500020");
    // The amount of the payment id is confirmed.
    t_.posctl("keys enter enter");
    pin();
    expectScreen("Merchant Print?");
    t_.posctl("key esc");
    backToIdle();
    text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("12345615")) << text;
    EXPECT_NE(std::string::npos, text.find("15,000")) << text;
    EXPECT_NE(std::string::npos, text.find("603799******1904")) << text;
    keepPrintout(n, "flow_bill");

    // ---- voucher sale (MCI, 10000 Rials) ----
    chooseKind("4");
    expectScreen("Normal Charge");
    t_.posctl("key 1");
    expectScreen("MCI");
    t_.posctl("key 1");
    expectScreen("10000");
    t_.posctl("key 1");
    pin();
    expectScreen("Merchant Print?");
    t_.posctl("key esc");
    backToIdle();
    text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find(kVoucherCode)) << text;
    EXPECT_NE(std::string::npos, text.find("10,000")) << text;
    EXPECT_NE(std::string::npos, text.find("603799******1904")) << text;
    keepPrintout(n, "flow_voucher");
    EXPECT_EQ(std::string::npos, t_.sql("SELECT * FROM print;").find(kVoucherCode));

    // ---- top-up (Irancell, 20000 Rials) ----
    chooseKind("4");
    expectScreen("Topup Charge");
    t_.posctl("key 2");
    expectScreen("Irancell");
    t_.posctl("key 2");
    expectScreen("20000");
    t_.posctl("key 2");
    expectScreen("Tel No");
    t_.posctl("digits 9351234567");
    t_.posctl("key enter");
    pin();
    expectScreen("Merchant Print?");
    t_.posctl("key esc");
    backToIdle();
    text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("20,000")) << text;
    EXPECT_NE(std::string::npos, text.find("9351234567")) << text;
    EXPECT_NE(std::string::npos, text.find("603799******1904")) << text;
    keepPrintout(n, "flow_topup");
    t_.savePng("flow_idle_after");

    // The switch's end: each kind once, with MAC and PIN; every approved
    // financial kind's advice once, with its trace number; none for the
    // balance; no reversal.
    const std::string record = t_.switchRecord();
    const std::map<std::string, std::string> codes = {
        {"balance", "310000"}, {"bill", "170000"}, {"voucher", "180000"}, {"topup", "220000"}};
    for (const auto &k : codes) {
        const auto lines = recordOf(record, k.first);
        ASSERT_EQ(1u, lines.size()) << k.first << "\n" << record;
        EXPECT_EQ(k.second, lines[0].at("pc"));
        EXPECT_EQ("ok", lines[0].at("mac")) << k.first;
        EXPECT_EQ("ok", lines[0].at("pin")) << k.first;
    }
    const auto advices = recordOf(record, "advice");
    ASSERT_EQ(4u, advices.size()) << record;
    std::vector<std::string> adviced;
    for (const Line &a : advices)
        adviced.push_back(a.at("stan"));
    for (const char *kind : {"purchase", "bill", "voucher", "topup"})
        EXPECT_NE(adviced.end(), std::find(adviced.begin(), adviced.end(), recordOf(record, kind)[0].at("stan")))
            << kind;
    EXPECT_TRUE(recordOf(record, "reversal").empty());

    // The terminal's end: the four kinds it keeps receipts of, empty queues,
    // one batch line (purchases only), the totals.
    EXPECT_EQ(4, rows("print"));
    EXPECT_EQ(0, rows("reversal_db"));
    EXPECT_EQ(0, rows("advice_db"));
    const std::string ini = proctest::fileText(t_.path("pos5927.ini"));
    EXPECT_NE(std::string::npos, ini.find("totalamount=195000")) << ini;
    EXPECT_NE(std::string::npos, ini.find("count=4")) << ini;

    t_.stopTerminal();
    for (const std::string &out : {t_.log(), proctest::fileText(t_.path("switchsim.log"))}) {
        EXPECT_EQ(std::string::npos, out.find(kPan)) << "card number in the output";
        EXPECT_EQ(std::string::npos, out.find(kVoucherCode)) << "voucher code in the output";
        EXPECT_EQ(std::string::npos, out.find("PIN " + kPin));
    }
}

TEST_F(CardFlows, DeclineAndRequestWithoutAnswerFromBothEnds) {
    ASSERT_NO_FATAL_FAILURE(begin("purchase 1 decline 51\npurchase 2 noanswer\nreversal 1 noanswer\nreversal 2 noanswer\n"));

    // ---- declined for lack of funds: its failure receipt, no copy ----
    purchase("150000");
    expectScreen("51");
    t_.savePng("flow_declined_51");
    backToIdle();
    int n = 0;
    std::string text = lastPrintout(&n);
    EXPECT_NE(std::string::npos, text.find("Insufficient Fund")) << text;
    EXPECT_NE(std::string::npos, text.find("603799******1904")) << text;
    keepPrintout(n, "flow_declined_51");
    const int declinedReceipt = n;
    EXPECT_EQ(0, rows("reversal_db"));
    EXPECT_EQ(0, rows("advice_db"));
    // Its receipt row goes once the decline was shown.
    EXPECT_TRUE(waitRows("print", 0));

    // ---- no answer: the reversal receipt, the reversal at once ----
    purchase("20000");
    backToIdle();
    text = lastPrintout(&n);
    EXPECT_EQ(declinedReceipt + 1, n) << "one printout, the reversal receipt";
    keepPrintout(n, "flow_reversal_receipt");
    std::string record = t_.switchRecord();
    auto sales = recordOf(record, "purchase");
    auto reversals = recordOf(record, "reversal");
    ASSERT_EQ(2u, sales.size()) << record;
    // The immediate attempt: the link sends it once more on a connection
    // of its own when the first gets no answer.
    ASSERT_EQ(2u, reversals.size()) << record;
    const std::string stan = sales[1].at("stan");
    for (const Line &r : reversals) {
        EXPECT_EQ(stan, r.at("stan"));
        EXPECT_EQ("000000020000", r.at("amount"));
        EXPECT_EQ("ok", r.at("mac"));
    }
    EXPECT_NE(std::string::npos, text.find(stan)) << text;
    EXPECT_NE(std::string::npos, text.find("shall be refunded")) << text;
    // Unanswered too, it stays, taken up (RESIDENT), and the idle screen
    // says a reversal waits.
    EXPECT_EQ(stan + "|2\n", t_.sql("SELECT STAN, ISVALID FROM reversal_db;"));
    EXPECT_TRUE(recordOf(record, "advice").empty());
    EXPECT_NE(std::string::npos, idleRow().find('R')) << idleRow();
    t_.savePng("flow_idle_reversal_pending");

    // ---- the next swipe sends it before the new request ----
    purchase("30000");
    expectScreen("Merchant Print?");
    t_.posctl("key esc");
    backToIdle();
    record = t_.switchRecord();
    std::vector<std::string> order;
    for (const Line &l : recordOf(record, "reversal"))
        order.push_back("reversal " + l.at("stan"));
    ASSERT_EQ(3u, order.size()) << record;
    EXPECT_EQ("reversal " + stan, order[2]);
    std::size_t reversalAt = record.rfind("kind=reversal");
    std::size_t saleAt = record.rfind("kind=purchase");
    EXPECT_LT(reversalAt, saleAt) << record;
    sales = recordOf(record, "purchase");
    ASSERT_EQ(3u, sales.size()) << record;
    EXPECT_EQ("000000030000", sales[2].at("amount"));
    EXPECT_EQ(0, rows("reversal_db"));
    EXPECT_EQ(std::string::npos, idleRow().find('R')) << idleRow();
    const std::string ini = proctest::fileText(t_.path("pos5927.ini"));
    EXPECT_NE(std::string::npos, ini.find("totalamount=30000")) << ini;

    t_.stopTerminal();
    EXPECT_EQ(std::string::npos, t_.log().find(kPan)) << "card number in the output";
}

} // namespace
