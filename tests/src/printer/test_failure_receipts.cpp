// The receipts around the customer receipt, on scripted keys and the virtual
// clock: the response-code bands, the receipt of a declined request and its
// merchant copy by response code (alarm, offer, none), the top-up refused by
// its operator, the merchant copy of an approved transaction behind its
// 20-second prompt (also across the wrap of the millisecond tick), and the
// storing of a finished transaction. The voucher code never reaches the
// merchant copy, the screen or the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database.h"
#include "pos_kb.h"
#include "pos_printer.h"
#include "pos_sys.h"
#include "printdatabase.h"
#include "receipts.h"
#include "receipttest.h"
#include "sim/core.h"
#include "sim/display.h"

namespace {

using namespace receipttest;
using printtest::lastPrintout;

// The simulator's running time in milliseconds, in 64 bits. It does not wrap with the terminal's
// 32-bit tick, so waits can be measured even in the tests that set the tick close to its end.
uint64_t nowMs() {
    return sim::runtime_us() / 1000;
}

// ---- the response-code band ----

struct BandCase {
    // The response code goes in, and the message row is the one whose text the band must show in
    // the given language.
    unsigned char rc;
    int row;
    DefinedLanguagePrint lang;
};

class Band : public ReceiptTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(Band, TextOfTheCodesRowAndTheCodeWhiteOnBlack) {
    const BandCase c = GetParam();
    language(c.lang);
    {
        Dfb::PrintJob job;
        // A text is left on the page on purpose. The band has to hand it over as a first, ordinary
        // block before it turns the page black, otherwise the text would be lost or come out
        // inverse.
        Dfb::NewPrinter::printerTXT(DSTF_CENTER, "%s", "before");
        EXPECT_EQ(0, print_receipt_unsuccessRescode(c.rc));
    }
    const sim::Printout p = lastPrintout();
    ASSERT_EQ(2u, p.blocks.size()) << "what was drawn is handed first";
    EXPECT_TRUE(p.blocks[1].inverse);
    // The code is an unsigned char, which to_string takes as a number: 51 gives "51" and not a
    // character. The expected text is the row, a slash between blanks, and the code.
    const std::string text = row(c.row) + " / " + std::to_string(c.rc);
    const sim::PrinterEntry band = entry(p, text);
    EXPECT_EQ(text, band.logical);
    EXPECT_EQ("center", band.align);
    EXPECT_TRUE(band.inverse);
    // English in the English font; Persian and Arabic in the receipt's font.
    if (c.lang == LangPrnt_English)
        EXPECT_EQ("courbd.ttf", band.font);
    else
        EXPECT_NE("courbd.ttf", band.font);
    EXPECT_TRUE(printcheck::clean(p));
}

// Several codes share one row, such as 1 and 63 or 12 and 75, while 48, 51, 55 and 94 are shown
// with rows of their own. The codes 0, 99 and 255 have no row and must fall back to the general
// error text, up to the largest value the type can hold.
INSTANTIATE_TEST_SUITE_P(
    Codes, Band,
    ::testing::Values(BandCase{1, MSGP_UnsuccessfulOperation, LangPrnt_Persian},
                      BandCase{63, MSGP_UnsuccessfulOperation, LangPrnt_English},
                      BandCase{12, MSGP_InvalidTransaction, LangPrnt_Persian},
                      BandCase{75, MSGP_InvalidTransaction, LangPrnt_Arabic},
                      BandCase{33, MSGP_InvalidCard, LangPrnt_Persian},
                      BandCase{56, MSGP_InvalidCard, LangPrnt_English},
                      BandCase{48, MSGP_BillAlreadyPaid, LangPrnt_Persian},
                      BandCase{48, MSGP_BillAlreadyPaid, LangPrnt_English},
                      BandCase{51, MSGP_InsufficentBalance, LangPrnt_Persian},
                      BandCase{51, MSGP_InsufficentBalance, LangPrnt_English},
                      BandCase{55, MSGP_InvalidPIN, LangPrnt_Persian},
                      BandCase{94, MSGP_Tekrari, LangPrnt_Persian},
                      BandCase{0, MSGP_ErrorCode, LangPrnt_Persian},
                      BandCase{99, MSGP_ErrorCode, LangPrnt_English},
                      BandCase{255, MSGP_ErrorCode, LangPrnt_Arabic}));

// The text is written out here and not read from the message table, so a change in the table is
// noticed. The row itself ends in a blank, which gives the two blanks before the slash.
TEST_F(ReceiptTest, RepeatedTransactionBandReadsAsTheTerminalSpellsIt) {
    print_receipt_unsuccessRescode(94);
    EXPECT_TRUE(inOrder(lastPrintout(), {"تراكنش تكرارى  / 94"}));
}

// ---- declined transactions ----

struct DeclineCase {
    // The name becomes part of the test's name and of the picture files, so it must be unique and
    // hold only letters, digits and underscores.
    const char *name;
    int type;
    unsigned char rc;
    DefinedLanguagePrint lang;
    // Keys that lie ready before the call. The test asks that each one is read, so a case must not
    // list a key after the one that ends the wait.
    std::vector<int> keys;
    size_t printouts;        // the customer's, and the merchant copy when printed
    bool alarm;              // the backlight blinked
    uint32_t waitMs;         // terminal time the operator is waited for (printing adds
                             // its status polls)
    std::vector<std::string> customer; // texts of the customer's receipt, in order
};

// Lets the test framework show a failing case by its name and not as raw bytes. It has to stand in
// the same namespace as the type to be found.
std::ostream &operator<<(std::ostream &os, const DeclineCase &c) {
    return os << c.name;
}

class Declined : public ReceiptTest, public ::testing::WithParamInterface<DeclineCase> {};

// One run covers the customer's receipt, the wait for the operator and the merchant copy. The
// number of printouts tells whether a copy was made, and the tone tells an alarm from a plain
// offer.
TEST_P(Declined, ReceiptAndMerchantCopyByResponseCode) {
    const DeclineCase &c = GetParam();
    language(c.lang);
    ISO8583Packet p = request(c.type);
    p.response_code = c.rc;
    // The reference number is emptied, and the receipt must then leave out its label as well, not
    // print a label with nothing after it.
    p.refNumber[0] = '\0';
    if (c.type == 22) {
        // A bill payment prints two numbers from these fields, which the bill cases look for on
        // the customer's receipt.
        std::strcpy(p.additional1, "9876543210112");
        std::strcpy(p.additional2, "125000160");
    }
    // The keys are scripted before the call, because the call does not return until the wait for
    // the operator is over.
    sim::script_keys(c.keys);
    const uint64_t start = nowMs();
    EXPECT_EQ(0, print_Receipt_unsuccessful(&p));
    const uint64_t waited = nowMs() - start;
    EXPECT_GE(waited, c.waitMs);
    // The extra second covers the time spent on printing, so the case's own figure can be the bare
    // waiting time.
    EXPECT_LE(waited, c.waitMs + 1000);
    // This shows that the keys before Enter, such as '5', were read and passed over and did not
    // end the wait.
    EXPECT_EQ(0u, sim::scripted_keys_left());
    const auto all = printtest::done();
    ASSERT_EQ(c.printouts, all.size());
    EXPECT_TRUE(inOrder(all[0], c.customer));
    EXPECT_FALSE(printed(all[0], rtl() ? row(MSGP_ShomareErja) : "Reference Number"))
        << "no reference number without one";
    EXPECT_EQ(c.alarm, sim::sound_counts().beep > 0) << "the alarm's tone";
    EXPECT_EQ(1, sim::light_mode()) << "the backlight is back to normal";
    if (c.printouts == 2) {
        // The customer's receipt comes first, so the merchant copy is the second printout.
        const sim::Printout &copy = all[1];
        const std::string title =
            rtl() ? (c.type == 22 ? spelled("پرداخت قبض-رسید پذیرنده") : spelled("خرید-رسید پذیرنده"))
                  : (c.type == 22 ? "Bill Payment" : "Purchase");
        std::vector<std::string> wanted = {title};
        // The English title does not tell the copies apart, so the English merchant copy has a
        // line of its own that says what it is.
        if (!rtl())
            wanted.push_back("Merchant Failed Transaction");
        // The texts are compared in order, label before value, so two values that changed places
        // would fail even though both are printed.
        for (const std::string &t :
             {row(MSGP_ShomarePayaneh), std::string(kTid), row(MSGP_ShomareForoshgah),
              std::string(kMid), row(MSGP_ShomareKart), std::string(cardno),
              row(MSGP_DasteGardesh), std::string("000007"), row(MSGP_ShomarePeigiri),
              std::string("000045"), std::string("1399/05/06"), std::string("14:05:09")})
            wanted.push_back(t);
        wanted.push_back(kRule);
        EXPECT_TRUE(inOrder(copy, wanted));
        printtest::keepPng(copy, std::string("declined_") + c.name + "_merchant");
    }
    // The full card number may not be on either receipt. The bill number is a long run of digits
    // that may be printed, so it is named as an exception.
    EXPECT_TRUE(noCardDigits(all, kPan, {"9876543210112"}));
    printtest::keepPng(all[0], std::string("declined_") + c.name);
}

// There are three outcomes. Code 51 prints the customer's receipt only and waits for nobody. Codes
// 34, 43, 63 and 92 sound the alarm and print the copy in any case, after Enter or after 15
// seconds. Code 48 only offers the copy: Enter prints it, while Cancel or 20 seconds without a key
// leave it out.
const DeclineCase kDeclines[] = {
    {"insufficient_fa", 21, 51, LangPrnt_Persian, {}, 1, false, 0,
     {"فروشگاه نمونه", "خريد-رسيد مشتري", "شماره پايانه", kTid, "پذيرنده:", kMid,
      "1904******603799", "000045", "عدم موجودي كافي: / 51", kRule}},
    {"insufficient_en", 21, 51, LangPrnt_English, {}, 1, false, 0,
     {"Purchase", "Customer's receipt", "Terminal ID", kTid, "Merchant ID", kMid,
      "Insufficient Fund / 51", kRule}},
    {"alarm_63_no_key_fa", 21, 63, LangPrnt_Persian, {}, 2, true, 15000,
     {spelled("خرید-رسید مشتری"), kRule}},
    {"alarm_43_enter_fa", 21, 43, LangPrnt_Persian, {KEY_ENTER}, 2, true, 0, {kRule}},
    {"alarm_34_en", 21, 34, LangPrnt_English, {'5', KEY_ENTER}, 2, true, 0,
     {"Unsuccessful Operation / 34", kRule}},
    {"alarm_92_ar", 22, 92, LangPrnt_Arabic, {KEY_ENTER}, 2, true, 0, {kRule}},
    {"bill_paid_offer_esc_fa", 22, 48, LangPrnt_Persian, {KEY_CANCEL}, 1, false, 0,
     {spelled("پرداخت قبض -رسید مشتری"), "9876543210112", "125000160",
      "قبض تكراري كد: / 48", kRule}},
    {"bill_paid_offer_enter_fa", 22, 48, LangPrnt_Persian, {'1', KEY_ENTER}, 2, false, 0,
     {kRule}},
    {"bill_paid_offer_timeout_en", 22, 48, LangPrnt_English, {}, 1, false, 20000,
     {"Bill Payment", "Customer's receipt", "Bill ID", "9876543210112", "Duplicate Bill: / 48",
      kRule}},
};

// The cases are named after their name field, so a failure shows "alarm_63_no_key_fa" and not an
// index.
INSTANTIATE_TEST_SUITE_P(Codes, Declined, ::testing::ValuesIn(kDeclines),
                         [](const ::testing::TestParamInfo<DeclineCase> &i) {
                             return std::string(i.param.name);
                         });

// The merchant copy is called directly here, with and without its alarm flag. The flag decides
// only about the tone and the wait: in both calls the copy itself is printed, which makes two
// printouts.
TEST_F(ReceiptTest, AlarmBlinksTheBacklightUntilEnter) {
    ISO8583Packet p = request(21);
    p.response_code = 63;
    sim::script_keys({'7', KEY_ENTER});
    ASSERT_EQ(0, print_Receipt_unsuccessfulMerchant(&p, true));
    EXPECT_EQ(1, sim::light_mode());
    EXPECT_GE(sim::sound_counts().beep, 1u);
    // Without the alarm nothing is asked.
    sim::reset_sound_counts();
    // No key is scripted for this call and the counts have been cleared, so a tone here could only
    // come from this second copy.
    ASSERT_EQ(0, print_Receipt_unsuccessfulMerchant(&p, false));
    EXPECT_EQ(0u, sim::sound_counts().beep);
    EXPECT_EQ(2u, printtest::done().size());
}

TEST_F(ReceiptTest, TopUpRefusedByItsOperatorPrintsTheOperatorsCode) {
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        // The printouts of the language before are dropped, so each round can expect exactly one.
        sim::reset_printer();
        ISO8583Packet p = request(27);
        // The response code alone reads as success. The operator's own code 12 makes this a
        // refusal, and it has to be the one that is printed.
        p.response_code = 0;
        p.response_code_isg = 12;
        ASSERT_EQ(0, print_Receipt_unsuccessful(&p));
        const auto all = printtest::done();
        ASSERT_EQ(1u, all.size());
        // The warning is the row directly followed by the number, without the slash of the
        // response-code band.
        const std::string warning = row(MSGP_CodeSharjaani) + "12";
        EXPECT_TRUE(inOrder(all[0], {rtl() ? spelled("خرید شارژ مستقیم-رسید مشتری")
                                           : row(MSGP_Sharjaani),
                                     warning, kRule}));
        EXPECT_TRUE(entry(all[0], warning).inverse);
        EXPECT_FALSE(all[0].has_text(row(MSGP_ErrorCode))) << "no response-code band";
        printtest::keepPng(all[0], rtl() ? "declined_topup_operator_fa" : "declined_topup_operator_en");
    }
}

