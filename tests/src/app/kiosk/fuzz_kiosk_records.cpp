// Fuzz target: any bytes as the comma-separated data of the kiosk's commands
// 2 and 4 to 9, split and read into their records, then printed (without the
// PNG encoding). The splitter loses no character but the commas, fields never
// hold a comma, the print commands never see an empty field; a stored
// purchase is accepted only with fields that fit its records and a date in
// range, and is left reset otherwise; every printed text is well-formed
// UTF-8 and a printout is one print job.
//
// Input: a selector byte (bit 0: print, the bits above: which printout), then
// the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "fuzzwork.h"
#include "kioskreceipts.h"
#include "kioskrecords.h"
#include "newprinter.h"
#include "printcheck.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/printer.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool started() {
    static const bool ok = [] {
        fuzzwork::enterMemoryFolder();
        fuzzwork::quiet();
        sim::use_virtual_clock(true);
        sim::set_setting("printer_png", "0");
        sim::reset_printer();
        return sim::dfb() != nullptr && Dfb::NewPrinter::initialize() == 0;
    }();
    return ok;
}

// What the fields of data must join back to: every character up to the
// last comma (or the first NUL) but the commas.
void checkSplit(const char *data, int length, bool keepEmpty) {
    const std::vector<std::string> fields = kioskrecords::splitFields(data, length, keepEmpty);
    std::string joined;
    for (const std::string &f : fields) {
        check(f.find(',') == std::string::npos);
        check(keepEmpty || !f.empty());
        joined += f;
    }
    std::string expected;
    std::string pending;
    for (int i = 0; i < length && data[i] != '\0'; ++i) {
        if (data[i] == ',') {
            expected += pending;
            pending.clear();
        } else {
            pending += data[i];
        }
    }
    check(joined == expected);
}

void checkPurchase(const char *data, int length) {
    purse::PurseData purchase;
    purse::CardData card;
    const int rc = kioskrecords::parsePurchase(data, length, purchase, card);
    check(rc == 0 || rc == EEr_InvalidFormat);
    check(strnlen(card.pan, sizeof card.pan) < sizeof card.pan);
    check(strnlen(purchase.amountStr, sizeof purchase.amountStr) < sizeof purchase.amountStr);
    check(strnlen(card.historyStr, sizeof card.historyStr) < sizeof card.historyStr);
    if (rc != 0) {
        check(card.pan[0] == '\0' && purchase.amountStr[0] == '\0');
        return;
    }
    const DateTime &d = purchase.transactionDate;
    check(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour <= 23 && d.minute <= 59 &&
          d.second <= 59);
}

// The printouts since the last reset: one job per call, clean UTF-8 texts.
void checkPrinted(std::size_t calls) {
    const std::vector<sim::Printout> all = sim::printouts();
    check(all.size() == calls);
    for (const sim::Printout &p : all) {
        for (const sim::PrinterEntry &e : p.entries) {
            std::vector<uint32_t> cps;
            check(printcheck::decode(e.logical, cps) && printcheck::decode(e.visual, cps));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size < 1 || size > 600 || !started())
        return 0;
    const bool print = (bytes[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char *>(bytes) + 1, size - 1);
    const char *data = text.data();
    const int length = static_cast<int>(text.size());

    checkSplit(data, length, true);
    checkSplit(data, length, false);
    for (const std::string &f : kioskrecords::splitFields(data, length, false))
        (void)kioskrecords::number(f);
    checkPurchase(data, length);

    st_KioskReceipt receipt;
    const bool haveReceipt = kioskrecords::parseReceipt(data, length, receipt);
    KioskReport report;
    kioskrecords::parseReport(data, length, report);
    KioskProductSaleReceipt product;
    kioskrecords::parseProductSale(data, length, product);
    KioskLastReceipt last;
    kioskrecords::parseLastReceipt(data, length, last);
    for (const KioskReportItem &item : last.items)
        check(item.breadType != BREAD_NONE);
    CardBalance balance;
    kioskrecords::parseCardBalance(data, length, balance);
    KioskReportAllUsersSale users;
    kioskrecords::parseAllUsersSale(data, length, users);
    if (!print)
        return 0;

    sim::reset_printer();
    std::size_t calls = 1;
    switch ((bytes[0] >> 1) % 7) {
    case 0:
    case 1:
        if (haveReceipt)
            (void)print_kiosk_receipt(receipt, (bytes[0] & 2) == 0);
        else
            calls = 0;
        break;
    case 2: (void)print_kiosk_report(report); break;
    case 3: (void)print_kiosk_productSaleReceipt(product); break;
    case 4: (void)print_kiosk_lastReceipt(last); break;
    case 5: (void)print_kiosk_reportCardBalance(balance); break;
    default: (void)print_kiosk_reportAllUsersSale(users); break;
    }
    checkPrinted(calls);
    return 0;
}
