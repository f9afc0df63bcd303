// The receipt-store reports from the real store, on scripted keys and the
// virtual clock: the range and the kind asked for, the head with its
// shortened dates, one details line per transaction (reversals left out),
// the count and the 64-bit total, the totals report's kind lines in both
// directions, 1000 rows over several blocks and 1001 refused, an empty or
// invalid range, Esc at each entry, an amount that is not one, and a store
// that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database.h"
#include "menu_tables.h"
#include "pos_kb.h"
#include "printdatabase.h"
#include "receipttest.h"
#include "reports.h"
#include "sim/core.h"

namespace {

using namespace receipttest;
using printtest::lastPrintout;

// A finished request stored on a Jalali date and time.
ISO8583Packet on(int type, int month, int day, int hour, int minute, const char *stan,
                 const char *amount) {
    // Starts from the usual request and replaces what the reports select and add up. The amount is
    // a string of 12 digits padded with zeros, and the trace number has six.
    ISO8583Packet p = request(type);
    dt_set(1399, month, day, hour, minute, 9, &p.jalaliDateTime);
    std::strcpy(p.stan, stan);
    std::strcpy(p.amount, amount);
    // Gives a bill payment its bill and payment numbers.
    if (type == 22) {
        std::strcpy(p.additional1, "9876543210112");
        std::strcpy(p.additional2, "125000160");
    }
    if (type == 23 || type == 27)
        p.message_subtype = 12;
    return p;
}

// Gives each test an empty store, a fixed today and known menu texts, so that counts and totals
// depend on nothing but the rows the test stores.
class Reports : public ReceiptTest {
  protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        // Today is 1399/05/06.
        setClock(2020, 7, 27, 9, 5, 3);
        // Row i of the menu is chosen with key i + 1, so "Sale" is 1 and "All" is 4, the item
        // numbers that ask() takes.
        const char *kinds[] = {"Sale", "Bill", "Charge", "All"};
        for (int i = 0; i < 4; ++i)
            std::snprintf(typeLastReport_menu[i], kMenuRowSize, "%s", kinds[i]);
        // Rows left by an earlier test would change counts and totals. The session ends with
        // SetUp(), before a report opens the store.
        purse::database::Session s;
        s.sql() << "DELETE FROM print;" << cppdb::exec;
    }
    // The rows of the range 1399/05/01 to 1399/05/31 and around it.
    static void month() {
        // The rows sit on the edges of the range: 000200 and 000208 fall a day outside it, 000201
        // on its first day and 000207 in the last minute of its last. 000205 is inside but is a
        // reversal, so it must not count.
        store(on(21, 4, 31, 12, 0, "000200", "000000100000"));
        store(on(21, 5, 1, 10, 0, "000201", "000001000000"));
        store(on(21, 5, 6, 14, 5, "123456", "000001250000"));
        store(on(22, 5, 8, 9, 30, "000203", "000000300000"));
        store(on(23, 5, 10, 11, 0, "000204", "000000020000"));
        store(on(41, 5, 15, 8, 0, "000205", "000000700000"));
        store(on(27, 5, 20, 16, 45, "000206", "000000050000"));
        store(on(21, 5, 31, 23, 59, "000207", "000002000000"));
        store(on(21, 6, 1, 0, 1, "000208", "000000400000"));
    }
    // Keys of a whole request: both dates typed over today's, then the kind
    // (menu item 1 to 4).
    static void ask(const std::string &start, const std::string &stop, int item) {
        // For each date ten backspaces clear the ten characters offered, then eight digits and
        // Enter follow: 19 keys, so 39 for a whole request with the menu key.
        std::vector<int> keys;
        for (const std::string &date : {start, stop}) {
            for (int i = 0; i < 10; ++i)
                keys.push_back(KEY_BACKSPACE);
            // The slashes are left out of the typed keys; digits alone make up the date.
            for (char c : date)
                if (c != '/')
                    keys.push_back(c);
            keys.push_back(KEY_ENTER);
        }
        // One digit key picks the kind without an Enter after it, so item must be a single digit.
        keys.push_back('0' + item);
        sim::script_keys(keys);
    }
    // Counts details lines by their shape: Persian ones begin with the time, "14:05 05/06",
    // English ones with the date, "05/06 14:05", where the second colon test looks at index 8. The
    // length test leaves out the time in the head, "09:05:03", and keeps the index inside the
    // text.
    static size_t detailLines(const sim::Printout &p) {
        size_t n = 0;
        for (const std::string &t : logicalTexts(p))
            n += t.size() > 12 && t[2] == ':' ? 1 : (t.size() > 12 && t[2] == '/' && t[8] == ':');
        return n;
    }
};

// ---- the details report ----

