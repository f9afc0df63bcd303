// The kiosk handlers at the far end of the line, on the purse bench (SAMs,
// charge card, the purse card in the field) and the simulated printer:
// the dispatcher's answers, the online payment's replies and resend, the
// offline payment debiting the card, the passenger screens, commands 2 to 9
// called directly (a stored row or a printout, then "OK" with their letters,
// none after a printer fault), the baker's copy, the value frame, the status
// screen and the purse balance for the kiosk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cardmodule.h"
#include "iso8583.h"
#include "kioskframe.h"
#include "kioskhandlers.h"
#include "kiosktexts.h"
#include "lerrors.h"
#include "logictest.h"
#include "pos_port.h"
#include "pos_printer.h"
#include "printcheck.h"
#include "printertest.h"
#include "purselogic.h"
#include "settings.h"
#include "sim/keypad.h"
#include "sim/nfc.h"
#include "sim/printer.h"
#include "sim/serial.h"
#include "visualstring.h"

namespace {

// Both ends must hold this seed: request() builds frames with it, SetUp() stores it in the
// terminal's settings, and written() checks the replies with it. A frame built with another seed
// is refused, as the value frame test shows.
const std::string kSeed = "T3s";
// The UID bytes read as one number, lowest byte first: 21 43 65 87 gives 0x87654321, which is
// 2271560481 in decimal.
const char *const kUid = "2271560481"; // the standard card's UID, 21 43 65 87

// What the fake online payment saw and answers.
struct FakePayment {
    // Lets a test prove that a refused amount never got as far as the payment.
    int calls = 0;
    std::string amount;
    // What the payment returns: 0 for an approved one, an error code for a failed one. It is
    // independent of reply, which is handed over in both cases.
    int result = 0;
    std::string reply;
};
// A global, because the payment is installed as a plain function pointer and cannot carry a test
// object. SetUp() resets it, so no count or reply passes from one test to the next.
FakePayment g_pay;

// Takes exactly len characters of the amount, so a wrong length from the handler shows up in
// g_pay.amount. The reply is cut to the handler's buffer and ends with a zero byte.
int fakePayment(const char *amount, int len, char *res, std::size_t resSize) {
    ++g_pay.calls;
    g_pay.amount.assign(amount, static_cast<std::size_t>(len));
    std::snprintf(res, resSize, "%s", g_pay.reply.c_str());
    return g_pay.result;
}

// A line as the screen shows it: reordered and shaped.
std::string visual(const std::string &logical) {
    // inputString only points into logical, which must therefore outlive the bidi_visualize_line()
    // call.
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = logical.c_str();
    vs.inputLength = logical.size();
    char out[512] = {0};
    bidi_visualize_line(&vs, out, sizeof out);
    return out;
}

// Expected texts are written in reading order, while the screen holds them as drawn. Both sides
// must go through the same reordering, or a right-to-left text would never match and an
// EXPECT_FALSE on it would prove nothing.
bool shown(const std::string &logical) { return sim::screen_has_text(visual(logical)); }

// Each request carries the same random number, 7, and requests in a row are still accepted. Value
// frames differ: a repeated one is refused, so their test changes the number for each new frame.
std::string request(const std::string &command, const std::string &data) {
    kioskemu::Request r;
    r.command = command;
    r.data = data;
    r.random = 7;
    return kioskemu::buildRequest(r, kSeed);
}

// Each test starts with an open port, an empty payment record and a card holding 200000, so
// balances and frame counts can be stated as fixed numbers.
class Handlers : public logictest::Bench {
  protected:
    void SetUp() override {
        Bench::SetUp();
        ASSERT_EQ(0, ini_set_string("device", "kioskSeed", kSeed.c_str()));
        printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/zuzav2.ovi", "zuzav2.ovi");
        sim::reset_serial();
        ASSERT_TRUE(kiosk.openPort());
        // Made only when there is none yet, so the record may still hold fields from an earlier
        // test. Tests that claim it is untouched write a sentinel into it first.
        if (packet == nullptr)
            packet = iso8583_new_packet();
        ASSERT_NE(nullptr, packet);
        g_pay = FakePayment{};
        kioskhandlers::setOnlinePayment(fakePayment);
        kioskhandlers::installServices();
        sim::PurseCard card = cardtest::standardCard();
        // The counter and its copy are cleared together so that they agree. A payment of 1500 then
        // leaves 198500, the figure the offline tests expect.
        card.purchases = card.purchases_copy = 0; // 200000 on the card
        ASSERT_TRUE(cardtest::placeCard(card));
    }
    // The payment and the dispatcher are held outside the fixture, so they are cleared here, or a
    // later test would still call into this one's. The bench goes last, in the reverse order of
    // SetUp().
    void TearDown() override {
        kioskhandlers::setOnlinePayment(nullptr);
        purse::PurseLogic::setKioskDispatcher(nullptr);
        sim::reset_serial();
        Bench::TearDown();
    }
    // The frames the terminal wrote since the last look, each checked as
    // the kiosk checks it.
    std::vector<kioskemu::Reply> written() {
        std::vector<kioskemu::Reply> out;
        std::string all = sim::serial_far_take();
        // Each pass checks the frame up to the first line feed and then erases it from the front.
        // What remains after the loop is a tail without a line feed, which the last check reports
        // as a cut frame.
        for (std::size_t lf; (lf = all.find('\n')) != std::string::npos; all.erase(0, lf + 1)) {
            kioskemu::Reply r;
            const std::string bad = kioskemu::checkReply(all.substr(0, lf + 1), kSeed, "", r);
            EXPECT_EQ("", bad) << all;
            out.push_back(r);
        }
        EXPECT_EQ("", all) << "a frame cut short";
        return out;
    }
    // Returns the dispatcher's code, not the payment's outcome: a payment request gives
    // EEr_KIOSK_PAY whether it is approved, refused or lacks an amount. Look at written() to learn
    // what the kiosk was told.
    int dispatch(const std::string &frame) {
        sim::serial_far_send(frame);
        return task_handleMiniKioskData(kiosk);
    }
    // An item is a two-letter tag, a three-digit length and the value: AM with 1500 becomes
    // AM0041500.
    static std::string item(const char *tag, const std::string &value) { return kioskemu::item(tag, value); }

