// The receipt frame on the simulated printer: amounts with separators,
// trimming, the masked card number, the amount band, the merchant block, the
// footer, the issuer line, the prepaid product line and the merchant-copy
// prompt; and one frame printout per language kept for a person to open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "multilangprint.h"
#include "newprinter.h"
#include "pos_kb.h"
#include "pos_printer.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "printcheck.h"
#include "printertest.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;
using printtest::cp1256;
using printtest::entryOf;
using printtest::lastPrintout;
using printtest::textEntries;
using printtest::utf8;

// Printer width in dots. The position checks below measure against it: an entry at the right edge
// has x + width equal to W, and one at the left edge starts at x = 2.
constexpr int W = sim::kPrinterWidth;

// Gives each test a new database and an empty masked card number, on top of what the shared
// printer fixture prepares. TearDown goes the opposite way round to SetUp: the database is closed
// first, then the base class cleans up.
class Frame : public printtest::PrinterTest {
  protected:
    void SetUp() override {
        printtest::freshDatabase();
        PrinterTest::SetUp();
        // cardno is a global that helper_setCardno fills and helper_print_Bank prints, so a number
        // left by an earlier test would otherwise show up here.
        std::memset(cardno, 0, sizeof cardno);
    }
    void TearDown() override {
        purse::database::testing::closeDatabase();
        PrinterTest::TearDown();
    }
    // Config row 2 with the merchant's name, English name, phone and line 3.
    static void merchant(const char *name, const char *nameEn, const char *phone,
                         const char *line3 = "") {
        // All four fields are written on every call, so leaving out line3 blanks the footer's own
        // line as well. snprintf cuts a text that is too long for its field and still terminates
        // it.
        PurseConfig config(2);
        std::snprintf(config.mName, sizeof config.mName, "%s", name);
        std::snprintf(config.mName_En, sizeof config.mName_En, "%s", nameEn);
        std::snprintf(config.phone, sizeof config.phone, "%s", phone);
        std::snprintf(config.receptL3, sizeof config.receptL3, "%s", line3);
        config.update();
    }
    // Sets the language of the paper only. The screen has its own setting, Display_SetLanguage,
    // which the merchant-copy prompt test uses.
    static void language(DefinedLanguagePrint lang) { Display_SetPrintLanguage(lang); }
};

// ---- helpers ----

TEST(FrameHelpers, AmountsTakeThousandsSeparators) {
    // Leading zeros are dropped before digits are counted, so twenty characters ending in 1 give
    // "1", and no digits at all give "0". Twelve significant digits are the limit:
    // "999,999,999,999" is 15 characters and with its terminator fills the 16 bytes exactly.
    // Thirteen digits, a letter or a sign give an empty string, not a shortened amount.
    const struct {
        const char *digits, *formatted;
    } cases[] = {
        {"000000000000", "0"},
        {"000000012345", "12,345"},
        {"1234567", "1,234,567"},
        {"0001000", "1,000"},
        {"123", "123"},
        {"999999999999", "999,999,999,999"},
        {"1234567890123", ""},
        {"0000001234567890123", ""},
        {"12a45", ""},
        {"", "0"},
        {"00000000000000000001", "1"},
        {"-5", ""},
    };
    for (const auto &c : cases) {
        char out[16];
        // Filled without a terminator, so an expected empty string passes only if the function
        // wrote one itself.
        std::memset(out, 'x', sizeof out);
        helper_print_num(out, c.digits);
        EXPECT_STREQ(c.formatted, out) << c.digits;
    }
    // A null source empties the buffer. A null destination has nothing to compare; that call
    // passes by returning.
    char out[16] = "x";
    helper_print_num(out, nullptr);
    EXPECT_STREQ("", out);
    helper_print_num(nullptr, "1");
}

TEST(FrameHelpers, TrimRemovesOuterBlanksAndGivesTheLengthOnEntry) {
    // The length is taken before trimming: two blanks, eight digits and two blanks give 12, though
    // the text left has 8 characters. A caller must not use the result as the new length. Blanks
    // inside the text stay.
    const struct {
        const char *in, *out;
        int length;
    } cases[] = {{"  12345678  ", "12345678", 12},
                 {"", "", 0},
                 {"   ", "", 3},
                 {"a b", "a b", 3},
                 {" x", "x", 2}};
    for (const auto &c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_EQ(c.length, helper_trimString(text)) << '"' << c.in << '"';
        EXPECT_STREQ(c.out, text);
    }
    EXPECT_EQ(0, helper_trimString(nullptr));
}