struct DetailsCase {
    // Used in the test's name and in the picture's file name, so it must be unique and without
    // spaces.
    const char *name;
    int item; // menu item: 1 sales, 2 bills, 3 top-ups and vouchers, 4 all
    DefinedLanguagePrint lang;
    std::string title;
    std::vector<std::string> stans; // the lines, in the store's order
    // The sum of the amounts of the listed rows in month(), kept in 64 bits like the report's
    // total.
    int64_t total;
};

// Lets GoogleTest show the case by name in a failure instead of by its bytes.
std::ostream &operator<<(std::ostream &os, const DetailsCase &c) {
    return os << c.name;
}

class Details : public Reports, public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(Details, LinesCountAndTotalOfTheRange) {
    const DetailsCase &c = GetParam();
    language(c.lang);
    month();
    // The range is the same for every case; the item alone decides which of the stored rows are
    // listed.
    ask("1399/05/01", "1399/05/31", c.item);
    find_all_transactions();
    // Keys left over would mean that the report ended before it had asked for both dates and the
    // kind.
    EXPECT_EQ(0u, sim::scripted_keys_left());
    const auto all = printtest::done();
    ASSERT_EQ(1u, all.size());
    const sim::Printout &p = all[0];
    // The head shows today's date with its full year, but the range with two digits of it:
    // 1399/05/01 becomes 99/05/01.
    std::vector<std::string> wanted = {spelled(c.title), row(MSGP_ShomarePayaneh), kTid,
                                       "1399/05/06", "09:05:03", row(MSGP_From) + "99/05/01",
                                       row(MSGP_To) + "99/05/31", row(MSGP_AllReport_Header)};
    // Bare trace numbers hold the places of the details lines for now; the loop below replaces
    // them with the full printed lines.
    for (const std::string &stan : c.stans)
        wanted.push_back(stan);
    wanted.push_back(row(MSGP_AllReport_Count) + std::to_string(c.stans.size()));
    // The total prints without separators, 4620000, while the amounts in the lines have them.
    wanted.push_back(row(MSGP_Price) + std::to_string(c.total) + display(MesDis_Rial));
    wanted.push_back(kRule);
    // Each trace number stands inside its line.
    std::vector<std::string> texts = logicalTexts(p);
    // A wanted text of exactly six digits is a trace number. It is replaced by the printed line
    // that has it between the column gaps, two spaces before and four after. If there is none, the
    // bare number stays and the order check fails.
    for (std::string &w : wanted)
        if (w.size() == 6 && w.find_first_not_of("0123456789") == std::string::npos)
            for (const std::string &t : texts)
                if (t.find("  " + w + "    ") != std::string::npos)
                    w = t;
    EXPECT_TRUE(inOrder(p, wanted));
    // The order check alone would let extra lines pass. The exact count catches a row outside the
    // range or of another kind.
    EXPECT_EQ(c.stans.size(), detailLines(p));
    EXPECT_FALSE(p.has_text("000205")) << "no reversal";
    // The total is the last text but one because the rule was added after it; a text appended
    // later would shift this index.
    EXPECT_TRUE(entry(p, wanted[wanted.size() - 2]).inverse) << "the total white on black";
    EXPECT_TRUE(noCardDigits(all));
    printtest::keepPng(p, std::string("report_details_") + c.name);
}

