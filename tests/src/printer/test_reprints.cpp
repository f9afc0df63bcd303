// Reprints from the real receipt store, filled through addReceipt from
// request records: the stored kinds in the three modes and both directions,
// the newest receipt of a kind, the searches by trace and reference number
// with the merchant-copy offer on scripted keys, the listing of the newest
// approved receipts, a store that cannot be read, the merchant copy of a
// bill payment; and the secrets: no card digits on paper, the voucher code
// only on the recovery copy and never in the clear in the database file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "database.h"
#include "displaylanguage.h"
#include "pos_kb.h"
#include "pos_printer.h"
#include "printdatabase.h"
#include "receipts.h"
#include "receipttest.h"
#include "reprints.h"
#include "sim/core.h"

namespace {

using namespace receipttest;
using printtest::lastPrintout;

// voucher() puts this text into additional2, and the tests look for the same text on paper and
// among the bytes of the database file. Changing it here changes every expectation with it.
constexpr const char *kVoucherCode = "482915736204";
constexpr const char *kVoucherSerial = "7345612";

// The request records of the kinds the store keeps, as the card flow leaves
// them after the reply.
ISO8583Packet sale() {
    return request(21);
}
// The default 22 gives the paid bill and 42 its reversal. The trace and reference numbers differ
// from those of the other builders here, so a printout shows which record it came from.
ISO8583Packet bill(int type = 22) {
    ISO8583Packet p = request(type);
    std::strcpy(p.additional1, "9876543210112");
    std::strcpy(p.additional2, "125000160");
    std::strcpy(p.stan, "000046");
    std::strcpy(p.refNumber, "140512345679");
    return p;
}
// The serial goes into additional1 and the code into additional2. Swapping them would make the
// checks for the code look at the serial instead.
ISO8583Packet voucher() {
    ISO8583Packet p = request(23);
    p.message_subtype = 22; // Irancell
    std::strcpy(p.additional1, kVoucherSerial);
    std::strcpy(p.additional2, kVoucherCode);
    std::strcpy(p.stan, "000047");
    std::strcpy(p.refNumber, "140512345680");
    return p;
}
ISO8583Packet topup() {
    ISO8583Packet p = request(27);
    p.message_subtype = 11; // MCI
    std::strcpy(p.additional1, "9121234567");
    std::strcpy(p.auditTopup, "DOC77");
    std::strcpy(p.stan, "000048");
    std::strcpy(p.refNumber, "140512345681");
    return p;
}

class Reprints : public ReceiptTest {
  protected:
    // The base fixture is set up first, then the advert texts are written. The inner block ends
    // the life of the config object before the session on the receipt table is opened.
    void SetUp() override {
        ReceiptTest::SetUp();
        {
            PurseConfig config(2);
            // The doubled backslash stores a backslash and the letter n, two characters and not a
            // line feed. The Persian customer copy is expected to show them as a break, with the
            // two adverts as separate texts.
            std::snprintf(config.recepL2, sizeof config.recepL2, "%s", "تبلیغ یک\\nتبلیغ دو");
            std::snprintf(config.recepL2_EN, sizeof config.recepL2_EN, "%s", "Advert one");
            config.update();
        }
        // The store starts empty.
        purse::database::Session s;
        // With the rows of earlier tests gone, newest() and the searches can only meet what the
        // running test has stored.
        s.sql() << "DELETE FROM print;" << cppdb::exec;
    }
    // The newest stored row of a type.
    static printdatabase newest(int type) {
        // This helper returns a value, so it can't use ASSERT, which needs a void function. A
        // failed read is reported by EXPECT, and an empty result gives a default row, since
        // front() on an empty vector is undefined.
        std::vector<printdatabase> rows;
        EXPECT_TRUE(printdatabase().getLastReceipt(1, rows, false, type));
        return rows.empty() ? printdatabase() : rows.front();
    }
    static std::vector<std::string> ad() {
        return rtl() ? std::vector<std::string>{"تبلیغ یک", "تبلیغ دو"}
                     : std::vector<std::string>{"Advert one"};
    }
};

// ---- the reprint table ----

struct ReprintCase {
    // Becomes both the test name and part of the image file name, so it must be unique and hold
    // only letters, digits and underscores.
    const char *name;
    std::function<ISO8583Packet()> request;
    int storedType; // the row printed: the newest of this type
    // 0 is the customer copy, 1 the merchant copy and -1 the recovery copy. The recovery copy
    // carries the customer's title but neither advert nor signature line.
    int mode;
    DefinedLanguagePrint lang;
    // A function and not a ready list, because the table is built during static initialisation,
    // while the texts are to be looked up inside the test, after language() has been called.
    std::function<std::vector<std::string>()> wanted;
    // Each of these is searched for on its own, so unlike the wanted texts their order has no
    // meaning.
    std::function<std::vector<std::string>()> absent;
};

// Without this operator GoogleTest would describe a failing parameter by its raw bytes; with it
// the case name appears.
std::ostream &operator<<(std::ostream &os, const ReprintCase &c) {
    return os << c.name;
}

std::vector<std::string> none() {
    return {};
}

// The masked form has the last four digits first, then six stars, then the first six digits: a
// number that begins 603799 and ends 1904 gives 1904******603799. Both print directions are
// expected to show this same text.
const std::string kCard = "1904******603799";

// Columns are name, record builder, stored type, mode, language, texts wanted in order, texts that
// must be missing. A builder's type and the stored type have to agree, or the case stops before
// printing.
const ReprintCase kReprints[] = {
    {"sale_customer_fa", sale, 21, 0, LangPrnt_Persian,
     [] {
         // The advert's two lines come after the amount and before the closing rule. The signature
         // line and the merchant number label must be missing from this copy.
         return std::vector<std::string>{
             "فروشگاه نمونه", display(MesDis_KharidTxt), row(MSGP_ResidMojadadMoshtari),
             row(MSGP_ShomarePayaneh), kTid, kCard, row(MSGP_Issuer1), row(MSGP_ShomarePeigiri),
             "000045", "1399/05/06", "14:05:09", row(MSGP_ShomareErja), "140512345678",
             kSuccessBand, "1,250,000 ريال", "تبلیغ یک", "تبلیغ دو", kRule};
     },
     [] { return std::vector<std::string>{row(MSGP_Emza), row(MSGP_ShomareForoshgah)}; }},
    {"sale_merchant_fa", sale, 21, 1, LangPrnt_Persian,
     [] {
         // The merchant copy swaps the advert for a signature line, which stands after the success
         // band.
         return std::vector<std::string>{display(MesDis_KharidTxt), row(MSGP_ResidMojadadPazirande),
                                         kSuccessBand, row(MSGP_Emza), kRule};
     },
     [] { return std::vector<std::string>{"تبلیغ یک"}; }},
    {"sale_recovery_fa", sale, 21, -1, LangPrnt_Persian,
     [] {
         return std::vector<std::string>{row(MSGP_ResidMojadadMoshtari), kSuccessBand, kRule};
     },
     [] { return std::vector<std::string>{"تبلیغ یک", row(MSGP_Emza)}; }},
    {"sale_customer_en", sale, 21, 0, LangPrnt_English,
     [] {
         // Unlike the Persian customer copy, this one does carry the merchant number, so its label
         // and kMid are among the wanted texts.
         return std::vector<std::string>{
             "Sample Store", "Purchase", "Customer's 2nd Receipt", "Terminal ID", kTid,
             "Merchant ID", kMid, "Card Number", kCard, "MELLI", "Trace Number", "000045",
             "1399/05/06", "14:05:09", "Reference Number", "140512345678",
             "Successful Operation: 00", "Amount", "1,250,000 IRR", "Advert one", kRule};
     },
     none},
    {"sale_merchant_en", sale, 21, 1, LangPrnt_English,
     [] {
         // The issuer's name, wanted on the English customer and recovery copies, must be missing
         // from the merchant copy.
         return std::vector<std::string>{"Merchant's 2nd Receipt", "Card Number", kCard,
                                         "Trace Number", "Amount", "Customer Signature", kRule};
     },
     [] { return std::vector<std::string>{"MELLI", "Advert one"}; }},
    {"sale_recovery_en", sale, 21, -1, LangPrnt_English,
     [] { return std::vector<std::string>{"Customer's 2nd Receipt", "MELLI", "Amount", kRule}; },
     [] { return std::vector<std::string>{"Customer Signature", "Advert one"}; }},
    {"bill_customer_fa", [] { return bill(); }, 22, 0, LangPrnt_Persian,
     [] {
         return std::vector<std::string>{row(MSGP_pardakhtghabz), row(MSGP_ResidMojadadMoshtari),
                                         display(MesDis_ShenaseGhabzTxt), "9876543210112",
                                         display(MesDis_ShenasePardakhtTxt), "125000160",
                                         "140512345679", kSuccessBand, kRule};
     },
     none},
    {"bill_merchant_en", [] { return bill(); }, 22, 1, LangPrnt_English,
     [] { return std::vector<std::string>{"Bill Payment", "Merchant's 2nd Receipt", kRule}; },
     [] { return std::vector<std::string>{"Bill ID", "9876543210112"}; }},
    {"bill_reversal_customer_fa", [] { return bill(42); }, 42, 0, LangPrnt_Persian,
     [] {
         // A reversal prints the failure band and the six message rows where a paid bill has its
         // success band. It keeps the trace number, but the reference number and its label must
         // not appear.
         return std::vector<std::string>{
             row(MSGP_pardakhtghabz), display(MesDis_ShenaseGhabzTxt), "9876543210112",
             "125000160", row(MSGP_ShomarePeigiri), "000046", row(MSGP_NaMovafagh),
             row(MSGP_MessageMostarad1), row(MSGP_MessageMostarad2), row(MSGP_MessageMostarad3),
             row(MSGP_MessageMostarad4), row(MSGP_MessageMostarad5), row(MSGP_MessageMostarad6),
             kRule};
     },
     [] { return std::vector<std::string>{row(MSGP_ShomareErja), "140512345679", kSuccessBand}; }},
    {"bill_reversal_merchant_en", [] { return bill(42); }, 42, 1, LangPrnt_English,
     [] {
         // In English the merchant copy of a reversal loses the amount and the bill number as
         // well, leaving the title and the failure texts.
         return std::vector<std::string>{"Bill Payment", "Failed Transaction:",
                                         "Any Deduction To Your", "for more inquiry.", kRule};
     },
     [] { return std::vector<std::string>{"Reference Number", "Amount", "Bill ID"}; }},
    {"sale_reversal_recovery_fa", [] { ISO8583Packet p = sale(); p.message_type = 41; return p; },
     41, -1, LangPrnt_Persian,
     [] {
         // Only message_type is changed from the plain sale, so the title stays that of a sale
         // while the stored type 41 brings the failure texts.
         return std::vector<std::string>{display(MesDis_KharidTxt), row(MSGP_NaMovafagh),
                                         row(MSGP_MessageMostarad6), kRule};
     },
     [] { return std::vector<std::string>{row(MSGP_ShomareErja), kSuccessBand}; }},
    {"voucher_recovery_fa", voucher, 23, -1, LangPrnt_Persian,
     [] {
         // Of the voucher cases this is the one that wants the code, the serial and the dialling
         // text. The Persian customer copy and the English recovery copy of the same record must
         // leave code and serial out.
         return std::vector<std::string>{"شارژ ايرانسل", row(MSGP_ResidMojadadMoshtari),
                                         "پين شارژ: ", kVoucherCode, "سريال :", kVoucherSerial,
                                         "#رمز*141*", kCard, kSuccessBand, kRule};
     },
     none},
    {"voucher_customer_fa", voucher, 23, 0, LangPrnt_Persian,
     [] { return std::vector<std::string>{"شارژ ايرانسل", kSuccessBand, kRule}; },
     [] { return std::vector<std::string>{kVoucherCode, kVoucherSerial, "#رمز*141*"}; }},
    {"voucher_recovery_en", voucher, 23, -1, LangPrnt_English,
     [] { return std::vector<std::string>{"charge card -irancell", "Amount", kRule}; },
     [] { return std::vector<std::string>{kVoucherCode, kVoucherSerial}; }},
    {"topup_customer_fa", topup, 27, 0, LangPrnt_Persian,
     [] {
         return std::vector<std::string>{spelled("شارژ مستقیم -همراه اول"), kSuccessBand,
                                         "1,250,000 ريال", kRule};
     },
     none},
    {"topup_merchant_en", topup, 27, 1, LangPrnt_English,
     [] {
         return std::vector<std::string>{"Instant Credit Charge", "Amount", "Customer Signature",
                                         kRule};
     },
     none},
};

// Takes the emptied store from Reprints and a row of the table from GoogleTest. SetUp runs again
// for each row, so every case starts with no receipts.
class ReprintTable : public Reprints, public ::testing::WithParamInterface<ReprintCase> {};

TEST_P(ReprintTable, PrintsTheStoredReceiptInOrder) {
    const ReprintCase &c = GetParam();
    // The record goes through the store and is read back by type, so the case covers what was
    // saved and not just what the printer code is handed.
    store(c.request());
    language(c.lang);
    const printdatabase row = newest(c.storedType);
    // An assertion and not an expectation: with the wrong row, the checks below would only report
    // confusing missing texts.
    ASSERT_EQ(c.storedType, row.transactionType);
    EXPECT_EQ(0, print_transaction(row, c.mode));
    const auto all = printtest::done();
    // Must stop the test on failure, because all[0] is used from here on.
    ASSERT_EQ(1u, all.size()) << "one printout";
    EXPECT_EQ("logo", all[0].entries.at(0).op);
    EXPECT_TRUE(inOrder(all[0], c.wanted()));
    for (const std::string &text : c.absent())
        EXPECT_FALSE(printed(all[0], text)) << "\"" << text << "\" printed";
    // The bill number has 13 digits and belongs on bill receipts, so it is named as an exception
    // to the search for card digits.
    EXPECT_TRUE(noCardDigits(all, kPan, {"9876543210112"}));
    printtest::keepPng(all[0], std::string("reprint_") + c.name);
}

// GoogleTest would number the cases by default. The generator uses the case name, so a single case
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Stored, ReprintTable, ::testing::ValuesIn(kReprints),
                         [](const ::testing::TestParamInfo<ReprintCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(Reprints, TopUpWarningAndDeclinedCodes) {
    // A top-up the operator refused: its code, no amount. (The store keeps
    // no such row; the record is given as a reprint would read it.)
    printdatabase warned;
    // The row is filled by hand and never stored, so the fields a reprint reads must all be set
    // here.
    warned.transactionType = 27;
    warned.subType = 2;
    std::strcpy(warned.pan, "6037995837261904");
    std::strcpy(warned.amount, "000000050000");
    std::strcpy(warned.stan, "000049");
    std::strcpy(warned.date, "1399/05/06");
    std::strcpy(warned.time, "14:05:09");
    std::strcpy(warned.refNumber, "140512345682");
    std::strcpy(warned.tid, kTid);
    std::strcpy(warned.mid, kMid);
    // The bank's code says approved while the operator's code is 12. The operator's code has to
    // win: the receipt shows the warning ending in 12, and no success band.
    warned.resCode = 0;
    warned.isgResCode = 12;
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        EXPECT_EQ(0, print_transaction(warned, 0));
        const sim::Printout p = lastPrintout();
        // Built inside the loop, after language(), so that the expected label belongs to the
        // language being printed.
        const std::string warning = row(MSGP_CodeSharjaani) + "12";
        EXPECT_TRUE(inOrder(p, {warning, kRule}));
        EXPECT_TRUE(entry(p, warning).inverse);
        // The sign of an approved receipt differs by direction: the success band right to left,
        // the amount label left to right.
        EXPECT_FALSE(printed(p, rtl() ? kSuccessBand : "Amount"));
        printtest::keepPng(p, lang == LangPrnt_Persian ? "reprint_topup_warning_fa"
                                                       : "reprint_topup_warning_en");
    }

    // Declined rows: the response-code band for the customer, the warning
    // band of 34, 43 and 63 for the merchant and the recovery.
    language(LangPrnt_Persian);
    // The copy is stored twice with the same trace number and different codes. The second read
    // through newest(21) must give the later row, 34, and not the earlier 51.
    ISO8583Packet declined = sale();
    declined.response_code = 51;
    store(declined);
    EXPECT_EQ(0, print_transaction(newest(21), 0));
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_InsufficentBalance) + " / 51", kRule}));
    EXPECT_FALSE(printed(lastPrintout(), kSuccessBand));
    declined.response_code = 34;
    store(declined);
    EXPECT_EQ(0, print_transaction(newest(21), 1));
    const std::string warning = row(MSGP_AmaliatNaMovafaghHoshdar) + "34";
    EXPECT_TRUE(inOrder(lastPrintout(), {warning, kRule}));
    EXPECT_TRUE(entry(lastPrintout(), warning).inverse);
    EXPECT_EQ(0, print_transaction(newest(21), 0));
    // The same row with code 34 gives the customer the ordinary unsuccessful text followed by the
    // code, where the merchant copy above has the inverse warning.
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_UnsuccessfulOperation) + " / 34"}));
}