TEST(FrameHelpers, CardNumbersAreMaskedByTheirOwnLength) {
    // The card number ends at '=' or 'D'. The stored form puts the last four digits first, then
    // six stars, then the first six digits, which reads the right way round once printed. There
    // are six stars however many digits they hide: three of a 13-digit number, nine of a 19-digit
    // one. A number as short as ten digits shows stars alone.
    const struct {
        const char *track2, *masked;
    } cases[] = {
        {"6037991234567890=99121010000000000000", "7890******603799"},
        {"6219861234567890123=2512", "0123******621986"},
        {"5022291234567D2512", "4567******502229"},
        {"1234567890=2512", "**********"},
        {"603799123456789012345", "****************"}, // no card number is that long
        {"=1234567890123456", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        helper_setCardno(c.track2);
        EXPECT_STREQ(c.masked, cardno) << c.track2;
    }
    helper_setCardno(nullptr);
    EXPECT_STREQ("", cardno);
    char small[8];
    // The masked form of a 16-digit number needs 17 bytes with its terminator. Too small a buffer
    // and a null one have different error codes.
    EXPECT_EQ(-10, helper_maskCardNumber("6037991234567890", small, sizeof small));
    EXPECT_EQ(-2, helper_maskCardNumber("6037991234567890", nullptr, 17));
}

// ---- the amount band ----

struct BandCase {
    // Picks the label, in the print language; a type without a label is refused with -1.
    unsigned type;
    // Already formatted with separators. The band adds only the currency after it.
    const char *amount;
    // 0 and 1 start a new block for the band, 1 in white on black; 2 draws it into the block
    // already begun.
    unsigned char background;
    DefinedLanguagePrint lang;
    // Whether label and amount are expected side by side; otherwise the amount goes one font
    // height lower.
    bool oneLine;
};

class Band : public Frame, public ::testing::WithParamInterface<BandCase> {};

TEST_P(Band, LabelAndAmountShareALineWhileTheAmountFits) {
    const BandCase c = GetParam();
    language(c.lang);
    {
        // The inner scope ends the job before lastPrintout() looks for its result.
        Dfb::PrintJob job;
        // Gives the band something to hand off. Without a line drawn first, backgrounds 0 and 1
        // could not be told from 2 by the number of blocks.
        NewPrinter::printerTXT(DSTF_CENTER, "%s", "before");
        EXPECT_EQ(0, helper_compute_space(c.type, c.amount, c.background));
    }
    const sim::Printout p = lastPrintout();
    const auto lines = textEntries(p);
    // The line "before", the label and the amount, in drawing order.
    ASSERT_EQ(3u, lines.size());
    const sim::PrinterEntry &label = lines[1], &amount = lines[2];
    const std::string rial = c.lang == LangPrnt_English ? " IRR" : " ريال";
    EXPECT_EQ(std::string(c.amount) + rial, amount.logical);
    EXPECT_EQ(c.oneLine ? label.y : label.y + NewPrinter::getFontSize(), amount.y);
    // Right to left: the label at the right and the amount at the left.
    const bool rtl = c.lang != LangPrnt_English;
    EXPECT_EQ(rtl ? W : 2, rtl ? label.x + label.width : label.x);
    EXPECT_EQ(rtl ? 2 : W, rtl ? amount.x : amount.x + amount.width);
    // Background 0 and 1 hand off what was drawn first; 1 draws white on black.
    ASSERT_EQ(c.background == 2 ? 1u : 2u, p.blocks.size());
    EXPECT_EQ(c.background == 1, p.blocks.back().inverse);
    EXPECT_EQ(c.background == 1, amount.inverse);
    EXPECT_TRUE(printcheck::clean(p));
}

// The amounts sit on both sides of the point where the line is full. With type 118, 13 characters
// such as "1,234,567,890" still fit beside the label and 14 do not. The label of type 210 leaves
// less room: "100,000" fits, "1,000,000" moves down.
INSTANTIATE_TEST_SUITE_P(
    Cases, Band,
    ::testing::Values(BandCase{118, "1,234,567,890", 1, LangPrnt_Persian, true},
                      BandCase{118, "12,345,678,901", 1, LangPrnt_Persian, false},
                      BandCase{210, "100,000", 0, LangPrnt_Arabic, true},
                      BandCase{210, "1,000,000", 0, LangPrnt_Persian, false},
                      BandCase{125, "5,000", 2, LangPrnt_Persian, true},
                      BandCase{118, "1,234,567,890", 1, LangPrnt_English, true},
                      BandCase{118, "12,345,678,901", 0, LangPrnt_English, false},
                      BandCase{210, "1,000,000", 2, LangPrnt_English, false}));

TEST_F(Frame, BandLabelsAndFaults) {
    EXPECT_EQ(-1, helper_compute_space(7, "1,000", 1));
    EXPECT_EQ(-1, helper_compute_spaceLeftToRight(0, "1,000", 0));
    EXPECT_TRUE(printtest::done().empty()) << "an unknown type prints nothing";

    // No job is open here, so each call makes a printout of its own and its first entry is the
    // label.
    helper_compute_space(118, "5", 2);
    EXPECT_EQ("تراكنش موفق", textEntries(lastPrintout()).at(0).logical)
        << "the terminal's spelling";
    helper_compute_space(125, "5", 2);
    EXPECT_EQ(utf8(clsMultiLangPrint::MessagesForPrint[MSGP_GhabeleBardasht1].persian),
              textEntries(lastPrintout()).at(0).logical);
    language(LangPrnt_English);
    helper_compute_space(118, "5", 2);
    EXPECT_EQ("Amount", textEntries(lastPrintout()).at(0).logical);
    helper_compute_space(210, "5", 2);
    EXPECT_EQ("Discount Amount:", textEntries(lastPrintout()).at(0).logical);

    // The first failed hand-off is the band's result.
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-4, helper_compute_space(118, "5", 1));
    // Back to a working printer, so that the fault set up next is the only one in play.
    sim::printer_set_status(0);
    sim::printer_fail_after(1, PRINTER_STATUS_HIGH_TEMP);
    EXPECT_EQ(-2, helper_compute_space(118, "5", 0));
}

