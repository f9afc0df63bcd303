// Keypad entry of helper::Tools driven by scripted keys on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry_services.h"
#include "errors.h"
#include "globaldefinitions.h"
#include "menus.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "tools.h"

namespace {

// Each test queues its keys first and then calls one entry method of helper::Tools, which reads
// them until Enter, Esc or its time-out ends the entry. What comes back is compared as return
// code, buffer, refusal sounds and, in some tests, screen rows. Digit entry and Persian entry are
// driven from case tables through a parameterized fixture, and the remaining tests cover
// time-outs, display, language switching and password prompts. The simulator, the language globals
// and the installed services outlive a single test, so the shared fixture sets them again before
// each one.
constexpr int kStep = KEY_ALPHA;

// Keys from a compact script: digits as typed, then named keys.
std::vector<int> keys(const std::string &digits, std::vector<int> tail = {}) {
    // A digit travels as its character code, so keys("12", {KEY_ENTER}) gives '1', '2', KEY_ENTER.
    // Digits that must follow a named key go into the tail.
    std::vector<int> out;
    for (char c : digits)
        out.push_back(c);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// GoogleTest makes a new fixture object per test, but what SetUp touches is global. Two tests
// install their own entry services and leave them in place, which is why the registration is
// repeated here.
class EntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The time-out tests wait more than twenty seconds of simulated time, so they depend on
        // this clock.
        sim::use_virtual_clock(true);
        // A test may end with part of its script unread, and those keys would otherwise be typed
        // into the next entry.
        sim::clear_keys();
        sim::reset_display();
        sim::reset_sound_counts();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        // The display tests compare English texts, and the Persian tests check that this language
        // and direction come back.
        GlobalDefinitions::curLang = LangPrnt_English;
        GlobalDefinitions::RightToLeft = false;
        registerMenuServices();
    }

    // at() throws for a row outside the screen, and a negative number becomes a huge index, so a
    // wrong row fails the test instead of reading stray memory.
    static std::string row(int r) { return sim::screen_rows().at(static_cast<std::size_t>(r)); }

    helper::Tools tools;
};

// ---- digit entry ----

struct DigitCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    uint8_t option;
    // Counts characters without the terminator, and the slashes of a date count too: eight digits
    // and two slashes need 10.
    uint32_t length;
    // Text already in the buffer when the entry starts; typing goes on behind it.
    const char *initial;
    // Must finish with Enter or Esc, or the entry runs into its time-out and returns another code.
    std::vector<int> script;
    int32_t result;
    // Expected raw contents, which can differ from what the screen shows: separators of an amount
    // and the leading zero of a phone number are not stored.
    const char *buffer;
    unsigned beeps; // beep(): refused digits
    unsigned beefs; // sysBeef(): Enter refused
};

class DigitEntry : public EntryTest, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(DigitEntry, EndsWithTheExpectedBuffer) {
    const DigitCase &c = GetParam();
    uint8_t buffer[32] = {0};
    // No bounds check here: an initial text in the table must stay below 32 characters.
    std::strcpy(reinterpret_cast<char *>(buffer), c.initial);
    sim::script_keys(c.script);

    EXPECT_EQ(tools.helper_getString(c.option, buffer, c.length, true), c.result);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), c.buffer);
    EXPECT_EQ(sim::sound_counts().beep, c.beeps);
    EXPECT_EQ(sim::sound_counts().sysBeef, c.beefs);
}