TEST_F(ReceiptTest, DeclinedReceiptLineTwoAndFaults) {
    {
        PurseConfig config(2);
        // The doubled backslash puts the two characters backslash and n into the setting, not a
        // line break. The receipt has to turn them into one, which is why two separate texts are
        // expected below.
        std::snprintf(config.recepL2, sizeof config.recepL2, "%s", "خط اول\\nخط دوم");
        // The setting is stored before the receipt is printed, and the settings object is gone by
        // then, so the receipt has to read the stored value.
        config.update();
    }
    ISO8583Packet p = request(11);
    p.response_code = 55;
    ASSERT_EQ(0, print_Receipt_unsuccessful(&p));
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_MojudiHesab), row(MSGP_InvalidPIN) + " / 55",
                                         "خط اول", "خط دوم", kRule}));
    language(LangPrnt_English);
    ASSERT_EQ(0, print_Receipt_unsuccessful(&p));
    EXPECT_FALSE(lastPrintout().has_text("خط اول")) << "no line 2 on the English receipt";
    EXPECT_TRUE(inOrder(lastPrintout(), {"Balance Inquiry", "Invalid PIN / 55"}));

    // No logo: its result, nothing printed.
    sim::reset_printer();
    std::remove("shaparak_prn.jpg");
    EXPECT_EQ(-2590, print_Receipt_unsuccessful(&p));
    EXPECT_TRUE(printtest::done().empty());
    // The logo is put back first; without it the next call would stop at -2590 again and never get
    // to the paper status.
    printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg",
                        "shaparak_prn.jpg");
    // Paper out: the logo's hand-off fails first.
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-4, print_Receipt_unsuccessful(&p));
    // The status is removed so that it does not stay behind for later printing.
    sim::printer_set_status(0);
}