// ---- merchant block and footer ----

struct MerchantCase {
    const char *name, *nameEn, *phone;
    DefinedLanguagePrint lang;
    // Empty when the block must print nothing at all.
    std::vector<std::string> texts; // logical texts printed, in order
};

class MerchantBlock : public Frame, public ::testing::WithParamInterface<MerchantCase> {};

TEST_P(MerchantBlock, NameAndPhone) {
    const MerchantCase c = GetParam();
    merchant(c.name, c.nameEn, c.phone);
    language(c.lang);
    EXPECT_EQ(0, print_MerchantName());
    const sim::Printout p = lastPrintout();
    std::vector<std::string> texts;
    for (const auto &e : textEntries(p))
        texts.push_back(e.logical);
    EXPECT_EQ(c.texts, texts);
    // Three texts mean name, phone label and number; the name alone or an Arabic block gives
    // fewer.
    if (texts.size() == 3) {
        // Label and number on one line: number at the left in Persian, at
        // the right in English.
        const auto lines = textEntries(p);
        EXPECT_EQ(lines[1].y, lines[2].y);
        EXPECT_EQ(c.lang == LangPrnt_English ? W : 2,
                  c.lang == LangPrnt_English ? lines[2].x + lines[2].width : lines[2].x);
    }
    // Arabic prints the number without a label, and therefore has room for it beside the name.
    if (c.lang == LangPrnt_Arabic && texts.size() == 2) {
        EXPECT_EQ(textEntries(p)[0].y, textEntries(p)[1].y) << "the phone on the name's line";
    }
    EXPECT_TRUE(printcheck::clean(p));
}

// An empty phone leaves the name alone. A Persian name that is empty or starts with '0' suppresses
// the whole block, phone included. That holds for English too: the last case has a usable English
// name and still prints nothing, and the result is 0, not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, MerchantBlock,
    ::testing::Values(
        MerchantCase{"فروشگاه نمونه",
                     "Sample Store",
                     "02188776655",
                     LangPrnt_Persian,
                     {"فروشگاه نمونه", "تلفن: ", "02188776655"}},
        MerchantCase{"فروشگاه نمونه", "Sample Store", "", LangPrnt_Persian, {"فروشگاه نمونه"}},
        MerchantCase{"فروشگاه نمونه",
                     "Sample Store",
                     "02188776655",
                     LangPrnt_English,
                     {"Sample Store", "Phone No", "02188776655"}},
        MerchantCase{"فروشگاه نمونه",
                     "Sample Store",
                     "02188776655",
                     LangPrnt_Arabic,
                     {"فروشگاه نمونه", "02188776655"}},
        MerchantCase{"", "Sample Store", "02188776655", LangPrnt_Persian, {}},
        MerchantCase{"0فروشگاه", "Sample Store", "02188776655", LangPrnt_English, {}}));

