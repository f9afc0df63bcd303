// The keypad contract: key order, flush, time-outs and the script of keys a
// test or the control socket hands the terminal.
#include <gtest/gtest.h>

#include "pos_kb.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/keypad.h"

namespace {

// Feeds the simulated keypad from two sources, pressed keys and scripted keys, and reads them back
// through kbhit, kbGetKey and kbGetKeyMs. The keys and the clock are state shared by the whole
// process, so the fixture clears the keys before and after each of its tests and keeps the virtual
// clock on only while one runs. Under that clock a wait costs simulated milliseconds, which lets
// tests compare exact tick counts. The key-name table touches neither and runs outside the
// fixture.
class Keypad : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
    }
    void TearDown() override {
        sim::clear_keys();
        sim::use_virtual_clock(false);
    }
};

TEST_F(Keypad, ScriptedKeysSurviveTheFlushBeforeEachRead) {
    sim::script_digits("123");
    sim::script_keys({KEY_ENTER});
    const int expected[] = {'1', '2', '3', KEY_ENTER};
    for (int key : expected) {
        // This flush would throw away pressed keys, so the test holds only because scripted keys
        // are out of its reach.
        kbFlush();
        EXPECT_EQ(kbGetKeyMs(100), key);
    }
    kbFlush();
    EXPECT_EQ(kbGetKeyMs(100), 0);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

TEST_F(Keypad, FlushDropsKeysAlreadyPressed) {
    sim::press_key('5');
    sim::press_key('6');
    EXPECT_EQ(kbhit(), 1);
    kbFlush();
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(kbGetKeyMs(100), 0);
}

TEST_F(Keypad, PressedKeysComeBeforeTheScript) {
    sim::script_key('1');
    // The press arrives second but is read first: the source decides the order, not the time of
    // arrival.
    sim::press_key('9');
    EXPECT_EQ(kbGetKey(), '9');
    EXPECT_EQ(kbGetKey(), '1');
}

TEST_F(Keypad, GetKeyMsReturnsZeroOnTimeOutAfterTheWholeWait) {
    const uint32_t t0 = sysGetTimerCount();
    EXPECT_EQ(kbGetKeyMs(2000), 0);
    EXPECT_EQ(sysGetTimerCount() - t0, 2000u);
    // A waiting key comes at once.
    sim::script_key(KEY_MENU);
    EXPECT_EQ(kbGetKeyMs(2000), KEY_MENU);
    // Still 2000, all of it from the first wait, so the read that found a key added nothing.
    EXPECT_EQ(sysGetTimerCount() - t0, 2000u);
    // 0 and below only look.
    EXPECT_EQ(kbGetKeyMs(0), 0);
    EXPECT_EQ(kbGetKeyMs(-5), 0);
    EXPECT_EQ(sysGetTimerCount() - t0, 2000u);
    sim::script_key(KEY_UP);
    EXPECT_EQ(kbGetKeyMs(0), KEY_UP);
}

TEST_F(Keypad, KbhitSeesAScriptedKeyWithoutTakingIt) {
    EXPECT_EQ(kbhit(), 0);
    sim::script_key(KEY_DOWN);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(kbhit(), 1);
    const std::size_t before = sim::keys_read();
    EXPECT_EQ(kbGetKey(), KEY_DOWN);
    EXPECT_EQ(sim::keys_read(), before + 1);
    EXPECT_EQ(kbhit(), 0);
}

TEST_F(Keypad, PollingLoopReachesItsLimitUnderTheVirtualClock) {
    // The product's form: poll kbhit until a key or 20 s.
    const uint32_t start = sysGetTimerCount();
    int key = 0;
    // Nothing in the loop sets the clock, so an empty kbhit has to move it or the loop would never
    // end. Because of the <=, a poll still happens at 20000, and the loop stops at 20001.
    while (sysGetTimerCount() - start <= 20000 && key == 0) {
        if (kbhit()) {
            key = kbGetKey();
        }
    }
    EXPECT_EQ(key, 0);
    EXPECT_EQ(sysGetTimerCount() - start, 20001u);
    // A waiting key costs no time.
    sim::script_key('7');
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(sysGetTimerCount(), before);
}

TEST_F(Keypad, InvalidKeyCodesAreNotQueued) {
    // 0 is what a timed-out read returns, so it cannot also be a key. Of the four codes only
    // KEY_ALPHA is queued.
    sim::script_keys({0, -1, 0x10000, KEY_ALPHA});
    EXPECT_EQ(sim::scripted_keys_left(), 1u);
    EXPECT_EQ(kbGetKey(), KEY_ALPHA);
}

TEST_F(Keypad, SlipFirmwareOptionIsKept) {
    EXPECT_EQ(kbSetSlipFW(0), 0);
    EXPECT_EQ(sim::keypad_slip_fw(), 0);
    EXPECT_EQ(kbSetSlipFW(3), 0);
    EXPECT_EQ(sim::keypad_slip_fw(), 3);
}

TEST(KeyNames, ControlSocketNamesAndCodes) {
    // A single digit is a character, so "5" gives '5', while the two digits of "13" are read as
    // the number 13. The whole text must match, and -1 marks a refusal.
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"13", 13},      {"0xF204", 0xF204}, {"enter", 13},  {"esc", 27},   {"back", 8},
        {"up", 0xF002},  {"down", 0xF003},   {"alpha", 0xF201}, {"menu", 0xF204},
        {"5", '5'},      {"0", '0'},         {"a", 'a'},     {"*", '*'},
        {"", -1},        {"65536", -1},      {"-3", -1},     {"0x", -1},    {"enterx", -1},
        {"12ab", -1},    {" ", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sim::key_code(c.name), c.code) << '"' << c.name << '"';
    }
}

TEST_F(Keypad, ControlCommandsScriptKeysOrChangeNothing) {
    EXPECT_TRUE(sim::run_command("keys 1 enter 0xF002").ok);
    EXPECT_TRUE(sim::run_command("digits 90").ok);
    EXPECT_TRUE(sim::run_command("  key   esc  ").ok);
    const int expected[] = {'1', KEY_ENTER, KEY_UP, '9', '0', KEY_CANCEL};
    for (int key : expected) {
        kbFlush();
        EXPECT_EQ(kbGetKeyMs(100), key);
    }
    const char *refused[] = {"keys 1 nokey 2", "keys", "key", "key 1 2", "digits 12a", "digits", "digits 1 2",
                             "nosuchcommand", ""};
    for (const char *line : refused) {
        const sim::Reply r = sim::run_command(line);
        EXPECT_FALSE(r.ok) << line;
        EXPECT_FALSE(r.error.empty()) << line;
    }
    // "keys 1 nokey 2" starts with a valid key, so an empty script here shows that a command
    // queues all its keys or none.
    EXPECT_EQ(sim::scripted_keys_left(), 0u) << "a refused command queues nothing";
}

} // namespace
