// The purse printouts: the receipts of a purchase and of a charge, the
// offline reports and the settlement printouts, and the paper check between
// a failed receipt and its second attempt.
#include "displaypurse.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "batchcontrol.h"
#include "defaults.h"
#include "isohelper.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "newprinter.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "pursetexts.h"
#include "receiptlabels.h"
#include "settelment.h"

namespace purse {

namespace {

using Dfb::NewPrinter;

const char *const kHeadLogo = "zelmar2.jpg";
const char *const kFootLogo = "zuzav2.ovi";
// "Customer help" ahead of the support telephone number (UTF-8).
const char *const kCustomerHelp = "امداد مشتریان";
// Covers the whole paper check, the wait for paper and the wait for a key together.
const uint32_t kPaperWaitMs = 60000;

// The deployment's support telephone number and web address.
std::string supportPhone() {
    return database::defaultTextOr("purse_support_phone", "");
}
std::string webAddress() {
    return database::defaultTextOr("purse_web_address", "");
}

// A label at the right and its value at the left of one line.
void pair(const char *label, const std::string &value) {
    // The label is printed first and the cursor is then moved back up, so the value lands on the
    // same line. Without printerGoUp the value would take a line of its own.
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", label);
    NewPrinter::printerGoUp();
    NewPrinter::printerTXT(DSTF_LEFT, "%s", value.c_str());
}

// n is the size of the array, which bounds the read when pan fills it without a terminator. A
// number shorter than 19 characters is refused by getcardnumberOffline and comes back as an empty
// text, so its line prints with the label alone.
std::string masked(const char *pan, size_t n) {
    char out[21] = {0};
    const std::string text(pan, strnlen(pan, n));
    ISOHelper::getcardnumberOffline(text.c_str(), out);
    return std::string(out, strnlen(out, sizeof out));
}

// The merchant id from its 7th character on; a shorter one prints empty.
std::string station(const PurseConfig &config) {
    // A merchant id of 9 characters such as "123456789" prints "789"; one of exactly 7 prints its
    // last character.
    const size_t n = strnlen(config.mid, sizeof config.mid);
    return n < 7 ? std::string() : std::string(config.mid + 6, n - 6);
}

// Makes a string of a fixed-width array that may be full and so lack a terminator; n must not
// exceed the array's size.
std::string field(const char *s, size_t n) {
    return std::string(s, strnlen(s, n));
}

void timeAndDate(const DateTime &d) {
    char time[16], date[16];
    // The remainders keep each part to two digits, so a damaged date cannot widen the line.
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", d.hour % 100, d.minute % 100,
                  d.second % 100);
    // The year is kept as a count from 1380: 23 prints as 1403. The time goes in as the label at
    // the right and the date as the value at the left.
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", d.year + 1380, d.month % 100, d.day % 100);
    pair(time, date);
}

std::string grouped(const char *digits) {
    char out[32] = {0};
    helper::Tools().helper_print_number(out, digits);
    return out;
}

// Collects the results of a printout's blocks: any failed block fails it.
struct Blocks {
    int32_t result = 0;
    void add(int32_t r) {
        // A later block that prints well does not clear the failure, and the printer's own code is
        // not kept: anything but 0 becomes -1.
        if (r != 0)
            result = -1;
    }
};

// The title is a block of its own because printerInit(1) applies to it alone; the blocks around it
// open with 0. The block before must already have been started.
void inverseBand(Blocks &b, const char *title) {
    NewPrinter::printerInit(1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", title);
    b.add(NewPrinter::printerStart());
}

// Logo, the middle line, the web address, the closing rule.
void footer(Blocks &b, const std::string &middleUtf8) {
    NewPrinter::printerInit(0);
    b.add(NewPrinter::printerLogo(kFootLogo));
    NewPrinter::printerGap(20);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", middleUtf8.c_str());
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", webAddress().c_str());
    NewPrinter::printerTXT(DSTF_CENTER, "%s", texts::kClosingRule);
    NewPrinter::printerGap(60);
    b.add(NewPrinter::printerStart());
}

std::string receptL3(const PurseConfig &config) {
    return field(config.receptL3, sizeof config.receptL3);
}

// A new block when the next lines would pass the page.
void roomFor(Blocks &b, int lines) {
    // One line more than asked for is kept free. With a font of 24 and a page of 800, six lines
    // need 7 * 24 = 168, so a cursor at 632 or beyond starts a new block. A block must be open
    // when this is called.
    if (NewPrinter::getCursor() + (lines + 1) * NewPrinter::getFontSize() >=
        NewPrinter::getPageHeight()) {
        b.add(NewPrinter::printerStart());
        NewPrinter::printerInit(0);
    }
}

// The general template has no body, so printSettelment compiles only for the two row types given
// here. Each supplies its own title, total label and counter number.
template <class Row> struct SettelmentKind;
template <> struct SettelmentKind<SettelmentSale> {
    static const char *title() { return texts::kSaleSettelmentTitle; }
    static const char *total() { return texts::kPurchaseTotalLabel; }
    static int control() { return 1; }
};
template <> struct SettelmentKind<SettelmentCharge> {
    static const char *title() { return texts::kChargeSettelmentTitle; }
    static const char *total() { return texts::kChargeTotalLabel; }
    static int control() { return 2; }
};

// The higher end is written first: 5 and 9 give "9 - 5", and equal ends give the number once. Two
// 64-bit numbers take at most 20 characters each, which with the dash and terminator fits the 48
// bytes.
std::string span(long long first, long long last) {
    char text[48];
    if (first == last)
        std::snprintf(text, sizeof text, "%lld", first);
    else
        std::snprintf(text, sizeof text, "%lld - %lld", last, first);
    return text;
}

// Prints one complete slip for each print batch that still has unprinted rows, and marks its rows
// only after the last block came out. A printer fault stops the run at that batch; batches
// finished before it stay marked, so the next call resumes with the one that failed.
template <class Row> int32_t printSettelment(DisplayPurse &display) {
    std::vector<int> batches = Row().getPrintBatchNumbers();
    if (batches.empty())
        return EEr_DataIsNotExist;
    bool printed = false;
    for (int printBatch : batches) {
        std::list<Row> rows;
        Row().select(rows, printBatch);
        if (rows.empty())
            return EEr_DataIsNotExist;
        // Rows already printed are not printed again.
        bool pending = false;
        // One row with status 0 is enough to print the batch, and then all its rows are listed,
        // those with status 1 included.
        for (const Row &r : rows)
            pending = pending || r.status == 0;
        if (!pending)
            continue;
        show_message(0, 2, 0x40, EMessage_movafagh);

        // Lives for one pass of the loop, so each batch is a job of its own and the job also ends
        // on the early return below.
        Dfb::PrintJob job;
        Blocks b;
        const PurseConfig config(1);
        setLanguage(EFarsi);
        b.add(display.print_header_offline());
        inverseBand(b, SettelmentKind<Row>::title());

        NewPrinter::printerInit(0);
        NewPrinter::printerGap(10);
        pair(getMessage(shomare_paiane), field(config.tid, sizeof config.tid));
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", getMessage(shomarerja));
        // Moves back to the label's line so that the first reference number stands beside it; the
        // further ones follow below.
        NewPrinter::printerGoUp();
        long long sum = 0, count = 0;
        for (const Row &r : rows) {
            // The list can be longer than a page, so room is checked before each row and the list
            // runs on in a new block.
            roomFor(b, 1);
            NewPrinter::printerTXT(DSTF_LEFT, "%s", field(r.refNumber, sizeof r.refNumber).c_str());
            sum += r.sumTransaction;
            count += r.countTransaction;
        }
        // Six lines are the batch span, the trace span, the sum, the count, the time with the
        // date, and the rule. Checking them together keeps the summary in one block.
        roomFor(b, 6);
        // Both exist, since an empty list returned above. The spans and the printed date rest on
        // the order in which select delivers the rows.
        const Row &first = rows.front(), &last = rows.back();
        pair(getMessage(dastegardesh), span(first.batch, last.batch));
        pair(getMessage(shomarpeigiri), span(first.stan, last.stan));
        pair(SettelmentKind<Row>::total(), std::to_string(sum));
        pair(texts::kCountLabel, std::to_string(count));
        const CltrTransaction control(SettelmentKind<Row>::control());
        (void)control;
        pair(field(first.time, sizeof first.time).c_str(), field(first.date, sizeof first.date));
        NewPrinter::printerLine(-1, -1);
        b.add(NewPrinter::printerStart());
        footer(b, receptL3(config));
        // Checked after the footer and before any status changes, so a slip that failed part-way
        // is printed again in full on the next call.
        if (b.result != 0)
            return -1;
        // Works on a copy of each row: the new status goes out through updateStatus, and the list
        // itself keeps the old one.
        for (Row r : rows) {
            r.status = 1;
            r.updateStatus();
        }
        printed = true;
    }
    // Batches that were all printed before give the same answer as having no batches.
    return printed ? 0 : EEr_DataIsNotExist;
}

} // namespace

int32_t DisplayPurse::initPrinter() {
    NewPrinter::initialize();
    return 0;
}

// Shows the "no paper" screen first, polls the printer until it reports 0, and then asks whether
// to print again. One start time serves both waits, so the minute is not renewed when paper is put
// in.
int32_t DisplayPurse::IsPaperExist() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_faghedeKaghaz);
    lcdFlip();
    const uint32_t start = sysGetTimerCount();
    while (sysGetTimerCount() - start <= kPaperWaitMs) {
        const int paper = NewPrinter::printerStatus();
        // Keys pressed before the question appears are thrown away, so an early Enter cannot
        // answer it.
        kbFlush();
        if (paper != 0) {
            sysDelayMs(200); // the printer is asked again in a moment
            continue;
        }
        lcdCls();
        show_message(0, 2, 0x40, EMessage_tarakonesheAkhar);
        lcdFlip();
        // The key is waited for within the same minute.
        const uint32_t used = sysGetTimerCount() - start;
        // Asking the printer and drawing take time too, so the limit may have passed since the
        // loop test. Without this exit the unsigned subtraction below could wrap to a huge wait.
        // With 45000 ms used, the key gets the remaining 15000.
        if (used >= kPaperWaitMs)
            break;
        // A key other than Enter or Esc goes round the loop again, which asks the printer anew in
        // case the paper is gone.
        const int key = kbGetKeyMs(static_cast<int>(kPaperWaitMs - used));
        if (key == KEY_ENTER)
            return 0;
        if (key == KEY_CANCEL)
            return -1;
    }
    return -1;
}

