// The application's keypad dialogues on the virtual clock: the number editor
// from a table of {initial value, keys, result, warning beeps}, its limits,
// and the new-password dialogue with its confirmation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apptest.h"
#include "entry.h"
#include "errors.h"
#include "globalparams.h"
#include "pos_sys.h"

namespace {

// The tests queue keys, call a dialogue on the same thread and then check its result, the screen,
// the beeps and the keys left over. The queue must be filled before the call, because the dialogue
// does not return until it is finished or its time runs out. On the virtual clock those time
// limits pass without real waiting. The last two tests check the runtime record that the
// application shares.
constexpr int kEnter = 13, kEsc = 27, kBack = 8;

class EntryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
    }
    void TearDown() override {
        // Keys a dialogue did not read would otherwise be typed into the next test.
        sim::clear_keys();
        sim::use_virtual_clock(false);
    }
};

struct NumberCase {
    const char *name;
    uint32_t initial;
    std::vector<int> keys;
    int32_t result;
    unsigned beeps; // warning beeps
};

// The editor works on text of at most six digits: 123 with two backspaces and a 9 becomes 1, then
// 19. The value 1000000 has seven digits, so it starts empty and the first Enter only beeps. 70000
// would come back as 4464 if it were cut to 16 bits.
const NumberCase kNumberCases[] = {
    {"ZeroIsEditedAsItsText", 0, {'5', kEnter}, 5, 0},
    {"InitialValueKeptOnEnter", 123, {kEnter}, 123, 0},
    {"SeventhDigitRefused", 123456, {'7', kEnter}, 123456, 1},
    {"BackThenNewDigits", 123, {kBack, kBack, '9', kEnter}, 19, 0},
    {"EnterOnEmptyTextWaitsOn", 5, {kBack, kEnter, '7', kEnter}, 7, 1},
    {"LeadingZeroOnEmptyTextRefused", 5, {kBack, '0', '3', kEnter}, 3, 1},
    {"BackOnEmptyTextIsHarmless", 5, {kBack, kBack, '4', kEnter}, 4, 0},
    {"ValueAboveSixteenBitsKeptWhole", 70000, {kEnter}, 70000, 0},
    {"ValueTooLongToShowStartsEmpty", 1000000, {kEnter, '9', kEnter}, 9, 1},
    {"OtherKeysIgnored", 8, {'*', 0xF002, 0xF204, kEnter}, 8, 0},
    {"EscCancels", 42, {'1', kEsc}, EEr_OperationCanceled, 0},
};

class NumberEditor : public EntryTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberEditor, Case) {
    const NumberCase &c = GetParam();
    sim::script_keys(c.keys);
    EXPECT_EQ(c.result, getUint32(c.initial));
    EXPECT_EQ(c.beeps, sim::sound_counts().sysBeef);
    // A key left over would mean the editor returned before the Enter or Esc that ends the case.
    EXPECT_EQ(0u, sim::scripted_keys_left());
}

INSTANTIATE_TEST_SUITE_P(Entry, NumberEditor, ::testing::ValuesIn(kNumberCases),
                         [](const ::testing::TestParamInfo<NumberCase> &i) { return std::string(i.param.name); });

TEST_F(EntryTest, NumberEditorShowsTheTextOnRowFour) {
    // No Enter follows, so the editor runs into its time limit and its text, the new digits
    // appended to 70, is still on the screen.
    sim::script_keys({'1', '2'});
    EXPECT_EQ(EEr_OperationTimedOut, getUint32(70));
    EXPECT_EQ("7012", sim::screen_rows()[4]);
}

TEST_F(EntryTest, NumberEditorGivesUpTwentySecondsAfterStarting) {
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationTimedOut, getUint32(1));
    const uint32_t spent = sysGetTimerCount() - start;
    EXPECT_GE(spent, 20000u);
    // The 200 ms above the limit leave room for the steps in which the editor waits for keys.
    EXPECT_LE(spent, 20200u);
}

struct PasswordCase {
    const char *name;
    std::vector<int> keys;
    int32_t result;
    const char *shown; // the message on screen at the end
};

const PasswordCase kPasswordCases[] = {
    {"EqualEntries", {'1', '2', '3', '4', kEnter, '1', '2', '3', '4', kEnter}, 0, "Operation success"},
    {"DifferentEntries", {'1', '2', '3', '4', kEnter, '1', '2', '3', '5', kEnter}, EEr_OperationFailed,
     "Invalid password"},
    {"EscInTheFirst", {'1', kEsc}, EEr_OperationFailed, "Invalid password"},
    {"EscInTheSecond", {'1', '2', '3', '4', kEnter, kEsc}, EEr_OperationFailed, "Invalid password"},
};

class ChangePassword : public EntryTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(ChangePassword, Case) {
    const PasswordCase &c = GetParam();
    sim::script_keys(c.keys);
    // Four digits and the terminating zero for each entry.
    char first[5] = {0}, second[5] = {0};
    EXPECT_EQ(c.result, task_askChangePassword(first, second));
    EXPECT_TRUE(sim::screen_has_text(c.shown)) << sim::screen_rows()[2] << "|" << sim::screen_rows()[4];
    // Only stars ever reach the screen.
    for (const std::string &row : sim::screen_rows())
        EXPECT_EQ(std::string::npos, row.find("123")) << row;
}

INSTANTIATE_TEST_SUITE_P(Entry, ChangePassword, ::testing::ValuesIn(kPasswordCases),
                         [](const ::testing::TestParamInfo<PasswordCase> &i) { return std::string(i.param.name); });

TEST_F(EntryTest, TurnOffTimerTakesTheTick) {
    // Moves the tick on, so that a timer left at its starting value would not pass.
    sim::advance_clock(1234);
    const uint32_t now = sysGetTimerCount();
    // An exact comparison works because the virtual clock does not run on between the two calls.
    EXPECT_EQ(now, task_resetTurnoffTimer());
    EXPECT_EQ(now, global_param()->runtime.currentTurnoffTimer);
}

TEST(RuntimeRecord, OneInstanceZeroAtStartFlagsOneBitEach) {
    EXPECT_EQ(global_param(), global_param());
    EXPECT_EQ(&iGlobal, global_param());
    RuntimeFlags &flags = global_param()->runtime.Flags;
    EXPECT_EQ(0, global_param()->runtime.LCDTIC);
    // The record is shared by the whole process, so flags left by earlier tests are dropped here
    // and this test's own at the end.
    flags.clear();
    flags.set(MagneticCardActive, true);
    flags.set(ReaderActive, true);
    // The two flags occupy bits 7 and 9, so the word is 128 + 512 = 640; clearing one below must
    // leave the other set.
    EXPECT_EQ((1u << 7) | (1u << 9), flags.word());
    flags.set(MagneticCardActive, false);
    EXPECT_FALSE(flags.test(MagneticCardActive));
    EXPECT_TRUE(flags.test(ReaderActive));
    flags.clear();
}

} // namespace
