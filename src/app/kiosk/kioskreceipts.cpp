// The kiosk printouts.
#include "kioskreceipts.h"

#include <cstdio>
#include <string>
#include <vector>

#include "helper_string.h"
#include "kiosktexts.h"
#include "newprinter.h"
#include "tools.h"

namespace {

using Dfb::NewPrinter;

const char *const kLogo = "zuzav2.ovi";
const char *const kRuleDashes = "--------------------------------------"; // 38
// The engine's error for a logo picture it cannot read: no printer fault.
constexpr int32_t kLogoUnreadable = -2590;
// The most digits a line total may have for the unit price to be worked out.
constexpr std::size_t kMaxPriceDigits = 18;

// UTF-8 texts of the printouts drawn with uPrinter / uPrinterLn.
const char *const kQueueU = "نوبت درصف";
const char *const kSingleQueueU = "تکی";
const char *const kMultiQueueU = "چندتایی";
const char *const kDateU = "تاریخ:";
const char *const kDatedU = "مورخ:";
const char *const kTimeU = "زمان:";
const char *const kLastSaleU = "آخرین فاکتورفروش:";
const char *const kSumTomanU = "جمع کل (تومان)";
const char *const kTotalTomanU = "مبلغ کل (تومان)";
const char *const kCountU = "تعداد";
const char *const kKindU = "نوع";
const char *const kBagU = "کیسه";
const char *const kPayKindU = "نوع پرداخت:";
const char *const kPayKindHeadU = "نوع پرداخت";
const char *const kOnlineU = "شتابی";
const char *const kBreadCardU = "کارت نان";
const char *const kCashU = "نقدی";
const char *const kCashP = "(نقدی)";
const char *const kOnlineP = "(شتابی)";
const char *const kBreadCardP = "(کارت نان)";
const char *const kAllSalesP = "(کل فروش)";
const char *const kOtherProductsTitleU = "خرید محصولات دیگر:";
const char *const kPurchaseAmountU = "مبلغ خرید:";
const char *const kTomanU = "تومان";
const char *const kBreadCardBalanceU = "موجودی کارت نان:";
const char *const kPaymentsDoneU = "گزارش پرداخت های انجام شده";
const char *const kReportDateU = "تاریخ گزارش:";
const char *const kFromU = "از:";
const char *const kToU = "تا:";
const char *const kReportKindU = "نوع گزارش:";
const char *const kStoreU = "انباره";
const char *const kPurchaseCountU = "تعداد خرید:";
const char *const kOtherProductsU = "محصولات دیگر";

// The blocks of one printout: each handed off and the page cleared for the
// next; the first failed hand-off is the printout's result.
class Blocks {
  public:
    // Notes the result of sending the current block, then clears the page, so the next block
    // starts fresh. The printouts set their font again after a hand-off instead of relying on the
    // one used before it.
    void handOff() {
        note(NewPrinter::printerStart());
        NewPrinter::printerInit(0);
    }
    void logo(const char *path) {
        // A missing picture must not make the whole printout fail, so this one error is dropped.
        // Any other non-zero result counts like a failed hand-off.
        const int32_t r = NewPrinter::printerLogo(path);
        if (r != kLogoUnreadable)
            note(r);
    }
    int32_t result() const { return result_; }

