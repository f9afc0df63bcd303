// Printouts compared dot for dot with pictures kept in golden/: rules, bars
// and an inverse band exactly; the amount band on one and on two lines and a
// 3 x 3 table within a small tolerance (their text depends on the fonts).
//
// To make the pictures again after a deliberate change of the output, run
// this test with PAYTERM_UPDATE_GOLDEN=1 in the environment: it writes each
// printout over its picture in tests/src/printer/golden/ and passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "newprinter.h"
#include "printertest.h"
#include "receiptframe.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;

std::string goldenPath(const std::string &name) {
    return std::string(PAYTERM_SOURCE_ROOT) + "/tests/src/printer/golden/" + name + ".png";
}

// The printout against its picture: the same size, and at most `tolerance`
// of the dots inked in either differ.
void expectLikeGolden(const sim::Printout &p, const std::string &name, double tolerance) {
    ASSERT_GT(p.rows, 0);
    const char *update = std::getenv("PAYTERM_UPDATE_GOLDEN");
    if (update != nullptr && *update != '\0') {
        ASSERT_TRUE(sim::write_png_dots(goldenPath(name), p.width, p.rows, p.dots));
        return;
    }
    int width = 0, height = 0;
    std::vector<uint8_t> golden;
    ASSERT_TRUE(sim::read_png_dots(goldenPath(name), width, height, golden)) << goldenPath(name);
    ASSERT_EQ(p.width, width) << name;
    ASSERT_EQ(p.rows, height) << name;
    long differ = 0, inked = 0;
    for (size_t i = 0; i < golden.size(); ++i) {
        differ += golden[i] != p.dots[i];
        inked += golden[i] || p.dots[i];
    }
    EXPECT_LE(differ, static_cast<long>(tolerance * inked))
        << name << ": " << differ << " of " << inked << " dots";
}

class Golden : public printtest::PrinterTest {};

TEST_F(Golden, RulesBarsAndAnInverseBandExactly) {
    {
        Dfb::PrintJob job;
        NewPrinter::printerInit(0);
        NewPrinter::resetOnNewPaper();
        NewPrinter::printerLine(-1, -1);
        NewPrinter::printerVerticalLine(100, 30, -1);
        NewPrinter::printerVerticalLine(383, 30, 1);
        NewPrinter::printerLine(2, 3);
        NewPrinter::printerGap(20);
        ASSERT_EQ(0, NewPrinter::printerStart());
        NewPrinter::printerInit(1);
        NewPrinter::printerGap(24);
        ASSERT_EQ(0, NewPrinter::printerStart());
        NewPrinter::printerInit(0);
        NewPrinter::printerLine(1, 2);
        ASSERT_EQ(0, NewPrinter::printerStart());
    }
    expectLikeGolden(printtest::lastPrintout(), "rules_band", 0.0);
}

TEST_F(Golden, AmountBandOnOneLineAndOnTwo) {
    {
        Dfb::PrintJob job;
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0, helper_compute_space(118, "1,234,567,890", 1));
        ASSERT_EQ(0, helper_compute_space(118, "12,345,678,901", 1));
    }
    expectLikeGolden(printtest::lastPrintout(), "band_lines", 0.02);
}

TEST_F(Golden, ThreeByThreeTable) {
    {
        Dfb::PrintJob job;
        NewPrinter::printerInit(0);
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0,
                  NewPrinter::uPrinterTable({{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}));
        ASSERT_EQ(0, NewPrinter::printerStart());
    }
    expectLikeGolden(printtest::lastPrintout(), "table_3x3", 0.02);
}

} // namespace