TEST_F(Frame, MerchantBlockFaultIsMinusForty) {
    merchant("فروشگاه", "Store", "");
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-40, print_MerchantName());
    EXPECT_EQ(-40, print_footer());
    // The paper is still out here, yet this variant gives 0, so its result does not tell a caller
    // about the printer's state.
    EXPECT_EQ(0, print_MerchantNameLeftToRight());
}

TEST_F(Frame, FooterPrintsLineThreeWhenSetThenTheRuleAndTheFeed) {
    const int H = NewPrinter::getFontSize();
    // The second text starts with '0', which counts as not set, just like the empty one.
    for (const char *line3 : {"با سپاس از خرید شما", "0 not shown", ""}) {
        merchant("x", "x", "", line3);
        NewPrinter::resetOnNewPaper();
        EXPECT_EQ(0, print_footer());
        const sim::Printout p = lastPrintout();
        const auto lines = textEntries(p);
        const bool shown = line3[0] != '\0' && line3[0] != '0';
        ASSERT_EQ(shown ? 2u : 1u, lines.size()) << line3;
        if (shown) {
            EXPECT_EQ(line3, lines[0].logical);
        }
        const sim::PrinterEntry &dashes = lines.back();
        EXPECT_EQ(std::string(38, '-'), dashes.logical);
        EXPECT_FALSE(dashes.wide);
        // The rule starts 5 rows below whatever is above it: at row 5 on its own, at H + 5 under
        // the merchant's line. The block is then H + 55 or 2H + 55 rows long.
        EXPECT_EQ((shown ? H : 0) + 5, dashes.y);
        EXPECT_EQ(dashes.y + H + 50, p.blocks.at(0).rows) << "the feed before the tear";
    }
    // In a font with wider dashes the rule still ends at the paper's edges.
    NewPrinter::setFontSize(24, false);
    print_footer();
    const sim::PrinterEntry dashes = textEntries(lastPrintout()).back();
    EXPECT_FALSE(dashes.wide);
    EXPECT_GT(dashes.width, W * 3 / 4);
    EXPECT_EQ(std::string(dashes.logical.size(), '-'), dashes.logical);
}

// ---- the issuer line ----

// The first prefix entry of the deployment's table that holds `prefix`.
const print_texts::PrefixRow *firstEntry(const std::string &prefix, int skip = 0) {
    for (int i = 0; i < print_texts::kIssuerPrefixesRows; ++i) {
        const print_texts::PrefixRow &p = print_texts::kIssuerPrefixes[i];
        if ((prefix == p.first || prefix == p.second) && skip-- == 0)
            return &p;
    }
    return nullptr;
}

