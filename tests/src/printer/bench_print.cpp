// Cost of printing on the simulated printer: one reordered line, a wrapped
// paragraph, a table, a font change (fonts are made anew on every change) and
// a whole printout of receipt size from the first block to the saved files.
// The simulator's state goes to $PAYTERM_SIM_DIR (default "sim" here).
#include <benchmark/benchmark.h>

#include <string>

#include "newprinter.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;

// "مبلغ خريد: 1,250,000 ريال" in Windows-1256.
const char kLine[] = "\xE3\xC8\xE1\xDB \xCE\xD1\xED\xCF: 1,250,000 \xD1\xED\xC7\xE1";

bool start() {
    static const bool ready = [] {
        sim::use_virtual_clock(true);
        sim::reset_printer();
        return sim::dfb() != nullptr && NewPrinter::initialize() == 0;
    }();
    return ready;
}

void BM_PersianLine(benchmark::State &state) {
    if (!start())
        return state.SkipWithError("no printer");
    Dfb::PrintJob job;
    for (auto _ : state) {
        NewPrinter::resetOnNewPaper();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", kLine);
    }
    NewPrinter::printerInit(0);
}
BENCHMARK(BM_PersianLine);

void BM_WrappedParagraph(benchmark::State &state) {
    if (!start())
        return state.SkipWithError("no printer");
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += std::string(kLine) + " ";
    text.resize(120);
    Dfb::PrintJob job;
    for (auto _ : state) {
        NewPrinter::resetOnNewPaper();
        NewPrinter::printerWordWrap(text.c_str());
    }
    NewPrinter::printerInit(0);
}
BENCHMARK(BM_WrappedParagraph);

void BM_Table3x3(benchmark::State &state) {
    if (!start())
        return state.SkipWithError("no printer");
    const std::vector<std::vector<std::string>> rows = {
        {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}};
    Dfb::PrintJob job;
    for (auto _ : state) {
        NewPrinter::resetOnNewPaper();
        NewPrinter::uPrinterTable(rows);
    }
    NewPrinter::printerInit(0);
}
BENCHMARK(BM_Table3x3);

void BM_FontChange(benchmark::State &state) {
    if (!start())
        return state.SkipWithError("no printer");
    for (auto _ : state) {
        NewPrinter::setFontSize(24, false);
        NewPrinter::printerSetFont(Dfb::FontStyle{"/home/user0/fonts/PYekan.ttf", 24});
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_FontChange);

// Eight blocks of about 120 rows, handed, polled and saved as PNG and record.
void BM_ReceiptSizedPrintout(benchmark::State &state) {
    if (!start())
        return state.SkipWithError("no printer");
    for (auto _ : state) {
        Dfb::PrintJob job;
        for (int b = 0; b < 8; ++b) {
            NewPrinter::printerInit(b == 3 ? 1 : 0);
            for (int l = 0; l < 3; ++l) {
                NewPrinter::printerTXT(DSTF_RIGHT, "%s", kLine);
                NewPrinter::printerGoUp();
                NewPrinter::printerTXT(DSTF_LEFT, "%s", "12345678");
                NewPrinter::printerGap(NewPrinter::getFontSize());
            }
            NewPrinter::printerStart();
        }
    }
    sim::reset_printer();
}
BENCHMARK(BM_ReceiptSizedPrintout)->Unit(benchmark::kMillisecond);

} // namespace
