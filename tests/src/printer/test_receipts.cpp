// The customer receipts of finished requests, read back from the draw record
// of the simulated printer: the body of every message type in both
// directions, the discounted purchase, the toll payment, the bill titles by
// bill type, the voucher code and hint, the top-up without a reference, the
// reversals; the results of a missing logo, a printer fault in the body and
// in the footer, a type without a body; one printout per receipt.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "globaldefinitions.h"
#include "pos_printer.h"
#include "print_texts.h"
#include "receipts.h"
#include "receipttest.h"

namespace {

using namespace receipttest;
using printtest::cp1256;
using printtest::lastPrintout;

// The rule that closes a receipt. Finding it last in the wanted order shows that the footer was
// reached, and its absence shows that printing stopped in the body.
const std::string kDashes = kRule;

// One receipt to print and what to look for in it. The expected texts are functions and not ready
// lists, because they depend on the language in force and on the global cardno, which hold the
// right values once the test has set the language and printed.
struct BodyCase {
    const char *name;
    int type;
    DefinedLanguagePrint lang;
    // Changes the packet that request(type) made, before it is printed. An empty lambda prints
    // that packet as it is.
    std::function<void(ISO8583Packet &)> fill;
    // Texts printed in this order, in the language of the case.
    std::function<std::vector<std::string>()> wanted;
    // Texts that must not be printed.
    std::function<std::vector<std::string>()> absent;
};

// GoogleTest finds this by the type's namespace and names the case in failure messages; without it
// the parameter would be shown as raw bytes.
std::ostream &operator<<(std::ostream &os, const BodyCase &c) {
    return os << c.name;
}

// For cases without a forbidden text: the loop over the absent texts then runs zero times.
std::vector<std::string> none() {
    return {};
}

// The lines every receipt body shares, after its identity lines.
std::vector<std::string> transactionLines(bool reference = true) {
    // cardno is read at the moment of the call, so the receipt must be printed first; a list built
    // earlier would hold the mask left by a previous receipt. The trace number, date and time are
    // those the cases expect from request().
    std::vector<std::string> lines = {cardno, row(MSGP_Issuer1), row(MSGP_ShomarePeigiri),
                                      "000045", "1399/05/06",   "14:05:09"};
    // Cases that empty refNumber pass false. In Persian the label then goes too, and those cases
    // list it as absent; in English the label stays without a number, so those cases add
    // "Reference Number" themselves.
    if (reference) {
        lines.push_back(row(MSGP_ShomareErja));
        lines.push_back("140512345678");
    }
    return lines;
}

// Joins the parts into one list and keeps their order, which matters because inOrder() looks for
// the texts in sequence.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The success band of the Persian and Arabic cases. The English ones look for a "Successful
// Operation" text instead, or for none.
const std::string kBand = kSuccessBand;

// The lambdas capture nothing and read the globals when called, so building this table before
// main() does not fix any language or card number.
const BodyCase kBodies[] = {
    {"sale_fa", 21, LangPrnt_Persian, [](ISO8583Packet &) {},
     [] {
         // A plain Persian sale leaves out the merchant number and its label, which the absent
         // list checks; the English sale below prints both.
         return join({{"فروشگاه نمونه", spelled("خرید-رسید مشتری"), row(MSGP_ShomarePayaneh), kTid},
                      transactionLines(),
                      {kBand, "1,250,000 ريال", "با سپاس از خرید شما", kDashes}});
     },
     [] { return std::vector<std::string>{row(MSGP_ShomareForoshgah), kMid}; }},
    {"sale_en", 21, LangPrnt_English, [](ISO8583Packet &) {},
     [] {
         return join({{"Sample Store", "sale-Customer's receipt", "Terminal ID", kTid,
                       "Merchant ID", kMid},
                      transactionLines(),
                      {"Amount", "1,250,000 IRR", kDashes}});
     },
     none},
    {"sale_discounted_fa", 21, LangPrnt_Persian,
     [](ISO8583Packet &p) {
         // A nominal price in additional1 turns the sale into a discounted one: "000001500000"
         // prints as 1,500,000, followed by the packet's own amount, 1,250,000, as the price
         // really paid. The message is stored in code page 1256, hence the conversion.
         std::strcpy(p.additional1, "000001500000");
         std::strcpy(p.addMessage, cp1256("تخفیف ویژه دارندگان کارت").c_str());
     },
     [] {
         return join({transactionLines(),
                      {row(MSGP_MablaghEsmi), "1,500,000 ريال", row(MSGP_MablaghVaghee),
                       "1,250,000 ريال", spelled("تخفیف ویژه دارندگان کارت"), kDashes}});
     },
     [] { return std::vector<std::string>{kBand}; }},
    {"sale_discounted_en", 21, LangPrnt_English,
     [](ISO8583Packet &p) {
         std::strcpy(p.additional1, "000001500000");
         std::strcpy(p.addMessage, "Card holders discount");
     },
     [] {
         // "Discount Amount:" is wanted while "Amount" must be absent, which can both hold only if
         // printed() compares whole texts and not parts of them.
         return join({transactionLines(),
                      {row(MSGP_MablaghEsmi), "1,500,000 IRR", "Discount Amount:",
                       "1,250,000 IRR", "Card holders discount", kDashes}});
     },
     [] { return std::vector<std::string>{"Amount"}; }},
    {"toll_fa", 21, LangPrnt_Persian,
     [](ISO8583Packet &p) {
         // Subtype 28 makes a toll payment of a type 21 sale. The three additional fields then
         // carry the toll name, the plate number and the system name, and print in that order.
         p.message_subtype = 28;
         std::strcpy(p.additional1, "تهران-کرج");
         std::strcpy(p.additional2, "12-345-67");
         std::strcpy(p.additional3, "آزادراه");
     },
     [] {
         // Unlike the plain Persian sale, the toll receipt does print the merchant number, and its
         // title replaces the sale title, which must be absent.
         return join({{spelled("پرداخت عوارضی"), row(MSGP_ResidMoshtari), row(MSGP_ShomarePayaneh),
                       kTid, row(MSGP_ShomareForoshgah), kMid, display(MesDis_NameAvareziTxt),
                       "تهران-کرج", display(MesDis_ShomarePelakTxt), "12-345-67",
                       display(MesDis_NameSamaneTxt), "آزادراه"},
                      transactionLines(),
                      {kBand, "1,250,000 ريال", kDashes}});
     },
     [] { return std::vector<std::string>{spelled("خرید-رسید مشتری")}; }},
    {"toll_en", 21, LangPrnt_English,
     [](ISO8583Packet &p) {
         p.message_subtype = 28;
         std::strcpy(p.additional1, "Tehran-Karaj");
         std::strcpy(p.additional2, "12-345-67");
         std::strcpy(p.additional3, "Freeway");
     },
     [] {
         return join({{"ETC pay", "Customer's receipt", "Terminal ID", kTid, "Merchant ID", kMid,
                       "Toll Name: ", "Tehran-Karaj", "Plate NO: ", "12-345-67", "System Name: ",
                       "Freeway"},
                      transactionLines(),
                      {"Amount", "1,250,000 IRR", kDashes}});
     },
     none},
    {"balance_fa", 11, LangPrnt_Persian, [](ISO8583Packet &p) { std::strcpy(p.additional1, "123456"); },
     [] {
         // The balance comes from additional1, so "123456" prints as 123,456. The packet's amount
         // has no place here, and instead of the success band there is a line with the fee.
         return join({{row(MSGP_MojudiHesab), row(MSGP_ShomarePayaneh), kTid},
                      transactionLines(),
                      {spelled("موجودی"), "123,456 ريال",
                       spelled("کارمزد عملیات مانده موجودی: 1206 ریال"), kDashes}});
     },
     [] { return std::vector<std::string>{kBand, row(MSGP_ShomareForoshgah)}; }},
    {"balance_en", 11, LangPrnt_English, [](ISO8583Packet &p) { std::strcpy(p.additional1, "123456"); },
     [] {
         // This body writes three spaces before the 00 where the other English ones write one, so
         // the text can't be shared with them.
         return join({{"Balance Inquiry", "Terminal ID", kTid},
                      transactionLines(),
                      {"Successful Operation:   00", "Balance", "123,456 IRR",
                       "Balance Inquiry Fee Is 1206 IRR", kDashes}});
     },
     [] { return std::vector<std::string>{"Amount"}; }},
    {"bill_water_fa", 22, LangPrnt_Persian,
     [](ISO8583Packet &p) {
         // The last digit but one of the bill number selects the title: 9876543210112 has a 1
         // there and prints as water, 9876543210122 has a 2 and prints as electricity.
         std::strcpy(p.additional1, "9876543210112");
         std::strcpy(p.additional2, "125000160");
     },
     [] {
         return join({{spelled("پرداخت قبض آب-رسید مشتری"), row(MSGP_ShomarePayaneh), kTid,
                       display(MesDis_ShenaseGhabzTxt), "9876543210112",
                       display(MesDis_ShenasePardakhtTxt), "125000160"},
                      transactionLines(),
                      {kBand, "1,250,000 ريال", kDashes}});
     },
     none},
    {"bill_water_ar", 22, LangPrnt_Arabic,
     [](ISO8583Packet &p) {
         std::strcpy(p.additional1, "9876543210112");
         std::strcpy(p.additional2, "125000160");
     },
     [] {
         // The Arabic receipt has its own title for water, while the labels still come from row()
         // and display() for the language in force. The amount is not among the texts checked
         // here.
         return join({{"دفع فواتير الماء", row(MSGP_ShomarePayaneh), kTid,
                       display(MesDis_ShenaseGhabzTxt), "9876543210112"},
                      transactionLines(),
                      {kBand, kDashes}});
     },
     none},
    {"bill_special_ar", 24, LangPrnt_Arabic,
     [](ISO8583Packet &p) { std::strcpy(p.additional1, "9876543210102"); },
     [] { return std::vector<std::string>{spelled("پرداخت قبض خاص"), kBand, kDashes}; },
     none},
    {"bill_electricity_en", 22, LangPrnt_English,
     [](ISO8583Packet &p) {
         std::strcpy(p.additional1, "9876543210122");
         std::strcpy(p.additional2, "125000160");
     },
     [] {
         // additional1 prints as the bill number and additional2 as the payment number, with title
         // and labels in English.
         return join({{"Electricity bill payment", "Customer's receipt", "Terminal ID", kTid,
                       "Merchant ID", kMid, "Bill ID", "9876543210122", "Payment ID",
                       "125000160"},
                      transactionLines(),
                      {"Successful Operation: 00", "Amount", "1,250,000 IRR", kDashes}});
     },
     none},
    {"voucher_irancell_fa", 23, LangPrnt_Persian,
     [](ISO8583Packet &p) {
         // Subtype 22 selects the operator's title and its *141* dialling hint. additional1 holds
         // the serial and additional2 the PIN, but the PIN prints first, so the expected order is
         // the reverse of the fields.
         p.message_subtype = 22;
         std::strcpy(p.additional1, "7345612");
         std::strcpy(p.additional2, "482915736204");
     },
     [] {
         return join({{spelled("خرید شارژ ایرانسل-رسید مشتری"), "پايانه:", kTid, "پين شارژ: ",
                       "482915736204", "سريال :", "7345612", "#رمز*141*"},
                      transactionLines(),
                      {kBand, "1,250,000 ريال", kDashes}});
     },
     none},
    {"voucher_mci_en", 23, LangPrnt_English,
     [](ISO8583Packet &p) {
         p.message_subtype = 11;
         std::strcpy(p.additional1, "7345612");
         std::strcpy(p.additional2, "482915736204");
     },
     [] {
         // With subtype 11 the title changes and the hint comes as two texts, "*140*" with its
         // padding and "#pin#", so each is looked for separately.
         return join({{"HamrahAval-Customer Receipt", "Tid", kTid, "Pin", "482915736204",
                       "Serial", "7345612", "*140*       ", "#pin#"},
                      transactionLines(),
                      {"Successful Operation: 00", "Amount", "1,250,000 IRR", kDashes}});
     },
     none},
    {"voucher_other_fa", 23, LangPrnt_Persian,
     [](ISO8583Packet &p) { p.message_subtype = 180000; },
     [] { return std::vector<std::string>{spelled("خرید شارژ-رسید مشتری"), "پايانه:", kTid, kBand}; },
     [] { return std::vector<std::string>{"پين شارژ: ", "سريال :", "#رمز*141*", "#رمز#*140*"}; }},
    {"topup_mci_fa_without_reference", 27, LangPrnt_Persian,
     [](ISO8583Packet &p) {
         // Subtype 101 selects the operator's title. The number is stored without its leading
         // zero, and the body adds it: 9121234567 prints as 09121234567.
         p.message_subtype = 101;
         p.refNumber[0] = '\0';
         std::strcpy(p.additional1, "9121234567");
     },
     [] {
         return join({{spelled("شارژ مستقیم همراه اول-رسید مشتری"), row(MSGP_ShomarePayaneh), kTid},
                      transactionLines(false),
                      {spelled("موبایل"), "09121234567", kBand, "1,250,000 ريال", kDashes}});
     },
     [] { return std::vector<std::string>{row(MSGP_ShomareErja)}; }},
    {"topup_en_without_reference", 27, LangPrnt_English,
     [](ISO8583Packet &p) {
         // Subtype 200000 belongs to no operator the body knows, so the general top-up title
         // prints.
         p.message_subtype = 200000;
         p.refNumber[0] = '\0';
         std::strcpy(p.additional1, "9351234567");
     },
     [] {
         return join({{"Instant Credit Charge", "Customer's receipt", "Terminal ID", kTid,
                       "Merchant ID", kMid},
                      transactionLines(false),
                      {"Reference Number", "phoneNO", "09351234567",
                       "Successful Operation: 00", "Amount", "1,250,000 IRR", kDashes}});
     },
     none},
    {"topup_operator_unknown_fa", 27, LangPrnt_Persian,
     [](ISO8583Packet &p) { p.message_subtype = 200000; },
     [] { return std::vector<std::string>{row(MSGP_Sharjaani), row(MSGP_ShomareErja), kBand}; },
     none},
    {"reversal_bill_fa", 42, LangPrnt_Persian,
     [](ISO8583Packet &p) { p.refNumber[0] = '\0'; },
     [] {
         // A reversal takes the title of the kind it undoes, here type 42 for the bill payment 22.
         // It then prints the failure text and six lines about the refund, without success band or
         // amount.
         return join({{row(MSGP_pardakhtghabz), row(MSGP_ResidMoshtari), row(MSGP_ShomarePayaneh),
                       kTid},
                      transactionLines(false),
                      {row(MSGP_NaMovafagh), row(MSGP_MessageMostarad1),
                       row(MSGP_MessageMostarad2), row(MSGP_MessageMostarad3),
                       row(MSGP_MessageMostarad4), row(MSGP_MessageMostarad5),
                       row(MSGP_MessageMostarad6), kDashes}});
     },
     [] { return std::vector<std::string>{row(MSGP_ShomareErja), kBand, "1,250,000 ريال"}; }},
    {"reversal_sale_en", 41, LangPrnt_English,
     [](ISO8583Packet &p) { p.refNumber[0] = '\0'; },
     [] {
         // The refund notice is split into short lines, each its own text; all of them must follow
         // the transaction lines in this order.
         return join({{"Purchase", "Customer's receipt", "Terminal ID", kTid},
                      transactionLines(false),
                      {"Reference Number", "Failed Transaction:", "Any Deduction To Your",
                       "Account shall be refunded", "within 72 hours.", "If it is not, Kindly",
                       "call 021-00000000", "for more inquiry.", kDashes}});
     },
     [] { return std::vector<std::string>{"Amount", "1,250,000 IRR"}; }},
    {"reversal_voucher_fa", 43, LangPrnt_Persian, [](ISO8583Packet &p) { p.stan[0] = '\0'; },
     [] { return std::vector<std::string>{spelled("خرید شارژ"), row(MSGP_NaMovafagh), kDashes}; },
     [] { return std::vector<std::string>{row(MSGP_ShomarePeigiri)}; }},
    {"reversal_topup_fa", 45, LangPrnt_Persian, [](ISO8583Packet &) {},
     [] { return std::vector<std::string>{row(MSGP_Sharjaani), row(MSGP_NaMovafagh), kDashes}; },
     none},
};

// ReceiptTest is a plain fixture, so the parameter interface is mixed in here; the same fixture
// can then serve the TEST_F tests below.
class Bodies : public ReceiptTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(Bodies, PrintInOrderAsOnePrintout) {
    const BodyCase &c = GetParam();
    // The language comes first: the printing, the expected texts and rtl() all depend on it.
    language(c.lang);
    ISO8583Packet p = request(c.type);
    c.fill(p);
    EXPECT_EQ(0, print_Receipt(&p));
    const auto all = printtest::done();
    ASSERT_EQ(1u, all.size()) << "one printout from the logo to the footer";
    const sim::Printout &out = all[0];
    // at() throws on a printout without entries, which GoogleTest reports as a failure of this
    // case instead of reading past the end.
    EXPECT_EQ("logo", out.entries.at(0).op);
    // wanted() is called after the printing on purpose, since transactionLines() needs the cardno
    // that print_Receipt() has just filled.
    EXPECT_TRUE(inOrder(out, c.wanted()));
    for (const std::string &text : c.absent())
        EXPECT_FALSE(printed(out, text)) << "\"" << text << "\" printed";
    EXPECT_TRUE(noCardDigits(all, kPan, {p.additional1}));
    EXPECT_EQ(rtl() ? "TitrBd.ttf" : "courbd.ttf", entry(out, kTid).font) << "the body's font";
    printtest::keepPng(out, std::string("receipt_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Bodies, ::testing::ValuesIn(kBodies),
                         [](const ::testing::TestParamInfo<BodyCase> &i) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

TEST_F(ReceiptTest, CardNumberPrintsAsTheFrameMasksIt) {
    ISO8583Packet p = request(21);
    ASSERT_EQ(0, print_Receipt(&p));
    // The buffer holds the groups in swapped order, last four first. The laid-out line puts them
    // right again, which is why the visual text checked below differs from the logical one.
    EXPECT_STREQ("1904******603799", cardno);
    const sim::PrinterEntry masked = entry(lastPrintout(), cardno);
    EXPECT_EQ("603799******1904", masked.visual) << "reads first six, stars, last four";

    // Another length is masked by its own length, never read past.
    sim::reset_printer();
    // A 19-digit number, ended by the "=" of the track: the first six are 621986 and the last four
    // 4123. The mask keeps its six stars although nine digits are hidden.
    std::strcpy(p.tr2, "6219865837261904123=2512");
    ASSERT_EQ(0, print_Receipt(&p));
    EXPECT_STREQ("4123******621986", cardno);
    EXPECT_TRUE(noCardDigits(printtest::done(), "6219865837261904123"));
    // Neither a terminator nor a "=" marks the end of the number here, so no digits may be taken
    // from it and the mask becomes sixteen stars.
    std::memset(p.tr2, '7', sizeof p.tr2); // no terminator in the record
    ASSERT_EQ(0, print_Receipt(&p));
    EXPECT_EQ(std::string(16, '*'), cardno);
}

TEST_F(ReceiptTest, BillTypeWithoutATitleLeavesTheBandBlackAndEmpty) {
    ISO8583Packet p = request(22);
    // The last digit but one is 7, a bill type without a title of its own.
    std::strcpy(p.additional1, "9876543210172");
    ASSERT_EQ(0, print_Receipt(&p));
    const sim::Printout out = lastPrintout();
    // Logo, merchant block, then the title band: 5 rows, inverse, no text.
    ASSERT_GE(out.blocks.size(), 4u);
    // Blocks are indexed from 0 in the vector, but entries carry block numbers from 1, so
    // blocks[2] is the block that entries call 3.
    const sim::PrinterBlock &band = out.blocks[2];
    EXPECT_TRUE(band.inverse);
    EXPECT_EQ(5, band.rows);
    for (const sim::PrinterEntry &e : out.entries)
        EXPECT_NE(3, e.block) << e.logical;
    EXPECT_TRUE(inOrder(out, {row(MSGP_ShomarePayaneh), "9876543210172", kBand, kDashes}));
}

TEST_F(ReceiptTest, ResultsOfTheFrameAndTheBody) {
    ISO8583Packet p = request(21);
    // A clean receipt, to count its hand-offs.
    ASSERT_EQ(0, print_Receipt(&p));
    // The number of hand-offs in a complete receipt places the fault below at the last one without
    // a fixed count that every change of the layout would break.
    const int handoffs = sim::printer_handoffs();
    ASSERT_GT(handoffs, 4);

    // The footer's hand-off fails: -40.
    sim::reset_printer();
    // All hand-offs but the last succeed: of 10, for instance, 9 pass and the tenth, the footer,
    // meets the empty paper.
    sim::printer_fail_after(handoffs - 1, PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-40, print_Receipt(&p));
    sim::printer_set_status(0);

    // Paper out after the logo and the merchant block: the body stops at its
    // title, -21, no footer.
    sim::reset_printer();
    // Two hand-offs pass, the logo and the merchant block, and the third, the title, fails.
    sim::printer_fail_after(2, PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-21, print_Receipt(&p));
    EXPECT_FALSE(printtest::lastPrintout().has_text(kDashes));
    sim::printer_set_status(0);

    // No logo: -40 and nothing else printed.
    sim::reset_printer();
    // The logo is read from the working directory, so the file is put back below for the tests
    // that follow. The checks in between are EXPECT and not ASSERT, so a failure there can't skip
    // that copy.
    std::remove("shaparak_prn.jpg");
    EXPECT_EQ(-40, print_Receipt(&p));
    EXPECT_TRUE(printtest::done().empty() || !lastPrintout().has_text(kTid));
    printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg",
                        "shaparak_prn.jpg");

    // A type without a body: logo and merchant block, then -21.
    sim::reset_printer();
    // Types 41, 42, 43 and 45 have reversal bodies, 44 has none. The logo and merchant block are
    // out before the type is found to be unknown, so they stay on the paper.
    ISO8583Packet other = request(44);
    EXPECT_EQ(-21, print_Receipt(&other));
    const sim::Printout out = lastPrintout();
    EXPECT_TRUE(out.has_text("فروشگاه نمونه"));
    EXPECT_FALSE(out.has_text(kDashes));
    EXPECT_EQ(-21, print_Receipt(nullptr));
}

TEST_F(ReceiptTest, ManagementNoticeOfTheSwitch) {
    // The notice goes through its own function, and its single inverse block shows that no logo,
    // merchant block or footer is printed with it.
    ISO8583Packet p = request(81);
    EXPECT_EQ(0, print_Receipt_tms(&p));
    const sim::Printout out = lastPrintout();
    ASSERT_EQ(1u, out.blocks.size());
    EXPECT_TRUE(out.blocks[0].inverse);
    EXPECT_TRUE(inOrder(out, {"Get Configuration"}));
}

} // namespace
