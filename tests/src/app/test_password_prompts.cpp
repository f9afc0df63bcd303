// Four-digit password entry under stars, driven by scripted keys on the
// virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "password_prompts.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"

namespace {

// Gives each test an empty key queue, a cleared screen and English messages, so that neither keys
// nor text left by an earlier test can satisfy a check.
class PasswordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Under the virtual clock the two-minute timeout can be tested without waiting for it.
        sim::use_virtual_clock(true);
        sim::clear_keys();
        sim::reset_display();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        GlobalDefinitions::curLang = LangPrnt_English;
        GlobalDefinitions::RightToLeft = false;
    }

    // at() throws on a row the screen does not have, where operator[] would read outside the
    // vector.
    static std::string row(int r) { return sim::screen_rows().at(static_cast<std::size_t>(r)); }
};

struct EntryCase {
    const char *name;
    std::vector<int> script;
    int32_t result;
    const char *password;
};

class PasswordEntry : public PasswordTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(PasswordEntry, TakesExactlyFourDigits) {
    const EntryCase &c = GetParam();
    // The buffer starts with other digits, so the result must come from the entry itself. The Esc
    // case expects "" and would fail if the old "9999" were left in place.
    char password[5] = {'9', '9', '9', '9', '\0'};
    sim::script_keys(c.script);
    EXPECT_EQ(task_input_password(password), c.result);
    EXPECT_STREQ(password, c.password);
    // An empty queue proves that the entry did not return early. In ThreeDigitsAndEnterWaitOn the
    // first Enter is used up without effect, '4' completes the number and only the second Enter
    // ends it.
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

// In BackRemovesTheLastDigit the keys 1 and 2 give "12", backspace leaves "1", and 3, 4 and 5
// complete "1345".
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordEntry,
    ::testing::Values(
        EntryCase{
            "ThreeDigitsAndEnterWaitOn", {'1', '2', '3', KEY_ENTER, '4', KEY_ENTER}, 0, "1234"},
        EntryCase{"FifthDigitIsIgnored", {'1', '2', '3', '4', '5', KEY_ENTER}, 0, "1234"},
        EntryCase{
            "BackOnEmptyDoesNothing", {KEY_BACKSPACE, '1', '2', '3', '4', KEY_ENTER}, 0, "1234"},
        EntryCase{"BackRemovesTheLastDigit",
                  {'1', '2', KEY_BACKSPACE, '3', '4', '5', KEY_ENTER},
                  0,
                  "1345"},
        EntryCase{"EscClearsTheDigits", {'1', '2', KEY_CANCEL}, kPasswordEntryCanceled, ""},
        EntryCase{
            "ArrowsAreNotDigits", {KEY_UP, KEY_DOWN, '1', '2', '3', '4', KEY_ENTER}, 0, "1234"}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

TEST_F(PasswordTest, TimesOutAfterTwoMinutesAndKeepsTheDigitsTyped) {
    char password[5] = {0};
    sim::script_digits("12");
    const uint64_t start = sim::runtime_us();
    EXPECT_EQ(task_input_password(password), EEr_OperationTimedOut);
    const uint64_t waited_ms = (sim::runtime_us() - start) / 1000;
    // The entry must last longer than 120000 ms and may overrun by at most 200 ms.
    EXPECT_GT(waited_ms, 120000u);
    EXPECT_LE(waited_ms, 120200u);
    // Unlike Esc, a timeout leaves the typed digits in the buffer, so a caller has to go by the
    // return value and not by the contents.
    EXPECT_STREQ(password, "12");
}

TEST_F(PasswordTest, OnlyStarsReachTheScreen) {
    char password[5] = {0};
    sim::script_keys({'7', '3', '9', '1', KEY_ENTER});
    ASSERT_EQ(task_askNewPassword1(password), 0);
    EXPECT_STREQ(password, "7391");
    EXPECT_EQ(row(2), "New password");
    EXPECT_EQ(row(6), "****");
    // Every row is searched for any digit, not only for the four that were typed.
    for (const std::string &r : sim::screen_rows())
        EXPECT_EQ(r.find_first_of("0123456789"), std::string::npos) << r;
}

TEST_F(PasswordTest, EachPromptShowsItsMessage) {
    const struct {
        int32_t (*prompt)(char *);
        const char *text;
    } cases[] = {
        {task_askPassword, "Enter password"},
        {task_askNewPassword1, "New password"},
        {task_askNewPassword2, "Repeat new password"},
    };
    for (const auto &c : cases) {
        char password[5] = {0};
        sim::clear_keys();
        // The digit before Esc puts a star on the screen first. Without it an empty row 6 would
        // not show that Esc clears the line.
        sim::script_keys({'1', KEY_CANCEL});
        EXPECT_EQ(c.prompt(password), kPasswordEntryCanceled) << c.text;
        EXPECT_EQ(row(2), c.text);
        EXPECT_EQ(row(6), ""); // the star line is cleared on Esc
    }
}

TEST_F(PasswordTest, NullBufferIsRefused) {
    EXPECT_EQ(task_input_password(nullptr), EEr_InvalidPointer);
}

} // namespace