TEST_F(Frame, IssuerLineNamesTheBankOfTheFirstPrefixFound) {
    // A prefix listed twice: the first entry names the bank.
    std::string twice;
    for (int i = 0; i < print_texts::kIssuerPrefixesRows && twice.empty(); ++i)
        if (firstEntry(print_texts::kIssuerPrefixes[i].first, 1) != nullptr)
            twice = print_texts::kIssuerPrefixes[i].first;
    ASSERT_FALSE(twice.empty()) << "the test values list one prefix twice";
    // If both entries named the same bank, the check could not show which of them was used.
    ASSERT_NE(firstEntry(twice)->row, firstEntry(twice, 1)->row);
    // An entry with two prefixes: both name its bank.
    const print_texts::PrefixRow *pair = nullptr;
    for (int i = 0; i < print_texts::kIssuerPrefixesRows && pair == nullptr; ++i)
        if (print_texts::kIssuerPrefixes[i].second[0] != '\0')
            pair = &print_texts::kIssuerPrefixes[i];
    ASSERT_NE(nullptr, pair);

    // Each track is a prefix followed by ten digits. The checks below take positions 0 to 5 and 12
    // to 15 as the visible digits, so they rely on six-digit prefixes and 16-digit card numbers.
    const struct {
        std::string track2;
        int row;
    } cases[] = {
        {std::string(print_texts::kIssuerPrefixes[0].first) + "1234567890=2512",
         print_texts::kIssuerPrefixes[0].row},
        {twice + "1234567890=2512", firstEntry(twice)->row},
        {std::string(pair->first) + "1234567890=2512", pair->row},
        {std::string(pair->second) + "1111567890=2512", pair->row},
    };
    for (const auto &c : cases) {
        sim::reset_printer();
        // Must come before helper_print_Bank, which finds the bank from the track but prints the
        // masked number from cardno.
        helper_setCardno(c.track2.c_str());
        EXPECT_EQ(0, helper_print_Bank(c.track2.c_str()));
        const sim::Printout p = lastPrintout();
        const auto lines = textEntries(p);
        ASSERT_EQ(2u, lines.size()) << c.track2;
        EXPECT_EQ(cardno, lines[0].logical);
        // For 6037991234567890 the stored text is 7890******603799 and the paper shows
        // 603799******7890. `logical` is the text as passed, `visual` the order it reads in on
        // paper.
        EXPECT_EQ(c.track2.substr(0, 6) + "******" + c.track2.substr(12, 4), lines[0].visual)
            << "reads first six, stars, last four";
        EXPECT_EQ(2, lines[0].x) << "masked number at the left";
        EXPECT_EQ(utf8(clsMultiLangPrint::MessagesForPrint[c.row].persian), lines[1].logical);
        EXPECT_EQ(W, lines[1].x + lines[1].width) << "bank at the right";
        EXPECT_EQ(lines[0].y, lines[1].y);
        EXPECT_EQ("TitrBd.ttf", lines[1].font);
        EXPECT_TRUE(printcheck::clean(p, {c.track2.substr(0, 16)}));
    }

    // English: the Latin name, the masked number in Courier at the right.
    language(LangPrnt_English);
    const std::string track2 = cases[0].track2;
    helper_setCardno(track2.c_str());
    helper_print_Bank(track2.c_str());
    const auto lines = textEntries(lastPrintout());
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("courbd.ttf", lines[0].font);
    // The masked number is still drawn first, as in Persian; only the sides are swapped.
    EXPECT_EQ(W, lines[0].x + lines[0].width);
    EXPECT_EQ(clsMultiLangPrint::MessagesForPrint[cases[0].row].english, lines[1].logical);
    EXPECT_EQ(2, lines[1].x);
}

TEST_F(Frame, NoIssuerLineWithoutAKnownPrefixAndTheCardTypeIsNeverPrinted) {
    // With a prefix missing from the table even the masked number is left out, nothing is handed
    // to the printer, and the result is still 0.
    helper_setCardno("1111111234567890=2512");
    EXPECT_EQ(0, helper_print_Bank("1111111234567890=2512"));
    EXPECT_TRUE(printtest::done().empty());
    EXPECT_EQ(0, sim::printer_handoffs());
    // A debit card of a known bank: its type goes to the console only.
    const std::string track2 =
        std::string(print_texts::kIssuerPrefixes[0].first) + "1034567890=2512";
    helper_setCardno(track2.c_str());
    helper_print_Bank(track2.c_str());
    const std::string debit = utf8(clsMultiLangPrint::MessagesForPrint[MSGP_DebitCard].persian);
    EXPECT_FALSE(lastPrintout().has_text(debit));
    // No result is checked; the call has to return without reading past the two characters.
    helper_print_Bank("60"); // a track too short for a card type
}

// ---- prepaid products and the merchant-copy prompt ----