// The totals follow from month(): the sales are 1000000 + 1250000 + 2000000 = 4250000, the voucher
// and the top-up together 70000, and with the bill of 300000 all make 4620000. In Persian the
// title for all kinds differs from that for a single kind; in English just the part after the
// slash changes.
const DetailsCase kDetails[] = {
    {"all_fa", 4, LangPrnt_Persian, "سرجمع تراکنش های موفق/همه",
     {"000201", "123456", "000203", "000204", "000206", "000207"}, 4620000},
    {"all_en", 4, LangPrnt_English, "Total Report/All",
     {"000201", "123456", "000203", "000204", "000206", "000207"}, 4620000},
    {"sales_fa", 1, LangPrnt_Persian, "ریز تراکنش های موفق/خرید", {"000201", "123456", "000207"},
     4250000},
    {"bills_en", 2, LangPrnt_English, "Total Report/Bill", {"000203"}, 300000},
    {"charge_fa", 3, LangPrnt_Persian, "ریز تراکنش های موفق/شارژ", {"000204", "000206"}, 70000},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Details, ::testing::ValuesIn(kDetails),
                         [](const ::testing::TestParamInfo<DetailsCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(Reports, DetailsLineOfOneSale) {
    store(on(21, 5, 6, 14, 5, "123456", "000001250000"));
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        // Drops the printout of the previous language, so that the last printout is this one's.
        sim::reset_printer();
        ask("1399/05/06", "1399/05/06", 4);
        find_all_transactions();
        // The time and date change places between the languages, while the other columns keep
        // their order. The spaces are part of the text compared, so any change of a column width
        // shows here.
        const std::string line = rtl() ? "14:05 05/06  123456    1,250,000   " + display(MesDis_KharidTxt)
                                       : "05/06 14:05  123456    1,250,000   Purchase";
        EXPECT_TRUE(inOrder(lastPrintout(), {line}));
        EXPECT_EQ(rtl() ? "right" : "left", entry(lastPrintout(), line).align);
    }
}

TEST_F(Reports, AmountsPastThirtyTwoBitsAndOneThatIsNoAmount) {
    // Each amount is already above the signed 32-bit limit of 2147483647, and the sum of
    // 6000000000 is above the unsigned one too; cut to 32 bits it would print as 1705032704.
    store(on(21, 5, 2, 9, 0, "000301", "003000000000"));
    store(on(21, 5, 3, 9, 0, "000302", "003000000000"));
    ask("1399/05/01", "1399/05/31", 4);
    find_all_transactions();
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_Price) + "6000000000" + display(MesDis_Rial)}));
    ask("1399/05/01", "1399/05/31", 4);
    find_total_transactions();
    // The first figure is the line of the sales, the second the grand total, so both sums are
    // checked for their width.
    EXPECT_TRUE(inOrder(lastPrintout(), {"6000000000",
                                         row(MSGP_Price) + "6000000000" + display(MesDis_Rial)}));

    // A stored amount that is not 1 to 12 digits adds nothing; the console
    // names its trace number.
    {
        purse::database::Session s;
        // Changes the row in the store directly, since the amount is to be wrong at the moment of
        // reading.
        s.sql() << "UPDATE print SET AMOUNT = '12a' WHERE STAN = '000302';" << cppdb::exec;
    }
    ::testing::internal::CaptureStdout();
    ask("1399/05/01", "1399/05/31", 4);
    find_all_transactions();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, console.find("STAN 000302")) << console;
    // The row with the bad amount is still listed and counted, so the count stays 2 while the
    // total falls to the other sale's 3000000000.
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_AllReport_Count) + "2",
                                         row(MSGP_Price) + "3000000000" + display(MesDis_Rial)}));
}

TEST_F(Reports, ThousandRowsOverSeveralBlocksAndOneMoreRefused) {
    store(on(21, 5, 6, 14, 5, "000001", "000000001000"));
    // The stored row 999 times more, as the store keeps them.
    {
        purse::database::Session s;
        // n runs from 2 to 1000, which makes 999 copies numbered 000002 to 001000. The join
        // multiplies by the rows already in the table, so it needs exactly one there: with two it
        // would add 1998.
        s.sql() << "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                   "INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, "
                   "AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, ISSHOWN, SUBTYPE) "
                   "SELECT TRANSACTIONTYPE, PAN, printf('%06d', i), REFNUMBER, DATE, TIME, RESCODE, "
                   "AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, ISSHOWN, SUBTYPE "
                   "FROM print, n;"
                << cppdb::exec;
    }
    ask("1399/05/01", "1399/05/31", 4);
    find_all_transactions();
    const auto all = printtest::done();
    ASSERT_EQ(1u, all.size());
    const sim::Printout &p = all[0];
    EXPECT_EQ(1000u, detailLines(p));
    EXPECT_TRUE(inOrder(p, {row(MSGP_AllReport_Count) + "1000",
                            row(MSGP_Price) + "1000000" + display(MesDis_Rial), kRule}));
    EXPECT_GT(p.blocks.size(), 20u) << "the lines are handed in several blocks";
    EXPECT_TRUE(noCardDigits(all)) << "nothing below the page, nothing lost";
    printtest::keepPng(p, "report_details_1000_rows");

    // Row 1001, inside the range, goes one past what the details report accepts. It must refuse
    // before printing anything, not stop after 1000 lines.
    store(on(21, 5, 7, 9, 0, "001001", "000000001000"));
    sim::reset_printer();
    ask("1399/05/01", "1399/05/31", 4);
    find_all_transactions();
    EXPECT_TRUE(printtest::done().empty());
    EXPECT_TRUE(sim::screen_has_text("The number of transactions"));
    // The totals report takes any number.
    ask("1399/05/01", "1399/05/31", 4);
    // The totals report has no such limit: 1001 rows of 1000 make 1001000.
    find_total_transactions();
    EXPECT_TRUE(inOrder(lastPrintout(), {"1001", "1001000"}));
}

// ---- the totals report ----

