// The print engine when things go wrong: a page DirectFB will not make, a
// printer that cannot be opened or refuses a block, missing fonts, bad logos,
// a printer busy for ever, a block past the page, lines and words too long
// for the paper. None of them crashes, hangs or reports success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "newprinter.h"
#include "pos_printer.h"
#include "pos_sys.h"
#include "printcheck.h"
#include "printertest.h"
#include "settings.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;
using printtest::cp1256;
using printtest::entryOf;
using printtest::lastPrintout;
using printtest::textEntries;

constexpr int W = sim::kPrinterWidth;

class EngineFault : public printtest::PrinterTest {
  protected:
    // The order matters: the settings store is closed and its file removed before the printer is
    // started again, so the restart does not pick up this test's font directory. The base class
    // clears up last, with a working engine.
    void TearDown() override {
        ini_uninit();
        std::remove("pos5927.ini");
        printtest::startPrinter();
        PrinterTest::TearDown();
    }
    // The settings store with [device] fontdir set to `dir`.
    static void useFontDir(const std::string &dir) {
        // The stream is a temporary and is closed at the end of this statement, so the settings
        // are on disk before ini_init reads them.
        std::ofstream("pos5927.ini", std::ios::trunc) << "[device]\nfontdir=" << dir << "\n";
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_GT(ini_init(2048, "pos5927.ini", nullptr), 0);
    }
    // Nothing prints and every hand-off says the page is not there.
    static void expectNotReady() {
        // The hand-offs are the calls that report the missing page. The drawing calls return 0 and
        // do nothing, so a receipt that ignores their results still learns of the fault at
        // printerStart.
        Dfb::PrintJob job;
        EXPECT_EQ(-2594, NewPrinter::printerStart());
        EXPECT_EQ(-2594, NewPrinter::printerLogo("logo.png"));
        NewPrinter::printerInit(0);
        EXPECT_EQ(0, NewPrinter::printerTXT(DSTF_CENTER, "%s", "lost"));
        EXPECT_EQ(0, NewPrinter::printerLine(-1, -1));
        EXPECT_EQ(0, NewPrinter::printerWordWrap("x"));
        EXPECT_EQ(0, NewPrinter::uPrinterTable({{"x"}}));
        EXPECT_TRUE(sim::printouts().empty());
    }
};

TEST_F(EngineFault, PageWiderThanDirectFBMakesIsRefused) {
    sim::set_setting("printer_width", "20481");
    sim::reset_printer();
    EXPECT_EQ(-2594, NewPrinter::initialize());
    expectNotReady();
}

TEST_F(EngineFault, PrinterThatCannotBeOpened) {
    sim::set_setting("printer_open_fails", "1");
    sim::reset_printer();
    EXPECT_EQ(-2591, NewPrinter::initialize());
    // The open error -2591 is told by initialize alone. After it the engine has no page either,
    // and hand-offs answer -2594 as in the test above.
    expectNotReady();
    EXPECT_EQ(-1, NewPrinter::printerStatus()) << "no printer to ask";
}

TEST_F(EngineFault, MissingStartFontFailsStartAndALaterOneKeepsThePrevious) {
    const std::string empty = "fonts_empty", yekanOnly = "fonts_yekan";
    mkdir(empty.c_str(), 0700);
    mkdir(yekanOnly.c_str(), 0700);
    // Only the start font is linked into this directory, so initialize succeeds and later font
    // changes find nothing.
    symlink("/home/user0/fonts/PYekan.ttf", (yekanOnly + "/PYekan.ttf").c_str());

    useFontDir(empty);
    EXPECT_EQ(-2594, NewPrinter::initialize());
    expectNotReady();
    // The store must be closed before it is opened again with the other directory.
    ini_uninit();

    useFontDir(yekanOnly);
    ASSERT_EQ(0, NewPrinter::initialize());
    {
        Dfb::PrintJob job;
        NewPrinter::setFontSize(30, false); // TitrBd is not there
        NewPrinter::switchToEnglish();      // nor courbd
        NewPrinter::printerTXT(DSTF_CENTER, "%s", "kept");
        // The switch to English found no font, yet its switchBack must still be harmless, since
        // callers pair the two without checking.
        NewPrinter::switchBack();
        NewPrinter::printerEn(DSTF_CENTER, "%s", "english");
        NewPrinter::printerStart();
    }
    const sim::Printout p = lastPrintout();
    EXPECT_EQ("PYekan.ttf", entryOf(p, "kept").font);
    EXPECT_EQ(24, entryOf(p, "kept").size);
    // The English line falls back to the current font and is still printed, not dropped.
    EXPECT_EQ("PYekan.ttf", entryOf(p, "english").font);
}