// The slash is written together with the digit after it. Typing 14020 gives "1402/0", so two
// backspaces take the 0 and the slash, and 0, 5 then give "1402/05". With a length of 5 the slash
// and the digit do not both fit, so the digit is refused and "1402" stays without a slash. For the
// phone, Enter after nine digits is refused with one sysBeef, and the entry goes on until the
// tenth digit makes it acceptable.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigitEntry,
    ::testing::Values(
        DigitCase{"AmountRefusesLeadingZero", 100, 12, "", keys("025", {KEY_ENTER}), 0, "25", 1, 0},
        DigitCase{"AmountRefusesThirteenthDigit", 100, 12, "", keys("1234567890123", {KEY_ENTER}),
                  0, "123456789012", 1, 0},
        DigitCase{"AmountEmptyEnter", 100, 12, "", {KEY_ENTER}, 0, "", 0, 0},
        DigitCase{"BillIdTakesLeadingZero", 101, 13, "", keys("0012", {KEY_ENTER}), 0, "0012", 0,
                  0},
        DigitCase{"DateGetsSlashes", 227, 10, "", keys("14020512", {KEY_ENTER}), 0, "1402/05/12", 0,
                  0},
        DigitCase{"BackspaceRemovesTheSlash", 228, 10, "",
                  keys("14020", {KEY_BACKSPACE, KEY_BACKSPACE, '0', '5', KEY_ENTER}), 0, "1402/05",
                  0, 0},
        DigitCase{"DateFullRefusesDigit", 227, 10, "", keys("140205129", {KEY_ENTER}), 0,
                  "1402/05/12", 1, 0},
        DigitCase{"DateSlashThatDoesNotFitIsRefused", 227, 5, "", keys("14020", {KEY_ENTER}), 0,
                  "1402", 1, 0},
        DigitCase{"PhoneNeedsTenDigits", 107, 11, "",
                  keys("912345678", {KEY_ENTER, '9', KEY_ENTER}), 0, "9123456789", 0, 1},
        DigitCase{"PhoneRefusesLeadingZero", 107, 11, "", keys("09123456789", {KEY_ENTER}), 0,
                  "9123456789", 1, 0},
        DigitCase{"EscKeepsTheBuffer", 100, 12, "", keys("123", {KEY_CANCEL}),
                  EEr_OperationCanceled, "123", 0, 0},
        DigitCase{"TypingContinuesAfterGivenValue", 219, 12, "12", keys("3", {KEY_ENTER}), 0, "123",
                  0, 0},
        DigitCase{"OtherKeysAreIgnored", 234, 6, "", keys("1", {KEY_UP, KEY_ALPHA, '2', KEY_ENTER}),
                  0, "12", 0, 0},
        DigitCase{"BackspaceOnEmptyDoesNothing",
                  234,
                  6,
                  "",
                  {KEY_BACKSPACE, '7', KEY_ENTER},
                  0,
                  "7",
                  0,
                  0}),
    [](const ::testing::TestParamInfo<DigitCase> &info) { return std::string(info.param.name); });

// The time-out keeps what was typed: the caller gets the error code and still finds "12" in the
// buffer.
TEST_F(EntryTest, DigitEntryTimesOutTwentySecondsAfterTheLastKey) {
    uint8_t buffer[13] = {0};
    sim::script_digits("12");
    const uint64_t start = sim::runtime_us();
    EXPECT_EQ(tools.helper_getString(100, buffer, 12, true), EEr_OperationTimedOut);
    const uint64_t waited_ms = (sim::runtime_us() - start) / 1000;
    EXPECT_GT(waited_ms, 20000u);
    // The 200 ms above the limit leave room for the two keys and for the time around the wait
    // itself.
    EXPECT_LE(waited_ms, 20200u);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "12");
}

TEST_F(EntryTest, DigitEntryTimeOutHoldsAcrossTheTickWrap) {
    uint8_t buffer[13] = {0};
    // The counter starts 3000 ticks below 2^32 and passes zero during the wait. An end time
    // computed as start + 20000 would wrap to 17000 and look already past, ending the entry at
    // once; elapsed time from an unsigned 32-bit difference stays right.
    sim::set_tick_count(0x100000000ull - 3000);
    const uint64_t start = sim::runtime_us();
    EXPECT_EQ(tools.helper_getString(101, buffer, 12, true), EEr_OperationTimedOut);
    const uint64_t waited_ms = (sim::runtime_us() - start) / 1000;
    EXPECT_GT(waited_ms, 20000u);
    EXPECT_LE(waited_ms, 20200u);
}

TEST_F(EntryTest, AmountIsShownWithThousandsSeparators) {
    uint8_t buffer[13] = {0};
    sim::script_keys(keys("2500750", {KEY_ENTER}));
    // Asserted, since the rows below mean nothing if the entry did not end normally.
    ASSERT_EQ(tools.helper_getString(100, buffer, 12, true), 0);
    EXPECT_NE(row(2).find("Enter amount in Rials"), std::string::npos) << row(2);
    EXPECT_EQ(row(4), "2,500,750");
}

// The zero exists on the screen only. The buffer holds ten digits from the 9 on, which fits with a
// typed leading zero being refused.
TEST_F(EntryTest, PhoneIsShownWithItsLeadingZero) {
    uint8_t buffer[12] = {0};
    sim::script_keys(keys("9123456789", {KEY_ENTER}));
    ASSERT_EQ(tools.helper_getString(107, buffer, 11, true), 0);
    EXPECT_EQ(row(4), "09123456789");
}

