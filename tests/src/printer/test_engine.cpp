// The print engine on the simulated printer, read back from the draw record
// and the paper roll: where lines land, what empty texts do, margins, rules,
// page modes, the printer's statuses and their screen texts, logos,
// paragraphs, tables, fonts and the printout guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "newprinter.h"
#include "pos_sys.h"
#include "printcheck.h"
#include "printertest.h"
#include "sim/display.h"
#include "sim/printer.h"

namespace {

using Dfb::NewPrinter;
using printtest::cp1256;
using printtest::entryOf;
using printtest::lastPrintout;
using printtest::textEntries;

// The width also serves as the row stride of a printout's dots: the dot at column x of row y is
// dots[y * W + x]. Right edges, centres and column shares below are computed from it, so the
// expectations follow the simulated paper.
constexpr int W = sim::kPrinterWidth;

class Engine : public printtest::PrinterTest {};

// The job sits in its own braces so that its guard has ended before the printout is read back. The
// heights are given in H, the line step of the current font, because the font's real size is not
// the point here: one line takes the cursor from 20 to 20 + H, and the hand-off puts it back to 0,
// not to 20.
TEST_F(Engine, FirstBlockAfterStartBeginsAtRowTwentyLaterBlocksAtRowZero) {
    {
        Dfb::PrintJob job;
        const int H = NewPrinter::getFontSize();
        ASSERT_GT(H, 0);
        EXPECT_EQ(20, NewPrinter::getCursor());
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "first");
        EXPECT_EQ(20 + H, NewPrinter::getCursor());
        ASSERT_EQ(0, NewPrinter::printerStart());
        EXPECT_EQ(0, NewPrinter::getCursor());
        // The page is set to white before the second block is drawn, so that block holds its own
        // text only.
        NewPrinter::printerInit(0);
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "second");
        ASSERT_EQ(0, NewPrinter::printerStart());
    }
    const sim::Printout p = lastPrintout();
    ASSERT_EQ(2u, p.blocks.size());
    EXPECT_EQ(20, entryOf(p, "first").y);
    // Block numbers in the draw record count from 1, while p.blocks is indexed from 0. An entry's
    // y counts from the top of its own block, which is why "second" is at 0 although it lies below
    // the first block on the roll.
    EXPECT_EQ(1, entryOf(p, "first").block);
    EXPECT_EQ(0, entryOf(p, "second").y);
    EXPECT_EQ(2, entryOf(p, "second").block);
    // Both rows given to has_ink belong to the range, so 0 to 19 are the twenty rows above the
    // first line.
    EXPECT_FALSE(p.has_ink(0, 19)) << "nothing above row 20 of the first block";
    EXPECT_TRUE(p.has_ink(20, p.blocks[0].rows - 1));
    EXPECT_TRUE(printcheck::clean(p));
}

// The cursor is followed through the calls in one job: 20 at the start, still 20 after the first
// two, 20 + H after the line-feeding one, and further down after the English one. A change in an
// early step therefore also shows in the later expectations.
TEST_F(Engine, EmptyTextsDrawNothingAndMoveAsTheirOperationSays) {
    Dfb::PrintJob job;
    const int H = NewPrinter::getFontSize();
    NewPrinter::printerTXT(DSTF_CENTER, "%s", "");
    EXPECT_EQ(20, NewPrinter::getCursor()) << "printerTXT: no move";
    NewPrinter::uPrinter(DSTF_CENTER, "%s", "");
    EXPECT_EQ(20, NewPrinter::getCursor());
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", "");
    EXPECT_EQ(20 + H, NewPrinter::getCursor()) << "uPrinterLn: one line";
    NewPrinter::printerEn(DSTF_CENTER, "%s", "");
    const int afterEn = NewPrinter::getCursor();
    // Only "greater than" is asked, as the step comes from the English font, whose height need not
    // be H.
    EXPECT_GT(afterEn, 20 + H) << "printerEn: one line of its own font";
    EXPECT_EQ(H, NewPrinter::getFontSize()) << "printerEn selects the font before again";
    ASSERT_EQ(0, NewPrinter::printerStart());
    // This reads the newest printout while the guard is still open. The block was handed over, but
    // no text may have entered the draw record.
    EXPECT_TRUE(textEntries(sim::printouts().back()).empty());
}

