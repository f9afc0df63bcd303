// The cashier's printouts through the cashier menu, on scripted keys and the
// virtual clock, against the real receipt store: the last receipt of a kind
// with and without the merchant copy, none of the kind stored, the kind list
// left, the newest twenty, the searches, the reports, and the configuration
// and version printouts; what was printed is read back from the printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datetime.h"
#include "displaylanguage.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "iso8583.h"
#include "menutest.h"
#include "menus.h"
#include "menutree.h"
#include "multilangprint.h"
#include "newprinter.h"
#include "pos_kb.h"
#include "printdatabase.h"
#include "purseconfig.h"
#include "sim/keypad.h"
#include "sim/printer.h"

namespace {

using menutest::keys;
using menutest::text;
using menutest::operator+;

const int E = KEY_ENTER, X = KEY_CANCEL;

// An approved request as the card flow stores it.
ISO8583Packet approved(int type, const char *stan, const char *reference) {
    ISO8583Packet p;
    std::memset(&p, 0, sizeof p);
    p.message_type = static_cast<uint8_t>(type);
    std::strcpy(p.tr2, "1904111122603799=99121011234567890");
    std::strcpy(p.stan, stan);
    std::strcpy(p.batch, "000007");
    std::strcpy(p.refNumber, reference);
    std::strcpy(p.authResp, "123456");
    std::strcpy(p.amount, "000001250000");
    dt_set(1399, 5, 6, 14, 5, 9, &p.jalaliDateTime);
    return p;
}

struct ReportCase {
    const char *name;
    unsigned merchantCopies; // mReceipt of the card host's row
    std::vector<int> keys;   // after the cashier menu opened
    int32_t result;          // of the cashier menu
    std::size_t printouts;
    const char *lastPrinted; // a text of the last printout ("" none asked)
    const char *shown;       // a text a screen showed ("" none asked)
};

std::ostream &operator<<(std::ostream &os, const ReportCase &c) { return os << c.name; }

class Reports : public ::testing::TestWithParam<ReportCase> {
  protected:
    void SetUp() override {
        menutest::terminal();
        apptest::logos();
        createMenus();
        clsMultiLangPrint::initilizeMessageForPrint();
        Display_SetPrintLanguage(LangPrnt_English);
        sim::reset_printer();
        ASSERT_EQ(0, Dfb::NewPrinter::initialize());
        menutest::exec("DELETE FROM print;");
        ISO8583Packet sale = approved(21, "000045", "140512345678");
        ASSERT_TRUE(printdatabase().addReceipt(&sale));
    }
    void TearDown() override {
        Display_SetPrintLanguage(LangPrnt_Persian);
        menutest::leave();
    }
};

TEST_P(Reports, ThroughTheCashierMenu) {
    const ReportCase &c = GetParam();
    {
        PurseConfig row(2);
        row.mReceipt = c.merchantCopies;
        row.update();
    }
    sim::script_keys(text(menutest::kCashierPassword) + keys({E}) + c.keys);
    EXPECT_EQ(Display_cashier_menu(), c.result);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
    std::vector<sim::Printout> all;
    for (const sim::Printout &p : sim::printouts())
        if (p.complete)
            all.push_back(p);
    ASSERT_EQ(all.size(), c.printouts);
    if (*c.lastPrinted != '\0') {
        EXPECT_TRUE(all.back().has_text(c.lastPrinted)) << c.lastPrinted;
    }
    if (*c.shown != '\0') {
        EXPECT_TRUE(menutest::wasShown(c.shown)) << c.shown << "\n" << menutest::shownScreens();
    }
    // A card number is never printed or shown in full.
    for (const sim::Printout &p : all)
        EXPECT_FALSE(p.has_text("1904111122603799"));
    EXPECT_FALSE(menutest::wasShown("1904111122603799"));
}

// Cashier item 1 is the reports; in it 1 the last receipt (then its kind:
// 1 purchase, 2 bill payment), 2 the newest twenty, 4 by trace number, 5 the
// totals report.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reports,
    ::testing::Values(
        ReportCase{"LastPurchaseWithoutMerchantCopies", 0, {'1', '1', '1', X, X}, EEr_OperationCanceled, 1,
                   "Customer's 2nd Receipt", "Please wait"},
        ReportCase{"MerchantCopyOnEnter", 1, {'1', '1', '1', E, X, X}, EEr_OperationCanceled, 2,
                   "Merchant's 2nd Receipt", "Merchant Print?"},
        ReportCase{"MerchantCopyRefused", 1, {'1', '1', '1', X, X, X}, EEr_OperationCanceled, 1,
                   "Customer's 2nd Receipt", "Merchant Print?"},
        // 20 s without an answer print nothing more; then the lists wait
        // their 20 s and the terminal goes back to the idle screen.
        ReportCase{"MerchantCopyUnanswered", 1, {'1', '1', '1'}, EEr_OperationTimedOut, 1,
                   "Customer's 2nd Receipt", "Merchant Print?"},
        // No bill payment stored: the report menu ends, the cashier menu
        // shows again and one Esc leaves it.
        ReportCase{"NoneOfTheKindEndsTheReportMenu", 1, {'1', '1', '2', X}, EEr_OperationCanceled, 0, "",
                   "receipt Not Found!"},
        ReportCase{"KindListLeftEndsTheReportMenu", 0, {'1', '1', X, X}, EEr_OperationCanceled, 0, "", ""},
        ReportCase{"NewestTwenty", 0, {'1', '2', X, X}, EEr_OperationCanceled, 1, "000045", ""},
        ReportCase{"ByTraceNumberWithTheMerchantCopy", 0, {'1', '4', '4', '5', E, E, X, X}, EEr_OperationCanceled,
                   2, "Merchant's 2nd Receipt", ""},
        ReportCase{"ByTraceNumberTimesOutToTheIdleScreen", 0, {'1', '4'}, EEr_OperationTimedOut, 0, "", ""},
        ReportCase{"TotalsLeftAtTheDate", 0, {'1', '5', X, X, X}, EEr_OperationCanceled, 0, "", ""},
        ReportCase{"ConfigurationPrintout", 0, {'2', X}, EEr_OperationCanceled, 1, "CONFIGURATION", ""},
        ReportCase{"VersionPrintout", 0, {'4', X}, EEr_OperationCanceled, 1, "VERSION", ""}),
    [](const ::testing::TestParamInfo<ReportCase> &i) { return std::string(i.param.name); });

} // namespace