TEST_F(EntryTest, CardPinIsShownAsStarsOnly) {
    uint8_t buffer[13] = {0};
    sim::script_keys(keys("123456", {KEY_ENTER}));
    ASSERT_EQ(tools.helper_getString(116, buffer, 12, true), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "123456");
    // Six digits give four stars, so the row does not follow the length of the PIN.
    EXPECT_EQ(row(6), "****");
    // Looks at the whole screen, because a digit drawn on some other row would reveal the PIN just
    // as well.
    for (const std::string &r : sim::screen_rows())
        EXPECT_EQ(r.find_first_of("0123456789"), std::string::npos) << r;
}

// ---- Persian text entry ----

struct PersianCase {
    const char *name;
    std::vector<int> script;
    // Size of the field in bytes, terminator included, unlike the length of the digit entry. These
    // letters and digits take two bytes each in UTF-8, so 5 bytes hold two of them.
    uint32_t size;
    int32_t result;
    const char *text; // UTF-8
};

class PersianEntry : public EntryTest, public ::testing::WithParamInterface<PersianCase> {};

TEST_P(PersianEntry, TypesLettersByGroup) {
    const PersianCase &c = GetParam();
    // Larger than the biggest size in the table, which is 50.
    char buffer[64] = {0};
    sim::script_keys(c.script);
    EXPECT_EQ(tools.helper_getStringPersian(buffer, "Name", c.size), c.result);
    EXPECT_STREQ(buffer, c.text);
}

// A digit key adds its own Persian digit, and each step replaces that last character with the next
// one in the key's group. For key 2 this runs ۲, ب, پ, so two steps give پ. Key 0 is back at ۰
// after three steps and stands on the blank after two, while key 1 has nothing to step to. After
// '2', '2' and a backspace one ۲ is left, and the next step turns it into ب. A step with no
// character before it does nothing, and Enter on an empty text does not end the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersianEntry,
    ::testing::Values(
        PersianCase{"KeyTwoStepTwiceIsPe", {'2', kStep, kStep, KEY_ENTER}, 50, 0, "پ"},
        PersianCase{"KeyZeroWrapsToItsDigit", {'0', kStep, kStep, kStep, KEY_ENTER}, 50, 0, "۰"},
        PersianCase{"KeyZeroBlank", {'0', kStep, kStep, '8', kStep, KEY_ENTER}, 50, 0, " ف"},
        PersianCase{
            "KeySevenLastIsYeh", {'7', kStep, kStep, kStep, kStep, kStep, KEY_ENTER}, 50, 0, "ی"},
        PersianCase{"WordOfThreeLetters",
                    {'5', kStep, kStep, kStep, '3', kStep, kStep, '4', kStep, KEY_ENTER},
                    50,
                    0,
                    "راس"},
        PersianCase{"BackspaceRemovesOneLetter",
                    {'2', kStep, '3', kStep, KEY_BACKSPACE, KEY_ENTER},
                    50,
                    0,
                    "ب"},
        PersianCase{"StepAfterBackspaceRestartsGroup",
                    {'2', '2', KEY_BACKSPACE, kStep, KEY_ENTER},
                    50,
                    0,
                    "ب"},
        PersianCase{"StepWithoutGroupIsIgnored", {kStep, '1', KEY_ENTER}, 50, 0, "۱"},
        PersianCase{"EnterOnEmptyWaitsOn", {KEY_ENTER, '1', KEY_ENTER}, 50, 0, "۱"},
        PersianCase{"EscKeepsTheText", {'2', kStep, KEY_CANCEL}, 50, EEr_OperationCanceled, "ب"},
        PersianCase{"FieldBoundsTheText", {'2', '2', '2', '2', KEY_ENTER}, 5, 0, "۲۲"},
        PersianCase{"KeyOneHasOnlyItsDigit", {'1', kStep, KEY_ENTER}, 50, 0, "۱"}),
    [](const ::testing::TestParamInfo<PersianCase> &info) { return std::string(info.param.name); });

TEST_F(EntryTest, PersianEntryRefusesLettersBeyondItsField) {
    char buffer[5] = {0};
    // Two letters use four bytes and the terminator the fifth, so the third key is refused with
    // one sysBeef and Enter still accepts the text.
    sim::script_keys({'2', '2', '2', KEY_ENTER});
    ASSERT_EQ(tools.helper_getStringPersian(buffer, "Name", sizeof buffer), 0);
    EXPECT_STREQ(buffer, "۲۲");
    EXPECT_EQ(sim::sound_counts().sysBeef, 1u);
}