// A margin is used up by the next text that really draws. The first margin of 10 goes to "right10"
// and leaves "right0" at the paper's edge; the second survives the empty text, goes to "left10"
// and is gone for "left0".
TEST_F(Engine, MarginShiftsOnlyTheNextTextAndPlacesItsEdge) {
    {
        Dfb::PrintJob job;
        NewPrinter::horizontalMargin(10);
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "right10");
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "right0");
        NewPrinter::horizontalMargin(10);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", ""); // an empty text keeps the margin
        NewPrinter::uPrinter(DSTF_LEFT, "%s", "left10");
        NewPrinter::printerEn(DSTF_LEFT, "%s", "left0");
        // The cast makes a flag value that equals none of the left, centre and right positions
        // used above, to reach the branch for an unknown position.
        NewPrinter::printerTXT(static_cast<DFBSurfaceTextFlags>(7), "%s", "nowhere");
        NewPrinter::printerStart();
    }
    const sim::Printout p = lastPrintout();
    const sim::PrinterEntry r10 = entryOf(p, "right10"), r0 = entryOf(p, "right0");
    // With a width of zero the edge sums below would say nothing about where the text ends, so the
    // test stops here.
    ASSERT_GT(r10.width, 0);
    // The right edge is x plus width, which holds for whatever width the font gives the text. With
    // the margin it is W - 10, without it W.
    EXPECT_EQ(W - 10, r10.x + r10.width);
    EXPECT_EQ("right", r10.align);
    EXPECT_EQ(W, r0.x + r0.width);
    // Text on the left starts two dots in from the edge, and the margin is added to that: 2 + 10 =
    // 12.
    EXPECT_EQ(12, entryOf(p, "left10").x);
    EXPECT_EQ(2, entryOf(p, "left0").x);
    EXPECT_EQ("courbd.ttf", entryOf(p, "left0").font);
    EXPECT_EQ(22, entryOf(p, "left0").size);
    // When no entry carries the text, entryOf gives back an entry with an empty op, so an empty op
    // means that the text was not drawn.
    EXPECT_EQ("", entryOf(p, "nowhere").op) << "an unknown position draws nothing";
}

// The default rule is 4 rows thick with 5 blank rows on each side. From row 0 that gives blank
// rows 0 to 4, ink on 5 to 8, blank rows 9 to 13 and a cursor of 14; six more rows make the block
// 20 high.
TEST_F(Engine, DefaultRuleInksRowsFiveToEightOverColumnsUpTo379) {
    {
        Dfb::PrintJob job;
        // A negative gap moves the cursor up: from the starting row 20 back to 0, so the rows
        // below can be named directly.
        NewPrinter::printerGap(-20);
        ASSERT_EQ(0, NewPrinter::printerLine(-1, -1));
        EXPECT_EQ(14, NewPrinter::getCursor());
        NewPrinter::printerGap(6);
        NewPrinter::printerStart();
    }
    const sim::Printout p = lastPrintout();
    ASSERT_EQ(20, p.rows);
    // Columns 379 and 380 lie on the two sides of the rule's right end, so a rule one dot too long
    // or too short fails.
    for (int y = 0; y < 20; ++y)
        for (int x : {0, 379, 380, 383}) {
            const bool ink = y >= 5 && y <= 8 && x <= 379;
            EXPECT_EQ(ink, p.dots[static_cast<size_t>(y) * W + x] != 0)
                << "row " << y << " column " << x;
        }
    ASSERT_EQ(1u, p.entries.size());
    EXPECT_EQ("rule", p.entries[0].op);
    EXPECT_EQ(380, p.entries[0].width);
    EXPECT_EQ(4, p.entries[0].height);
}