    miniKiosk kiosk;
};

// ---- the online payment ----

TEST_F(Handlers, AnApprovedOnlinePaymentIsAnsweredAndResentOnceWhenTheWriteFails) {
    g_pay.reply = "038RS0010TR006000123AM006150000PD0011";
    EXPECT_EQ(EEr_KIOSK_PAY, dispatch(request("On", item("AM", "150000"))));
    EXPECT_EQ(1, g_pay.calls);
    EXPECT_EQ("150000", g_pay.amount);
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("On", w[0].command);
    EXPECT_EQ(g_pay.reply, w[0].data);

    // Fails one write only, so the first attempt is lost and the resend gets through.
    sim::serial_fail_send(1);
    EXPECT_EQ(0, task_handlePayvalueKiosk(kiosk, const_cast<char *>("150000"), 6));
    w = written();
    ASSERT_EQ(1u, w.size()) << "the second write carried it";
    // Shows that the fault was really met. Without this, a single frame would also fit a first
    // write that simply succeeded.
    EXPECT_EQ(1u, sim::serial_status().failedSends);
}

TEST_F(Handlers, AFailedOnlinePaymentIsAnsweredOnce) {
    g_pay.result = EEr_OperationFailed;
    g_pay.reply = "013RS00251PD0011";
    // The 0 means that the answer was sent, not that the payment went through.
    EXPECT_EQ(0, task_handlePayvalueKiosk(kiosk, const_cast<char *>("150000"), 6));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("013RS00251PD0011", w[0].data);
    // Unlike an approval, a failure is not sent again: one lost write leaves the kiosk without an
    // answer, and the handler reports that.
    sim::serial_fail_send(1);
    EXPECT_EQ(EEr_OperationFailed, task_handlePayvalueKiosk(kiosk, const_cast<char *>("150000"), 6));
    EXPECT_TRUE(written().empty());
}

TEST_F(Handlers, AmountsTheRecordCannotTakeAreRefusedBeforeThePayment) {
    // Nine bytes are the eight letters and their zero byte, so the later string comparison is well
    // defined.
    std::memcpy(packet->amount, "SENTINEL", 9);
    // Thirteen digits are one more than the twelve of an ISO 8583 amount; the other two hold a
    // character that is not a digit.
    for (const std::string amount : {"1234567890123", "15a0", "-150"}) {
        EXPECT_EQ(EEr_KIOSK_PAY, dispatch(request("On", item("AM", amount)))) << amount;
        std::vector<kioskemu::Reply> w = written();
        ASSERT_EQ(1u, w.size()) << amount;
        // The leading 013 counts the characters after it: RS00203 has 7 and PD0011 has 6. The
        // result code in RS is 03.
        EXPECT_EQ("013RS00203PD0011", w[0].data) << amount;
    }
    EXPECT_EQ(0, g_pay.calls);
    EXPECT_STREQ("SENTINEL", packet->amount) << "the request record untouched";
    // No amount at all: nothing is paid and nothing is answered.
    EXPECT_EQ(EEr_KIOSK_PAY, dispatch(request("On", item("ID", "9"))));
    // Called directly, the handler gives its own code for an empty amount, which the dispatcher's
    // EEr_KIOSK_PAY hides.
    EXPECT_EQ(EEr_OperationCanceled, task_handlePayvalueKiosk(kiosk, const_cast<char *>(""), 0));
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(0, g_pay.calls);
}

TEST_F(Handlers, WithoutAnOnlinePaymentTheKioskHearsAFailure) {
    // Removes the payment that SetUp() installed. The kiosk must still get an answer, or it would
    // be left waiting for one.
    kioskhandlers::setOnlinePayment(nullptr);
    EXPECT_EQ(0, task_handlePayvalueKiosk(kiosk, const_cast<char *>("5000"), 4));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(kioskhandlers::kReplyFailed, w[0].data);
}

// ---- the offline payment ----

TEST_F(Handlers, AnOfflinePaymentDebitsTheCardStoresPrintsAndAnswers) {
    // The output is captured around the whole payment because the checks below look for the card's
    // numbers in it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(EEr_KIOSK_PAY, dispatch(request("Of", item("AM", "1500") + item("ID", kUid))));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(198500u, cardtest::cardState().balance());
    EXPECT_EQ(1, rows("purchase_db"));
    EXPECT_EQ(1u, printed().size()) << "the purse receipt";
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("Of", w[0].command);
    std::vector<std::pair<std::string, std::string>> items;
    EXPECT_EQ("", kioskemu::checkPaymentText(w[0].data, items));
    // Skips the three-digit length at the front and takes the first item: tag RS, length 002, code
    // 00 for success.
    EXPECT_EQ("RS00200", w[0].data.substr(3, 7));
    EXPECT_NE(std::string::npos, w[0].data.find("ID0102271560481"));
    EXPECT_NE(std::string::npos, w[0].data.find("AM0041500"));
    // The terminal's output shows the card UID by its last four only.
    EXPECT_EQ(std::string::npos, out.find(kUid)) << out;
    EXPECT_NE(std::string::npos, out.find("******0481"));
    EXPECT_EQ(std::string::npos, out.find(cardtest::kPan));
    // The payment record keeps the full UID; only the output is masked.
    EXPECT_STREQ(kUid, packet->additional1);
}

TEST_F(Handlers, OfflineFailuresAreAnsweredWithTheirCode) {
    // This UID differs from the card's in its last digit alone, so the whole number has to be
    // compared before the card is debited.
    EXPECT_EQ(EEr_KIOSK_PAY, dispatch(request("Of", item("AM", "1500") + item("ID", "2271560480"))));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("013RS00204PD0011", w[0].data) << "another card";
    sim::nfc_remove();
    EXPECT_EQ(EEr_KIOSK_PAY, dispatch(request("Of", item("AM", "1500") + item("ID", kUid))));
    w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("013RS00206PD0011", w[0].data) << "no card";
    EXPECT_EQ(0, rows("purchase_db"));

    // 13 digits never reach the purse; 10 are the purse's to refuse.
    std::memcpy(packet->amount, "SENTINEL", 9);
    // Direct calls from here on, so that the handler's own return value can be seen: 0 once the
    // refusal has been sent.
    EXPECT_EQ(0, task_handlePayvalueKioskOffline(kiosk, const_cast<char *>("1234567890123"), 13, true,
                                                 const_cast<char *>(kUid), 10));
    EXPECT_STREQ("SENTINEL", packet->amount);
    EXPECT_EQ(0, task_handlePayvalueKioskOffline(kiosk, const_cast<char *>("1234567890"), 10, true,
                                                 const_cast<char *>(kUid), 10));
    w = written();
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ("013RS00203PD0011", w[0].data);
    EXPECT_EQ("013RS00203PD0011", w[1].data);
    EXPECT_EQ(EEr_OperationCanceled,
              task_handlePayvalueKioskOffline(kiosk, const_cast<char *>(""), 0, true, const_cast<char *>(kUid), 10));
    // A refusal is not sent again either, so one failed write makes the handler return an error
    // and leaves nothing on the line.
    sim::serial_fail_send(1);
    EXPECT_EQ(EEr_OperationFailed, task_handlePayvalueKioskOffline(kiosk, const_cast<char *>("15x"), 3, true,
                                                                   const_cast<char *>(kUid), 10));
    EXPECT_TRUE(written().empty());
}

// ---- what is not a payment ----

TEST_F(Handlers, PassengerFaresShowTheServiceChargeOrFourPassengers) {
    // A P0 with a value selects the service charge screen; the empty P0 in the next request
    // selects the four passengers.
    EXPECT_EQ(0, dispatch(request("Sp", item("P0", "25000"))));
    EXPECT_TRUE(shown("هزینه سرویس")) << screen();
    EXPECT_TRUE(shown("25000 ریال")) << screen();

    // (The bottom row of the 64-dot screen covers row 5, passenger 3.)
    EXPECT_EQ(0, dispatch(request("Sp", item("P0", "") + item("P1", "80") + item("P4", "70"))));
    EXPECT_TRUE(shown("مسافر۱:")) << screen();
    EXPECT_TRUE(shown("80 ریال  ")) << screen();
    EXPECT_TRUE(shown("70 ریال  ")) << screen();
    EXPECT_TRUE(shown("0 ریال  ")) << "an absent passenger shows 0";
    // The first screen's label must be gone, which shows that the passenger screen replaced it and
    // was not drawn over it.
    EXPECT_FALSE(shown("هزینه سرویس"));

    // The first entry is the service charge, empty here, and the four fares follow in passenger
    // order.
    const miniKiosk::Passengers none = {"", "0", "0", "0", "0"};
    EXPECT_EQ(0, task_handleShowPassenger(kiosk, none, true));
    EXPECT_TRUE(shown("۰ ریال  ")) << screen();
    EXPECT_TRUE(shown("مسافر۴:")) << screen();
    EXPECT_TRUE(written().empty()) << "fares are not answered";
}

TEST_F(Handlers, OkAndReadErrorsAreNotAnswered) {
    // The acknowledgement has a return code of its own, so a caller waiting for it can tell it
    // from frames that give 0.
    EXPECT_EQ(EEr_KIOSK_SENDUIDOK, dispatch(request("Ok", "")));
    EXPECT_EQ(0, dispatch(request("Zz", item("AM", "5"))));
    // The item claims nine characters but only one follows, so reading it by its length would run
    // past the data.
    EXPECT_EQ(0, dispatch(request("On", "AM009" "5")));
    // A frame that breaks off after its command letters.
    EXPECT_EQ(0, dispatch(":PKOn"));
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(0, g_pay.calls);
}

// ---- commands 2 to 9 ----

TEST_F(Handlers, APursePurchaseMadeElsewhereIsStoredEncipheredAndAcknowledged) {
    // Every field, the last one too, is closed by a comma, because the splitter drops whatever
    // follows the last comma. The year is sent less 1300, so 103 is stored as 1403.
    std::string data = std::string(cardtest::kPan) + ",ABCDEFGHIJKLMNOP,1500,198500,103/05/06 14.05.03,";
    EXPECT_EQ(0, task_handleSavePurchaseKiosk(kiosk, &data[0], static_cast<int>(data.size())));
    EXPECT_EQ(1, rows("purchase_db"));
    const std::string stored = dbtest::queryText("SELECT PAN FROM purchase_db;");
    EXPECT_EQ(std::string::npos, stored.find(cardtest::kPan)) << "enciphered at rest";
    EXPECT_EQ("1403-05-06T14:05:03", dbtest::queryText("SELECT DATE_TIME FROM purchase_db;").substr(0, 19));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("Kn", w[0].command);
    EXPECT_EQ("OK", w[0].data);

    // The date field is missing, so the purchase is refused before anything is stored.
    std::string shortData = "1,ABCDEFGHIJKLMNOP,1500,0,";
    EXPECT_EQ(EEr_InvalidFormat, task_handleSavePurchaseKiosk(kiosk, &shortData[0], static_cast<int>(shortData.size())));
    // With the PIN pad's cipher failing, the card number cannot be enciphered, and the row must
    // not be stored in clear. The fault stays until it is cleared below.
    sim::ped_fail(sim::PedCall::tdea);
    EXPECT_EQ(EEr_OperationFailed, task_handleSavePurchaseKiosk(kiosk, &data[0], static_cast<int>(data.size())));
    sim::ped_clear_faults();
    EXPECT_EQ(1, rows("purchase_db"));
    EXPECT_TRUE(written().empty()) << "no OK for what was not stored";
}

TEST_F(Handlers, TheClockGoesToTheKioskWithTheYearLess1300) {
    // The clock bytes are BCD: 24 07 27 is 27 July 2024, which is 6 Mordad 1403 in the Persian
    // calendar. The kiosk gets 1403 - 1300 = 103 as the year.
    const unsigned char clock[7] = {0x24, 0x07, 0x27, 0x14, 0x05, 0x03, 0};
    ASSERT_EQ(0, sysSetTime(clock));
    EXPECT_EQ(0, task_handleSendTimeToKiosk(kiosk));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("Ti", w[0].command);
    EXPECT_EQ("103/05/06 14.05.03", w[0].data);
    sim::serial_fail_send(1);
    EXPECT_EQ(EEr_OperationFailed, task_handleSendTimeToKiosk(kiosk));
}

// One row for each print command. The handlers share a signature, so a single test body can run
// them all.
struct PrintCommand {
    const char *name;
    int (*handler)(miniKiosk &, char *, int);
    const char *data;
    const char *letters;
};

class PrintCommands : public Handlers, public ::testing::WithParamInterface<PrintCommand> {};

TEST_P(PrintCommands, PrintThenSayOkWithTheirLettersButNotAfterAPrinterFault) {
    const PrintCommand &c = GetParam();
    std::string data = c.data;
    // The result has three forms: 1 when printed and acknowledged, 0 when printed but the OK could
    // not be sent, and the negated printer status when printing failed.
    EXPECT_EQ(1, c.handler(kiosk, &data[0], static_cast<int>(data.size())));
    std::vector<sim::Printout> done = printed();
    ASSERT_EQ(1u, done.size());
    EXPECT_TRUE(printcheck::clean(done[0]));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(c.letters, w[0].command);
    EXPECT_EQ("OK", w[0].data);

    sim::printer_fail_after(1, PRINTER_STATUS_NO_PAPER, 1);
    EXPECT_EQ(-static_cast<int>(PRINTER_STATUS_NO_PAPER), c.handler(kiosk, &data[0], static_cast<int>(data.size())));
    EXPECT_TRUE(written().empty());
    // The printer fault was used up by the call before, so this printout succeeds and only the
    // acknowledgement is lost.
    sim::serial_fail_send(1);
    EXPECT_EQ(0, c.handler(kiosk, &data[0], static_cast<int>(data.size()))) << "printed, the OK not sent";
}

const PrintCommand kPrintCommands[] = {
    {"Report", task_handlePrintReportKiosk, "0,5,2500,K,0,M,0,2500,5,A,T,1,", "Gh"},
    {"ProductSale", task_handleKioskProductSalePrint, "4500,1,", "Md"},
    {"LastReceipt", task_handlePrintLastReceipt, "0,2,1000,0,400,1400,0,12,F9,1,", "Fb"},
    {"CardBalance", task_handleKioskPrintCardBalance, "38000,", "MK"},
    {"AllUsers", task_handlePrintReportAllUsers, "1,100,2,200,3,300,600,R,1403,5,6,", "PK"},
};

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Kiosk, PrintCommands, ::testing::ValuesIn(kPrintCommands),
                         [](const ::testing::TestParamInfo<PrintCommand> &i) { return i.param.name; });

