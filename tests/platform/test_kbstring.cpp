// Line entry (kbGetString): editing keys, limits, letter step, time-out,
// cancel, and the echo at the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"

namespace {

constexpr unsigned kText = 181;                      // the string entries' mode (letters on)
constexpr unsigned kHex = 245;                       // the key-part entry mode (letters on)
constexpr unsigned kDigits = kText & ~KB_STR_ALPHA;  // digits and the dot only

// The virtual clock lets a 20000-tick wait end without waiting in real time. Keys, display and
// sound counts are cleared first because the tests compare the whole row and the exact number of
// beeps.
class LineEntry : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        sim::reset_display();
        sim::reset_sound_counts();
    }
    void TearDown() override {
        sim::clear_keys();
        sim::use_virtual_clock(false);
    }
};

// One entry from start to finish. The limits count characters without the terminator, and the
// result is the text's length, or -1 after cancel, when the buffer must still hold the initial
// text.
struct Case {
    const char *what;
    unsigned mode;
    int min, max;
    const char *initial;
    std::vector<int> keys;
    int result;
    const char *buffer; // after the entry
    unsigned beeps;
};

const int E = KEY_ENTER, X = KEY_CANCEL, B = KEY_BACKSPACE, A = KEY_ALPHA;

// The alpha key replaces the last character with the next one on its key. In digit mode, 1 0 1
// alpha 5 turns the second 1 into a dot and gives 10.5. With letters on, 2 alpha alpha gives B,
// and four steps bring 2 back.
const Case kCases[] = {
    {"four digits", kDigits, 4, 4, "", {'1', '2', '3', '4', E}, 4, "1234", 0},
    {"digit beyond the maximum beeps", kDigits, 1, 4, "", {'1', '2', '3', '4', '5', E}, 4, "1234", 1},
    {"enter below the minimum beeps", kDigits, 2, 4, "", {'1', E, '2', E}, 2, "12", 1},
    {"back removes the last", kDigits, 0, 8, "", {'1', '2', B, '3', E}, 2, "13", 0},
    {"back on nothing is harmless", kDigits, 0, 8, "", {B, B, '7', E}, 1, "7", 0},
    {"current value edited in place", kDigits, 7, 15, "192.168.1.1", {B, '5', E}, 11, "192.168.1.5", 0},
    {"dot from key 1", kDigits, 0, 15, "", {'1', '0', '1', A, '5', E}, 4, "10.5", 0},
    {"no letters without the letter mode", kDigits, 0, 15, "", {'2', A, A, E}, 1, "2", 0},
    {"letters on keys 2 and 3", kHex, 2, 16, "", {'2', A, A, '3', A, E}, 2, "BD", 0},
    {"the string entries reach letters", kText, 0, 15, "", {'6', A, A, A, '2', A, E}, 2, "OA", 0},
    {"a host name typed directly", kText, 7, 15, "", {'h', 'o', 's', 't', '.', 'l', 'a', 'n', E}, 8, "host.lan", 0},
    {"letter step goes round", kHex, 0, 16, "", {'2', A, A, A, A, E}, 1, "2", 0},
    {"letter keys typed directly", kHex, 0, 16, "", {'a', 'F', ' ', 'b', E}, 4, "aF b", 0},
    {"letters refused in digit mode", kDigits, 0, 16, "", {'a', '1', E}, 1, "1", 0},
    {"cancel keeps the text as it was", kDigits, 0, 15, "10.0.0.1", {'9', X}, -1, "10.0.0.1", 0},
    {"empty entry", kDigits, 0, 4, "", {E}, 0, "", 0},
    {"arrows and menu mean nothing", kDigits, 0, 4, "", {KEY_UP, '1', KEY_MENU, E}, 1, "1", 0},
};

class LineEntryCases : public LineEntry, public ::testing::WithParamInterface<Case> {};

TEST_P(LineEntryCases, Entry) {
    const Case &c = GetParam();
    sim::script_keys(c.keys);
    char buffer[32];
    // The fill has to come before the initial text is copied in, as it makes a stray write past
    // the end visible.
    std::memset(buffer, 0x55, sizeof buffer);
    std::strcpy(buffer, c.initial);
    EXPECT_EQ(kbGetString(c.mode, c.min, c.max, 20000, buffer), c.result);
    EXPECT_STREQ(buffer, c.buffer);
    // With a maximum of 4, the text takes indexes 0 to 3 and its terminator at most index 4, so
    // index 5 must keep the fill.
    EXPECT_EQ(buffer[c.max + 1], 0x55) << "wrote past max + 1 bytes";
    EXPECT_EQ(sim::sound_counts().total(), c.beeps);
    // An entry that ended before its last scripted key would leave keys over, even if the text
    // happened to match.
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEntryCases, ::testing::ValuesIn(kCases));

TEST_F(LineEntry, TimesOutAfterTheLimitWithoutAKey) {
    char buffer[16] = "42";
    const uint32_t t0 = sysGetTimerCount();
    EXPECT_EQ(kbGetString(kDigits, 1, 15, 20000, buffer), -2);
    // The unsigned difference stays right if the counter wraps between the two readings.
    EXPECT_EQ(sysGetTimerCount() - t0, 20000u);
    EXPECT_STREQ(buffer, "42");
}

TEST_F(LineEntry, EchoesAtTheCursorAndMasksWhenAsked) {
    lcdGoto(0, 4);
    sim::script_keys({'1', '2', '3', KEY_ENTER});
    char buffer[16] = "";
    ASSERT_EQ(kbGetString(kDigits, 0, 15, 20000, buffer), 3);
    EXPECT_EQ(sim::screen_rows()[4], "123");

    sim::reset_display();
    lcdGoto(0, 6);
    sim::script_keys({'4', '3', '2', '1', KEY_ENTER});
    char pin[8] = "";
    // A time-out of 0 is accepted here, while -1 is refused as a bad argument. The mask changes
    // only the echo: the buffer still gets the digits.
    ASSERT_EQ(kbGetString(kDigits | KB_STR_MASK, 4, 4, 0, pin), 4);
    EXPECT_STREQ(pin, "4321");
    const auto rows = sim::screen_rows();
    EXPECT_EQ(rows[6], "****");
    // The digits are looked for in all rows, as an echo could land outside the cursor's row.
    for (const auto &row : rows) {
        EXPECT_EQ(row.find("4321"), std::string::npos) << "the PIN reached the screen";
    }
}

TEST_F(LineEntry, BadArgumentsAreRefused) {
    char buffer[8] = "";
    char too_long[8] = "12345";
    EXPECT_EQ(kbGetString(kDigits, 0, 4, 0, nullptr), -3);
    EXPECT_EQ(kbGetString(kDigits, 5, 4, 0, buffer), -3);
    EXPECT_EQ(kbGetString(kDigits, -1, 4, 0, buffer), -3);
    EXPECT_EQ(kbGetString(kDigits, 0, 4, -1, buffer), -3);
    // The initial text has five characters against a maximum of four. It is refused, not cut, so
    // the buffer must come back unchanged.
    EXPECT_EQ(kbGetString(kDigits, 0, 4, 0, too_long), -3);
    EXPECT_STREQ(too_long, "12345");
}

} // namespace