// Three blocks are handed over in one job, one for each page mode, and told apart by their index
// in p.blocks. Each mode is set before the drawing it is to affect, except mode 2, which is set
// after the rule to show that it keeps what is on the page.
TEST_F(Engine, PageModesClearWhiteOrBlackAndModeTwoChangesNothing) {
    {
        Dfb::PrintJob job;
        NewPrinter::resetOnNewPaper();
        // A thickness of 10 and no margin ink the block from its first row, rows 0 to 9.
        NewPrinter::printerLine(10, 0);
        NewPrinter::printerInit(2);
        NewPrinter::printerStart(); // the rule is still there
        NewPrinter::printerInit(1);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", "band");
        NewPrinter::printerStart();
        NewPrinter::printerInit(0);
        // The gap moves the cursor without drawing, so ten bare rows of the page are handed over.
        // If the black of the band were left on the page, they would come out as ink.
        NewPrinter::printerGap(10);
        NewPrinter::printerStart();
    }
    const sim::Printout p = lastPrintout();
    ASSERT_EQ(3u, p.blocks.size());
    EXPECT_TRUE(p.has_ink(0, 9));
    EXPECT_TRUE(p.blocks[1].inverse);
    EXPECT_TRUE(entryOf(p, "band").inverse);
    // The band: black with white text, so most of a row is ink.
    const int bandRow = p.blocks[1].roll_row + 2;
    int ink = 0;
    for (int x = 0; x < W; ++x)
        ink += p.dots[static_cast<size_t>(bandRow) * W + x];
    // The row two below the band's top lies above the letters, so the whole width must be black.
    // The dots are 0 or 1, which lets their sum count the ink.
    EXPECT_EQ(W, ink);
    // has_ink takes rows of the whole roll, so the third block's range starts at its roll_row and
    // not at 0.
    EXPECT_FALSE(p.has_ink(p.blocks[2].roll_row, p.rows - 1)) << "cleared white";
}

// One printer status and what the engine makes of it on its three outlets: the result of the
// hand-off, the text on the screen and the later paper query.
struct StatusCase {
    uint32_t word;
    // The status word negated: 0x4 gives -4, and 0x40000000 is 1073741824, so the result is
    // -1073741824, which still fits 32 bits.
    int32_t result;
    const char *screen; // "" when nothing is shown
    int paper;          // printerStatus afterwards
};

class EngineStatus : public printtest::PrinterTest,
                     public ::testing::WithParamInterface<StatusCase> {};

TEST_P(EngineStatus, FaultAfterTheHandOffResetsTheCursor) {
    const StatusCase c = GetParam();
    Dfb::PrintJob job;
    NewPrinter::printerTXT(DSTF_CENTER, "%s", "block");
    // The status is set only after the text is drawn, so the drawing itself succeeds and
    // printerStart is the call that has to report the fault.
    sim::printer_set_status(c.word);
    EXPECT_EQ(c.result, NewPrinter::printerStart());
    // The cursor goes back to 0 on a fault too, so whatever is drawn next starts at the top of a
    // block and not below the one that failed.
    EXPECT_EQ(0, NewPrinter::getCursor());
    EXPECT_EQ(c.paper, NewPrinter::printerStatus());
    const std::vector<std::string> rows = sim::screen_rows();
    EXPECT_EQ(c.screen, rows[2]);
    // Removing the status is enough for the printer to answer 0 again; no new initialize is needed
    // and the fault is not remembered.
    sim::printer_set_status(0);
    EXPECT_EQ(0, NewPrinter::printerStatus());
}

// The first case is the only one that printerStatus reports, and the only one without a screen
// text. The other two show a message while the paper query still reads 0.
INSTANTIATE_TEST_SUITE_P(Statuses, EngineStatus,
                         ::testing::Values(StatusCase{0x4, -4, "", -1},
                                           StatusCase{0x2, -2, "printer tempreture high", 0},
                                           StatusCase{0x40000000, -1073741824,
                                                      "printer force feed paper", 0}));

// A picture with a frame and a bar, as dots (1 = ink).
std::string writePicture(const std::string &name, int width, int height) {
    // The dots are stored row after row, one byte each, starting as white. The two loops then ink
    // the first and last row and the first and last column, and the corners are simply set twice.
    std::vector<uint8_t> dots(static_cast<size_t>(width) * height, 0);
    for (int x = 0; x < width; ++x)
        dots[x] = dots[static_cast<size_t>(height - 1) * width + x] = 1;
    for (int y = 0; y < height; ++y)
        dots[static_cast<size_t>(y) * width] = dots[static_cast<size_t>(y) * width + width - 1] = 1;
    // This is EXPECT and not ASSERT because the function returns a value, and a fatal assertion
    // can be used only in a function returning void.
    EXPECT_TRUE(sim::write_png_dots(name, width, height, dots));
    return name;
}