// ---- the merchant copy of an approved transaction ----

struct CopyCase {
    const char *name;
    int type;
    DefinedLanguagePrint lang;
    // Null leaves the field as the request filled it.
    const char *bill;
    // Only the texts that belong to this kind and language, mostly the title. The test adds what
    // the copies have in common after them, so they must come first on the paper.
    std::vector<std::string> wanted;
};

std::ostream &operator<<(std::ostream &os, const CopyCase &c) {
    return os << c.name;
}

class MerchantCopy : public ReceiptTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(MerchantCopy, PrintedOnEnterAfterTheCustomersReceipt) {
    const CopyCase &c = GetParam();
    language(c.lang);
    ISO8583Packet p = request(c.type);
    if (c.type == 23) {
        p.message_subtype = 12;
        std::strcpy(p.additional1, "7345612");
        // This is the voucher code that the checks at the end look for on both receipts, on the
        // console and on the screen.
        std::strcpy(p.additional2, "482915736204");
    }
    if (c.bill != nullptr)
        std::strcpy(p.additional1, c.bill);
    ::testing::internal::CaptureStdout();
    // The customer's receipt is printed before any key is scripted, so it cannot use up the keys
    // meant for the prompt. The console is captured over both calls.
    ASSERT_EQ(0, print_Receipt(&p));
    // The '3' must be passed over at the prompt; Enter is the key that prints the copy.
    sim::script_keys({'3', KEY_ENTER});
    EXPECT_EQ(0, print_Receipt_saleSecond(&p));
    const std::string console = ::testing::internal::GetCapturedStdout();
    const auto all = printtest::done();
    ASSERT_EQ(2u, all.size());
    const sim::Printout &copy = all[1];
    std::vector<std::string> wanted = c.wanted;
    for (const std::string &t : {std::string("000045"), std::string("1399/05/06"),
                                 std::string("14:05:09"), std::string("140512345678")})
        wanted.push_back(t);
    if (!rtl())
        wanted.push_back("Successful Operation: 00");
    // The ways to say success differ: a Persian or Arabic copy has the band in front of the
    // amount, while an English one has the code line added above and then the label of the amount.
    wanted.push_back(rtl() ? kSuccessBand : "Amount");
    wanted.push_back(rtl() ? "1,250,000 ريال" : "1,250,000 IRR");
    wanted.push_back(row(MSGP_Emza));
    wanted.push_back(kRule);
    EXPECT_TRUE(inOrder(copy, wanted));
    // The gas bill's number is again the one long number that may appear.
    EXPECT_TRUE(noCardDigits(all, kPan, {"9876543210132"}));
    // The voucher code is the customer's alone.
    if (c.type == 23) {
        EXPECT_TRUE(all[0].has_text("482915736204"));
        EXPECT_FALSE(copy.has_text("482915736204"));
    }
    EXPECT_EQ(std::string::npos, console.find("482915736204"));
    EXPECT_FALSE(sim::screen_has_text("482915736204"));
    EXPECT_TRUE(sim::screen_has_text("Please wait"));
    printtest::keepPng(copy, std::string("merchant_") + c.name);
}

