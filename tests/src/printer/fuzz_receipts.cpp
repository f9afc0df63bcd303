// Any bytes as a finished request record (a reply's fields, none of them
// terminated) or as a stored receipt, printed as the customer receipt, the
// declined receipt or a reprint in any print language: nothing reads past a
// field, every drawn text is well-formed UTF-8, and the card number of the
// track never prints whole.
//
// Input: a kind byte, a response-code byte, a language byte, then the bytes
// of the fields in record order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "displaylanguage.h"
#include "fuzzwork.h"
#include "iso8583.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "newprinter.h"
#include "printcheck.h"
#include "printdatabase.h"
#include "receipts.h"
#include "reprints.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;

const int kTypes[] = {11, 21, 22, 23, 24, 27, 41, 42, 43, 45, 81, 82, 44, 0};

void copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

bool started() {
    static const bool ok = [] {
        fuzzwork::enterMemoryFolder();
        fuzzwork::quiet();
        copyFile(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", "transactions.db");
        copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg", "shaparak_prn.jpg");
        sim::use_virtual_clock(true);
        sim::set_setting("printer_png", "0");
        sim::reset_printer();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        clsMultiLangPrint::initilizeMessageForPrint();
        return sim::dfb() != nullptr && NewPrinter::initialize() == 0;
    }();
    return ok;
}

// Takes the next bytes of the input into a field, filling it whole (no
// terminator unless the input gives one).
struct Input {
    const uint8_t *data;
    size_t size, at;
    template <size_t N> void fill(char (&field)[N]) {
        std::memset(field, 'x', N);
        const size_t n = std::min(N, size - at);
        std::memcpy(field, data + at, n);
        at += n;
    }
    void fillPart(char *field, size_t capacity, size_t take) {
        std::memset(field, 0, capacity);
        const size_t n = std::min(take, size - at);
        std::memcpy(field, data + at, n);
        at += n;
    }
};

// The card number at the start of the track: 13 to 19 digits, else "".
std::string panOf(const char *track, size_t size) {
    size_t n = 0;
    while (n < size && n < 20 && track[n] >= '0' && track[n] <= '9')
        ++n;
    return n >= 13 && n <= 19 ? std::string(track, n) : "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || !started())
        return 0;
    sim::reset_printer();
    sim::clear_keys();
    Display_SetPrintLanguage(static_cast<DefinedLanguagePrint>(data[2] % 3));
    Input in{data, size, 3};
    std::string pan;
    std::string others;
    if (data[0] & 0x80) {
        // A stored receipt.
        printdatabase row;
        row.transactionType = kTypes[(data[0] & 0x7F) % (sizeof kTypes / sizeof kTypes[0])];
        row.resCode = data[1];
        row.subType = data[1] % 5;
        row.isgResCode = data[1] & 1 ? 0 : data[1];
        in.fill(row.pan);
        in.fill(row.amount);
        in.fill(row.stan);
        in.fill(row.time);
        in.fill(row.date);
        in.fill(row.refNumber);
        in.fill(row.tid);
        in.fill(row.mid);
        in.fill(row.billID);
        in.fill(row.paymentID);
        pan = panOf(row.pan, sizeof row.pan);
        others.assign(reinterpret_cast<const char *>(data) + 3 + sizeof row.pan,
                      size - std::min(size, 3 + sizeof row.pan));
        print_transaction(row, static_cast<int>(data[1] % 3) - 1);
    } else {
        ISO8583Packet p;
        std::memset(&p, 0, sizeof p);
        p.message_type =
            static_cast<uint8_t>(kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])]);
        p.response_code = data[1];
        p.message_subtype = data[1] == 28 ? 28 : data[1] % 10;
        p.response_code_isg = data[1] & 1;
        in.fill(p.tr2);
        in.fill(p.refNumber);
        in.fill(p.stan);
        in.fill(p.batch);
        in.fill(p.amount);
        in.fillPart(p.additional1, sizeof p.additional1, 40);
        in.fillPart(p.additional2, sizeof p.additional2, 40);
        in.fillPart(p.additional3, sizeof p.additional3, 40);
        in.fill(p.addMessage);
        dt_set(1399, 1 + data[1] % 12, 1 + data[1] % 28, data[1] % 24, data[1] % 60, 0,
               &p.jalaliDateTime);
        pan = panOf(p.tr2, sizeof p.tr2);
        others.assign(reinterpret_cast<const char *>(data) + 3 + sizeof p.tr2,
                      size - std::min(size, 3 + sizeof p.tr2));
        if (p.response_code == 0 || (data[0] & 0x40))
            print_Receipt(&p);
        else
            print_Receipt_unsuccessful(&p);
    }
    const bool panElsewhere = !pan.empty() && others.find(pan) != std::string::npos;
    for (const sim::Printout &p : sim::printouts()) {
        for (const sim::PrinterEntry &e : p.entries) {
            std::vector<uint32_t> cps;
            if (!printcheck::decode(e.logical, cps) || !printcheck::decode(e.visual, cps))
                abort();
            if (!pan.empty() && !panElsewhere &&
                (e.logical.find(pan) != std::string::npos || e.visual.find(pan) != std::string::npos))
                abort();
        }
    }
    return 0;
}
