// The display contract the product relies on: texts and dots show only after
// lcdFlip, the mode word places and inverts, fonts load by the terminal's
// file names, and the screen reads back as text lines and as PNG.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "pos_lcd.h"
#include "sim/core.h"
#include "sim/display.h"

namespace {

// These tests draw through the lcd calls and read the result back through the simulator in two
// forms, recorded texts and dots. Drawing goes to a hidden screen, and lcdFlip makes it the one
// that screen_rows, screen_texts, screen_has_ink and save_screen_png report, so a test draws,
// flips, then checks. The selected font, icons, light and shown screens are state shared across
// calls, which the fixture resets before and after each test. Control commands read the same shown
// screen.
const char kPersianFont[] = "/home/user0/fonts/PYekan20.ttf";
const char kPhoneFont[] = "/home/user0/fonts/LCDPHONE1.ttf";
const char kLatinFont[] = "/home/user0/fonts/BALRG1.ttf";

// Top and bottom dot of a normal-font row at size 14.
int row_top(int row) {
    return row * sim::kRowPitch;
}
int row_bottom(int row) {
    // The bound is inclusive: 14 dots starting at row_top end 13 below it. The ink checks take
    // inclusive bounds as well, so the whole screen is 0, 0, 127, 63.
    return row * sim::kRowPitch + 13;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        // FontFolderIsASetting leaves this setting on its own folder, so it is put back before a
        // font is loaded.
        sim::set_setting("font_dir", "");
        sim::reset_display();
        // A reset leaves no font selected. Size 14 is what row_bottom counts on, and a failure
        // here keeps the test body from running.
        ASSERT_EQ(0, lcdSetFont(kPhoneFont, "UTF-8", 0, 14, 0));
    }
    void TearDown() override {
        sim::reset_display();
        sim::use_virtual_clock(false);
    }
    // For tests that show exactly one text. A wrong count fails the test without stopping it, and
    // an empty list gives a blank ScreenText, because front() on an empty vector is undefined.
    static sim::ScreenText only_text() {
        auto t = sim::screen_texts();
        EXPECT_EQ(1u, t.size());
        return t.empty() ? sim::ScreenText{} : t.front();
    }
};

TEST_F(Display, TextAndDotsShowOnlyAfterFlip) {
    lcdCls();
    // The arguments are column, row, mode and a printf format. Modes 0x40, 0x100 and 0x200 place
    // the text centred, left and right, as the Placement cases check.
    lcdDisplay(0, 0, 0x40, "%s", "TITLE");
    lcdDisplay(0, 2, 0x100, "%s %d", "AMOUNT", 1200);
    lcdDisplay(0, 6, 0x200, "%s", "END");

    // Texts and dots are recorded separately, so both must be blank before the flip.
    for (const std::string &r : sim::screen_rows())
        EXPECT_EQ("", r);
    EXPECT_FALSE(sim::screen_has_ink(0, 0, 127, 63));

    lcdFlip();
    auto rows = sim::screen_rows();
    ASSERT_EQ(static_cast<size_t>(sim::kScreenRows), rows.size());
    const char *want[] = {"TITLE", "", "AMOUNT 1200", "", "", "", "END", ""};
    for (int r = 0; r < sim::kScreenRows; ++r)
        EXPECT_EQ(want[r], rows[r]) << "row " << r;
    EXPECT_TRUE(sim::screen_has_text("AMOUNT"));

    // A drawing after the flip stays hidden until the next one.
    lcdDisplay(0, 4, 0x100, "%s", "LATER");
    EXPECT_FALSE(sim::screen_has_text("LATER"));
    EXPECT_EQ("", rows[4]);
    EXPECT_FALSE(sim::screen_has_ink(0, row_top(4), 127, row_bottom(4)));
    lcdFlip();
    EXPECT_TRUE(sim::screen_has_text("LATER"));
}

TEST_F(Display, EveryShownScreenIsKeptInOrderUntilCleared) {
    lcdDisplay(0, 2, 0x40, "%s", "first");
    lcdFlip();
    lcdCls();
    lcdDisplay(0, 4, 0x40, "%s", "second");
    lcdDisplay(0, 6, 0x40, "%s", "not shown yet");
    // This clear drops a drawing that was never flipped, so it leaves no entry. Two flips give two
    // screens.
    lcdCls();
    lcdDisplay(0, 4, 0x40, "%s", "second");
    lcdFlip();
    const auto screens = sim::shown_screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0][2], "first");
    EXPECT_EQ(screens[1][2], "");
    EXPECT_EQ(screens[1][4], "second");
    sim::clear_shown_screens();
    EXPECT_TRUE(sim::shown_screens().empty());
    // Flips with nothing new drawn are recorded too, and the history stops growing at 512: 600
    // flips leave 512 entries.
    for (int i = 0; i < 600; ++i)
        lcdFlip();
    EXPECT_EQ(sim::shown_screens().size(), 512u);
}

