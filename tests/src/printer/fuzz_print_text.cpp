// Any bytes as the texts the engine prints (a host's operator message, a
// merchant name, a table cell) and as the amounts and track data the frame
// formats: nothing reads past a text, every drawn text in the draw record is
// well-formed UTF-8, and formatted amounts and masks stay within their
// buffers and never show the card number.
//
// Input: one selector byte, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzwork.h"
#include "newprinter.h"
#include "printcheck.h"
#include "receiptframe.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;

bool wellFormed(const std::string &s) {
    std::vector<uint32_t> cps;
    return printcheck::decode(s, cps);
}

bool started() {
    static const bool ok = [] {
        fuzzwork::enterMemoryFolder();
        fuzzwork::quiet();
        sim::use_virtual_clock(true);
        sim::reset_printer();
        return sim::dfb() != nullptr && NewPrinter::initialize() == 0;
    }();
    return ok;
}

std::vector<std::vector<std::string>> cells(const std::string &text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    for (char c : text) {
        if (c == '|' || c == '\n') {
            rows.back().push_back(cell);
            cell.clear();
            if (c == '\n')
                rows.emplace_back();
        } else {
            cell += c;
        }
    }
    rows.back().push_back(cell);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || !started())
        return 0;
    static unsigned runs = 0;
    if (++runs % 16 == 0)
        sim::reset_printer(); // the roll of one endless printout would only grow
    const uint8_t selector = data[0];
    // The text in a buffer of its own size: a read past it is caught.
    std::vector<char> buffer(data + 1, data + size);
    buffer.push_back('\0');
    const char *text = buffer.data();
    const std::string bytes(text);

    NewPrinter::printerInit(selector & 1);
    NewPrinter::resetOnNewPaper();
    switch ((selector >> 1) % 8) {
    case 0:
        NewPrinter::printerTXT(static_cast<DFBSurfaceTextFlags>(selector >> 6), "%s", text);
        break;
    case 1:
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", text);
        break;
    case 2:
        NewPrinter::printerEn(DSTF_RIGHT, "%s", text);
        break;
    case 3:
        NewPrinter::printerWordWrap(text);
        break;
    case 4:
        NewPrinter::uPrinterTable(cells(bytes));
        break;
    case 5: {
        char amount[16];
        helper_print_num(amount, text);
        if (memchr(amount, 0, sizeof amount) == nullptr || std::strlen(amount) > 15)
            abort();
        break;
    }
    case 6: {
        char masked[17];
        const int n = helper_maskCardNumber(text, masked, sizeof masked);
        if (n < 0 || n > 16 || masked[16] != '\0')
            abort();
        // Never ten digits in a row: at most the first six show.
        int run = 0;
        for (int i = 0; i < n; ++i)
            if ((run = masked[i] >= '0' && masked[i] <= '9' ? run + 1 : 0) > 6)
                abort();
        break;
    }
    default: {
        std::vector<char> copy(bytes.begin(), bytes.end());
        copy.push_back('\0');
        const int length = helper_trimString(copy.data());
        if (length != static_cast<int>(bytes.size()))
            abort();
        break;
    }
    }
    NewPrinter::printerStart();
    for (const sim::Printout &p : sim::printouts())
        if (!p.complete)
            for (const sim::PrinterEntry &e : p.entries)
                if (!wellFormed(e.logical) || !wellFormed(e.visual))
                    abort();
    return 0;
}