// Nineteen fields, each closed by a comma. Dropping just the last one makes the receipt invalid,
// as a later test shows.
const char kReceipt[] = "0,5,12500,255,0,0,255,0,0,0,0,12500,0,17,3301,1,U7,B2,D9,";

TEST_F(Handlers, TheBakeryReceiptOffersTheBakersCopyForFiveSeconds) {
    std::string data = kReceipt;
    // Enter prints the baker's copy and the window goes on; another key
    // ends it.
    sim::script_keys({KEY_ENTER, KEY_CANCEL});
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(1, task_handlePrintReceiptKiosk(kiosk, &data[0], static_cast<int>(data.size())));
    std::vector<sim::Printout> done = printed();
    ASSERT_EQ(2u, done.size());
    EXPECT_TRUE(done[0].has_text(printtest::utf8(kiosktexts::kCustomerCopy)));
    EXPECT_TRUE(done[1].has_text(printtest::utf8(kiosktexts::kBakerCopy)));
    // Less than the full window: the second key ended it, not the timeout.
    EXPECT_LT(sysGetTimerCount() - start, 5000u);
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size()) << "one OK, for the customer's copy";
    EXPECT_EQ("Fr", w[0].command);

    // No key: the window closes after 5 s, also across the tick's wrap.
    sim::set_tick_count(0xFFFFFFFFull - 2000);
    // The tick is about 2 s short of wrapping, so the 5 s window runs across zero. Unsigned
    // subtraction still gives the true time passed, which is what the handler has to rely on too.
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(1, task_handlePrintReceiptKiosk(kiosk, &data[0], static_cast<int>(data.size())));
    const uint32_t waited = sysGetTimerCount() - before;
    EXPECT_GE(waited, 5000u);
    EXPECT_LT(waited, 6000u + 1000u) << "the printout's own time and the 5 s";
    // printed() keeps earlier printouts, unlike written(): two from the first call and one
    // customer's copy from this one.
    EXPECT_EQ(3u, printed().size());
}