// The entry changes language, direction and font for its own duration only. A caller that goes on
// drawing in English relies on all three being put back.
TEST_F(EntryTest, PersianEntryShowsAnEnglishScreenInPersianAndRestoresIt) {
    char buffer[50] = {0};
    sim::script_keys({'2', kStep, KEY_ENTER});
    ASSERT_EQ(tools.helper_getStringPersian(buffer, "Merchant", sizeof buffer), 0);
    EXPECT_EQ(GlobalDefinitions::curLang, LangPrnt_English);
    EXPECT_FALSE(GlobalDefinitions::RightToLeft);
    // The typed text was drawn in the Persian font; the English font is back.
    bool persianFont = false;
    for (const sim::ScreenText &t : sim::screen_texts())
        if (t.row == 4 && t.font.find("PYekan") != std::string::npos)
            persianFont = true;
    EXPECT_TRUE(persianFont);
    EXPECT_EQ(sim::current_font().find("PYekan"), std::string::npos) << sim::current_font();
}

// The menu texts follow the screen language through the entry: Persian
// while the operator types, English again when the entry ends.
TEST_F(EntryTest, PersianEntryRebuildsTheMenuTextsThroughTheInstalledService) {
    // A lambda without captures can still use a static local. The list must also outlive the test
    // body, because the service stays installed until SetUp runs again.
    static std::vector<std::string> firstItems;
    // Being static, the list would keep the items of an earlier run if the test is repeated in one
    // process.
    firstItems.clear();
    helper::setEntryServices({[] {
                                  createMenus();
                                  // Read after createMenus(), so it records the text built for the
                                  // language in force at that call.
                                  firstItems.push_back(main_menu[0]);
                              },
                              nullptr, nullptr});
    char buffer[50] = {0};
    sim::script_keys({'2', KEY_ENTER});
    ASSERT_EQ(tools.helper_getStringPersian(buffer, "Merchant", sizeof buffer), 0);
    // One rebuild on the way into Persian and one on the way back; asserted because both items are
    // indexed next.
    ASSERT_EQ(firstItems.size(), 2u);
    EXPECT_NE(firstItems[0], "Customer");
    EXPECT_EQ(firstItems[1], "Customer");
}

TEST_F(EntryTest, PersianEntryTimesOut) {
    char buffer[50] = {0};
    sim::script_keys({'4'});
    // The time-out path must restore the language as well, not only Enter and Esc.
    EXPECT_EQ(tools.helper_getStringPersian(buffer, "Name", sizeof buffer), EEr_OperationTimedOut);
    EXPECT_STREQ(buffer, "۴");
    EXPECT_EQ(GlobalDefinitions::curLang, LangPrnt_English);
}

// ---- entries without a time-out ----

TEST_F(EntryTest, GetUint32EditsTheGivenValue) {
    // The typed digits extend the given value, so 12 and "34" make 1234. Seven digits are the
    // most, and the eighth costs one sysBeef. In the row starting with 7, the backspace empties
    // the field, Enter on nothing and a leading 0 are each refused, and 9 is accepted, hence two.
    // Esc leaves 42 untouched although a 1 was typed.
    struct Case {
        uint32_t initial;
        std::vector<int> script;
        int32_t result;
        uint32_t value;
        unsigned beefs;
    } cases[] = {
        {0, keys("5", {KEY_ENTER}), 0, 5, 0},
        {12, keys("34", {KEY_ENTER}), 0, 1234, 0},
        {0, keys("12345678", {KEY_ENTER}), 0, 1234567, 1},
        {7, {KEY_BACKSPACE, KEY_ENTER, '0', '9', KEY_ENTER}, 0, 9, 2},
        {42, keys("1", {KEY_CANCEL}), EEr_OperationCanceled, 42, 0},
    };
    for (const Case &c : cases) {
        // Keeps keys left over by a failing case out of the next one.
        sim::clear_keys();
        sim::reset_sound_counts();
        sim::script_keys(c.script);
        uint32_t value = c.initial;
        EXPECT_EQ(tools.getUint32(100, value), c.result) << c.initial;
        EXPECT_EQ(value, c.value) << c.initial;
        EXPECT_EQ(sim::sound_counts().sysBeef, c.beefs) << c.initial;
    }
}