TEST_F(Display, PngHoldsInkOnlyInTheRowsDrawn) {
    lcdCls();
    lcdDisplay(0, 2, 0x40, "%s", "PAY");
    lcdDisplay(0, 6, 0x40, "%s", "OK");
    lcdFlip();
    const std::string path = "screen.png";
    // A file left by an earlier run could otherwise pass the checks below.
    std::remove(path.c_str());
    ASSERT_TRUE(sim::save_screen_png(path));
    EXPECT_TRUE(sim::png_has_ink_in_rows(path, row_top(2), row_bottom(2)));
    EXPECT_TRUE(sim::png_has_ink_in_rows(path, row_top(6), row_bottom(6)));
    // False can mean blank rows or an unreadable file, as the missing file below shows. The two
    // true results above prove that this file was read.
    EXPECT_FALSE(sim::png_has_ink_in_rows(path, 0, row_top(2) - 1));
    EXPECT_FALSE(sim::png_has_ink_in_rows(path, row_bottom(2) + 1, row_top(6) - 1));
    EXPECT_FALSE(sim::png_has_ink_in_rows("missing.png", 0, 63));
}

TEST_F(Display, PngCheckRefusesAFileThatIsNotPng) {
    FILE *f = std::fopen("bad.png", "wb");
    ASSERT_NE(nullptr, f);
    // The eight signature bytes are those of a real PNG, so a check of the signature alone would
    // accept the file; the data after them has to be refused. Binary mode keeps the line-end bytes
    // as written.
    std::fputs("\x89PNG\r\n\x1a\n garbage", f);
    std::fclose(f);
    EXPECT_FALSE(sim::png_has_ink_in_rows("bad.png", 0, 63));
    EXPECT_FALSE(sim::save_screen_png(""));
}

// One mode word, a column and the side it should place the text on. The column's meaning follows
// the side: distance from the left edge, shift from the centre, or margin from the right edge.
struct Placement {
    uint32_t mode;
    int col;
    enum { Left, Centre, Right } where;
};

class DisplayModes : public Display, public ::testing::WithParamInterface<Placement> {};

TEST_P(DisplayModes, PlaceTheTextWhereTheModeSays) {
    const Placement p = GetParam();
    lcdCls();
    lcdDisplay(p.col, 4, p.mode, "%s", "MM");
    lcdFlip();
    const sim::ScreenText t = only_text();
    // With no width the ink range below would be empty and would prove nothing.
    ASSERT_GT(t.width, 0);
    EXPECT_EQ(p.mode, t.mode); // bit 0 kept as given
    EXPECT_EQ("MM", t.text);
    int x = 0;
    switch (p.where) {
    case Placement::Left:
        x = p.col;
        break;
    case Placement::Centre:
        // On 128 dots, a text 20 wide with column 0 starts at (128 - 20) / 2 = 54.
        x = (sim::kScreenWidth - t.width) / 2 + p.col;
        break;
    case Placement::Right:
        // The column counts inwards from the right edge: with column 10, a text 20 wide starts at
        // 128 - 10 - 20 = 98.
        x = sim::kScreenWidth - p.col - t.width;
        break;
    }
    EXPECT_EQ(x, t.x);
    const int y0 = row_top(4), y1 = row_bottom(4);
    EXPECT_TRUE(sim::screen_has_ink(x, y0, x + t.width - 1, y1));
    // The dot right beside the text is left out of the check, on this side and on the other. The
    // guard keeps x - 2 from going negative when the text starts at the edge.
    if (x > 1) {
        EXPECT_FALSE(sim::screen_has_ink(0, y0, x - 2, y1));
    }
    if (x + t.width + 1 < sim::kScreenWidth) {
        EXPECT_FALSE(sim::screen_has_ink(x + t.width + 1, y0, 127, y1));
    }
}