TEST_F(Reprints, LogoAndPrinterFaults) {
    store(sale());
    const printdatabase row = newest(21);
    // The logo is looked up by relative path, so removing it from the working directory makes both
    // directions fail at their first step. The copy further down puts it back before the paper-out
    // checks, which need the logo to print.
    std::remove("shaparak_prn.jpg");
    EXPECT_EQ(-2590, print_transaction(row, 0));
    EXPECT_EQ(-2590, print_transactionLeftToRight(row, 0));
    EXPECT_TRUE(printtest::done().empty()) << "the logo's result, nothing printed";
    printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg",
                        "shaparak_prn.jpg");
    // Paper out after the logo and the merchant block: the right-to-left
    // twin stops at the title band, the left-to-right twin goes on to the
    // footer and returns its result.
    sim::printer_fail_after(2, PRINTER_STATUS_NO_PAPER);
    // The result -4 and the missing terminal number together show that printing ended early. The
    // left-to-right run below returns -40 and does have the terminal number, so the two results
    // must not be merged.
    EXPECT_EQ(-4, print_transactionRightToLeft(row, 0));
    EXPECT_FALSE(lastPrintout().has_text(kTid));
    // Clears the paper-out state left by the first run. Otherwise the second run would start with
    // a failing printer instead of failing after two steps.
    sim::printer_set_status(0);
    sim::printer_fail_after(2, PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(-40, print_transactionLeftToRight(row, 0));
    EXPECT_TRUE(lastPrintout().has_text(kTid));
    sim::printer_set_status(0);
}