TEST_F(Frame, PrepaidProductLines) {
    // The last digit of a code selects the product and the digits before it the amount in units of
    // 10,000 rials: 23 is product 3 for 20,000, and 504 is product 4 for 500,000.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {11, "شارژ همراه اول 10000 ريالى"}, {21, "شارژ همراه اول 20000 ريالى"},
        {51, "شارژ همراه اول 50000 ريالى"}, {101, "شارژ همراه اول 100000 ريالى"},
        {12, "شارژ ايرانسل 10000 ريالى"},   {22, "شارژ ايرانسل 20000 ريالى"},
        {52, "شارژ ايرانسل 50000 ريالى"},   {102, "شارژ ايرانسل 100000 ريالى"},
        {23, "شارژ تاليا 20000 ريالى"},     {53, "شارژ تاليا 50000 ريالى"},
        {103, "شارژ تاليا 100000 ريالى"},   {104, "شارژ دراويك 100000 ريالى"},
        {204, "شارژ دراويك 200000 ريالى"},  {504, "شارژ دراويك 500000 ريالى"},
    };
    for (const auto &c : cases) {
        {
            Dfb::PrintJob job;
            EXPECT_EQ(0, helper_printRequestedCardData(c.code)) << c.code;
            // The helper only draws its line; handing it to the printer is left to the caller.
            NewPrinter::printerStart();
        }
        const auto lines = textEntries(lastPrintout());
        ASSERT_EQ(1u, lines.size()) << c.code;
        EXPECT_EQ(c.text, lines[0].logical) << c.code;
        EXPECT_EQ("center", lines[0].align);
    }
    const size_t before = printtest::done().size();
    // Not every combination exists: 13 would be product 3 for 10,000, which is not sold. 105 and
    // 505 end in a digit without a product. Zero and negative codes are refused the same way.
    for (int code : {0, 13, 105, 505, -11})
        EXPECT_EQ(-21, helper_printRequestedCardData(code)) << code;
    // The count is compared because the printouts of the loop above are still in the list.
    EXPECT_EQ(before, printtest::done().size());
}

TEST_F(Frame, MerchantCopyPromptOnScriptedKeys) {
    Display_SetLanguage(LangPrnt_English);
    // Enter means yes and Cancel no. Other keys, here '5' and Menu, are passed over until one of
    // the two arrives. With no key at all the prompt ends by itself and the answer is no.
    const struct {
        std::vector<int> keys;
        int timeout;
        bool answer;
        bool waitsTheLimit;
    } cases[] = {
        {{KEY_ENTER}, 0, true, false},
        {{KEY_CANCEL}, 1, false, false},
        {{'5', KEY_MENU, KEY_ENTER}, 1, true, false},
        {{}, 1, false, true},
    };
    for (const auto &c : cases) {
        sim::clear_keys();
        sim::script_keys(c.keys);
        const uint32_t start = sysGetTimerCount();
        EXPECT_EQ(c.answer, helper_AskMergantRecipt(true, c.timeout));
        // Unsigned subtraction, so the difference stays right even if the counter wraps during the
        // wait.
        const uint32_t waited = sysGetTimerCount() - start;
        // Works both ways: the case without keys must last at least 20000 counts, and the answered
        // ones must return sooner.
        EXPECT_EQ(c.waitsTheLimit, waited >= 20000u) << waited;
        const auto rows = sim::screen_rows();
        EXPECT_EQ("Merchant Print?", rows[2]);
        EXPECT_NE("", rows[6]) << "the Enter / Esc legend";
    }
    // The screen language is global and would carry over into later tests. The loop uses only
    // EXPECT checks, so a failed one does not skip this line.
    Display_SetLanguage(LangPrnt_Persian);
}

// ---- a frame printout per language ----

class FramePrintout : public Frame, public ::testing::WithParamInterface<DefinedLanguagePrint> {};