// The three gas cases share their type with other bills. What makes the title say gas is the bill
// number, so the title has to be worked out from it in each language.
const CopyCase kCopies[] = {
    {"sale_fa", 21, LangPrnt_Persian, nullptr,
     {"خريد-رسيد پذيرنده", "شماره پايانه", kTid, "1904******603799", "بانك ملي ايران"}},
    {"sale_en", 21, LangPrnt_English, nullptr,
     {"Purchase", "Merchant's receipt", "Terminal ID", kTid, "Merchant ID", kMid, "Card Number",
      "1904******603799"}},
    {"bill_gas_fa", 22, LangPrnt_Persian, "9876543210132", {spelled("پرداخت قبض گاز-رسید پذیرنده")}},
    {"bill_gas_ar", 22, LangPrnt_Arabic, "9876543210132", {"دفع فواتير للغاز"}},
    {"bill_gas_en", 22, LangPrnt_English, "9876543210132", {"Gas bill payment"}},
    {"voucher_fa", 23, LangPrnt_Persian, nullptr, {spelled("خرید شارژ-رسید پذیرنده")}},
    {"voucher_en", 23, LangPrnt_English, nullptr, {"Prepaid", "Merchant's receipt"}},
    {"topup_fa", 27, LangPrnt_Persian, nullptr, {spelled("شارژ مستقیم-رسید پذیرنده")}},
    {"topup_en", 27, LangPrnt_English, nullptr, {"Instant Credit Charge"}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, MerchantCopy, ::testing::ValuesIn(kCopies),
                         [](const ::testing::TestParamInfo<CopyCase> &i) {
                             return std::string(i.param.name);
                         });

// Each case ends without a copy, by Cancel or by the time-out, and both give -1. A key other than
// Enter or Cancel must neither print nor end the prompt.
TEST_F(ReceiptTest, MerchantCopyPromptEscTimeOutAndTheTickWrap) {
    ISO8583Packet p = request(21);
    // No customer receipt is printed before the prompt here, so the test sets the card number
    // itself.
    helper_setCardno(p.tr2);
    const struct {
        std::vector<int> keys;
        uint64_t setTick; // 0: as it is
        uint32_t minMs, maxMs;
    } cases[] = {
        {{KEY_CANCEL}, 0, 0, 150},
        {{'1', '2', KEY_CANCEL}, 0, 0, 400},
        {{}, 0, 20000, 20150},
        // The 20 s run across the wrap of the 32-bit millisecond tick: no
        // early end, no endless wait.
        {{}, 0xFFFFFFFFull - 5000, 20000, 20150},
        {{}, 0xFFFFFFFFull - 20000, 20000, 20150},
    };
    for (const auto &c : cases) {
        // Keys left from the case before would end this prompt too early.
        sim::clear_keys();
        sim::script_keys(c.keys);
        // From 5000 below the top the tick wraps about 5 seconds into the wait, with 15 still to
        // go. From 20000 below it, the end of the wait falls on the very last tick value, where a
        // comparison with a computed end time is most easily wrong.
        if (c.setTick != 0)
            sim::set_tick_count(c.setTick);
        const uint64_t start = nowMs();
        EXPECT_EQ(-1, print_Receipt_saleSecond(&p));
        const uint64_t waited = nowMs() - start;
        EXPECT_GE(waited, c.minMs);
        EXPECT_LE(waited, c.maxMs);
        EXPECT_TRUE(sim::screen_has_text("Merchant Print?"));
    }
    // One look after the loop covers the five cases together: not one of them printed.
    EXPECT_TRUE(printtest::done().empty());

    // The declined request's offer across the wrap as well: time-out, no copy.
    sim::set_tick_count(0xFFFFFFFFull - 100);
    p.response_code = 48;
    const uint64_t start = nowMs();
    // The result is 0 although the offer ran out: a copy that is not wanted is no error of the
    // declined receipt.
    EXPECT_EQ(0, print_Receipt_unsuccessful(&p));
    EXPECT_GE(nowMs() - start, 20000u);
    EXPECT_LE(nowMs() - start, 21000u);
    EXPECT_EQ(1u, printtest::done().size());
}

TEST_F(ReceiptTest, ApprovedMerchantCopyOfAnInsufficientOrPinCode) {
    // These two codes have a text of their own on this copy, made of the row and the number
    // without a slash. The success band may then not be there.
    for (unsigned char rc : {51, 55}) {
        ISO8583Packet p = request(21);
        p.response_code = rc;
        helper_setCardno(p.tr2);
        sim::script_keys({KEY_ENTER});
        EXPECT_EQ(0, print_Receipt_saleSecond(&p));
        const std::string text =
            row(rc == 51 ? MSGP_InsufficentBalance : MSGP_InvalidPIN) + std::to_string(rc);
        EXPECT_TRUE(inOrder(lastPrintout(), {text, row(MSGP_Emza), kRule}));
        EXPECT_FALSE(lastPrintout().has_text(kSuccessBand));
    }
    // A printer fault before the footer is the copy's result.
    ISO8583Packet p = request(21);
    sim::script_keys({KEY_ENTER});
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-4, print_Receipt_saleSecond(&p));
    // The printer is given back without a fault.
    sim::printer_set_status(0);
}