// ---- the newest receipt ----

TEST_F(Reprints, NewestReceiptOfAKind) {
    ::testing::internal::CaptureStdout();
    // The first argument is the copy mode and the second the stored type, where -1 takes any type.
    // With no matching row the result is -128.
    EXPECT_EQ(-128, print_last_transaction(0, -1));
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, console.find("the file does not exist"));
    EXPECT_TRUE(printtest::done().empty()) << "an empty store prints nothing";

    // The order of storing matters: the top-up is the oldest and the sale the newest, so each
    // lookup below has a different right answer.
    store(topup());
    store(voucher());
    store(sale());
    // 27 takes the newest of 27 or 23: the voucher sale.
    EXPECT_EQ(0, print_last_transaction(0, 27));
    EXPECT_TRUE(lastPrintout().has_text("000047"));
    EXPECT_EQ(0, print_last_transaction(1, -1));
    EXPECT_TRUE(lastPrintout().has_text("000045"));
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_ResidMojadadPazirande), row(MSGP_Emza)}));
    // No bill was stored, so this must fail rather than fall back to the newest receipt of another
    // type.
    EXPECT_EQ(-128, print_last_transaction(0, 22));
    language(LangPrnt_English);
    EXPECT_EQ(0, print_last_transactionLeftToRight(-1, 21));
    EXPECT_TRUE(inOrder(lastPrintout(), {"Customer's 2nd Receipt", "000045"}));
    // Three lookups printed, for types 27, any and 21. The two that returned -128 must not have
    // added a printout.
    EXPECT_EQ(3u, printtest::done().size());
}

