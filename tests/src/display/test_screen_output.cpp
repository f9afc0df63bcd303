// Screen text output (reordered or as given), the scroll arrows, the version
// text, the language state kept in the settings and the font of each language.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "pos_lcd.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/display.h"
#include "taskdisplay.h"

namespace {

// "مبلغ 12500 ريال" in Windows-1256 and its visual form.
const char kCp1256Line[] = "\xE3\xC8\xE1\xDB 12500 \xD1\xED\xC7\xE1";
// Characters stand in screen order from left to right: the last word comes first, its letters
// reversed and in their joined presentation forms, while the digits still read 12500.
const char kVisualLine[] = "\uFEDD\uFE8E\uFEF3\uFEAD 12500 \uFECE\uFEE0\uFE92\uFEE3";

// Starts each test in Persian with a cleared back buffer. Tests draw first and then call shown_on,
// which flips and hands back the recorded text with its mode and column.
class ScreenOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::use_virtual_clock(true);
        sim::reset_display();
        Display_SetLanguage(LangPrnt_Persian);
        setFontForLanguage(-1);
        lcdCls();
    }
    // The one text shown on `row` after a flip.
    static sim::ScreenText shown_on(int row)
    {
        // Drawing goes to the back buffer, so the text is not on the shown screen until this flip.
        // Each call flips again.
        lcdFlip();
        sim::ScreenText found;
        int count = 0;
        for (const sim::ScreenText &t : sim::screen_texts())
            if (t.screen_row == row) {
                found = t;
                ++count;
            }
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that
        // returns a value. With no match the caller gets a default ScreenText, with several the
        // last one.
        EXPECT_EQ(1, count) << "texts on row " << row;
        return found;
    }
};

TEST_F(ScreenOutput, PersianLineIsReorderedWithBitZeroSet)
{
    EXPECT_EQ(0, lcdDisplayPersian(0, 2, 0x100, "%s", kCp1256Line));
    const sim::ScreenText t = shown_on(2);
    EXPECT_EQ(kVisualLine, t.text);
    // The requested 0x100 is kept and bit zero is added: 0x100 | 1 = 0x101.
    EXPECT_EQ(0x101u, t.mode);
}

TEST_F(ScreenOutput, Utf8LineIsReorderedWithBitZeroSet)
{
    EXPECT_EQ(0, uLcdDisplay(3, 4, 0x200, "%s %d %s", "مبلغ", 12500, "ريال"));
    const sim::ScreenText t = shown_on(4);
    EXPECT_EQ(kVisualLine, t.text);
    EXPECT_EQ(0x201u, t.mode);
    // Reordering changes the text but not the column the caller asked for.
    EXPECT_EQ(3, t.col);
}

TEST_F(ScreenOutput, RefusedLineIsShownEmpty)
{
    // 129 bytes after formatting: over what the bidi layer takes.
    const std::string longLine(129, 'a');
    // The call still returns 0, so the return value does not tell a caller that the line was
    // refused.
    EXPECT_EQ(0, lcdDisplayPersian(0, 1, 0x40, "%s", longLine.c_str()));
    lcdFlip();
    // Read through screen_rows because shown_on insists on exactly one text; this check holds
    // whether the row has an empty text or none.
    EXPECT_EQ("", sim::screen_rows()[1]);
    // 127 bytes are accepted, and a run of Latin letters comes out in its original order.
    EXPECT_EQ(0, uLcdDisplay(0, 3, 0x40, "%s", std::string(127, 'b').c_str()));
    EXPECT_EQ(std::string(127, 'b'), shown_on(3).text);
}

TEST_F(ScreenOutput, MulLangLeftToRightShowsTheTextByteForByte)
{
    Display_SetLanguage(LangPrnt_English);
    // Format directives in the text are data, not a format.
    EXPECT_EQ(0, lcdDisplayMulLang(0, 2, 0x40, "Fee %s %d 100%"));
    const sim::ScreenText t = shown_on(2);
    EXPECT_EQ("Fee %s %d 100%", t.text);
    // Left-to-right output passes the mode through unchanged, with bit zero clear.
    EXPECT_EQ(0x40u, t.mode);
}