TEST_F(EngineFault, LogosThatCannotBeReadPrintNothing) {
    std::ofstream("junk.jpg", std::ios::trunc) << "this is no picture";
    std::ofstream("empty.png", std::ios::trunc);
    // Far larger than any logo: refused before a surface is made for it.
    ASSERT_TRUE(sim::write_png_dots("huge.png", 5000, 2, std::vector<uint8_t>(10000, 1)));
    for (const char *path : {"missing.jpg", "junk.jpg", "empty.png", "huge.png"}) {
        Dfb::PrintJob job;
        EXPECT_EQ(-2590, NewPrinter::printerLogo(path)) << path;
    }
    // A null path gets the same result as a file that cannot be read, here even without a guard.
    EXPECT_EQ(-2590, NewPrinter::printerLogo(nullptr));
    // The hand-off count shows that no block reached the printer at all, not even a blank one.
    EXPECT_EQ(0, sim::printer_handoffs());
    EXPECT_TRUE(sim::printouts().empty());
}

TEST_F(EngineFault, PrinterBusyForEverIsAFaultAfterTenSecondsOfTerminalTime) {
    Dfb::PrintJob job;
    NewPrinter::printerTXT(DSTF_CENTER, "%s", "waits");
    sim::printer_set_status(PRINTER_STATUS_BUSY);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(-1, NewPrinter::printerStart());
    // The unsigned difference stays right even if the counter wraps during the wait. The wait must
    // last the full 10000 ms and end within 100 ms after that.
    const uint32_t waited = sysGetTimerCount() - start;
    EXPECT_GE(waited, 10000u);
    EXPECT_LT(waited, 10100u);
    EXPECT_EQ(0, NewPrinter::getCursor());
    // A logo waits the same way, and so does an unknown status bit.
    sim::printer_set_status(0x8);
    const std::string logo = "logo.png";
    ASSERT_TRUE(sim::write_png_dots(logo, 10, 10, std::vector<uint8_t>(100, 1)));
    // The unknown bit 0x8 is not ignored: it comes back negated as -8.
    EXPECT_EQ(-8, NewPrinter::printerLogo(logo.c_str()));
}

// The page has 1000 rows. A text at row 970 still begins on it but reaches past its end, and the
// gap of 5000 takes the cursor far beyond, yet only 1000 rows are handed over.
TEST_F(EngineFault, BlockPastTheLastRowHandsThePageOnly) {
    {
        Dfb::PrintJob job;
        NewPrinter::printerInit(0);
        NewPrinter::printerGap(970);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", "edge");
        NewPrinter::printerGap(5000);
        NewPrinter::printerLine(-1, -1);
        EXPECT_EQ(0, NewPrinter::printerStart());
        EXPECT_EQ(0, NewPrinter::getCursor());
        // The cursor is 0 after the hand-off, so this puts it at -50. The second block is then
        // counted with no rows, and no negative height gets to the printer.
        NewPrinter::printerGap(-50);
        EXPECT_EQ(0, NewPrinter::printerStart()) << "a cursor above the page hands no row";
    }
    const sim::Printout p = lastPrintout();
    ASSERT_EQ(2u, p.blocks.size());
    EXPECT_EQ(1000, p.blocks[0].rows);
    EXPECT_EQ(0, p.blocks[1].rows);
    EXPECT_TRUE(entryOf(p, "edge").below);
    // The checker has to object to this printout, because the text "edge" is partly lost below the
    // page.
    EXPECT_FALSE(printcheck::clean(p));
}