  private:
    void note(int32_t r) {
        // Only the first non-zero result is kept. Nothing stops at a failure: the later blocks are
        // still composed and handed off, and the caller learns of the failure from result() at the
        // end.
        if (r != 0 && result_ == 0)
            result_ = r;
    }
    int32_t result_ = 0;
};

struct Now {
    char date[16];
    char time[16];
};

// Reads the clock once per printout, so the date and the time on the paper belong to the same
// reading even when printing takes a while.
Now now() {
    DateTime t;
    dt_reset(&t);
    helper::Tools().getCurrentTime(&t);
    Now n{};
    // The clock's year counts from 1380: a stored 24 prints as 1404. The remainders by 100 hold
    // month and day to two digits, so the usual text is ten characters and fits the 16 with its
    // terminator.
    std::snprintf(n.date, sizeof n.date, "%04d/%02d/%02d", static_cast<int>(t.year) + 1380, t.month % 100,
                  t.day % 100);
    std::snprintf(n.time, sizeof n.time, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return n;
}

// Opens a printout but does not hand it off: the lines the caller draws next share the block with
// the logo, up to the caller's first handOff().
void head(Blocks &b) {
    NewPrinter::printerInit(0);
    b.logo(kLogo);
    NewPrinter::printerGap(10);
}

// A Windows-1256 label at the right and its value at the left of one line;
// no value, no second text on the line.
void pairTxt(const char *label, const std::string &value) {
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", label);
    if (value.empty())
        return;
    // printerTXT has already moved below the label, so the cursor steps back up to put the value
    // on the same line. The return above must come first: with no second text to move down again,
    // the next line would land on the label.
    NewPrinter::printerGoUp();
    NewPrinter::printerTXT(DSTF_LEFT, "%s", value.c_str());
}

// The same in UTF-8: the label's line ends after the value.
void pairU(const char *label, const std::string &value) {
    NewPrinter::uPrinter(DSTF_RIGHT, "%s", label);
    NewPrinter::uPrinterLn(DSTF_LEFT, "%s", value.c_str());
}

void dateAndTime(const char *dateLabel, const Now &n) {
    pairU(dateLabel, n.date);
    pairU(kTimeU, n.time);
}

// The footer lines: the union and province lines and the dashed rule (its 38
// dashes, or as many as the paper holds in the font).
void footerLines() {
    NewPrinter::printerTXT(DSTF_CENTER, "%s", kiosktexts::kFooterUnion);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", kiosktexts::kFooterProvince);
    std::string dashes = kRuleDashes;
    // Drops one dash at a time until the rule fits, and keeps at least one. With dashes 12 dots
    // wide on 384-dot paper, 38 dashes need 456 dots, so 32 remain. The width is measured in the
    // current font, so callers choose the font size before calling.
    while (dashes.size() > 1 && NewPrinter::getTextWidth(dashes.c_str()) > NewPrinter::getScreenWidth())
        dashes.pop_back();
    NewPrinter::printerTXT(DSTF_CENTER, "%s", dashes.c_str());
}

// The footer block that closes every printout but the bakery receipt.
void footer(Blocks &b) {
    NewPrinter::printerInit(0);
    NewPrinter::setFontSize(24, false);
    footerLines();
    NewPrinter::printerGap(60);
    b.handOff();
}

// A report date as year/month/day (year padded to 4, month and day to 2);
// empty when its parts do not fit.
std::string reportDate(const KioskReportDate &d) {
    // Room for exactly four year digits, two separators, two month digits, two day digits and the
    // terminator: 4 + 2 + 2 + 2 + 1 = 11.
    char out[11] = {0};
    if (helper::String::sprintStrDate(out, '/', d.year.c_str(), d.month.c_str(), d.day.c_str()) == nullptr)
        return "";
    return out;
}

// Draws one three-column table in a block the caller still has to hand off. Each row holds an
// amount, a count and a kind, in that order, and the first row is the heading. The border flags go
// by row position, so a caller that passes them must keep them in step with its rows.
void table(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &top,
           const std::vector<bool> &bottom) {
    NewPrinter::printerInit(0);
    NewPrinter::setFontSize(24, false);
    NewPrinter::TableOptions o;
    o.columns = {0.4, 0.2, 0.4};
    o.rowTopBorders = top;
    o.rowBottomBorders = bottom;
    NewPrinter::uPrinterTable(rows, o);
}

// Cash is the default, so a payment type other than the two named is also printed as cash.
const char *lastReceiptPay(KioskLastReceipt::payment_type t) {
    switch (t) {
    case KioskLastReceipt::Online: return kOnlineU;
    case KioskLastReceipt::BreadCard: return kBreadCardU;
    default: return kCashU;
    }
}

} // namespace

// The result is a UTF-8 literal: it is never null, needs no freeing and must go to the uPrinter
// calls, not to printerTXT. BREAD_NONE and kinds not listed give an empty text.
const char *kiosk_type_to_mbs(DefinedBreadType breadType) {
    switch (breadType) {
    case BREAD_SANGAK: return "سنگک ساده";
    case BREAD_SANGAK1KONJED: return "یک رو کنجد";
    case BREAD_SANGAK2KONJED: return "دورو کنجد";
    case BREAD_SANGAK2KONJED2: return "دورو پرکنجد";
    case BREAD_BARBARI: return "بربری ساده";
    case BREAD_BARBARIKONJED: return "بربری نیم کنجد";
    case BREAD_BARBARIKONJED2: return "بربری پرکنجد";
    case BREAD_LAVASH: return "لواش";
    case BREAD_TAFTON: return "تافتون";
    default: return "";
    }
}

// Draws one row of the bakery receipt's table. The first three texts are Windows-1256 and the last
// is UTF-8, so they go through different print calls and cannot be swapped. Null is accepted for
// each and leaves its cell blank. On 384-dot paper the band centres are 48, 134, 201 and 307.
void print_kiosk_tableRow(const char *columnA, const char *columnB, const char *columnC, const char *columnD) {
    const int W = NewPrinter::getScreenWidth();
    // Centres of the bands 0-25 %, 25-45 %, 45-60 % and 60-100 %.
    const int centre[4] = {W * 25 / 200, W * 70 / 200, W * 105 / 200, W * 160 / 200};
    const char *cp1256[3] = {columnA, columnB, columnC};
    for (int i = 0; i < 3; ++i) {
        // An empty text neither moves the cursor nor takes the margin, so it
        // must not step the line back either.
        if (cp1256[i] == nullptr || cp1256[i][0] == '\0')
            continue;
        // Centred text sits around the middle of the paper, so the margin is the distance from
        // there to the band's centre. At 384 dots the first column gets 48 - 192 = -144, a shift
        // to the left.
        NewPrinter::horizontalMargin(centre[i] - W / 2);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", cp1256[i]);
        // Back to the row's own line, so that the next column is drawn beside this text and not
        // below it.
        NewPrinter::printerGoUp();
    }
    // The margin is set even when the last text is empty, to 0, so that no shift meant for a
    // column is left over.
    NewPrinter::horizontalMargin(columnD != nullptr && columnD[0] != '\0' ? centre[3] - W / 2 : 0);
    // This column comes last because its call is the one that ends the line; the columns before it
    // each stepped back up. A null text is replaced by an empty one, since %s needs a string.
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", columnD != nullptr ? columnD : "");
    NewPrinter::horizontalMargin(0);
}

// Prints the row of one of the receipt's three bread slots, numbered 0 to 2. Another number, or a
// slot holding BREAD_NONE, prints nothing. The caller sizes the table's vertical lines by the same
// BREAD_NONE test, so the two must stay in agreement.
void print_kiosk_breadType(st_KioskReceipt receipt, int whichBread, int horizontalMargin) {
    if (horizontalMargin < 0)
        horizontalMargin = 0;
    (void)horizontalMargin;
    DefinedBreadType kind = BREAD_NONE;
    // These point into the function's own copy of the receipt, which lives until it returns. They
    // are set whenever the switch is passed, because its default leaves the function.
    const std::string *count = nullptr, *price = nullptr;
    switch (whichBread) {
    case 0: kind = receipt.breadType1, count = &receipt.breadCount1, price = &receipt.breadPrice1; break;
    case 1: kind = receipt.breadType2, count = &receipt.breadCount2, price = &receipt.breadPrice2; break;
    case 2: kind = receipt.breadType3, count = &receipt.breadCount3, price = &receipt.breadPrice3; break;
    default: return;
    }
    if (kind == BREAD_NONE)
        return;
    // The price may arrive with separators, so only its digits are used for the calculation:
    // "120,000" becomes 120000. The row itself still shows the price as it came.
    std::string digits;
    for (char c : *price)
        if (c >= '0' && c <= '9')
            digits += c;
    const int n = kioskrecords::number(*count);
    std::string unit;
    // A count of zero or less would make the division meaningless or impossible, so the unit price
    // then stays blank. The length limit keeps stoll from throwing: any 18-digit number fits a
    // long long, while some 19-digit ones do not.
    if (n > 0 && !digits.empty() && digits.size() <= kMaxPriceDigits) {
        const long long total = std::stoll(digits);
        // Whole-number division drops the remainder: 120000 for 4 loaves gives 30000, and 100000
        // for 3 gives 33333. The result has no separators.
        unit = std::to_string(total / n);
    }
    print_kiosk_tableRow(price->c_str(), unit.c_str(), count->c_str(), kiosk_type_to_mbs(kind));
}

// Prints the bakery receipt, block by block, and returns the first error of any block, or 0. Both
// copies carry the same content; `customer` only chooses the line that names the copy.
int32_t print_kiosk_receipt(st_KioskReceipt receipt, bool customer) {
    // Declared first and kept until the return, so the job object outlives every block handed off
    // below.
    Dfb::PrintJob job;
    Blocks b;
    const Now n = now();
    const int W = NewPrinter::getScreenWidth();

    head(b);
    NewPrinter::printerTXT(DSTF_CENTER, "%s  %s", kiosktexts::kUserCode, receipt.userCode.c_str());
    NewPrinter::printerTXT(DSTF_CENTER, "%s  %s", kiosktexts::kFactorNumber, receipt.factorNumber.c_str());
    b.handOff();

    NewPrinter::setFontSize(24, true);
    // Only the exact text "0" means a single-loaf queue; anything else, an empty text included,
    // prints as the multiple one.
    NewPrinter::printerTXT(DSTF_CENTER, "%s %s  %s", kiosktexts::kQueue, receipt.queueNobat.c_str(),
                           receipt.queueType == "0" ? kiosktexts::kSingleQueue : kiosktexts::kMultiQueue);
    b.handOff();

    NewPrinter::setFontSize(24, false);
    pairTxt(kiosktexts::kDate, n.date);
    pairTxt(kiosktexts::kTime, n.time);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", kiosktexts::kYourPurchase);
    NewPrinter::printerGap(10);
    b.handOff();

    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(6);
    // Counts the rows that will be printed below: the heading, the bag if there is one, and each
    // filled bread slot. The vertical lines are drawn before the text, so their length has to be
    // known here. A row added to the table must be counted too.
    int rows = 1 + (receipt.isHaveBag ? 1 : 0);
    for (DefinedBreadType t : {receipt.breadType1, receipt.breadType2, receipt.breadType3})
        rows += t != BREAD_NONE ? 1 : 0;
    NewPrinter::printerLine(1, 4);
    // Moves up 4 so the vertical lines start at the horizontal rule; the gap of 4 after them
    // undoes this before the heading is printed.
    NewPrinter::printerGap(-4);
    // Two breads and a bag make 4 rows with the heading; at a font size of 24 the lines are 4 * 24
    // + 19 = 115 dots long.
    const int height = rows * NewPrinter::getFontSize() + 19;
    // The inner lines stand on the band edges print_kiosk_tableRow centres its texts between, so
    // the percentages must change together. On 384-dot paper they are at 96, 172 and 230, and the
    // right edge is drawn at 382 to stay within the width.
    for (int x : {0, W * 25 / 100, W * 45 / 100, W * 60 / 100, W - 2})
        NewPrinter::printerVerticalLine(x, height, 1);
    NewPrinter::printerGap(4);
    print_kiosk_tableRow(kiosktexts::kLineTotal, kiosktexts::kUnitPrice, kiosktexts::kCount, kKindU);
    NewPrinter::printerLine(1, 4);
    for (int which = 0; which < 3; ++which)
        print_kiosk_breadType(receipt, which, 4);
    // The receipt always counts one bag, so the bag's price serves as both line total and unit
    // price.
    if (receipt.isHaveBag)
        print_kiosk_tableRow(receipt.bagPrice.c_str(), receipt.bagPrice.c_str(), "1", kBagU);
    NewPrinter::printerLine(1, 4);
    b.handOff();

    NewPrinter::setFontSize(24, true);
    char total[300];
    // An overlong total is cut to the buffer and still terminated.
    std::snprintf(total, sizeof total, "%s  %s", receipt.totalPrice.c_str(), kiosktexts::kToman);
    pairTxt(kiosktexts::kTotalPrice, total);
    b.handOff();

    NewPrinter::setFontSize(24, false);
    // A payment type outside 0 to 2 gives an empty text, and pairTxt then prints the label alone.
    const char *pay = receipt.payType == 1   ? kiosktexts::kPayOnline
                      : receipt.payType == 2 ? kiosktexts::kPayBreadCard
                      : receipt.payType == 0 ? kiosktexts::kPayCash
                                             : "";
    pairTxt(kiosktexts::kPayment, pay);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", customer ? kiosktexts::kCustomerCopy : kiosktexts::kBakerCopy);
    b.handOff();

    NewPrinter::setFontSize(24, true);
    NewPrinter::printerGap(30);
    pairTxt(kiosktexts::kBakerCode, receipt.firstNumber);
    pairTxt(kiosktexts::kDayCode, receipt.secondNumber);
    b.handOff();

    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(30);
    // Uses the footer's lines directly instead of footer(), because this receipt wants a gap above
    // them in the same block.
    footerLines();
    NewPrinter::printerGap(60);
    b.handOff();
    return b.result();
}

// Reprints the last sale as one table, with the queue number above it. Date and time are those of
// this printing, taken from the clock, not from the record.
int32_t print_kiosk_lastReceipt(KioskLastReceipt report) {
    Dfb::PrintJob job;
    Blocks b;
    const Now n = now();
    head(b);
    NewPrinter::setFontSize(24, true);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s %s  %s", kQueueU, report.queueNobat.c_str(),
                           report.queueType == "0" ? kSingleQueueU : kMultiQueueU);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(10);
    dateAndTime(kDateU, n);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerGap(10);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", kLastSaleU);
    NewPrinter::printerGap(10);
    b.handOff();