TEST_F(ScreenOutput, MulLangRightToLeftReordersAndSetsBitZero)
{
    EXPECT_EQ(0, lcdDisplayMulLang(0, 5, 0x40, kCp1256Line));
    sim::ScreenText t = shown_on(5);
    EXPECT_EQ(kVisualLine, t.text);
    EXPECT_EQ(0x41u, t.mode);
    // The next text uses row 5 again, and shown_on would count two texts there if the first one
    // stayed.
    lcdCls();
    // Directives stay data here too (reordering keeps this Latin run as it is).
    EXPECT_EQ(0, lcdDisplayMulLang(0, 5, 0x40, "a%sb%dc%n"));
    EXPECT_EQ("a%sb%dc%n", shown_on(5).text);
}

TEST_F(ScreenOutput, ScrollArrowsOnlyForModeOne)
{
    task_display_icon_updown(1);
    EXPECT_EQ(1, sim::icon_state(8));
    EXPECT_EQ(1, sim::icon_state(9));
    // Any leftover arrows from mode 1 must go out, so this checks clearing as well as not drawing.
    task_display_icon_updown(2);
    EXPECT_EQ(0, sim::icon_state(8));
    EXPECT_EQ(0, sim::icon_state(9));
    task_display_icon_updown(1);
    // The arrows are lit just before, otherwise mode 0 could do nothing and still pass.
    task_display_icon_updown(0);
    EXPECT_EQ(0, sim::icon_state(8));
}

struct FontCase {
    DefinedLanguagePrint lang;
    // Size passed to setFontForLanguage; -1 selects the language's default, 16 for English and 14
    // for Persian.
    int asked;
    const char *file;
    // Size really set, which can differ from the one asked for: English 20 gives 22.
    int size;
};

class Fonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(Fonts, FollowTheLanguageAndSize)
{
    sim::reset_display();
    Display_SetLanguage(GetParam().lang);
    setFontForLanguage(GetParam().asked);
    EXPECT_EQ(GetParam().file, sim::current_font());
    EXPECT_EQ(GetParam().size, sim::current_font_size());
}

// Sizes 8 and 13 switch English and Persian to a separate small face, while Arabic keeps one face
// for both 8 and 20.
INSTANTIATE_TEST_SUITE_P(
    Table, Fonts,
    ::testing::Values(FontCase{LangPrnt_English, 20, "/home/user0/fonts/BALRG1.ttf", 22},
                      FontCase{LangPrnt_English, 8, "/home/user0/fonts/LCDPHONE1.ttf", 8},
                      FontCase{LangPrnt_English, 13, "/home/user0/fonts/LCDPHONE1.ttf", 13},
                      FontCase{LangPrnt_English, -1, "/home/user0/fonts/BALRG1.ttf", 16},
                      FontCase{LangPrnt_Persian, -1, "/home/user0/fonts/PYekan20.ttf", 14},
                      FontCase{LangPrnt_Persian, 13, "/home/user0/fonts/PYekan-small.ttf", 13},
                      FontCase{LangPrnt_Persian, 8, "/home/user0/fonts/PYekan-small.ttf", 8},
                      FontCase{LangPrnt_Arabic, 8, "/home/user0/fonts/PYekan20.ttf", 8},
                      FontCase{LangPrnt_Arabic, 20, "/home/user0/fonts/PYekan20.ttf", 20}));

TEST(Fonts, UnknownLanguageKeepsTheFontAndUpdateScreensUseTheLatinFace)
{
    sim::reset_display();
    Display_SetLanguage(LangPrnt_Persian);
    setFontForLanguage(-1);
    // Written straight into the global, so the test does not depend on how Display_SetLanguage
    // treats a value outside the known languages.
    GlobalDefinitions::curLang = static_cast<DefinedLanguagePrint>(5);
    setFontForLanguage(20);
    // The request for size 20 is ignored as a whole: both face and size remain from the earlier
    // Persian call.
    EXPECT_EQ("/home/user0/fonts/PYekan20.ttf", sim::current_font());
    EXPECT_EQ(14, sim::current_font_size());
    // Runs while the language is still 5, which shows that this font choice does not depend on it.
    Change_font();
    EXPECT_EQ("/home/user0/fonts/BALRG1.ttf", sim::current_font());
    EXPECT_EQ(16, sim::current_font_size());
    // Puts a valid language back, since 5 would stay in the global for later tests.
    Display_SetLanguage(LangPrnt_Persian);
}

struct LanguageCase {
    // Used in both the settings file name and the gtest case name, so it must be unique and made
    // of letters, digits or underscores.
    const char *name;
    const char *file;             // settings file before start-up
    DefinedLanguagePrint display; // read back
    DefinedLanguagePrint print;
    int savedDisplay; // in the file afterwards (-1: missing)
    int savedPrint;
};

