// Numbered message boxes and the response-code screen, read back from the
// simulated display's text record, with their beeps and pauses on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display_texts.h"
#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/display.h"
#include "visualstring.h"

namespace {

using Rows = std::map<int, std::string>;

// Builds the expected on-screen string by running the text through the bidi layer directly. The
// buffer starts zeroed and the result code is not looked at, so a line for which nothing is
// written comes back as an empty string.
std::string visual(const char *text, TCodePage codePage)
{
    char out[512] = {};
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = text;
    vs.inputLength = strlen(text);
    vs.inputCodePage = codePage;
    bidi_visualize_line(&vs, out, sizeof out);
    return out;
}

// Indexes the shared table without a range check, so entry has to be one of the MesDis_ constants.
const char *persian(int entry) { return clsMultiMessageDisplay::MessagesForDisplay[entry].persian; }

// Each test starts in English with an empty shown screen, "earlier" waiting on the back buffer and
// the clock noted in startMs. A test then draws, compares the rows through expect_rows and reads
// sounds and time from the simulator's counters.
class Screens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { clsMultiMessageDisplay::initilizeMessageForDisplay(); }

    void SetUp() override
    {
        // Pauses move this clock by their exact length, so the tests can compare elapsed() for
        // equality instead of allowing a tolerance.
        sim::use_virtual_clock(true);
        sim::reset_display();
        sim::reset_sound_counts();
        use(LangPrnt_English);
        lcdCls();
        // Left on the back buffer: a box that does not clear shows it after
        // its flip.
        lcdDisplay(0, 0, 0x100, "%s", "earlier");
        // Taken last, so that nothing done during set-up counts as part of a box's pause.
        startMs = sysGetTimerCount();
    }
    // The language is global state that outlives the fixture, and English would otherwise leak
    // into whatever runs next in this process.
    void TearDown() override { use(LangPrnt_Persian); }

    static void use(DefinedLanguagePrint lang)
    {
        // The language goes first because the font is chosen from the current language; -1 asks
        // for that language's default size.
        Display_SetLanguage(lang);
        setFontForLanguage(-1);
    }

    // Every shown row: those in `expected` hold that text, the others nothing.
    static void expect_rows(const Rows &expected)
    {
        // Keys of `expected` must lie between 0 and kScreenRows - 1, since the loop visits no
        // other rows.
        const std::vector<std::string> rows = sim::screen_rows();
        for (int r = 0; r < sim::kScreenRows; ++r) {
            const auto it = expected.find(r);
            EXPECT_EQ(it == expected.end() ? std::string() : it->second, rows[static_cast<size_t>(r)]) << "row " << r;
        }
    }
    // Unsigned subtraction gives the right difference even if the tick counter wraps between the
    // two readings.
    uint32_t elapsed() const { return sysGetTimerCount() - startMs; }

    uint32_t startMs = 0;
};

// One call of show_message and all it should leave behind: text, sounds and time.
struct BoxCase {
    int number;
    int col, line;
    Rows rows; // without row 0
    // True when the box wipes the back buffer first, so that "earlier" must be gone from row 0.
    bool clears;
    // Two separate counters: box 119 expects one sysBeef and no sysBeep, box 130 the reverse.
    unsigned beefs, stdBeeps;
    uint32_t pauseMs;
};