// The left, centre and right modes each come with and without bit 0, which must not change the
// placement. Mode 0 places at its column like 0x100.
INSTANTIATE_TEST_SUITE_P(
    Modes, DisplayModes,
    ::testing::Values(Placement{0x100, 0, Placement::Left}, Placement{0x101, 10, Placement::Left},
                      Placement{0x0, 30, Placement::Left}, Placement{0x40, 0, Placement::Centre},
                      Placement{0x41, 0, Placement::Centre}, Placement{0x200, 0, Placement::Right},
                      Placement{0x201, 10, Placement::Right}));

TEST_F(Display, InvertedLineIsABlackBandWithWhiteText) {
    lcdCls();
    // The two items differ only in bit 0x10, so that bit is what inverts the line.
    lcdDisplay(0, 2, 0x211, "%s", "ITEM");
    lcdDisplay(0, 4, 0x201, "%s", "ITEM");
    lcdFlip();
    auto texts = sim::screen_texts();
    ASSERT_EQ(2u, texts.size());
    const sim::ScreenText &item = texts[0];
    EXPECT_EQ(0x211u, item.mode);
    // One entry per dot, row after row, at y * width + x: 1 is ink, 0 is paper.
    auto dots = sim::screen_pixels();
    // The band runs across the whole row, where there is no text too.
    for (int yy = row_top(2); yy <= row_bottom(2); ++yy)
        for (int xx = 0; xx < item.x - 1; ++xx)
            ASSERT_EQ(1, dots[static_cast<size_t>(yy) * sim::kScreenWidth + xx]) << xx << "," << yy;
    // The loop above found the band solid up to one dot before the text, so the paper counted here
    // comes from the text's end of the row.
    int paper_in_band = 0;
    for (int yy = row_top(2); yy <= row_bottom(2); ++yy)
        for (int xx = 0; xx < sim::kScreenWidth; ++xx)
            paper_in_band += dots[static_cast<size_t>(yy) * sim::kScreenWidth + xx] == 0;
    EXPECT_GT(paper_in_band, 0) << "the text should show white in the band";
    // A plain item leaves its row's far end blank.
    EXPECT_FALSE(sim::screen_has_ink(0, row_top(4), 0, row_bottom(4)));
    // Inverting changes the dots only; the text reads back the same.
    auto rows = sim::screen_rows();
    EXPECT_EQ("ITEM", rows[2]);
    EXPECT_EQ("ITEM", rows[4]);
}

TEST_F(Display, PersianPresentationFormsDrawWithThePersianFont) {
    ASSERT_EQ(0, dfb_create_font(kPersianFont, 14, 0));
    ASSERT_EQ(0, lcdSetFont(kPersianFont, "UTF-8", 0, 14, 0));
    // "سلام" shaped and in visual order: meem, lam-alef final, seen initial.
    const std::string salam = "\xEF\xBB\xA1\xEF\xBB\xBC\xEF\xBA\xB3";
    lcdCls();
    lcdDisplay(0, 2, 0x41, "%s", salam.c_str());
    lcdFlip();
    const sim::ScreenText t = only_text();
    // The bytes come back exactly as given, so the display neither shapes nor reorders the text.
    // The caller must pass it already in visual order.
    EXPECT_EQ(salam, t.text);
    EXPECT_EQ(kPersianFont, t.font);
    EXPECT_GT(t.width, 10);
    EXPECT_TRUE(sim::screen_has_ink(0, row_top(2), 127, row_bottom(2)));
    EXPECT_FALSE(sim::screen_has_ink(0, 0, 127, row_top(2) - 1));
    EXPECT_EQ(salam, sim::screen_rows()[2]);
}

TEST_F(Display, FallbackFontDrawsBeforeAnyFontIsSet) {
    // This drops the font that SetUp selected.
    sim::reset_display();
    EXPECT_EQ("", sim::current_font());
    lcdDisplay(0, 0, 0x100, "%s", "BOOT");
    lcdFlip();
    EXPECT_EQ("BOOT", sim::screen_rows()[0]);
    EXPECT_TRUE(sim::screen_has_ink(0, 0, 127, row_bottom(0)));
}