class StoredLanguage : public ::testing::TestWithParam<LanguageCase> {};

// Reads from the settings currently loaded, so ini_init or ini_reinit must have succeeded first. A
// failed lookup gives -1, the table's mark for a missing value.
int stored(const char *section)
{
    int v = -1;
    return ini_get_int(section, LANGUAGE_KEY, &v) < 0 ? -1 : v;
}

TEST_P(StoredLanguage, IsReadAndRepaired)
{
    const LanguageCase &c = GetParam();
    const std::string path = std::string("lang_") + c.name + ".ini";
    {
        // The inner scope closes the stream, and so flushes it, before ini_init opens the same
        // path.
        std::ofstream f(path, std::ios::trunc);
        f << c.file;
    }
    ASSERT_GE(ini_init(2048, path.c_str(), nullptr), 0);
    // Gives both globals a known value, so a language left by the previous case cannot pass for
    // one that was read.
    Display_SetLanguage(LangPrnt_Persian);
    Display_SetPrintLanguage(LangPrnt_Persian);

    Display_FindLastSetedLanguage();

    EXPECT_EQ(c.display, GlobalDefinitions::curLang);
    // The direction flag must follow the language: only English is left to right.
    EXPECT_EQ(c.display != LangPrnt_English, GlobalDefinitions::RightToLeft);
    EXPECT_EQ(c.print, GlobalDefinitions::curLangPrint);
    EXPECT_EQ(c.print != LangPrnt_English, GlobalDefinitions::RightToLeftPrint);
    // What the file holds now, read from the disk.
    ASSERT_GE(ini_reinit(), 0);
    EXPECT_EQ(c.savedDisplay, stored(LANGUAGE_DISPLAY_SECTION));
    EXPECT_EQ(c.savedPrint, stored(LANGUAGE_PRINT_SECTION));
    ini_uninit();
}

// Stored values are 0 for Persian, 1 for English and 2 for Arabic. A missing entry is written back
// as 0, but 5 is shown as Persian and stays 5 in the file. A negative display value resets both
// entries, so the valid print value 1 becomes 0 too.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredLanguage,
    ::testing::Values(
        LanguageCase{"NoSections", "[psp]\nconfig=yes\n", LangPrnt_Persian, LangPrnt_Persian, 0, 0},
        LanguageCase{"EnglishScreenArabicReceipts", "[LanguageDisplay]\nSelLang=1\n[LanguagePrint]\nSelLang=2\n",
                     LangPrnt_English, LangPrnt_Arabic, 1, 2},
        LanguageCase{"PrintMissing", "[LanguageDisplay]\nSelLang=2\n", LangPrnt_Arabic, LangPrnt_Persian, 2, 0},
        LanguageCase{"DisplayFiveIsPersian", "[LanguageDisplay]\nSelLang=5\n[LanguagePrint]\nSelLang=1\n",
                     LangPrnt_Persian, LangPrnt_English, 5, 1},
        LanguageCase{"NegativeIsRepaired", "[LanguageDisplay]\nSelLang=-3\n[LanguagePrint]\nSelLang=1\n",
                     LangPrnt_Persian, LangPrnt_Persian, 0, 0}),
    [](const ::testing::TestParamInfo<LanguageCase> &i) { return i.param.name; });

// The file starts without language sections, so the values read back can come only from the save.
// Display and print get different languages to expose a swap of the two.
TEST(StoredLanguage, SaveWritesBothAndCommits)
{
    {
        std::ofstream f("lang_save.ini", std::ios::trunc);
        f << "[psp]\nconfig=yes\n";
    }
    ASSERT_GE(ini_init(2048, "lang_save.ini", nullptr), 0);
    Display_SetLanguage(LangPrnt_English);
    Display_SetPrintLanguage(LangPrnt_Arabic);
    Display_SaveLastSelectedLanguage();
    ASSERT_GE(ini_reinit(), 0); // drops anything not committed
    EXPECT_EQ(1, stored(LANGUAGE_DISPLAY_SECTION));
    EXPECT_EQ(2, stored(LANGUAGE_PRINT_SECTION));
    ini_uninit();
    // Returns both globals to Persian for the tests that follow.
    Display_SetLanguage(LangPrnt_Persian);
    Display_SetPrintLanguage(LangPrnt_Persian);
}

} // namespace
