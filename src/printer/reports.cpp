/*
 * Asks the cashier for a date range and a kind, reads the matching rows from the receipt store and
 * prints them either line by line or as counts and sums per kind. Both entry points run
 * askAndPrint, which fills the shared currentdate and currenttime, picks the direction and hands
 * the rows to one of four print functions. Those call head once, which shortens the caller's date
 * buffers in place, so the store has to be queried with the full dates first. Blocks are handed
 * over with printerStart, and printerInit begins the next.
 */
#include "reports.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "iso8583.h"
#include "menu.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "private/receipt_lines.h"
#include "receiptframe.h"
#include "tools.h"

using Dfb::NewPrinter;
using namespace receipt;

namespace {

// The details report prints at most this many lines.
constexpr long kMaxDetailRows = 1000;
// Ten characters of a date such as 1399/05/06 and the terminator. The prompts in askAndPrint take
// up to 10 characters, and shorten uses this size as its reading limit.
constexpr size_t kDateSize = 11;

// Picks the title in head and, in askAndPrint, the row limit and the print function.
enum class Report { Details, Totals };

// A stored amount of 1 to 12 digits as a number; false for anything else.
bool amountOf(const printdatabase &row, int64_t &value) {
    // Twelve digits reach at most 999999999999, so the value cannot overflow 64 bits. A bad
    // character leaves a partial number behind: "12x4" returns false with value at 12. Callers
    // must therefore use value after true alone.
    const std::string digits = field(row.amount);
    if (digits.empty() || digits.size() > 12)
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Adds a row's amount to `sum`; an amount that is not one adds nothing and
// is named on the console by its trace number.
void addAmount(const printdatabase &row, int64_t &sum) {
    int64_t value = 0;
    if (amountOf(row, value)) {
        sum += value;
        return;
    }
    std::printf("\r\nreport: the amount of STAN %s is not 1 to 12 digits; not added\r\n",
                field(row.stan).c_str());
}

// The part of a stored text from `from`, at most `count` characters, never
// past the text.
template <size_t N> std::string part(const char (&f)[N], size_t from, size_t count) {
    // substr throws when its start lies past the end, hence the test first. A time of 14:05:33
    // with 0 and 5 gives 14:05; a date of 1399/05/06 with 5 and 5 gives 05/06, and a date text of
    // five characters or fewer gives an empty string.
    const std::string text = field(f);
    return from < text.size() ? text.substr(from, count) : "";
}

// The filter of the details report. It admits the same five types as the switch in tally, so both
// reports take in the same rows; a type added here needs a case there and a label in kindLabel.
bool counted(int type) {
    switch (type) {
    case EMessageType_Sale:
    case EMessageType_BillPayment:
    case EMessageType_PrepaidCardSale:
    case EMessageType_SpecialSale:
    case EMessageType_TopUp:
        return true;
    default:
        return false;
    }
}

// Expects a type that counted has let through. The default branch serves top-ups, so a type
// admitted there without its own case here would print under the top-up label.
const char *kindLabel(int type) {
    switch (type) {
    case EMessageType_Sale:
        return displayText(MesDis_KharidTxt);
    case EMessageType_BillPayment:
        return printText(MSGP_HeaderBill);
    case EMessageType_PrepaidCardSale:
        return printText(MSGP_HeaderCharge);
    case EMessageType_SpecialSale:
        return printText(MSGP_HeaderSpecial);
    default:
        return printText(MSGP_HeaderTopup);
    }
}

// The title of a report by kind and direction.
std::string reportTitle(Report report, int type, bool rtl) {
    // A type of -1, which kindOf gives for all kinds, matches no case below and falls to the
    // defaults. Left to right, the totals report has one title whatever the kind.
    if (report == Report::Totals) {
        if (!rtl)
            return printText(MSGP_TotalReport);
        switch (type) {
        case EMessageType_Sale:
            return print_texts::kTotalsSale;
        case EMessageType_BillPayment:
            return print_texts::kTotalsBill;
        case EMessageType_TopUp:
        case EMessageType_PrepaidCardSale:
            return print_texts::kTotalsCharge;
        default:
            return print_texts::kTotalsAll;
        }
    }
    switch (type) {
    case EMessageType_Sale:
        return rtl ? print_texts::kDetailsSale : "Total Report/Buy";
    case EMessageType_BillPayment:
        return rtl ? print_texts::kDetailsBill : "Total Report/Bill";
    case EMessageType_TopUp:
    case EMessageType_PrepaidCardSale:
        return rtl ? print_texts::kDetailsCharge : "Total Report/Charge";
    default:
        return rtl ? print_texts::kTotalsAll : "Total Report/All";
    }
}

// A date text without its century (1399/05/06 becomes 99/05/06), in place.
void shorten(char *date) {
    // Source and target overlap, so the move is a memmove. For 1399/05/06 n is 10: eight
    // characters move to the front and the terminator goes to index 8. Nothing marks a date as
    // already shortened, so a second call would cut 99/05/06 to /05/06.
    const size_t n = strnlen(date, kDateSize);
    if (n < 2) {
        date[0] = '\0';
        return;
    }
    std::memmove(date, date + 2, n - 2);
    date[n - 2] = '\0';
}

// The head of every report: logo, title, terminal, the report's own date
// and time, and the range.
void head(Report report, char *startDate, char *stopDate, int type, bool rtl) {
    shorten(startDate);
    shorten(stopDate);
    NewPrinter::printerInit(0);
    NewPrinter::printerLogo(kLogo);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", reportTitle(report, type, rtl).c_str());
    char from[64], to[64];
    std::snprintf(from, sizeof from, "%s%s", printText(MSGP_From), startDate);
    std::snprintf(to, sizeof to, "%s%s", printText(MSGP_To), stopDate);
    // The directions differ in how two texts come to share a line. Right to left, printerGoUp
    // steps back up before the second text; left to right, uPrinter leaves the line open and
    // uPrinterLn ends it. The tables of the totals reports use the same two patterns.
    if (rtl) {
        pairRtl(printText(MSGP_ShomarePayaneh), terminalID_inv);
        pairRtl(currentdate, currenttime);
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", from);
        NewPrinter::printerGoUp();
        NewPrinter::printerTXT(DSTF_LEFT, "%s", to);
    } else {
        pairLtr(printText(MSGP_ShomarePayaneh), terminalID_inv);
        pairLtr(currentdate, currenttime);
        NewPrinter::uPrinter(DSTF_LEFT, "%s", from);
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", to);
    }
    // The head goes out as a block of its own, so the caller's body starts on a cleared page.
    NewPrinter::printerStart();
    NewPrinter::printerInit(0);
}

// Hands the block to the printer when the next line and its gap would pass
// the page's end, and goes on in a new one.
void roomFor(int gap) {
    // The comparison is strict, so a line that ends exactly at the page's end stays. With a font
    // size and a gap of 20 each and a page height of, say, 1000, a cursor at 960 still fits and
    // one at 961 starts a new block. The font size is read at each call, so the body font must be
    // set before the first row.
    if (NewPrinter::getCursor() + NewPrinter::getFontSize() + gap > NewPrinter::getPageHeight()) {
        NewPrinter::printerStart();
        NewPrinter::printerInit(0);
    }
}

// The lines of the details report; the count of the rows printed and the
// sum of their amounts.
void detailLines(const std::vector<printdatabase> &rows, bool rtl, int &count, int64_t &sum) {
    // count and sum are added to, not cleared, so callers pass zeros. A row whose amount cannot be
    // read is still printed and counted; it is missing from the sum alone.
    for (const printdatabase &row : rows) {
        std::printf("\r\nTransType =  %d\r\n", row.transactionType);
        if (!counted(row.transactionType))
            continue;
        ++count;
        addAmount(row, sum);
        const std::string hhmm = part(row.time, 0, 5);
        const std::string mmdd = part(row.date, 5, 5);
        const std::string amount = amountText(field(row.amount));
        const std::string stan = field(row.stan);
        const char *label = kindLabel(row.transactionType);
        // The line, its gap, and the gap that closes the body.
        roomFor(20);
        if (rtl)
            NewPrinter::printerTXT(DSTF_RIGHT, "%s %s  %s    %s   %s", hhmm.c_str(), mmdd.c_str(),
                                   stan.c_str(), amount.c_str(), label);
        else
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s %s  %s    %s   %s", mmdd.c_str(), hhmm.c_str(),
                                   stan.c_str(), amount.c_str(), label);
        // This gap and the 10 that the callers add after the last row make up the 20 asked of
        // roomFor above. A change to either must be carried into that figure.
        NewPrinter::printerGap(10);
    }
    std::fflush(stdout);
}

struct Tally {
    int count = 0;
    int64_t sum = 0;
};

// Count and sum per kind: sale, bill payment, voucher sale, special payment,
// top-up.
struct Tallies {
    Tally sale, bill, voucher, special, topup;
    int64_t total() const { return sale.sum + bill.sum + voucher.sum + special.sum + topup.sum; }
};

Tallies tally(const std::vector<printdatabase> &rows) {
    Tallies t;
    std::printf("\r\nprns.size() =  %u\r\n", static_cast<unsigned>(rows.size()));
    for (const printdatabase &row : rows) {
        std::printf("\r\nTransType =  %d\r\n", row.transactionType);
        // The continue in the default branch belongs to the for loop, not to the switch, so the
        // lines after the switch are reached with a pointer that is set. A first sale of 5000
        // takes t.sale from count 0 and sum 0 to count 1 and sum 5000.
        Tally *kind = nullptr;
        switch (row.transactionType) {
        case EMessageType_Sale:
            kind = &t.sale;
            break;
        case EMessageType_BillPayment:
            kind = &t.bill;
            break;
        case EMessageType_PrepaidCardSale:
            kind = &t.voucher;
            break;
        case EMessageType_SpecialSale:
            kind = &t.special;
            break;
        case EMessageType_TopUp:
            kind = &t.topup;
            break;
        default:
            continue;
        }
        ++kind->count;
        addAmount(row, kind->sum);
    }
    std::fflush(stdout);
    return t;
}

std::string totalLine(int64_t sum) {
    char line[160];
    // int64_t need not be long long, which %lld expects, hence the cast. A text longer than 159
    // characters is cut.
    std::snprintf(line, sizeof line, "%s%lld%s", printText(MSGP_Price),
                  static_cast<long long>(sum), displayText(MesDis_Rial));
    return line;
}

// The kind chosen in the report-type menu; false when the menu was left.
bool kindOf(int item, int &type) {
    // The order must follow the items of the menu: 0 sales, 1 bill payments, 2 top-ups, 3 all
    // kinds as -1. The range test comes before the lookup because the menu's result is used as an
    // index.
    static const int kKinds[] = {EMessageType_Sale, EMessageType_BillPayment, EMessageType_TopUp,
                                 -1};
    if (item < 0 || item > 3)
        return false;
    type = kKinds[item];
    return true;
}

void nothingToReport(bool storeFailed) {
    lcdCls();
    sysBeef(6, 500);
    show_message(0, 2, 64, storeFailed ? EMessage_namovafagh : EMessage_dadevojudnadarad2);
}

void askAndPrint(Report report) {
    helper::Tools tools;
    DateTime now;
    std::memset(&now, 0, sizeof now);
    tools.getCurrentTime(&now);
    char startDate[kDateSize], stopDate[kDateSize];
    std::memset(startDate, 0, sizeof startDate);
    std::memset(stopDate, 0, sizeof stopDate);
    // The clock's year counts from 1380, so 19 becomes 1399. The same number serves the offered
    // dates and the printed one.
    const int year = static_cast<int>(now.year) + 1380;
    std::snprintf(startDate, sizeof startDate, "%d/%02d/%02d", year, static_cast<int>(now.month),
                  static_cast<int>(now.day));
    // Both prompts offer the same day, so accepting them unchanged reports on today alone.
    std::memcpy(stopDate, startDate, sizeof stopDate);
    std::printf("\r\nReport Total Transactions");
    std::fflush(stdout);
    // The buffer carries the offered date in and the entered one out. The limit of 10 keeps the
    // eleventh byte for the terminator.
    if (tools.helper_getString(EMessage_StartDate, reinterpret_cast<uint8_t *>(startDate), 10,
                               true) != 0)
        return;
    if (tools.helper_getString(EMessage_StopDate, reinterpret_cast<uint8_t *>(stopDate), 10,
                               true) != 0)
        return;
    int type = 0;
    if (!kindOf(Display_menu(EMenu_CashierReportType, 0), type))
        return;

    std::vector<printdatabase> rows;
    bool found = false;
    bool storeFailed = false;
    try {
        // The store is created inside the try, so an exception from its constructor is caught too.
        // The count is taken before the rows are loaded, which refuses an oversized details report
        // without reading it into memory; exactly 1000 rows still pass. The totals report has no
        // such limit, since its table does not grow with the rows.
        printdatabase store;
        const long count = store.getRowCount(startDate, stopDate, type);
        std::printf("\r\nRow Count is %ld\r\n", count);
        std::fflush(stdout);
        if (report == Report::Details && count > kMaxDetailRows) {
            show_message(0, 2, 64, EMessage_MaxTranCountReached);
            return;
        }
        found = store.getReceipt(startDate, stopDate, rows, type);
    } catch (const std::exception &e) {
        std::printf("\r\nreceipt store: %s", e.what());
        storeFailed = true;
    }
    // found stays false after an exception, so a failed store and an empty range meet here and
    // storeFailed picks the message.
    if (!found || rows.empty()) {
        nothingToReport(storeFailed);
        return;
    }
    helper_loadConfigInformation();
    // head prints these two globals, so they are filled before a print function runs; other
    // callers of those functions have to fill them as well. The clock was read before the prompts,
    // so the printed time is that of the request.
    std::memset(currentdate, 0, sizeof currentdate);
    std::memset(currenttime, 0, sizeof currenttime);
    std::snprintf(currentdate, sizeof currentdate, "%02d/%02d/%02d", year,
                  static_cast<int>(now.month), static_cast<int>(now.day));
    std::snprintf(currenttime, sizeof currenttime, "%02d:%02d:%02d", static_cast<int>(now.hour),
                  static_cast<int>(now.minute), static_cast<int>(now.second));
    const bool rtl = GlobalDefinitions::RightToLeftPrint;
    if (report == Report::Details) {
        if (rtl)
            print_all_reportRightToLeft(startDate, stopDate, rows, type);
        else
            print_all_reportLeftToRight(startDate, stopDate, rows, type);
    } else {
        if (rtl)
            print_total_reportRightToLeft(startDate, stopDate, rows, type);
        else
            print_total_reportLeftToRight(startDate, stopDate, rows, type);
    }
}

} // namespace