TEST_F(Reports, TotalsOfThreeSalesAndABillPayment) {
    // Three sales make 100000 + 300000 + 400000 = 800000 and the bill adds 200000, so the total is
    // 1000000. The reversal of 999000 would show up at once if it were added.
    store(on(21, 5, 2, 9, 0, "000401", "000000100000"));
    store(on(22, 5, 3, 9, 0, "000402", "000000200000"));
    store(on(21, 5, 4, 9, 0, "000403", "000000300000"));
    store(on(21, 5, 5, 9, 0, "000404", "000000400000"));
    store(on(41, 5, 5, 9, 0, "000405", "000000999000"));
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        sim::reset_printer();
        ask("1399/05/01", "1399/05/31", 4);
        find_total_transactions();
        const sim::Printout p = lastPrintout();
        const std::string total = row(MSGP_Price) + "1000000" + display(MesDis_Rial);
        // The Persian report prints a line just for the kinds that occur; the English one prints
        // all five, with zeros for those without a sale. The bill payment comes before the
        // purchases in both.
        if (rtl()) {
            EXPECT_TRUE(inOrder(p, {"سرجمع تراكنش هاي موفق/همه", row(MSGP_From) + "99/05/01",
                                    row(MSGP_Type), row(MSGP_Count), row(MSGP_Price),
                                    row(MSGP_pardakhtghabz), "1", "200000",
                                    display(MesDis_KharidTxt), "3", "800000", total, kRule}));
            EXPECT_FALSE(printed(p, row(MSGP_BuyCharge))) << "no line for a kind not sold";
            EXPECT_FALSE(printed(p, row(MSGP_BuyTopup)));
        } else {
            EXPECT_TRUE(inOrder(p, {"Total Report", "Type", "Count", "Price       ",
                                    "Bill Payment", "1", "200000", "Purchase", "3", "800000",
                                    "Buy Charge", "0", "0", "Buy Topup", "0", "0", "Special Pay",
                                    "0", "0", total, kRule}));
        }
        EXPECT_FALSE(p.has_text("999000")) << "no reversal";
        EXPECT_TRUE(entry(p, total).inverse);
        EXPECT_TRUE(noCardDigits({p}));
        printtest::keepPng(p, rtl() ? "report_totals_fa" : "report_totals_en");
    }
}

// ---- what ends a report ----

TEST_F(Reports, EmptyOrInvalidRangeEscAndAStoreError) {
    // The month is filled on purpose: the empty result below comes from the range asked for, not
    // from an empty store.
    month();
    // Nothing in the range: message 230 and a beep.
    ask("1399/07/01", "1399/07/30", 4);
    find_all_transactions();
    EXPECT_TRUE(printtest::done().empty());
    EXPECT_TRUE(sim::screen_has_text("No data for print"));
    EXPECT_GE(sim::sound_counts().sysBeef, 1u);

    // An invalid range: the store's message, then 230.
    sim::reset_sound_counts();
    ::testing::internal::CaptureStdout();
    // There is no month 13. Two messages follow, the store's and then the one for no data, which
    // is why at least two beeps are expected.
    ask("1399/13/01", "1399/05/31", 4);
    find_total_transactions();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, console.find("INVALID format of DATE"));
    EXPECT_TRUE(sim::screen_has_text("No data for print"));
    EXPECT_GE(sim::sound_counts().sysBeef, 2u);
    EXPECT_TRUE(printtest::done().empty());

    // Esc at each entry: nothing, no message.
    for (const std::vector<int> &keys :
         {std::vector<int>{KEY_CANCEL}, std::vector<int>{KEY_ENTER, KEY_CANCEL},
          std::vector<int>{KEY_ENTER, KEY_ENTER, KEY_CANCEL}}) {
        // Sets the count back to zero for each list of keys, so a beep from an earlier step can't
        // hide one made here.
        sim::reset_sound_counts();
        sim::clear_keys();
        sim::script_keys(keys);
        find_all_transactions();
        find_total_transactions();
        EXPECT_EQ(0u, sim::sound_counts().sysBeef);
    }
    EXPECT_TRUE(printtest::done().empty());
    // Today alone, taken as offered: nothing stored today.
    sim::script_keys({KEY_ENTER, KEY_ENTER, '4'});
    find_all_transactions();
    EXPECT_TRUE(inOrder(lastPrintout(), {row(MSGP_From) + "99/05/06", row(MSGP_To) + "99/05/06"}));

    // The store cannot be read: message 119, nothing printed, the terminal
    // goes on.
    sim::reset_printer();
    {
        purse::database::Session s;
        // With the table renamed, the query itself fails, which is a different case from a query
        // that finds no rows. The session closes before the reports run.
        s.sql() << "ALTER TABLE print RENAME TO print_gone;" << cppdb::exec;
    }
    ask("1399/05/01", "1399/05/31", 4);
    find_all_transactions();
    EXPECT_TRUE(sim::screen_has_text("Operation failed"));
    ask("1399/05/01", "1399/05/31", 4);
    find_total_transactions();
    // Covers both reports above: neither may leave even a head on the paper when the store fails.
    EXPECT_TRUE(printtest::done().empty());
}

} // namespace