int32_t DisplayPurse::print_header_offline() {
    Dfb::PrintJob job;
    NewPrinter::printerInit(0);
    int32_t rc = NewPrinter::printerLogo(kHeadLogo);
    NewPrinter::printerGap(20);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", texts::kServiceName);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", "vombpay");
    const int32_t block = NewPrinter::printerStart();
    // The text block is printed even when the logo failed, and the logo's code is then the one
    // returned.
    return rc != 0 ? rc : block;
}

// Sends the head, the title band, the body and the footer as separate blocks in that order. A
// fault in one does not stop the others; it only turns the result into -1.
int32_t DisplayPurse::printPurchase(PurseData &data, CardData &card, bool stored) {
    Dfb::PrintJob job;
    Blocks b;
    const PurseConfig config(1);
    setLanguage(EFarsi);
    b.add(print_header_offline());
    inverseBand(b, texts::kPurchaseTitle);

    NewPrinter::printerInit(0);
    NewPrinter::printerGap(10);
    pair(getMessage(shomare_paiane), field(config.tid, sizeof config.tid));
    pair(getMessage(shomare_jaygah), station(config));
    pair(getMessage(shomarkart), masked(card.pan, sizeof card.pan));
    // A purchase that was not kept shows a dash, so the receipt does not quote a trace number for
    // it.
    pair(getMessage(shomarpeigiri), stored ? std::to_string(data.stan) : std::string("-"));
    timeAndDate(data.transactionDate);
    pair(texts::kScoreLabel, "0");
    NewPrinter::printerLine(-1, -1);
    // The amount comes from the typed text, not from the binary amount field, so amountStr must
    // still be filled when the receipt is printed.
    pair(texts::kAmountLabel,
         grouped(field(data.amountStr, sizeof data.amountStr).c_str()) + " " + texts::kRial);
    if (!stored) {
        // The card was debited and the terminal could not keep the purchase.
        NewPrinter::printerLine(-1, -1);
        NewPrinter::printerEn(DSTF_CENTER, "%s", "NOT STORED - KEEP THIS RECEIPT");
    }
    b.add(NewPrinter::printerStart());
    footer(b, std::string(kCustomerHelp) + " " + supportPhone());
    return b.result;
}