TEST_F(EngineFault, ABlockThePrinterRefusesIsADeviceFault) {
    // The engine's descriptor closed under it.
    const int fd = printer_open("/dev/printer0", O_WRONLY);
    ASSERT_GE(fd, 0);
    printer_close(fd);
    // One open is followed by two closes: the first gives back the test's own open, the second
    // takes the device away from the engine.
    printer_close(fd);
    Dfb::PrintJob job;
    NewPrinter::printerTXT(DSTF_CENTER, "%s", "refused");
    EXPECT_EQ(-2591, NewPrinter::printerStart());
    EXPECT_EQ(0, NewPrinter::getCursor());
    EXPECT_EQ(-1, NewPrinter::printerStatus());
}

TEST_F(EngineFault, LongLinesAreCutAtAWholeCharacterAndFlagged) {
    std::string persian;
    while (persian.size() < 200)
        persian += cp1256("سلام ");
    // Code page 1256 uses one byte for each character, so cutting at exactly 200 bytes splits
    // none.
    persian.resize(200);
    std::string utf8;
    while (utf8.size() < 300)
        utf8 += "مبلغ";
    {
        Dfb::PrintJob job;
        NewPrinter::printerInit(0);
        NewPrinter::resetOnNewPaper();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", persian.c_str());
        // Each copy is 304 bytes long, so the formatted line of 608 bytes runs over the limit
        // while it is being put together, not just when it is drawn.
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s%s", utf8.c_str(), utf8.c_str()); // over 254 bytes
        NewPrinter::printerEn(DSTF_LEFT, "%s", std::string(300, 'x').c_str());
        NewPrinter::printerStart();
    }
    const auto lines = textEntries(lastPrintout());
    ASSERT_EQ(3u, lines.size());
    std::vector<uint32_t> cps;
    ASSERT_TRUE(printcheck::decode(lines[0].logical, cps));
    EXPECT_EQ(127u, cps.size()) << "what the bidi layer takes";
    ASSERT_TRUE(printcheck::decode(lines[1].logical, cps));
    EXPECT_LE(lines[1].logical.size(), 128u);
    EXPECT_EQ(0u, lines[1].logical.size() % 2) << "whole two-byte letters";
    EXPECT_EQ(254u, lines[2].logical.size()) << "drawn as it is: only the 254-byte line limit";
    for (const auto &e : lines) {
        EXPECT_TRUE(e.cut);
        EXPECT_FALSE(e.visual.empty()) << "never an empty line";
        // Decoding fails on a broken sequence, so this shows that no cut fell inside a character.
        EXPECT_TRUE(printcheck::decode(e.visual, cps));
    }
}

TEST_F(EngineFault, UnbrokenPersianWordTwiceThePaperWide) {
    // As wide as twice the paper, measured with the engine's font.
    std::string word = cp1256("ب");
    int width = 0;
    // The word grows by one letter until its measured width is enough. The limit of 120 bytes ends
    // the loop if the width stops growing, and keeps the word under the 127 characters that are
    // kept of a long line.
    while (width < 2 * W && word.size() < 120) {
        word += cp1256("ب");
        Dfb::PrintJob job;
        NewPrinter::printerTXT(DSTF_CENTER, "%s", word.c_str());
        // The width is taken from the draw record of the text just drawn; the block is never
        // handed over.
        width = sim::printouts().back().entries.back().width;
        NewPrinter::printerInit(0);
    }
    // This tells whether the loop ended because of the width or only because of the byte limit.
    ASSERT_GE(width, 2 * W);
    // The measuring texts are thrown away, so the printout read below holds the paragraph alone.
    sim::reset_printer();
    {
        Dfb::PrintJob job;
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0, NewPrinter::printerWordWrap(word.c_str()));
        NewPrinter::printerStart();
    }
    const auto lines = textEntries(lastPrintout());
    ASSERT_GE(lines.size(), 2u);
    size_t bytes = 0;
    for (const auto &e : lines)
        bytes += e.visual.size();
    char visual[2000];
    NewPrinter::changeLan(word.c_str(), visual);
    // There is no blank to cut at, so the word is split between letters. The pieces' bytes must
    // add up to the whole string: fewer would mean a lost letter, more a repeated one.
    EXPECT_EQ(std::string(visual).size(), bytes) << "every letter printed once";
}

} // namespace