TEST_F(Handlers, ABakeryReceiptWithTooFewFieldsPrintsNothing) {
    // Cuts the data just before its last field, leaving eighteen that are still properly closed by
    // a comma.
    std::string data = std::string(kReceipt).substr(0, std::string(kReceipt).rfind("D9,"));
    EXPECT_EQ(EEr_InvalidFormat, task_handlePrintReceiptKiosk(kiosk, &data[0], static_cast<int>(data.size())));
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(written().empty());
    sim::printer_fail_after(0, PRINTER_STATUS_NO_PAPER, 1);
    data = kReceipt;
    EXPECT_EQ(-static_cast<int>(PRINTER_STATUS_NO_PAPER),
              task_handlePrintReceiptKiosk(kiosk, &data[0], static_cast<int>(data.size())));
    EXPECT_TRUE(written().empty()) << "no OK after a printer fault";
}

// ---- the value frame ----

TEST_F(Handlers, AValueFrameIsPaidAndAnsweredWithOneCharacter) {
    sim::serial_far_send(kioskemu::buildValue("150000", 0x11, kSeed));
    EXPECT_EQ(0, task_handleMiniKioskValue(kiosk));
    EXPECT_EQ("150000", g_pay.amount);
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("On", w[0].command);
    // The answer to a value frame is a single character, 0 for approved and 1 for failed, under
    // the same letters as an online payment. The payment's reply text is not passed on.
    EXPECT_EQ("0", w[0].data);

    g_pay.result = EEr_OperationFailed;
    sim::serial_far_send(kioskemu::buildValue("150000", 0x12, kSeed));
    EXPECT_EQ(0, task_handleMiniKioskValue(kiosk));
    w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("1", w[0].data);

    // Read errors: nothing paid, nothing sent.
    g_pay.calls = 0;
    // The frame with 0x12 was accepted just above, so sending it again must be refused; otherwise
    // the same amount would be paid twice.
    for (const std::string &frame : {kioskemu::buildValue("150000", 0x12, kSeed),   // repeated
                                     kioskemu::buildValue("150000", 0x13, "bad"),   // CRC
                                     kioskemu::buildValue("150000", 0x14, kSeed, "KP"), // sender
                                     kioskemu::buildValue("", 0x15, kSeed)}) {      // empty
        sim::serial_far_send(frame);
        EXPECT_EQ(EEr_OperationCanceled, task_handleMiniKioskValue(kiosk));
    }
    EXPECT_EQ(0, g_pay.calls);
    EXPECT_TRUE(written().empty());
}