int32_t DisplayPurse::printCharge(PurseData &data, CardData &card) {
    Dfb::PrintJob job;
    Blocks b;
    const PurseConfig config(1);
    setLanguage(EFarsi);
    b.add(print_header_offline());
    inverseBand(b, texts::kChargeTitle);

    NewPrinter::printerInit(0);
    NewPrinter::printerGap(10);
    pair(getMessage(shomare_paiane), field(config.tid, sizeof config.tid));
    pair(getMessage(shomare_jaygah), station(config));
    pair(getMessage(shomarkart), masked(card.pan, sizeof card.pan));
    pair(getMessage(shomarpeigiri), std::to_string(data.stan));
    timeAndDate(data.transactionDate);
    // samID is a static member shared by all charges, so it has to hold the right card's text
    // before this receipt is printed.
    pair(texts::kChargeCardLabel, field(ChargeTransaction::samID, sizeof ChargeTransaction::samID));
    pair(texts::kAmountLabel, field(data.amountStr, sizeof data.amountStr));
    NewPrinter::printerLine(-1, -1);
    // The balance is read from card, so card must have been refreshed after the charge for the
    // receipt to show the new one.
    pair(texts::kCardBalanceLabel,
         grouped(std::to_string(card.balance).c_str()) + " " + texts::kRial);
    NewPrinter::printerLine(-1, -1);
    b.add(NewPrinter::printerStart());
    footer(b, receptL3(config));
    return b.result;
}