TEST_F(EntryTest, GetDataRefusesLeadingZeroAndOverlongInput) {
    uint8_t buffer[5] = {0};
    // With a length of 4, the 0 is refused, 1234 fills the field, the 5 is refused, and the
    // backspace leaves "123".
    sim::script_keys(keys("012345", {KEY_BACKSPACE, KEY_ENTER}));
    EXPECT_EQ(tools.getData(104, buffer, 4), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "123");
    EXPECT_EQ(sim::sound_counts().beep, 2u); // the 0 and the fifth digit
    EXPECT_EQ(row(4), "123");

    sim::reset_sound_counts();
    uint8_t empty[5] = {0};
    // An empty Enter is refused with a beep here, while helper_getString accepts it for an amount.
    // Esc is then needed to end the entry.
    sim::script_keys({KEY_ENTER, KEY_CANCEL});
    EXPECT_EQ(tools.getData(104, empty, 4), EEr_OperationCanceled);
    EXPECT_EQ(sim::sound_counts().beep, 1u);
}

// ---- formatting ----

TEST(PrintNumber, PutsSeparatorsBetweenGroupsOfThree) {
    // Twelve digits with three commas and the terminator fill the 16 bytes exactly. Thirteen
    // digits would need four commas and 18 bytes, and the result is an empty text, not a cut one.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"5", "5"},
        {"12", "12"},
        {"123", "123"},
        {"1234", "1,234"},
        {"123456", "123,456"},
        {"1234567", "1,234,567"},
        {"2500750", "2,500,750"},
        {"123456789012", "123,456,789,012"},
        {"1234567890123", ""}, // would not fit the 16 bytes
    };
    helper::Tools tools;
    for (const auto &c : cases) {
        char out[32];
        // The filler makes it visible which bytes the call wrote.
        std::memset(out, 'x', sizeof out);
        tools.helper_print_number(out, c.in);
        EXPECT_STREQ(out, c.out) << c.in;
        // The rest of the 16 bytes must be zeroed too, not just the one terminator.
        for (std::size_t i = std::strlen(c.out); i < 16; ++i)
            EXPECT_EQ(out[i], '\0') << c.in;
        EXPECT_EQ(out[16], 'x') << c.in; // nothing written past the 16 bytes
    }
}

TEST(MelliCode, ChecksTheCheckDigit) {
    // The first nine digits are weighted 10 down to 2 and summed modulo 11. For 0000000086 the sum
    // is 8 * 2 = 16, remainder 5, so the check digit is 11 - 5 = 6. Remainders 0 and 1 are the
    // check digit themselves. 1111111111 sums to 54, remainder 10, and its last digit 1 would
    // match, so repeated digits need a rule of their own.
    const struct {
        const char *code;
        bool valid;
    } cases[] = {
        {"1111111111", false}, {"0000000000", false}, // one repeated digit
        {"0000000140", true},  {"0000000141", false}, // remainder 0 needs 0
        {"0000000711", true},  {"0000000710", false}, // remainder 1 needs 1
        {"0000000086", true},  {"0000000085", false}, // remainder 5 needs 6
        {"123456789", false},  {"12345678a0", false}, {"", false},
    };
    helper::Tools tools;
    for (const auto &c : cases)
        EXPECT_EQ(tools.checkmellicode(c.code), c.valid) << c.code;
    EXPECT_FALSE(tools.checkmellicode(nullptr));
}

// ---- new password twice ----

TEST_F(EntryTest, ChangePasswordNeedsTwoEqualEntries) {
    // Esc at either prompt gives the same code as two different entries, so a caller cannot tell
    // them apart.
    struct Case {
        std::vector<int> script;
        int32_t result;
    } cases[] = {
        {keys("1234", {KEY_ENTER, '1', '2', '3', '4', KEY_ENTER}), 0},
        {keys("1234", {KEY_ENTER, '1', '2', '3', '5', KEY_ENTER}), EEr_OperationFailed},
        {{KEY_CANCEL}, EEr_OperationFailed},
        {keys("1234", {KEY_ENTER, KEY_CANCEL}), EEr_OperationFailed},
    };
    for (const Case &c : cases) {
        sim::clear_keys();
        sim::script_keys(c.script);
        // Four digits and the terminator, cleared for each case.
        char first[5] = {0};
        char second[5] = {0};
        EXPECT_EQ(tools.task_askChangePassword(first, second), c.result);
    }
}

// Without the application's prompts nothing can be asked, so nothing is
// reported as a new password.
TEST_F(EntryTest, ChangePasswordFailsWhenNoPromptIsInstalled) {
    helper::setEntryServices({nullptr, nullptr, nullptr});
    // The script would succeed if it were read, so the failure can only come from the absent
    // prompts.
    sim::script_keys(keys("1234", {KEY_ENTER, '1', '2', '3', '4', KEY_ENTER}));
    char first[5] = {0};
    char second[5] = {0};
    EXPECT_EQ(tools.task_askChangePassword(first, second), EEr_OperationFailed);
    EXPECT_STREQ(first, "");
}

} // namespace