// The logo goes to the paper as a block of its own, 200 rows high whatever the picture's height.
// The 120 picture rows are 0 to 119, and rows 120 to 199 are white filling.
TEST_F(Engine, LogoShorterThanTwoHundredRowsStillPrintsTwoHundred) {
    const std::string logo = writePicture("logo120.png", 300, 120);
    {
        Dfb::PrintJob job;
        EXPECT_EQ(0, NewPrinter::printerLogo(logo.c_str()));
        // The cursor keeps its starting value, so a receipt can print its logo first and then draw
        // its page as if nothing had happened.
        EXPECT_EQ(20, NewPrinter::getCursor()) << "the page is not used";
    }
    const sim::Printout p = lastPrintout();
    ASSERT_EQ(1u, p.blocks.size());
    EXPECT_EQ(200, p.blocks[0].rows);
    EXPECT_TRUE(p.has_ink(119, 119)) << "the picture's last row";
    EXPECT_FALSE(p.has_ink(120, 199)) << "white below the picture";
    // The picture's columns are 0 to 299, so column 300 is the first one outside it. Row 50 is
    // used because it is away from the horizontal frame lines.
    EXPECT_FALSE(p.dots[50 * W + 300]) << "white right of the picture";
    ASSERT_EQ(1u, p.entries.size());
    EXPECT_EQ("logo", p.entries[0].op);
    EXPECT_EQ(1, p.entries[0].block);
    // The record keeps the height of the picture, while the block's rows above give the height of
    // the paper used.
    EXPECT_EQ(120, p.entries[0].height);
    EXPECT_TRUE(printcheck::clean(p));
}

TEST_F(Engine, LogoWiderAndTallerThanItsPaperIsCutAtTheEdges) {
    const std::string logo = writePicture("logo_wide.png", 600, 260);
    {
        Dfb::PrintJob job;
        EXPECT_EQ(0, NewPrinter::printerLogo(logo.c_str()));
    }
    const sim::Printout p = lastPrintout();
    EXPECT_EQ(200, p.rows);
    EXPECT_TRUE(p.dots[50 * W + 0]) << "left frame";
    // The picture's right frame is at column 599. If the logo were scaled down to fit, the frame
    // would land on the last column of the paper, so white there shows that it is cut and not
    // shrunk.
    EXPECT_FALSE(p.dots[50 * W + W - 1]) << "the right frame is past the paper";
    EXPECT_TRUE(p.entries.at(0).wide);
    EXPECT_EQ(W, p.entries.at(0).width);
}

TEST_F(Engine, OneLineParagraphMovesFiftyRowsAndIsCentred) {
    {
        Dfb::PrintJob job;
        // The cursor goes from 20 to 0 here, so the 50 rows of a one-line paragraph can be read
        // straight from it.
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0, NewPrinter::printerWordWrap(cp1256("پیام کوتاه").c_str()));
        EXPECT_EQ(50, NewPrinter::getCursor());
        ASSERT_EQ(0, NewPrinter::printerWordWrap(""));
        EXPECT_EQ(100, NewPrinter::getCursor()) << "an empty text moves 50 rows too";
        NewPrinter::printerStart();
    }
    const auto lines = textEntries(lastPrintout());
    ASSERT_EQ(1u, lines.size());
    // The source text has the Persian yeh, which code page 1256 lacks, so the text comes back with
    // the Arabic yeh in its place.
    EXPECT_EQ("پيام كوتاه", lines[0].logical);
    EXPECT_EQ(W / 2 - lines[0].width / 2, lines[0].x);
    EXPECT_EQ("center", lines[0].align);
}