TEST_F(Display, MissingFontFileLeavesThePreviousFont) {
    // Both the face and the size differ from those SetUp chose, and the size differs from the
    // refused calls too, so a refusal that changed only one of them would show below.
    ASSERT_EQ(0, lcdSetFont(kLatinFont, "UTF-8", 0, 16, 0));
    EXPECT_EQ(-1, lcdSetFont("/home/user0/fonts/absent.ttf", "UTF-8", 0, 14, 0));
    EXPECT_EQ(-1, dfb_create_font("/home/user0/fonts/absent.ttf", 14, 0));
    EXPECT_EQ(-1, lcdSetFont(nullptr, "UTF-8", 0, 14, 0));
    // This font loads in other tests, so these three refusals come from the size or the encoding
    // and not from the file.
    EXPECT_EQ(-1, lcdSetFont(kPersianFont, "UTF-8", 0, 0, 0));
    EXPECT_EQ(-1, lcdSetFont(kPersianFont, "UTF-8", 0, 100000, 0));
    EXPECT_EQ(-1, lcdSetFont(kPersianFont, "CP1256", 0, 14, 0));
    EXPECT_EQ(kLatinFont, sim::current_font());
    EXPECT_EQ(16, sim::current_font_size());
    lcdDisplay(0, 2, 0x100, "%s", "STILL");
    lcdFlip();
    // The recorded text names the font it was drawn with, so drawing uses the kept font as well.
    EXPECT_EQ(kLatinFont, only_text().font);
}