// ---- searches ----

struct SearchCase {
    const char *name;
    bool byStan;
    // The whole session at the keypad: the number, the key that ends it, then the answer to the
    // merchant-copy offer. A list that ends early stands for a user who does not answer.
    std::vector<int> keys;
    // 0 is expected only where the merchant copy was printed too. An offer that is cancelled or
    // times out gives -50 although the customer copy is already out.
    int result;
    size_t printouts;
    bool notFoundShown;
};

std::ostream &operator<<(std::ostream &os, const SearchCase &c) {
    return os << c.name;
}

class Searches : public Reprints, public ::testing::WithParamInterface<SearchCase> {};

// Turns each character into its key code and adds the closing keys: "45" with KEY_ENTER becomes
// '4', '5', KEY_ENTER.
std::vector<int> digits(const std::string &d, std::vector<int> then) {
    std::vector<int> keys(d.begin(), d.end());
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

TEST_P(Searches, FindPrintAndOfferTheMerchantCopy) {
    const SearchCase &c = GetParam();
    // Two receipts are stored so that a search has to choose: the sale has trace 000045, the
    // voucher sale reference 140512345680.
    store(sale());
    store(voucher());
    sim::script_keys(c.keys);
    // The simulator's clock counts microseconds; dividing by 1000 gives the milliseconds compared
    // with 20000 below.
    const uint64_t start = sim::runtime_us() / 1000;
    EXPECT_EQ(c.result, c.byStan ? find_print_withSTAN() : find_print_withRRN());
    const uint64_t waited = sim::runtime_us() / 1000 - start;
    // Every scripted key must have been read. A prompt that ended too soon would leave some
    // behind.
    EXPECT_EQ(0u, sim::scripted_keys_left());
    const auto all = printtest::done();
    ASSERT_EQ(c.printouts, all.size());
    if (c.printouts >= 1) {
        EXPECT_TRUE(inOrder(all[0], {row(MSGP_ResidMojadadMoshtari), kRule}));
    }
    if (c.printouts == 2) {
        EXPECT_TRUE(inOrder(all[1], {row(MSGP_ResidMojadadPazirande), row(MSGP_Emza), kRule}));
    }
    // The error sound has to agree with the flag both ways, so a cancelled or empty entry must
    // stay silent.
    EXPECT_EQ(c.notFoundShown, sim::sound_counts().sysBeef > 0);
    if (c.notFoundShown) {
        EXPECT_TRUE(sim::screen_has_text("No data for print"));
    }
    if (std::string(c.name) == "stan_offer_times_out") {
        // After the number no key is left to answer the offer, so the search must have waited at
        // least 20 seconds before giving up.
        EXPECT_GE(waited, 20000u);
    }
    EXPECT_TRUE(noCardDigits(all));
}

// Typing 45 and typing 000045 both have to find the stored trace 000045, so leading zeros may be
// left out. Digits pressed at the offer are ignored and do not count as an answer.
const SearchCase kSearches[] = {
    {"stan_found_merchant_copy", true, digits("45", {KEY_ENTER, KEY_ENTER}), 0, 2, false},
    {"stan_digits_ignored_at_the_offer", true, digits("45", {KEY_ENTER, '1', '2', KEY_ENTER}), 0, 2,
     false},
    {"stan_offer_esc", true, digits("000045", {KEY_ENTER, KEY_CANCEL}), -50, 1, false},
    {"stan_offer_times_out", true, digits("45", {KEY_ENTER}), -50, 1, false},
    {"stan_empty_entry", true, {KEY_ENTER}, -50, 0, false},
    {"stan_esc_at_entry", true, {KEY_CANCEL}, -50, 0, false},
    {"stan_not_found", true, digits("999", {KEY_ENTER}), -50, 0, true},
    {"rrn_found_merchant_copy", false, digits("140512345680", {KEY_ENTER, KEY_ENTER}), 0, 2, false},
    {"rrn_not_found", false, digits("123", {KEY_ENTER}), -50, 0, true},
    {"rrn_empty_entry", false, {KEY_ENTER}, -50, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Numbers, Searches, ::testing::ValuesIn(kSearches),
                         [](const ::testing::TestParamInfo<SearchCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(Reprints, RowsFoundBySearchNameTheirOperator) {
    store(voucher());
    // 47 finds the voucher sale stored as 000047, and the cancel key turns down the merchant copy,
    // so the last printout is the customer copy.
    sim::script_keys(digits("47", {KEY_ENTER, KEY_CANCEL}));
    EXPECT_EQ(-50, find_print_withSTAN());
    EXPECT_TRUE(inOrder(lastPrintout(), {"شارژ ايرانسل", row(MSGP_ResidMojadadMoshtari)}));
    EXPECT_FALSE(lastPrintout().has_text(kVoucherCode)) << "the customer copy has no code";
}

// ---- the listing ----

TEST_F(Reprints, ListingOfTheNewestApproved) {
    // Five approved and two declined, interleaved.
    const char *stans[] = {"000101", "000102", "000103", "000104", "000105", "000106", "000107"};
    // Codes and trace numbers pair up by index: 000102 gets 51 and 000105 gets 55, leaving 101,
    // 103, 104, 106 and 107 approved.
    const int codes[] = {0, 51, 0, 0, 55, 0, 0};
    for (int i = 0; i < 7; ++i) {
        // The third record is a bill, so that the listing also has to show a title and bill number
        // in the middle of the sales. Its own trace number is overwritten with 000103 on the next
        // line.
        ISO8583Packet p = i == 2 ? bill() : sale();
        std::strcpy(p.stan, stans[i]);
        p.response_code = static_cast<uint8_t>(codes[i]);
        store(p);
    }
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        // Drops the printout of the previous language, so that exactly one is found below.
        sim::reset_printer();
        print_last_transactions(20);
        const auto all = printtest::done();
        ASSERT_EQ(1u, all.size());
        const sim::Printout &p = all[0];
        EXPECT_TRUE(inOrder(p, {"000107", "000106", "000104", "000103", "000101"}))
            << "newest first";
        EXPECT_FALSE(printed(p, "000105"));
        EXPECT_FALSE(printed(p, "000102"));
        EXPECT_TRUE(inOrder(p, {rtl() ? spelled("پرداخت قبض") : "Bill Payment",
                                display(MesDis_ShenaseGhabzTxt), "9876543210112"}));
        EXPECT_FALSE(printed(p, "فروشگاه نمونه")) << "no merchant block";
        EXPECT_FALSE(printed(p, "با سپاس از خرید شما")) << "no footer";
        int bands = 0, rules = 0;
        for (const std::string &t : logicalTexts(p)) {
            // A comparison adds 0 or 1. The text must equal the band or label as a whole, which
            // gives one hit for each of the five approved entries.
            bands += t == (rtl() ? kSuccessBand : "Amount");
            rules += matches(t, kRule);
        }
        EXPECT_EQ(5, bands);
        EXPECT_EQ(5, rules) << "one rule after each entry";
        // The feed at the end is blank paper: nothing of the last entry
        // prints again.
        ASSERT_FALSE(p.blocks.empty());
        EXPECT_EQ(50, p.blocks.back().rows);
        // The row range includes both ends, so it covers exactly the 50 rows of the last block.
        EXPECT_FALSE(p.has_ink(p.rows - 50, p.rows - 1));
        EXPECT_TRUE(noCardDigits(all, kPan, {"9876543210112"}));
        printtest::keepPng(p, lang == LangPrnt_Persian ? "listing_fa" : "listing_en");
    }
    // An empty store prints nothing.
    {
        purse::database::Session s;
        s.sql() << "DELETE FROM print;" << cppdb::exec;
    }
    sim::reset_printer();
    print_last_transactions(5);
    EXPECT_TRUE(printtest::done().empty());
}

// ---- a store that cannot be read ----

TEST_F(Reprints, StoreErrorTakesEachEntrysNothingFoundPath) {
    store(sale());
    {
        purse::database::Session s;
        // Renaming the table makes every read fail while its row survives, so the same receipt can
        // be printed again once the name is restored.
        s.sql() << "ALTER TABLE print RENAME TO print_gone;" << cppdb::exec;
    }
    // A failed read gives the same -128 as an empty store, so a caller can't tell the two apart by
    // the result.
    EXPECT_EQ(-128, print_last_transaction(0, -1));
    print_last_transactions(20);
    EXPECT_TRUE(printtest::done().empty());
    sim::script_keys(digits("45", {KEY_ENTER}));
    EXPECT_EQ(-50, find_print_withSTAN());
    // Here the screen does tell the difference: a failed read shows this text, whereas a number
    // that is not found shows "No data for print".
    EXPECT_TRUE(sim::screen_has_text("Operation failed"));
    sim::script_keys(digits("140512345678", {KEY_ENTER}));
    EXPECT_EQ(-50, find_print_withRRN());
    EXPECT_TRUE(printtest::done().empty());
    {
        purse::database::Session s;
        s.sql() << "ALTER TABLE print_gone RENAME TO print;" << cppdb::exec;
    }
    // Also proves that the earlier failures left nothing behind that blocks later reads.
    EXPECT_EQ(0, print_last_transaction(0, -1)) << "the store reads again";
}

// ---- the merchant copy of a bill payment ----

TEST_F(Reprints, BillMerchantCopyIsPersianAndRightToLeftThenTheLanguageComesBack) {
    language(LangPrnt_English);
    ISO8583Packet p = bill();
    // The card number is set from track 2 of the record, and the date and time come from globals.
    // The copy is expected to show all three, so they are prepared before the call.
    helper_setCardno(p.tr2);
    std::strcpy(currentdate, "1399/05/06");
    std::strcpy(currenttime, "14:05:09");
    // The digit must be ignored while the prompt waits, and the enter key then starts the
    // printing.
    sim::script_keys({'9', KEY_ENTER});
    EXPECT_EQ(0, print_Receipt_saleSecondBill(&p));
    // The copy switches language and direction for its own printing, so both have to be back at
    // the caller's values on return.
    EXPECT_EQ(LangPrnt_English, GlobalDefinitions::curLangPrint);
    EXPECT_FALSE(GlobalDefinitions::RightToLeftPrint);
    // The expected texts below are looked up in the current language, so the test moves to
    // Persian, the language the copy was printed in.
    language(LangPrnt_Persian);
    const sim::Printout out = lastPrintout();
    EXPECT_TRUE(inOrder(out, {"فروشگاه نمونه", spelled("پرداخت قبض آب"),
                              display(MesDis_ResidPazirande), row(MSGP_ShomarePayaneh), kTid,
                              row(MSGP_ShomareForoshgah), kMid, row(MSGP_ShomareKart), kCard,
                              "000046", "1399/05/06", "14:05:09", "140512345679",
                              row(MSGP_AmaliatMovafagh) + "00", kSuccessBand, row(MSGP_Emza),
                              kRule}));
    EXPECT_TRUE(noCardDigits({out}, kPan, {"9876543210112"}));
    printtest::keepPng(out, "bill_merchant_copy_fa");

    // A second starting language shows that the caller's own setting is restored and not a fixed
    // one.
    language(LangPrnt_Arabic);
    sim::reset_printer();
    // The first run cancels the prompt and the second gives no key at all. Both return -1 and
    // print nothing, but only the second may take 20 seconds.
    for (const std::vector<int> &keys : {std::vector<int>{KEY_CANCEL}, std::vector<int>{}}) {
        sim::clear_keys();
        sim::script_keys(keys);
        const uint64_t start = sim::runtime_us() / 1000;
        EXPECT_EQ(-1, print_Receipt_saleSecondBill(&p));
        EXPECT_EQ(keys.empty(), sim::runtime_us() / 1000 - start >= 20000);
        EXPECT_EQ(LangPrnt_Arabic, GlobalDefinitions::curLangPrint);
        EXPECT_TRUE(GlobalDefinitions::RightToLeftPrint);
    }
    EXPECT_TRUE(printtest::done().empty());
}

// ---- secrets ----

TEST_F(Reprints, SecretsStayOffPaperAndOutOfTheDatabaseFile) {
    store(sale());
    store(bill());
    store(voucher());
    store(topup());
    // Reusing the sale with type 41 gives the sixth kind, so each type in the list below has
    // exactly one stored row.
    ISO8583Packet reversed = sale();
    reversed.message_type = 41;
    store(reversed);
    store(bill(42));
    const int kinds[] = {21, 22, 23, 27, 41, 42};
    const struct {
        int mode;
        const char *name;
    } modes[] = {{0, "customer"}, {1, "merchant"}, {-1, "recovery"}};
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        for (int type : kinds)
            for (const auto &m : modes) {
                EXPECT_EQ(0, print_transaction(newest(type), m.mode));
                printtest::keepPng(lastPrintout(), "reprint_" + std::to_string(type) + "_" +
                                                       m.name + (rtl() ? "_fa" : "_en"));
            }
        print_last_transactions(20);
    }
    const auto all = printtest::done();
    // Six kinds in three modes are 18 printouts, plus one listing makes 19, and two languages make
    // 38. A new kind or mode changes this number and may move the index used below.
    ASSERT_EQ(38u, all.size());
    EXPECT_TRUE(noCardDigits(all, kPan, {"9876543210112"}));
    // The code only on the recovery copy of the voucher sale, right to left
    // (printout 9: sale, bill, then the voucher sale in modes 0, 1, -1).
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(i == 8, all[i].has_text(kVoucherCode)) << "printout " << i + 1;

    // The database is closed before its file is read directly, so that the bytes are read with no
    // connection still open on it.
    purse::database::testing::closeDatabase();
    std::ifstream file("transactions.db", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A file that is missing or empty would make both searches below pass without proving
    // anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string::npos, bytes.find(kVoucherCode)) << "the code rests enciphered";
    EXPECT_EQ(std::string::npos, bytes.find(kPan));
}

} // namespace