// ---- the status screen ----

TEST_F(Handlers, TheStatusScreenNamesTheCommandOrTheError) {
    // SetUp() and the bench may already have sounded, so the counts start from zero here.
    sim::reset_sound_counts();
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(0, task_showMessageKiosk(miniKiosk::KIOSK_PAYVALUEONLINE));
    // An exact figure is possible because the time is simulated; the message holds the screen for
    // 2 s.
    EXPECT_EQ(2000u, sysGetTimerCount() - start);
    EXPECT_TRUE(shown(printtest::utf8(kiosktexts::kOnlinePayment))) << screen();
    EXPECT_EQ(1u, sim::sound_counts().sysBeep);
    EXPECT_EQ(0, task_showMessageKiosk(miniKiosk::KIOSK_PARSEFAILED));
    EXPECT_TRUE(shown(printtest::utf8(kiosktexts::kParseError)));
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
    EXPECT_EQ(0, task_showMessageKiosk(miniKiosk::KIOSK_PRINTCARDBALANCE));
    // Looks for the text without knowing its constant, so a changed wording for this command fails
    // here.
    EXPECT_TRUE(shown("در حال چاپ موجودی کارت نان ..."));
    EXPECT_EQ(0, task_showMessageKiosk(6));
    EXPECT_TRUE(shown(printtest::utf8(kiosktexts::kKiosk)));
}