// ---- the receipt store ----

TEST_F(ReceiptTest, FinishedTransactionIsStoredAndAStoreErrorIsOnlyReported) {
    ISO8583Packet p = request(23);
    std::strcpy(p.additional2, "482915736204");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(0, print_Receipt_saleSaveData(&p));
    std::string console = ::testing::internal::GetCapturedStdout();
    // The text is searched for exactly as the code prints it, spelling included.
    EXPECT_NE(std::string::npos, console.find("Save print successfull"));
    EXPECT_EQ(std::string::npos, console.find("482915736204"));

    // A balance inquiry is refused with the same result as a database error.
    ISO8583Packet balance = request(11);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(-40, print_Receipt_saleSaveData(&balance));
    console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, console.find("Save print unsuccessful"));

    {
        // The session has its own braces and is closed before the next save. The table is not
        // named back, so this step has to stay the last one of the test.
        purse::database::Session s;
        s.sql() << "ALTER TABLE print RENAME TO print_gone;" << cppdb::exec;
    }
    ::testing::internal::CaptureStdout();
    // The transaction is the one that was stored at the start, so the missing table is the only
    // difference. The error must come back as a result and not as an exception.
    EXPECT_EQ(-40, print_Receipt_saleSaveData(&p));
    console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, console.find("Save print unsuccessful"));
}

} // namespace