TEST_P(FramePrintout, LinesRulesTableParagraphLogoAndFrame) {
    const DefinedLanguagePrint lang = GetParam();
    language(lang);
    merchant("فروشگاه نمونه", "Sample Store", "02188776655", "با سپاس از خرید شما");
    // printerLogo is given a bare file name below, so the picture has to lie in the working
    // directory first.
    printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg", "shaparak_prn.jpg");
    const std::string track2 =
        std::string(print_texts::kIssuerPrefixes[0].first) + "1234567890=2512101";
    const auto text = [&](int row) {
        return clsMultiLangPrint::MessagesForPrint[row].GetText(lang);
    };
    // Read after language(lang), because the branches below follow the direction that belongs to
    // the chosen language.
    const bool rtl = GlobalDefinitions::RightToLeftPrint;
    helper_loadConfigInformation();
    helper_setCardno(track2.c_str());
    {
        // As the receipts draw: right to left in the title font, left to
        // right in Courier.
        Dfb::PrintJob receipt;
        // The job stays open down to the footer. The printerStart calls in between hand off blocks
        // but do not end the printout, which is why exactly one is expected at the end.
        ASSERT_EQ(0, NewPrinter::printerLogo("shaparak_prn.jpg"));
        if (rtl)
            NewPrinter::setFontSize(24, false);
        ASSERT_EQ(0, print_MerchantName());
        if (!rtl)
            NewPrinter::switchToEnglish();
        NewPrinter::printerInit(1);
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s",
                               rtl ? "خرید-رسید مشتری" : "sale-Customer's receipt");
        ASSERT_EQ(0, NewPrinter::printerStart());
        NewPrinter::printerInit(0);
        // printerTXT moves on to the next line, so printerGoUp is needed to put the number beside
        // its label. uPrinter stays on the line and uPrinterLn ends it, so the other branch needs
        // no step back.
        if (rtl) {
            NewPrinter::printerTXT(DSTF_RIGHT, "%s", text(MSGP_ShomarePayaneh));
            NewPrinter::printerGoUp();
            NewPrinter::printerTXT(DSTF_LEFT, "%s", terminalID_inv);
        } else {
            NewPrinter::uPrinter(DSTF_LEFT, "%s", text(MSGP_ShomarePayaneh));
            NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", terminalID_inv);
        }
        NewPrinter::printerLine(2, 4);
        // The right-to-left rows list their cells in reverse, price first and type last, so that
        // the type is read first from the right.
        if (rtl)
            NewPrinter::uPrinterTable({{"مبلغ", "تعداد", "نوع"}, {"1,000", "2", "خريد"}});
        else
            NewPrinter::uPrinterTable({{"Type", "Count", "Price"}, {"Sale", "2", "1,000"}});
        ASSERT_EQ(0, helper_print_Bank(track2.c_str()));
        // The Persian paragraph is converted to code page 1256 first, unlike the table cells
        // above. The temporary string lives until the end of this statement, so its c_str() is
        // valid during the call but must not be kept.
        NewPrinter::printerWordWrap(
            rtl ? cp1256("مبلغ تخفیف برای مشتریان کارت این بانک در این فروشگاه اعمال شد").c_str()
                : "The discount for card holders of this bank was applied at this store");
        ASSERT_EQ(0, NewPrinter::printerStart());
        // Room for the longest amount helper_print_num produces, 15 characters and the terminator.
        // This one becomes "1,250,000", which is looked for in the printout below.
        char amount[16];
        helper_print_num(amount, "000001250000");
        ASSERT_EQ(0, helper_compute_space(118, amount, 1));
        // The counterpart of switchToEnglish above; the footer is printed after switching back.
        if (!rtl)
            NewPrinter::switchBack();
        ASSERT_EQ(0, print_footer());
    }
    const auto all = printtest::done();
    ASSERT_EQ(1u, all.size()) << "one printout from logo to footer";
    const sim::Printout &p = all[0];
    EXPECT_TRUE(printcheck::clean(p, {track2.substr(0, 16)}));
    EXPECT_TRUE(p.has_text(cardno));
    EXPECT_TRUE(p.has_text("1,250,000"));
    EXPECT_GE(p.blocks.size(), 7u);
    // Indexed by the language value, so the order must match the enumeration: Persian 0, English
    // 1, Arabic 2. A new language needs a name here as well.
    const char *names[] = {"frame_fa", "frame_en", "frame_ar"};
    printtest::keepPng(p, names[lang]);
}

INSTANTIATE_TEST_SUITE_P(Languages, FramePrintout,
                         ::testing::Values(LangPrnt_Persian, LangPrnt_English, LangPrnt_Arabic));

TEST_F(Frame, StartUpLoadsTheIdentityAndStartsTheEngine) {
    PurseConfig config(2);
    // The blanks around both numbers are deliberate: start-up has to trim them before they reach
    // terminalID_inv and merchantID_inv.
    std::snprintf(config.tid, sizeof config.tid, "%s", " 1234567");
    std::snprintf(config.mid, sizeof config.mid, "%s", "  987654321012 ");
    config.update();
    EXPECT_EQ(0, taskPrinter_init());
    EXPECT_STREQ("1234567", terminalID_inv);
    EXPECT_STREQ("987654321012", merchantID_inv);
    helper_loaddata();
    // The setting is made before the reset, and the following start-up must then report the failed
    // opening by its own code instead of 0.
    sim::set_setting("printer_open_fails", "1");
    sim::reset_printer();
    EXPECT_EQ(-2591, taskPrinter_init());
}

} // namespace