TEST_F(Engine, ParagraphTwiceThePaperWideTakesCentredLinesAndLosesNothing) {
    // Twenty words: far wider than the paper, within what one line reorders.
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += i % 2 ? "مبلغ " : "كارت ";
    // Each word brings a blank with it, and the last one is taken off so that the text does not
    // end in a blank.
    text.pop_back();
    char visual[2000];
    // The expected visual string comes from the same conversion the test later compares the drawn
    // pieces with, made before anything is printed.
    ASSERT_EQ(0, NewPrinter::changeLan(cp1256(text).c_str(), visual));
    {
        Dfb::PrintJob job;
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0, NewPrinter::printerWordWrap(cp1256(text).c_str()));
        NewPrinter::printerStart();
    }
    const auto lines = textEntries(lastPrintout());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(text, lines.front().logical) << "the text rides on its first line";
    // Lines are cut from the end of the visual string: drawn in reverse
    // they give it back whole.
    std::string joined;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        joined += it->visual;
    EXPECT_EQ(std::string(visual), joined);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(W / 2 - lines[i].width / 2, lines[i].x) << "centred";
        EXPECT_LE(lines[i].width, W) << "cut at blanks to fit the paper";
        if (i > 0) {
            // Each line must lie strictly below the one before it, so the pieces cut from one
            // string cannot be drawn over each other.
            EXPECT_GT(lines[i].y, lines[i - 1].y);
        }
    }
}

// The first table has a header row only, the second two more rows, because the rules are placed
// differently: one row gets a rule above and one below, while three rows get a rule above the
// header, one under it and one under the last row.
TEST_F(Engine, TablesDrawTheirDefaultRulesAndCentreEachCell) {
    const int H = NewPrinter::getFontSize();
    {
        Dfb::PrintJob job;
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0, NewPrinter::uPrinterTable({{"a", "b", "c"}}));
        // Each rule takes 4 + 1 + 4 = 9 rows, and going back 4 and on 4 cancels out. Two rules and
        // one text row therefore give H + 18.
        const int oneRow = NewPrinter::getCursor();
        // Rule above (4 + 1 + 4, then back 4 and on 4), the row, rule below.
        EXPECT_EQ(H + 18, oneRow);
        NewPrinter::printerStart();
    }
    sim::Printout p = lastPrintout();
    int rules = 0, vlines = 0;
    for (const auto &e : p.entries) {
        rules += e.op == "rule";
        vlines += e.op == "vline";
    }
    EXPECT_EQ(2, rules);
    // Three columns have four edges, the two outer ones included.
    EXPECT_EQ(4, vlines);
    // With equal columns the centres lie at one, three and five sixths of the width.
    const int centres[] = {W / 6, W / 2, 5 * W / 6};
    const char *cells[] = {"a", "b", "c"};
    for (int c = 0; c < 3; ++c) {
        const sim::PrinterEntry e = entryOf(p, cells[c]);
        // One dot of play is allowed for the halves and sixths that are rounded down.
        EXPECT_NEAR(centres[c], e.x + e.width / 2, 1) << cells[c];
    }

    {
        Dfb::PrintJob job;
        // The page is set to white and the cursor to 0, so the second table is measured from the
        // same start as the first.
        NewPrinter::printerInit(0);
        NewPrinter::resetOnNewPaper();
        ASSERT_EQ(0,
                  NewPrinter::uPrinterTable({{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}));
        NewPrinter::printerStart();
    }
    p = lastPrintout();
    std::vector<int> ruleRows, vlineHeights;
    for (const auto &e : p.entries) {
        if (e.op == "rule")
            ruleRows.push_back(e.y);
        if (e.op == "vline")
            vlineHeights.push_back(e.height);
    }
    ASSERT_EQ(3u, ruleRows.size()) << "above the header, under it, under the last row";
    // The rule under the header is found by its place between the first row's text and the second
    // row's, without fixing the exact row number.
    EXPECT_LT(ruleRows[1], entryOf(p, "4").y);
    EXPECT_GT(ruleRows[1], entryOf(p, "1").y);
    EXPECT_GT(ruleRows[2], entryOf(p, "7").y);
    // The comparison checks number and length together: four vertical lines, each running through
    // all three rows in one piece, not a short line for each row.
    EXPECT_EQ(std::vector<int>(4, 3 * H + 18), vlineHeights);
    EXPECT_TRUE(printcheck::clean(p));
}