class EnglishBox : public Screens, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(EnglishBox, DrawsItsRowsBeepsAndPauses)
{
    const BoxCase &c = GetParam();
    // The number is narrowed to a byte, so table entries must stay within 0 to 255. The result is
    // 0 even for numbers that have no box.
    EXPECT_EQ(0, show_message(c.col, c.line, 0x40, static_cast<uint8_t>(c.number)));
    Rows rows = c.rows;
    // Box 119 thus expects {0: "earlier", 4: "Operation failed"}, while box 188 clears, leaves row
    // 0 out of the map and so requires it to be blank.
    if (!c.clears) rows[0] = "earlier";
    expect_rows(rows);
    EXPECT_EQ(c.beefs, sim::sound_counts().sysBeef);
    EXPECT_EQ(c.stdBeeps, sim::sound_counts().sysBeep);
    EXPECT_EQ(c.pauseMs, elapsed());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnglishBox,
    ::testing::Values(
        BoxCase{119, 0, 4, {{4, "Operation failed"}}, false, 1, 0, 2000},
        BoxCase{120, 0, 2, {{2, "Send data to center"}}, false, 0, 0, 2000},
        BoxCase{122, 0, 2, {{2, "Error in connection"}}, false, 1, 0, 2000},
        BoxCase{123, 0, 2, {{2, "Security error"}}, false, 1, 0, 1000},
        BoxCase{130, 0, 2, {{2, "Operation success"}}, false, 0, 1, 1000},
        BoxCase{204, 0, 2, {{2, "Operation success"}}, false, 0, 0, 1000},
        BoxCase{100, 0, 2, {{2, "Enter amount in Rials"}}, false, 0, 0, 0},
        BoxCase{50, 0, 3, {{3, "Electricity bill"}}, false, 0, 0, 0},
        BoxCase{107, 0, 2, {{2, "Tel No.:"}, {4, "0"}}, false, 0, 0, 0},
        BoxCase{110, 0, 2, {{2, "Enter password"}}, false, 0, 0, 0},
        BoxCase{111, 0, 4, {{4, "Invalid password"}}, false, 0, 0, 0},
        // Fixed rows 2 and 4 at column 0 whatever the caller asks.
        BoxCase{139, 5, 6, {{2, "No data to send"}, {4, " "}}, false, 0, 0, 2000},
        BoxCase{143, 0, 2, {{2, "Push a button to print"}, {4, "the second receipt"}}, false, 0, 0, 0},
        BoxCase{144, 0, 2, {{2, "Bill data "}, {4, "incorrect"}}, false, 1, 0, 0},
        BoxCase{148, 0, 2, {{4, "Push a button"}, {6, "to print the receipt"}}, false, 0, 0, 0},
        BoxCase{154, 0, 6, {{6, "Confirmation     Refuse"}}, false, 0, 0, 0},
        BoxCase{185, 0, 6, {{2, "Charge operation error"}}, false, 1, 0, 2000},
        BoxCase{186, 0, 6, {{2, "Print Software version"}, {4, " V 0.1.5"}}, false, 0, 0, 0},
        BoxCase{188, 0, 2, {{2, "Not allocated"}, {4, " "}}, true, 1, 0, 1000},
        BoxCase{192, 0, 5, {{2, "Not launched"}, {4, " "}}, false, 1, 0, 2000},
        BoxCase{193, 3, 5, {{2, "Reverse transaction"}, {4, "sending failed"}}, false, 1, 0, 1000},
        BoxCase{212, 3, 5, {{2, "Advice transaction"}, {4, "sending failed"}}, false, 1, 0, 1000},
        BoxCase{213, 0, 2, {{4, "Transaction bill has"}, {6, "already been paid"}}, false, 0, 0, 0},
        BoxCase{214, 0, 6, {{2, "Not Settelment"}, {4, " "}}, false, 1, 0, 2000},
        BoxCase{226, 4, 6, {{2, "No data to show"}, {4, " "}}, false, 0, 0, 2000},
        BoxCase{229, 4, 4, {{2, "The number of transactions"}, {4, "exceeded the Maximum"}}, true, 1, 0, 2000},
        BoxCase{230, 4, 6, {{2, "No data for print"}, {4, " "}}, false, 0, 0, 2000},
        BoxCase{233, 0, 2, {{2, "Receiving Data"}}, false, 0, 0, 0},
        BoxCase{234, 0, 2, {{2, "Trace Number:"}}, false, 0, 0, 0},
        BoxCase{235, 0, 2, {{2, "Invalid Bill"}}, false, 0, 0, 0},
        // Numbers without a box leave the screen as it was, flipped.
        BoxCase{55, 0, 2, {}, false, 0, 0, 0}, BoxCase{64, 0, 2, {}, false, 0, 0, 0},
        BoxCase{240, 0, 2, {}, false, 0, 0, 0}, BoxCase{0, 0, 2, {}, false, 0, 0, 0},
        BoxCase{198, 0, 2, {}, false, 0, 0, 0}));

TEST_F(Screens, TrafficPoliceCaptionIsOneEnglishLineAndTwoPersianHalves)
{
    show_message(0, 2, 0x40, EMessageStr_ghabzRahnamayiRanandegi);
    expect_rows({{2, "Traffic Police bill"}, {0, "earlier"}});
    use(LangPrnt_Persian);
    // Removes the English caption and "earlier", so the Persian half has to account for rows 2 and
    // 4 alone.
    lcdCls();
    show_message(0, 2, 0x40, EMessageStr_ghabzRahnamayiRanandegi);
    // These two table entries are decoded as UTF-8, unlike the Windows-1256 entries used by the
    // other Persian and Arabic tests here.
    expect_rows({{2, visual(persian(MesDis_GhabzRahnamayiRanandegi_1), EUtf8)},
                 {4, visual(persian(MesDis_GhabzRahnamayiRanandegi_2), EUtf8)}});
}