    std::vector<std::vector<std::string>> rows = {{kSumTomanU, kCountU, kKindU}};
    // The list sets the number of rows, unlike the three fixed slots of the bakery receipt. An
    // item of unknown kind keeps its row, with the kind left blank.
    for (const KioskReportItem &it : report.items)
        rows.push_back({it.price, it.count, kiosk_type_to_mbs(it.breadType)});
    if (report.hasBag)
        rows.push_back({report.bagPrice, "1", kBagU});
    table(rows, {}, {});
    NewPrinter::printerGap(20);
    NewPrinter::setFontSize(24, true);
    pairU(kTotalTomanU, report.totalPrice);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(10);
    pairU(kPayKindU, lastReceiptPay(report.payType));
    NewPrinter::printerLine(-1, 10);
    b.handOff();
    footer(b);
    return b.result();
}

int32_t print_kiosk_productSaleReceipt(KioskProductSaleReceipt report) {
    Dfb::PrintJob job;
    Blocks b;
    const Now n = now();
    head(b);
    dateAndTime(kDatedU, n);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerGap(10);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", kOtherProductsTitleU);
    NewPrinter::printerGap(10);
    // As in the other printouts of a single sale, a type that is neither online nor bread card is
    // shown as cash.
    pairU(kPayKindU, report.type == KioskProductSaleReceipt::ONLINE      ? kOnlineP
                     : report.type == KioskProductSaleReceipt::BREADCARD ? kBreadCardP
                                                                         : kCashP);
    NewPrinter::printerGap(10);
    NewPrinter::setFontSize(24, true);
    pairU(kPurchaseAmountU, report.price + "  " + kTomanU);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(20);
    NewPrinter::printerLine(-1, 10);
    b.handOff();
    footer(b);
    return b.result();
}