// The number of columns comes from the first row, so a list whose first row is empty draws nothing
// even when a later row has a cell. The second half gives lists that are shorter than the table in
// each direction.
TEST_F(Engine, TableEdgesNeverReadPastARowOrAList) {
    Dfb::PrintJob job;
    EXPECT_EQ(0, NewPrinter::uPrinterTable({}));
    EXPECT_EQ(0, NewPrinter::uPrinterTable({{}, {"x"}}));
    EXPECT_EQ(20, NewPrinter::getCursor()) << "no columns: nothing drawn";
    NewPrinter::TableOptions options;
    options.columns = {0.5}; // the two others take a third each
    options.rowBottomBorders = {true};
    options.rowTopBorders = {false};
    options.thickness = 2;
    options.margin = 3;
    // Rows of three, one and no cells are drawn with three columns, and the column and border
    // lists have a single element. The missing cells and settings must be passed over without
    // reading beyond the end.
    EXPECT_EQ(0, NewPrinter::uPrinterTable({{"p", "q", "r"}, {"s"}, {}}, options));
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", "after");
    NewPrinter::printerStart();
    const sim::Printout p = sim::printouts().back();
    EXPECT_NEAR(W / 4, entryOf(p, "p").x + entryOf(p, "p").width / 2, 1);
    // The first column takes half the paper and the second a third, so "q" is centred between W /
    // 2 and W / 2 + W / 3. The shares add up to more than the whole, and the third column runs
    // past the right edge.
    EXPECT_NEAR((W / 2 + W / 2 + W / 3) / 2, entryOf(p, "q").x + entryOf(p, "q").width / 2, 1);
    EXPECT_EQ(W, entryOf(p, "after").x + entryOf(p, "after").width) << "no margin left over";
}

// The fonts are checked through the texts drawn with them, one text after each change. Both
// switches to English save the style before them, so two switchBack calls lead from Courier 30
// over Courier 22 to Titr 30.
TEST_F(Engine, FontsAndTheStyleStack) {
    {
        Dfb::PrintJob job;
        // Taking back a style that was never saved must leave the start font in use; the text
        // "start" proves it.
        NewPrinter::switchBack(); // empty stack: nothing
        NewPrinter::popStyle();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "start");
        NewPrinter::setFontSize(30, true);
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "titr");
        NewPrinter::switchToEnglish();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "courier");
        NewPrinter::switchToEnglish(30);
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "courier30");
        NewPrinter::switchBack();
        NewPrinter::switchBack();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "back");
        EXPECT_EQ(nullptr,
                  NewPrinter::createFont(Dfb::FontStyle{"/home/user0/fonts/none.ttf", 24}));
        // A font that cannot be loaded gives -1 and leaves the current one selected, so "kept" is
        // drawn in the same font as "back".
        EXPECT_EQ(-1, NewPrinter::printerSetFont(Dfb::FontStyle{"/home/user0/fonts/none.ttf", 24}));
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", "kept");
        NewPrinter::printerStart();
    }
    const sim::Printout p = lastPrintout();
    const struct {
        const char *text, *font;
        int size;
    } want[] = {{"start", "PYekan.ttf", 24},   {"titr", "TitrBd.ttf", 30},
                {"courier", "courbd.ttf", 22}, {"courier30", "courbd.ttf", 30},
                {"back", "TitrBd.ttf", 30},    {"kept", "TitrBd.ttf", 30}};
    for (const auto &w : want) {
        EXPECT_EQ(w.font, entryOf(p, w.text).font) << w.text;
        EXPECT_EQ(w.size, entryOf(p, w.text).size) << w.text;
    }
}

// Printouts are counted by outer guard: two rounds with three inner guards each give two printouts
// of three blocks, not six printouts. This lets a block function open its own guard and be used
// alone or inside a receipt.
TEST_F(Engine, NestedGuardsMakeOnePrintoutAndEachOuterGuardItsOwn) {
    for (int i = 0; i < 2; ++i) {
        Dfb::PrintJob receipt;
        for (const char *part : {"logo", "body", "footer"}) {
            Dfb::PrintJob block;
            // Each part starts on a white page, so its block does not repeat the part before it.
            NewPrinter::printerInit(0);
            NewPrinter::printerTXT(DSTF_CENTER, "%s", part);
            NewPrinter::printerStart();
        }
    }
    const auto all = printtest::done();
    ASSERT_EQ(2u, all.size());
    for (const sim::Printout &p : all) {
        EXPECT_EQ(3u, p.blocks.size());
        EXPECT_TRUE(p.has_text("body"));
    }
}

} // namespace