TEST_F(Display, FontFolderIsASetting) {
    EXPECT_EQ("/home/user0/fonts/PYekan20.ttf", sim::font_path(kPersianFont));
    EXPECT_EQ("relative.ttf", sim::font_path("relative.ttf"));

    const std::string dir = sim::state_path("fonts");
    ::mkdir(dir.c_str(), 0700);
    const std::string link = dir + "/PYekan20.ttf";
    ::unlink(link.c_str());
    // symlink fails when the name exists, hence the unlink before it. The test needs this font
    // file on the host: the link gives it the terminal's file name, and loading it follows the
    // link.
    ASSERT_EQ(0, ::symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", link.c_str()));
    ASSERT_TRUE(sim::set_setting("font_dir", dir));
    // With the folder set, only the file name of the terminal's path is kept and joined to the
    // folder.
    EXPECT_EQ(link, sim::font_path(kPersianFont));
    EXPECT_EQ(0, lcdSetFont(kPersianFont, "UTF-8", 0, 15, 0));
    // The folder has no phone face: the Persian one stays.
    EXPECT_EQ(-1, lcdSetFont(kPhoneFont, "UTF-8", 0, 15, 0));
    EXPECT_EQ(kPersianFont, sim::current_font());
}

TEST_F(Display, SmallFontRowsRunToFourteen) {
    ASSERT_EQ(0, lcdSetFont(kPhoneFont, "UTF-8", 0, 8, 0));
    lcdCls();
    lcdDisplay(0, 0, 0x100, "%s", "DATE");
    // Row 14 must land in dots 56 to 63, the last text line, index 7. That fits a step of 4 dots:
    // 14 * 4 = 56, while row 16 would start at 64, just below the screen.
    lcdDisplay(0, 14, 0x200, "%s", "TID");
    EXPECT_EQ(-1, lcdDisplay(0, 16, 0x200, "%s", "OFF"));
    lcdFlip();
    auto rows = sim::screen_rows();
    EXPECT_EQ("DATE", rows[0]);
    EXPECT_EQ("TID", rows[7]);
    EXPECT_TRUE(sim::screen_has_ink(0, 56, 127, 63));
    EXPECT_FALSE(sim::screen_has_ink(0, 8, 127, 55));
}

TEST_F(Display, LastRowOfTheNormalFontStaysOnTheScreen) {
    lcdCls();
    lcdDisplay(0, 7, 0x40, "%s", "WAIT");
    // Refused rows record nothing, so only_text still finds a single text after the flip.
    EXPECT_EQ(-1, lcdDisplay(0, 8, 0x40, "%s", "BELOW"));
    EXPECT_EQ(-1, lcdDisplay(0, -1, 0x40, "%s", "ABOVE"));
    lcdFlip();
    const sim::ScreenText t = only_text();
    EXPECT_EQ(7, t.screen_row);
    // The last row is placed to end on the bottom dot: 64 - 14 = 50, so it covers dots 50 to 63.
    // Its row number stays 7.
    EXPECT_EQ(sim::kScreenHeight - 14, t.y);
    EXPECT_TRUE(sim::screen_has_ink(0, 50, 127, 63));
}

TEST_F(Display, TextsShareARowAndOverwriteWhatTheyCover) {
    lcdCls();
    lcdDisplay(0, 0, 0x200, "%s", "12:30");
    lcdDisplay(0, 0, 0x100, "%s", "1405/10/01");
    lcdDisplay(0, 2, 0x100, "%s", "AAAAAA");
    // The new text covers only the start of the old one, yet the row reads back as BB: a text
    // overwritten in part leaves the record whole.
    lcdDisplay(0, 2, 0x100, "%s", "BB");
    // Columns far off the glass draw nothing visible and do no harm.
    EXPECT_EQ(0, lcdDisplay(INT_MIN, 4, 0x200, "%s", "OFF"));
    // Centring adds the column and right alignment subtracts it, so plain int arithmetic would
    // overflow on these two values. Both calls must still return 0.
    EXPECT_EQ(0, lcdDisplay(INT_MAX, 4, 0x40, "%s", "OFF"));
    lcdFlip();
    auto rows = sim::screen_rows();
    // A row's texts are joined with a space in order of their position, so the date comes first
    // although the time was drawn first.
    EXPECT_EQ("1405/10/01 12:30", rows[0]);
    EXPECT_FALSE(sim::screen_has_ink(0, row_top(4), 127,
                                     row_bottom(4))); // left to right, whatever the order drawn
    EXPECT_EQ("BB", rows[2]);
}

TEST_F(Display, ClearingRemovesTextAndInk) {
    lcdCls();
    for (int r = 0; r < 8; r += 2)
        lcdDisplay(0, r, 0x40, "ROW%d", r);
    // The line range is inclusive and stops short of ROW4, which must survive.
    lcdClrLine(2, 3);
    // This takes a corner, then width and height, unlike screen_has_ink, which takes two corners.
    lcdClrRect(0, row_top(6), 128, 14);
    // A range whose start is past its end is refused.
    EXPECT_EQ(-1, lcdClrLine(5, 4));
    lcdFlip();
    auto rows = sim::screen_rows();
    EXPECT_EQ("ROW0", rows[0]);
    EXPECT_EQ("", rows[2]);
    EXPECT_EQ("ROW4", rows[4]);
    EXPECT_EQ("", rows[6]);
    EXPECT_FALSE(sim::screen_has_ink(0, row_top(2), 127, row_bottom(2)));
    EXPECT_FALSE(sim::screen_has_ink(0, row_top(6), 127, 63));
    // A rectangle far off the screen clears nothing and does no harm.
    EXPECT_EQ(0, lcdClrRect(0, 25, 320, 220));
    // Left plus width is -2000000000 + 2000000000 = 0, so the rectangle ends before the first dot.
    EXPECT_EQ(0, lcdClrRect(-2000000000, -2000000000, 2000000000, 2000000000));
    lcdCls();
    lcdFlip();
    for (const std::string &r : sim::screen_rows())
        EXPECT_EQ("", r);
    EXPECT_FALSE(sim::screen_has_ink(0, 0, 127, 63));
}

TEST_F(Display, MalformedUtf8IsRecordedAsQuestionMarks) {
    lcdCls();
    // The literals are split because a hex escape takes every hex digit after it: B, and C further
    // down, would otherwise become part of the escape.
    lcdDisplay(0, 0, 0x100, "%s",
               "A\xFF"
               "B\xC3");
    lcdDisplay(0, 2, 0x100, "%s",
               "\xE0\x80\x80"
               "C");
    lcdFlip();
    auto rows = sim::screen_rows();
    // Each bad byte becomes one question mark. 0xFF is never valid in UTF-8, and 0xC3 at the end
    // lacks its second byte.
    EXPECT_EQ("A?B?", rows[0]);
    // E0 80 80 is an overlong form, so its three bytes give three marks and the C after them is
    // kept.
    EXPECT_EQ("???C", rows[2]);
}

TEST_F(Display, PictureDrawsAnImageFileAndAMissingOneNothing) {
    lcdCls();
    lcdDisplay(0, 2, 0x40, "%s", "LOGO");
    lcdFlip();
    const std::string path = "logo.png";
    // The screen itself supplies the picture, so the test needs no image file of its own.
    ASSERT_TRUE(sim::save_screen_png(path));

    lcdCls();
    EXPECT_EQ(-1, lcdDrawPicture(0, 0, 128, 64, "absent.jpg"));
    lcdFlip();
    EXPECT_FALSE(sim::screen_has_ink(0, 0, 127, 63));

    // Drawn at 128 by 64, the picture keeps its scale, so its ink must fall in the row where the
    // text was.
    EXPECT_EQ(0, lcdDrawPicture(0, 0, 128, 64, path.c_str()));
    lcdFlip();
    EXPECT_TRUE(sim::screen_has_ink(0, row_top(2), 127, row_bottom(2)));
    EXPECT_FALSE(sim::screen_has_ink(0, 0, 127, row_top(2) - 1));
    EXPECT_EQ(-1, lcdDrawPicture(0, 0, 0, 64, path.c_str()));
    EXPECT_EQ(-1, lcdDrawPicture(0, 0, 128, 64, nullptr));
}

TEST_F(Display, IconsLightAndCursorAreKept) {
    EXPECT_EQ(0, lcdSetIcon(8, 1));
    // Any state but 0 is kept as 1, so 5 reads back as 1.
    EXPECT_EQ(0, lcdSetIcon(9, 5));
    EXPECT_EQ(1, sim::icon_state(8));
    EXPECT_EQ(1, sim::icon_state(9));
    EXPECT_EQ(0, lcdSetIcon(9, 0));
    EXPECT_EQ(0, sim::icon_state(9));
    // Icon numbers run from 0 to kIconCount - 1. Outside that range setting fails, and reading
    // gives -1 instead of a state.
    EXPECT_EQ(-1, lcdSetIcon(sim::kIconCount, 1));
    EXPECT_EQ(-1, sim::icon_state(-1));

    EXPECT_EQ(1, sim::light_mode());
    EXPECT_EQ(0, lcdLight(3));
    EXPECT_EQ(3, sim::light_mode());
    // A refused mode leaves the light as it was.
    EXPECT_EQ(-1, lcdLight(7));
    EXPECT_EQ(3, sim::light_mode());

    EXPECT_EQ(0, lcdGoto(48, 4));
    EXPECT_EQ(48, sim::cursor_col());
    EXPECT_EQ(4, sim::cursor_row());
}

TEST_F(Display, ControlCommandsReadSaveAndWaitForTheScreen) {
    lcdCls();
    lcdDisplay(0, 2, 0x40, "%s", "INSERT CARD");
    lcdFlip();

    sim::Reply screen = sim::run_command("screen");
    ASSERT_TRUE(screen.ok) << screen.error;
    ASSERT_EQ(static_cast<size_t>(sim::kScreenRows), screen.lines.size());
    EXPECT_EQ("INSERT CARD", screen.lines[2]);

    std::remove("ctl.png");
    sim::Reply png = sim::run_command("png ctl.png");
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(file_exists("ctl.png"));
    EXPECT_TRUE(sim::png_has_ink_in_rows("ctl.png", row_top(2), row_bottom(2)));
    EXPECT_FALSE(sim::run_command("png").ok);

    // Everything after the number is the text to wait for, spaces included.
    sim::Reply seen = sim::run_command("wait 1000 INSERT CARD");
    ASSERT_TRUE(seen.ok) << seen.error;
    ASSERT_EQ(1u, seen.lines.size());
    EXPECT_EQ("ok", seen.lines[0]);

    const uint64_t before = sim::runtime_us();
    sim::Reply absent = sim::run_command("wait 20000 REMOVE CARD");
    // Running out of time is a normal answer, so ok stays true and the line says timeout. ok is
    // false only for a command that cannot be understood, as below.
    ASSERT_TRUE(absent.ok) << absent.error;
    EXPECT_EQ("timeout", absent.lines.at(0));
    // The wait is in milliseconds and the clock in microseconds: 20000 * 1000 = 20000000.
    EXPECT_GE(sim::runtime_us() - before, 20000u * 1000u); // the virtual clock moved, not the host

    EXPECT_FALSE(sim::run_command("wait soon INSERT").ok);
    EXPECT_FALSE(sim::run_command("wait 10").ok);
    // Past 32 bits, or negative, on a 32-bit target too (where unsigned long
    // would take either for its top value).
    EXPECT_FALSE(sim::run_command("wait 4294967296 INSERT").ok);
    // This number is too large for 64 bits as well, so a wider integer type alone would not catch
    // it.
    EXPECT_FALSE(sim::run_command("wait 99999999999999999999 INSERT").ok);
    EXPECT_FALSE(sim::run_command("wait -1 INSERT").ok);
}

// This test needs no fixture, as it compares only the pointers. Both calls must give the same
// object.
TEST(DisplayGraphics, OneHeadlessDirectFBPerProcess) {
    _IDirectFB *a = sim::dfb();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, sim::dfb());
}

} // namespace
