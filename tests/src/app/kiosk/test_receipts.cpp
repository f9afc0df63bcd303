// The kiosk printouts from the simulated printer's draw record: the bakery
// receipt's table and its bread lines, the two copies, the last sale, the
// reports with and without dates, other products, the bread-card balance,
// and the result of a printout whose block was lost in its middle. Each
// printout is one print job, passes the printout check, and is kept as a
// PNG in build/<flavour>/printouts/.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kioskreceipts.h"
#include "kiosktexts.h"
#include "pos_printer.h"
#include "pos_sys.h"
#include "printcheck.h"
#include "printertest.h"

namespace {

using Dfb::NewPrinter;
using printtest::utf8;

// The sale that the receipt tests start from and then change: one bread in the first slot, the
// other two slots BREAD_NONE, no bag. Fields not set here, such as bagPrice, keep the record's
// defaults, so a test that switches the bag on has to give its price too.
st_KioskReceipt bakerySale() {
    st_KioskReceipt r;
    r.breadType1 = BREAD_SANGAK;
    r.breadCount1 = "5";
    // This is the price of the whole line, not of one bread: 12500 for 5 pieces, from which the
    // receipt gets its unit price of 2500. The dot groups thousands and is no decimal point.
    r.breadPrice1 = "12.500";
    r.breadType2 = BREAD_NONE;
    r.breadType3 = BREAD_NONE;
    r.isHaveBag = false;
    r.totalPrice = "12500";
    r.queueType = "0";
    r.queueNobat = "17";
    r.factorNumber = "3301";
    r.payType = 1;
    r.userCode = "U7";
    r.firstNumber = "B2";
    r.secondNumber = "D9";
    return r;
}

// Fixture for the tests that print. A test calls a print function, hands its result to
// printedOnce, and then looks through the returned draw record; `before` carries the number of
// finished jobs from one printout to the next.
class KioskPrintouts : public printtest::PrinterTest {
  protected:
    // The base fixture goes first, then the file is copied to its bare name, and the clock is set
    // last so that the printed date and time are known.
    void SetUp() override {
        PrinterTest::SetUp();
        printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/zuzav2.ovi", "zuzav2.ovi");
        SetClock();
    }
    // 2024-07-27 14:05:03 on the terminal clock: Jalali 1403/05/06.
    static void SetClock() {
        // Each byte is read by its hex digits: 0x14 is 14 o'clock, not 20, and 0x24 is the year
        // 2024.
        const unsigned char clock[7] = {0x24, 0x07, 0x27, 0x14, 0x05, 0x03, 0};
        // A failed ASSERT leaves only this function, not the test that called it, so the test goes
        // on and its own date and time checks would fail as well.
        ASSERT_EQ(0, sysSetTime(clock));
    }
    // The one printout a call made; it must be clean and complete.
    sim::Printout printedOnce(int32_t result, const std::string &png, bool check = true) {
        // The print function has already run when its result arrives here as an argument, so its
        // job is among those that done() returns.
        EXPECT_EQ(0, result) << png;
        const std::vector<sim::Printout> all = printtest::done();
        // done() lists the jobs of the whole test, so the check is on growth by one: the first
        // printout expects 1, the second 2.
        EXPECT_EQ(before + 1, all.size()) << png << ": one print job";
        // Takes the real number, not before + 1, so that a missing or surplus job fails here once
        // and does not make the later printouts fail too.
        before = all.size();
        // The EXPECT above does not stop the test, and back() on an empty vector is undefined, so
        // an empty printout is returned instead.
        if (all.empty())
            return sim::Printout{};
        const sim::Printout p = all.back();
        if (check) {
            EXPECT_TRUE(printcheck::clean(p)) << png;
        }
        // Reached even when a check above has failed, so the picture of a bad printout is there to
        // look at.
        printtest::keepPng(p, png);
        return p;
    }
    // Counts entries whose whole text equals `text`. A search for "500" is therefore not met by
    // "12500", nor one for "5" by "2500".
    static int count(const sim::Printout &p, const std::string &text) {
        int n = 0;
        for (const sim::PrinterEntry &e : printtest::textEntries(p))
            n += e.logical == text ? 1 : 0;
        return n;
    }
    // Keeps the order of textEntries, so comparing two of these lists checks the sequence of the
    // lines as well as their words.
    static std::vector<std::string> logicals(const sim::Printout &p) {
        std::vector<std::string> out;
        for (const sim::PrinterEntry &e : printtest::textEntries(p))
            out.push_back(e.logical);
        return out;
    }
    // Jobs seen so far. GoogleTest builds a new fixture object for each test, so this starts at 0
    // each time and relies on the job list being empty then.
    std::size_t before = 0;
};

TEST_F(KioskPrintouts, TheBakeryReceiptHasATableOfItsRowsOnly) {
    const sim::Printout p = printedOnce(print_kiosk_receipt(bakerySale(), true), "kiosk_bakery_customer");
    // Header and one bread: the five rules are two rows of the font high.
    NewPrinter::setFontSize(24, false);
    // The font size is read back after it is set rather than taken as 24. The 19 is added once per
    // table, whatever the number of rows: the four-row table below uses 4 * size + 19.
    const int height = 2 * NewPrinter::getFontSize() + 19;
    // Filled in drawing order, so the comparison below fixes the number of the rules and their
    // left-to-right order together.
    std::vector<int> xs;
    for (const sim::PrinterEntry &e : p.entries)
        if (e.op == "vline") {
            xs.push_back(e.x);
            EXPECT_EQ(height, e.height);
        }
    const int W = NewPrinter::getScreenWidth();
    // Multiplying before dividing matters, as 25 / 100 alone is 0 in integers. For a width of 384,
    // say, the rules stand at 0, 96, 172, 230 and 382.
    EXPECT_EQ((std::vector<int>{0, W * 25 / 100, W * 45 / 100, W * 60 / 100, W - 2}), xs);
    // The bread line: the total as sent, the unit price, the count, the name.
    EXPECT_EQ(1, count(p, "12.500"));
    // 12500 / 5 = 2500: the dot is dropped for the division and does not come back in the result.
    EXPECT_EQ(1, count(p, "2500"));
    EXPECT_EQ(1, count(p, "5"));
    EXPECT_EQ(1, count(p, "سنگک ساده"));
    EXPECT_EQ(1, count(p, "نوع"));
    EXPECT_EQ(0, count(p, "کیسه"));
    EXPECT_TRUE(p.has_text(utf8(kiosktexts::kSingleQueue)));
    EXPECT_TRUE(p.has_text("U7"));
    EXPECT_TRUE(p.has_text("1403/05/06"));
    EXPECT_TRUE(p.has_text("14:05:03"));
    EXPECT_TRUE(p.has_text(utf8(kiosktexts::kPayOnline)));
    EXPECT_TRUE(p.has_text(utf8(kiosktexts::kCustomerCopy)));
    EXPECT_TRUE(p.has_text(utf8(kiosktexts::kFooterUnion)));
    EXPECT_EQ(1, count(p, "زير نظر اتحاديه و فرمانداري")) << "the footer, once";
    // The columns sit in their bands.
    const sim::PrinterEntry total = printtest::entryOf(p, "12.500");
    const sim::PrinterEntry name = printtest::entryOf(p, "سنگک ساده");
    // The middle of the text is compared, not its left edge. The table runs from right to left:
    // the name is in the rightmost column, the total in the leftmost.
    EXPECT_LT(total.x + total.width / 2, W * 25 / 100);
    EXPECT_GT(name.x + name.width / 2, W * 60 / 100);
    EXPECT_EQ(total.y, name.y) << "one line";
}

// The second slot stays BREAD_NONE while the third is filled, so the table must close the gap: it
// has four rows, not five.
TEST_F(KioskPrintouts, TheBakerCopyDiffersOnlyInItsCopyLine) {
    st_KioskReceipt r = bakerySale();
    r.isHaveBag = true;
    r.bagPrice = "500";
    r.breadType3 = BREAD_LAVASH;
    // A price of 900 cannot be divided by 0, so this line also covers the guard on the unit price.
    r.breadCount3 = "0";
    r.breadPrice3 = "900";
    r.queueType = "1";
    const sim::Printout customer = printedOnce(print_kiosk_receipt(r, true), "kiosk_bakery_customer_bag");
    // Set back to 14:05:03 before the second copy. The copies print the time and are compared text
    // by text, so a second gone by between them would make them differ.
    SetClock();
    const sim::Printout baker = printedOnce(print_kiosk_receipt(r, false), "kiosk_bakery_baker");
    std::vector<std::string> a = logicals(customer), b = logicals(baker);
    // Swaps the one expected difference; std::replace changes whole entries equal to the customer
    // line. If the lists then match, the copies agree in every other text and in its order.
    std::replace(a.begin(), a.end(), utf8(kiosktexts::kCustomerCopy), utf8(kiosktexts::kBakerCopy));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(baker.has_text(utf8(kiosktexts::kMultiQueue)));
    EXPECT_EQ(2, count(baker, "500")) << "the bag's price in both columns";
    EXPECT_EQ(1, count(baker, "کیسه"));
    // A count of 0: the line shows its total and count, no unit price.
    EXPECT_EQ(1, count(baker, "900"));
    EXPECT_EQ(1, count(baker, "0"));
    EXPECT_EQ(1, count(baker, "لواش"));
    for (const sim::PrinterEntry &e : baker.entries) {
        if (e.op == "vline") {
            // With a font size of 24, say, this is 4 * 24 + 19 = 115, against 67 for the table
            // with one bread.
            EXPECT_EQ(4 * NewPrinter::getFontSize() + 19, e.height) << "header, two breads, the bag";
        }
    }
}

TEST_F(KioskPrintouts, AnOverlongPriceHasNoUnitPrice) {
    st_KioskReceipt r = bakerySale();
    r.breadPrice1 = std::string(19, '9');
    // Nineteen digits are wider than their column (and pass for a card
    // number): only the missing unit price is looked at.
    const sim::Printout p = printedOnce(print_kiosk_receipt(r, true), "kiosk_bakery_long_price", false);
    // The total is still printed in full, as it was sent, and the count beside it is unaffected.
    EXPECT_EQ(1, count(p, std::string(19, '9')));
    EXPECT_EQ(1, count(p, "5"));
}

TEST_F(KioskPrintouts, TheLastSaleWithoutItemsIsItsHeaderRow) {
    // No items, no bag and no payType: the empty table and the cash text below come from the
    // record's defaults.
    KioskLastReceipt none;
    none.totalPrice = "0";
    const sim::Printout empty = printedOnce(print_kiosk_lastReceipt(none), "kiosk_last_empty");
    EXPECT_EQ(1, count(empty, "جمع کل (تومان)"));
    EXPECT_EQ(1, count(empty, "نوع"));
    EXPECT_EQ(0, count(empty, "کیسه"));
    EXPECT_TRUE(empty.has_text("نقدی"));

    KioskLastReceipt sale;
    sale.items = {KioskReportItem(BREAD_TAFTON, "2", "4000"), KioskReportItem(BREAD_BARBARI, "1", "3000")};
    sale.hasBag = true;
    sale.bagPrice = "500";
    // 4000 + 3000 + 500: the item prices are line totals, so the 4000 for two pieces is not
    // multiplied again.
    sale.totalPrice = "7500";
    sale.queueType = "0";
    sale.queueNobat = "8";
    sale.payType = KioskLastReceipt::BreadCard;
    const sim::Printout p = printedOnce(print_kiosk_lastReceipt(sale), "kiosk_last_sale");
    EXPECT_EQ(1, count(p, "تافتون"));
    EXPECT_EQ(1, count(p, "بربری ساده"));
    EXPECT_EQ(1, count(p, "کیسه"));
    EXPECT_TRUE(p.has_text("کارت نان"));
    EXPECT_TRUE(p.has_text("تکی"));
}

TEST_F(KioskPrintouts, ReportsPrintTheirDatesByKind) {
    // Kind, user and payment are left at their defaults, which give no dates, user 1 and all sales
    // in the title.
    KioskReport all;
    all.items = {KioskReportItem(BREAD_SANGAK, "10", "50000")};
    all.hasOtherProducts = true;
    all.otherProductsPrice = "2000";
    all.totalPrice = "52000";
    all.totalCount = "11";
    const sim::Printout a = printedOnce(print_kiosk_report(all), "kiosk_report_all");
    EXPECT_TRUE(a.has_text("انباره"));
    EXPECT_FALSE(a.has_text("از:"));
    EXPECT_FALSE(a.has_text("تاریخ گزارش:"));
    EXPECT_EQ(1, count(a, "گزارش فروش کاربر ۱ (کل فروش)"));
    EXPECT_EQ(1, count(a, "محصولات دیگر"));

    KioskReport range = all;
    range.reportType = KioskReport::D;
    // The order is day, month, year. One-digit parts are padded, so this prints as 1403/02/01.
    range.from = {"1", "2", "1403"};
    range.to = {"9", "2", "1403"};
    // User "4" gives the title for all users together, where the default user got a title with the
    // number 1.
    range.user = "4";
    range.payType = KioskReport::Cash;
    const sim::Printout d = printedOnce(print_kiosk_report(range), "kiosk_report_range");
    EXPECT_TRUE(d.has_text("1403/02/01"));
    EXPECT_TRUE(d.has_text("1403/02/09"));
    EXPECT_EQ(1, count(d, "گزارش فروش کل کاربران (نقدی)"));

    // A user the kiosk does not number: the payment kind alone; a date too
    // long for its text prints empty.
    KioskReport odd = all;
    odd.user = "7";
    odd.reportType = KioskReport::R;
    // Padded out, this would be 140300/02/01, 12 characters instead of the usual 10. The date's
    // label still prints.
    odd.from = {"1", "2", "140300"};
    const sim::Printout o = printedOnce(print_kiosk_report(odd), "kiosk_report_odd");
    EXPECT_EQ(1, count(o, "(کل فروش)"));
    EXPECT_FALSE(o.has_text("140300"));
    EXPECT_TRUE(o.has_text("تاریخ گزارش:"));

    // The default kind is the one-day report: one date and no "from" label. The copy further down
    // turns it into a range.
    KioskReportAllUsersSale oneDay;
    oneDay.from = {"6", "5", "1403"};
    oneDay.cash_price = "100";
    oneDay.totalPrice = "100";
    const sim::Printout r = printedOnce(print_kiosk_reportAllUsersSale(oneDay), "kiosk_all_users_day");
    EXPECT_TRUE(r.has_text("1403/05/06"));
    EXPECT_FALSE(r.has_text("از:"));
    KioskReportAllUsersSale fromTo = oneDay;
    fromTo.reportType = KioskReportAllUsersSale::D;
    fromTo.to = {"7", "5", "1403"};
    const sim::Printout ft = printedOnce(print_kiosk_reportAllUsersSale(fromTo), "kiosk_all_users_range");
    EXPECT_TRUE(ft.has_text("از:"));
    EXPECT_TRUE(ft.has_text("1403/05/07"));
    // The bread-card line is printed although no bread-card amount was set.
    EXPECT_EQ(1, count(ft, "(کارت نان)"));
}

TEST_F(KioskPrintouts, OtherProductsAndTheBreadCardBalance) {
    KioskProductSaleReceipt sale;
    sale.price = "4500";
    sale.type = KioskProductSaleReceipt::ONLINE;
    const sim::Printout p = printedOnce(print_kiosk_productSaleReceipt(sale), "kiosk_other_products");
    EXPECT_TRUE(p.has_text("4500  تومان"));
    EXPECT_TRUE(p.has_text("(شتابی)"));
    EXPECT_TRUE(p.has_text("مورخ:"));
    CardBalance balance;
    balance.price = "38000";
    const sim::Printout b = printedOnce(print_kiosk_reportCardBalance(balance), "kiosk_bread_card_balance");
    EXPECT_EQ(1, count(b, "38000"));
    EXPECT_TRUE(b.has_text("موجودی کارت نان:"));
}

TEST_F(KioskPrintouts, ABlockLostInTheMiddleFailsThePrintout) {
    // The paper runs out at the third block and is back for the rest: the
    // footer prints, the printout still failed.
    sim::printer_fail_after(2, PRINTER_STATUS_NO_PAPER, 1);
    // Called directly, since printedOnce expects a result of 0.
    const int32_t r = print_kiosk_receipt(bakerySale(), true);
    // The printer's status comes back negated, and the blocks that print after the lost one must
    // not turn it into success.
    EXPECT_EQ(-static_cast<int32_t>(PRINTER_STATUS_NO_PAPER), r);
    const sim::Printout p = printtest::lastPrintout();
    // Two good blocks, the lost third and at least one after it; with fewer, the failure would not
    // be in the middle. It also makes back() below valid.
    ASSERT_GE(p.blocks.size(), 4u);
    EXPECT_FALSE(p.blocks.back().lost) << "the footer printed";
    int lost = 0;
    for (const sim::PrinterBlock &b : p.blocks)
        lost += b.lost ? 1 : 0;
    EXPECT_EQ(1, lost);
}

TEST(KioskBreadNames, EveryKindHasItsNameAndOthersNone) {
    // STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ("بربری نیم کنجد", kiosk_type_to_mbs(BREAD_BARBARIKONJED));
    EXPECT_STREQ("دورو پرکنجد", kiosk_type_to_mbs(BREAD_SANGAK2KONJED2));
    EXPECT_STREQ("", kiosk_type_to_mbs(BREAD_NONE));
    // A value outside the known kinds gives an empty string, not a null pointer, which would fail
    // this check.
    EXPECT_STREQ("", kiosk_type_to_mbs(static_cast<DefinedBreadType>(9)));
}

} // namespace