void find_all_transactions() {
    askAndPrint(Report::Details);
}

void find_total_transactions() {
    askAndPrint(Report::Totals);
}

void print_all_reportRightToLeft(char *startDate, char *stopDate, std::vector<printdatabase> rows,
                                 int transaction_type) {
    // Declared first and so destroyed last, the job spans the blocks up to and including the
    // footer.
    Dfb::PrintJob job;
    head(Report::Details, startDate, stopDate, transaction_type, true);
    NewPrinter::setFontSize(20, false);
    NewPrinter::printerGap(20);
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", printText(MSGP_AllReport_Header));
    NewPrinter::printerGap(20);
    int count = 0;
    int64_t sum = 0;
    detailLines(rows, true, count, sum);
    // The closing gap that roomFor has already reserved below the last row.
    NewPrinter::printerGap(10);
    endBlock();
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerTXT(DSTF_CENTER, "%s%d", printText(MSGP_AllReport_Count), count);
    NewPrinter::printerStart();
    NewPrinter::printerInit(1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", totalLine(sum).c_str());
    endBlock();
    print_footer();
}

void print_all_reportLeftToRight(char *startDate, char *stopDate, std::vector<printdatabase> rows,
                                 int transaction_type) {
    Dfb::PrintJob job;
    {
        // The braces set how long each font object lives: the small one covers the header, the
        // rows and the count, the outer one takes in the grand total, and both are gone before the
        // footer.
        EnglishFont english;
        head(Report::Details, startDate, stopDate, transaction_type, false);
        NewPrinter::printerGap(20);
        int count = 0;
        int64_t sum = 0;
        {
            EnglishFont small(true, 14);
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s", printText(MSGP_AllReport_Header));
            NewPrinter::printerGap(20);
            detailLines(rows, false, count, sum);
            NewPrinter::printerGap(10);
            endBlock();
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s%d", printText(MSGP_AllReport_Count), count);
            NewPrinter::printerStart();
            NewPrinter::printerInit(1);
        }
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", totalLine(sum).c_str());
        endBlock();
    }
    print_footer();
}

void print_total_reportRightToLeft(char *startDate, char *stopDate,
                                   std::vector<printdatabase> rows, int transaction_type) {
    Dfb::PrintJob job;
    const Tallies t = tally(rows);
    head(Report::Totals, startDate, stopDate, transaction_type, true);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerGap(20);
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", printText(MSGP_Type));
    NewPrinter::printerGoUp();
    NewPrinter::printerTXT(DSTF_CENTER, "%s", printText(MSGP_Count));
    NewPrinter::printerGoUp();
    NewPrinter::printerTXT(DSTF_LEFT, "%s", printText(MSGP_Price));
    NewPrinter::printerGap(20);
    const struct {
        const char *label;
        Tally tally;
    } lines[] = {{printText(MSGP_pardakhtghabz), t.bill},
                 {displayText(MesDis_KharidTxt), t.sale},
                 {printText(MSGP_BuyCharge), t.voucher},
                 {printText(MSGP_BuyTopup), t.topup}};
    for (const auto &l : lines) {
        // A kind without rows gets no line here, while the left-to-right twin prints it with
        // zeros. The test is on the count, so rows whose amounts could not be read still show,
        // with a sum of 0.
        if (l.tally.count <= 0)
            continue;
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", l.label);
        NewPrinter::printerGoUp();
        NewPrinter::printerTXT(DSTF_CENTER, "%d", l.tally.count);
        NewPrinter::printerGoUp();
        NewPrinter::printerTXT(DSTF_LEFT, "%lld", static_cast<long long>(l.tally.sum));
        NewPrinter::printerGap(10);
    }
    NewPrinter::printerStart();
    NewPrinter::printerInit(1);
    NewPrinter::setFontSize(24, false);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", totalLine(t.total()).c_str());
    endBlock();
    print_footer();
}

void print_total_reportLeftToRight(char *startDate, char *stopDate,
                                   std::vector<printdatabase> rows, int transaction_type) {
    Dfb::PrintJob job;
    const Tallies t = tally(rows);
    {
        EnglishFont english;
        head(Report::Totals, startDate, stopDate, transaction_type, false);
        NewPrinter::printerGap(20);
        NewPrinter::uPrinter(DSTF_LEFT, "%s", printText(MSGP_Type));
        NewPrinter::uPrinter(DSTF_CENTER, "%s", printText(MSGP_Count));
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", printText(MSGP_Price));
        NewPrinter::printerGap(20);
        const struct {
            const char *label;
            Tally tally;
        } lines[] = {{printText(MSGP_pardakhtghabz), t.bill},
                     {displayText(MesDis_KharidTxt), t.sale},
                     {printText(MSGP_BuyCharge), t.voucher},
                     {printText(MSGP_BuyTopup), t.topup},
                     {printText(MSGP_SpecialPay), t.special}};
        for (const auto &l : lines) {
            NewPrinter::uPrinter(DSTF_LEFT, "%s", l.label);
            NewPrinter::uPrinter(DSTF_CENTER, "%d", l.tally.count);
            NewPrinter::uPrinterLn(DSTF_RIGHT, "%lld", static_cast<long long>(l.tally.sum));
            NewPrinter::printerGap(10);
        }
        NewPrinter::printerGap(30);
        NewPrinter::printerStart();
        NewPrinter::printerInit(1);
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", totalLine(t.total()).c_str());
        endBlock();
    }
    print_footer();
}