// ---- the purse balance for the kiosk ----

TEST_F(Handlers, TheBalanceIsShownOnceTheKioskAcknowledgesTheCardNumber) {
    // Queued with a delay, so the acknowledgement arrives while balance() is waiting, after the
    // card number has gone out.
    sim::serial_far_send(request("Ok", ""), 300);
    purse::PurseLogic logic;
    EXPECT_EQ(0, logic.balance(0, kiosk));
    std::vector<kioskemu::Reply> w = written();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("Cn", w[0].command);
    // The number sent to the kiosk is the card's UID, not its PAN.
    EXPECT_EQ(kUid, w[0].data);
    EXPECT_NE(std::string::npos, screen().find("200,000")) << screen();
}

TEST_F(Handlers, WithoutTheKiosksOkTheBalanceIsNotShown) {
    purse::PurseLogic logic;
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(0, logic.balance(0, kiosk));
    // No answer is queued, so the call waits out its full 10 s. It still returns 0, so only the
    // screen tells whether the balance was shown.
    EXPECT_GE(sysGetTimerCount() - start, 10000u);
    EXPECT_EQ(std::string::npos, screen().find("200,000"));
    ASSERT_EQ(1u, written().size()) << "the card number only";

    // A payment the kiosk sends instead is served, and the wait ends.
    sim::serial_far_send(request("Of", item("AM", "1500") + item("ID", kUid)), 200);
    EXPECT_EQ(0, logic.balance(0, kiosk));
    std::vector<kioskemu::Reply> w = written();
    // The card number comes first, then the answer to the payment served during the wait.
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ("Of", w[1].command);
    EXPECT_EQ(198500u, cardtest::cardState().balance());

    // A call sooner than the interval after the last accepted one.
    EXPECT_EQ(0, logic.balance(60000, kiosk));
    // The accepted call before it waited only about 10 s for the kiosk, far less than the 60000 ms
    // interval, so this one is turned away.
    EXPECT_EQ(purse::EEr_Canceled, logic.balance(60000, kiosk));
}

} // namespace