TEST_F(Screens, PersianBoxIsTheReorderedWindows1256Text)
{
    use(LangPrnt_Persian);
    // "earlier" was drawn with mode 0x100, so leaving it would break the mode check at the end as
    // well as the row check.
    lcdCls();
    EXPECT_EQ(0, show_message(0, 4, 0x40, EMessage_namovafagh));
    const std::string expected = visual(persian(MesDis_NamovafaghTxt), EArabic1256);
    // An empty expected string would match a blank row, and the test would pass with nothing
    // drawn.
    ASSERT_FALSE(expected.empty());
    expect_rows({{4, expected}});
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
    EXPECT_EQ(2000u, elapsed());
    // The caller passes 0x40; right-to-left drawing adds bit zero, giving 0x41.
    for (const sim::ScreenText &t : sim::screen_texts()) EXPECT_EQ(0x41u, t.mode);
}

TEST_F(Screens, FixedPersianTextsAreDrawnInEnglishToo)
{
    show_message(0, 2, 0x40, EMessage_kart);
    expect_rows({{2, visual(display_texts::kFaCardPrompt, EArabic1256)}, {0, "earlier"}});
    lcdCls();
    show_message(0, 2, 0x40, EMessage_printer_fault);
    expect_rows({{2, visual(display_texts::kFaPrinterFault, EArabic1256)}});
    // Neither the sound count nor startMs is reset between the two boxes, so one beep and 1000 ms
    // are the totals for both.
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
    EXPECT_EQ(1000u, elapsed());
}

TEST_F(Screens, ArabicUsesTheArabicTexts)
{
    use(LangPrnt_Arabic);
    lcdCls();
    show_message(0, 2, 0x40, EMessage_montazer);
    // Checks that the table's arabic member is used, not the persian one.
    expect_rows({{2, visual(clsMultiMessageDisplay::MessagesForDisplay[MesDis_MontazerTxt].arabic, EArabic1256)}});
}

struct ResponseCase {
    int rc;
    Rows rows;
};

class ResponseScreen : public Screens, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ResponseScreen, ShowsTheTextAndTheCode)
{
    // Drops "earlier", so the table lists just the rows the response screen draws itself.
    lcdCls();
    task_display_response_message(static_cast<uint8_t>(GetParam().rc));
    expect_rows(GetParam().rows);
    // The language is still English here, yet the texts must carry bit zero; this screen takes no
    // mode from its caller.
    for (const sim::ScreenText &t : sim::screen_texts()) EXPECT_EQ(0x41u, t.mode);
    EXPECT_EQ(0u, elapsed());
}

// Row 6 shows the code in decimal with a space on each side, so 8 gives " 8 ", but code 0 has no
// code row. Codes 97 and 255 cover the fallback text, 255 being the largest value the byte
// argument can hold.
INSTANTIATE_TEST_SUITE_P(
    Table, ResponseScreen,
    ::testing::Values(ResponseCase{0, {{2, "Successful Transaction"}}},
                      ResponseCase{8, {{2, "Successful Transaction"}, {6, " 8 "}}},
                      ResponseCase{16, {{2, "Successful Transaction"}, {6, " 16 "}}},
                      ResponseCase{97, {{4, "Unknown error"}, {6, " 97 "}}},
                      ResponseCase{255, {{4, "Unknown error"}, {6, " 255 "}}},
                      ResponseCase{1, {{2, "Refer to "}, {4, "card issuer"}, {6, " 1 "}}},
                      ResponseCase{77, {{2, "Transaction cancelled"}, {4, " "}, {6, " 77 "}}},
                      ResponseCase{10, {{4, "Partial dispense"}, {6, " 10 "}}},
                      ResponseCase{48, {{4, "Duplicate Bill"}, {6, " 48 "}}},
                      ResponseCase{51, {{4, "Insufficient balance"}, {6, " 51 "}}},
                      ResponseCase{58, {{4, "Transaction not permitted"}, {6, " 58 "}}},
                      ResponseCase{65, {{2, "Exceed withdrawal"}, {4, "frequency"}, {6, " 65 "}}},
                      ResponseCase{91, {{2, "No response received"}, {4, " "}, {6, " 91 "}}},
                      ResponseCase{96, {{4, "Internal switch error"}, {6, " 96 "}}}));

} // namespace