int32_t print_kiosk_reportCardBalance(CardBalance Balance) {
    Dfb::PrintJob job;
    Blocks b;
    const Now n = now();
    head(b);
    dateAndTime(kDateU, n);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerGap(10);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", kBreadCardBalanceU);
    NewPrinter::printerGap(10);
    // The amount goes to the right and the currency to the left, so the line reads right to left
    // as amount, then unit. The title above serves as its label.
    NewPrinter::uPrinter(DSTF_RIGHT, "%s", Balance.price.c_str());
    NewPrinter::uPrinterLn(DSTF_LEFT, "%s", kTomanU);
    NewPrinter::printerGap(20);
    NewPrinter::printerLine(-1, 10);
    b.handOff();
    footer(b);
    return b.result();
}

int32_t print_kiosk_reportAllUsersSale(KioskReportAllUsersSale report) {
    Dfb::PrintJob job;
    Blocks b;
    const Now n = now();
    head(b);
    dateAndTime(kDateU, n);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerGap(10);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", kPaymentsDoneU);
    // A report of type R covers one day, so only `from` is printed; the other types print both
    // ends of the range. A date whose parts do not fit leaves its label with an empty value.
    if (report.reportType == KioskReportAllUsersSale::R) {
        pairU(kReportDateU, reportDate(report.from));
    } else {
        pairU(kFromU, reportDate(report.from));
        pairU(kToU, reportDate(report.to));
    }
    NewPrinter::printerGap(10);
    b.handOff();

    // The rows are fixed, so a payment kind without sales still has its line. Each border list has
    // four flags, one for the heading and one for each kind.
    table({{kSumTomanU, kCountU, kPayKindHeadU},
           {report.cash_price, report.cash_count, kCashP},
           {report.online_price, report.online_count, kOnlineP},
           {report.breadCard_price, report.breadCard_count, kBreadCardP}},
          {true, true, true, true}, {true, true, true, true});
    NewPrinter::printerGap(10);
    NewPrinter::setFontSize(24, true);
    // The total is printed as the record gives it; it is not added up from the rows.
    pairU(kSumTomanU, report.totalPrice);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(10);
    NewPrinter::printerLine(-1, 10);
    b.handOff();
    footer(b);
    return b.result();
}