void DisplayPurse::print_footer() {
    Dfb::PrintJob job;
    Blocks b;
    const PurseConfig config(1);
    footer(b, receptL3(config));
}

// Opens a report: the head, a title band for type 1 or 2 (other types get none), then the terminal
// and merchant lines. Printer results are not passed on, since the reports return nothing.
void DisplayPurse::print_header(int type) {
    Dfb::PrintJob job;
    Blocks b;
    const PurseConfig config(1);
    setLanguage(EFarsi);
    print_header_offline();
    NewPrinter::printerStart();
    if (type == 1)
        inverseBand(b, texts::kPurchaseTitle);
    else if (type == 2)
        inverseBand(b, texts::kChargeTitle);
    NewPrinter::printerInit(0);
    NewPrinter::printerGap(10);
    pair(getMessage(shomare_paiane), field(config.tid, sizeof config.tid));
    pair(getMessage(shomare_jaygah), station(config));
    NewPrinter::printerStart();
}

// Each purchase is a block of its own, so a long report needs no page check.
void DisplayPurse::print_report_transactoin(SaleTransaction &tx) {
    Dfb::PrintJob job;
    setLanguage(EFarsi);
    NewPrinter::printerInit(0);
    pair(getMessage(shomarkart), masked(tx.pan, sizeof tx.pan));
    pair(getMessage(shomarpeigiri), field(tx.stan, sizeof tx.stan));
    timeAndDate(tx.dateTime);
    NewPrinter::printerLine(-1, -1);
    pair(texts::kAmountLabel, field(tx.amount, sizeof tx.amount) + " " + texts::kRial);
    NewPrinter::printerStart();
    // The caller's object is reset once it is printed, so its fields must not be relied on
    // afterwards.
    tx.resetData();
}

void DisplayPurse::print_report_charge_tr(ChargeTransaction &tx) {
    Dfb::PrintJob job;
    setLanguage(EFarsi);
    NewPrinter::printerInit(0);
    pair(getMessage(shomarkart), masked(tx.pan, sizeof tx.pan));
    pair(getMessage(shomarpeigiri), field(tx.stan, sizeof tx.stan));
    timeAndDate(tx.dateTime);
    // At most the first nine characters of additional2 are printed.
    pair(texts::kChargeCardLabel, field(tx.additional2, 9));
    pair(texts::kAmountLabel, field(tx.amount, sizeof tx.amount));
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerStart();
}

void DisplayPurse::print_all_tr_offline() {
    std::list<SaleTransaction> all;
    SaleTransaction().selectAll(all);
    // Tested before the job opens, so an empty journal gives only the message and no head or
    // footer on paper.
    if (all.empty()) {
        show_message(0, 2, 0x40, EMessage_not_print_data);
        return;
    }
    Dfb::PrintJob job;
    print_header(1);
    // Taken by reference because the row printer resets each entry; after the loop the list no
    // longer holds the printed data.
    for (SaleTransaction &tx : all)
        print_report_transactoin(tx);
    print_footer();
}

void DisplayPurse::print_all_charge_offline() {
    std::list<ChargeTransaction> all;
    ChargeTransaction().selectAll(all);
    if (all.empty()) {
        show_message(0, 2, 0x40, EMessage_not_print_data);
        return;
    }
    Dfb::PrintJob job;
    print_header(2);
    for (ChargeTransaction &tx : all)
        print_report_charge_tr(tx);
    print_footer();
}

void DisplayPurse::print_last_tr_offline(int type) {
    const PurseConfig config(1);
    setLanguage(EFarsi);
    if (type == 1) {
        SaleTransaction tx;
        // With no purchase to fetch, the method returns without paper or message.
        if (tx.selectLastTr() != 0)
            return;
        Dfb::PrintJob job;
        print_header(1);
        print_report_transactoin(tx);
        print_footer();
    } else if (type == 2) {
        // The newest completed charge, as the charge journal keeps it.
        ChargeTransaction tx;
        if (tx.selectLastTr() != 0)
            return;
        Dfb::PrintJob job;
        print_header(2);
        print_report_charge_tr(tx);
        print_footer();
    }
}

int32_t DisplayPurse::printSettelSale() {
    // *this is passed on because the shared routine prints its head through the public
    // print_header_offline.
    return printSettelment<SettelmentSale>(*this);
}

int32_t DisplayPurse::printSettelCharge() {
    return printSettelment<SettelmentCharge>(*this);
}

} // namespace purse