int32_t print_kiosk_report(KioskReport report) {
    Dfb::PrintJob job;
    Blocks b;
    const Now n = now();
    head(b);
    dateAndTime(kDateU, n);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerGap(10);

    // "1" to "3" are single users and "4" is all of them together; another value gives an empty
    // title, handled below.
    const char *user = report.user == "1"   ? "گزارش فروش کاربر ۱"
                       : report.user == "2" ? "گزارش فروش کاربر ۲"
                       : report.user == "3" ? "گزارش فروش کاربر ۳"
                       : report.user == "4" ? "گزارش فروش کل کاربران"
                                            : "";
    // A payment type other than the three named stands for all sales.
    const char *kind = report.payType == KioskReport::Cash        ? kCashP
                       : report.payType == KioskReport::Online    ? kOnlineP
                       : report.payType == KioskReport::BreadCard ? kBreadCardP
                                                                  : kAllSalesP;
    // A user the kiosk does not number has no title of its own: the payment
    // kind stands alone.
    if (user[0] != '\0')
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s %s", user, kind);
    else
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", kind);

    // Type A is a running store and has no dates to show, R has a single date and D a range.
    switch (report.reportType) {
    case KioskReport::A: pairU(kReportKindU, kStoreU); break;
    case KioskReport::R: pairU(kReportDateU, reportDate(report.from)); break;
    case KioskReport::D:
        pairU(kFromU, reportDate(report.from));
        pairU(kToU, reportDate(report.to));
        break;
    }
    pairU(kPurchaseCountU, report.totalCount);
    NewPrinter::printerGap(10);
    b.handOff();

    std::vector<std::vector<std::string>> rows = {{kSumTomanU, kCountU, kKindU}};
    // The flags grow with the rows: the heading is ruled above and below, and the bread and bag
    // rows have no rules of their own.
    std::vector<bool> top = {true}, bottom = {true};
    for (const KioskReportItem &it : report.items) {
        rows.push_back({it.price, it.count, kiosk_type_to_mbs(it.breadType)});
        top.push_back(false);
        bottom.push_back(false);
    }
    if (report.hasBag) {
        rows.push_back({report.bagPrice, report.bagCount, kBagU});
        top.push_back(false);
        bottom.push_back(false);
    }
    if (report.hasOtherProducts)
        rows.push_back({report.otherProductsPrice, "", kOtherProductsU});
    // The closing rule belongs to the other-products row, when there is one.
    top.push_back(false);
    // With two breads, a bag and other products there are five rows, and the flags are 1 + 2 + 1 +
    // 1 = 5, so this last one rules off the other-products row.
    bottom.push_back(true);
    table(rows, top, bottom);
    NewPrinter::printerGap(10);
    NewPrinter::setFontSize(24, true);
    pairU(kSumTomanU, report.totalPrice);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(10);
    NewPrinter::printerLine(-1, 10);
    b.handOff();
    footer(b);
    return b.result();
}
