// The SLE4442 loader loaded by name, working with the simulated SLE4442
// card and key device (virtual clock, scripted keys): custodian parts onto
// the card from its menu, the XOR of the parts into the device as master
// (and PIN and MAC) key by check value, the key read once per process and
// forgotten when the library is unloaded, the device closed after every
// injection, Esc, refusals, a locked card, and the error screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keylibs_support.h"
#include "pos_sys.h"
#include "rezorar.h"
#include "sim/keydevice.h"
#include "sim/sle4442.h"
#include "sle4442.h"

namespace {

using keylibs::type;
using keylibs::type_hex;

// Shared by the tests, both as the source of the PSC they type and as the source of the key they
// expect.
const cardfix::SleCard kCard;

// The expected value is computed by the fixture from the card's data, independently of the
// library, and compared as a check value rather than as the key.
std::string key_check() { return cardfix::check_value(cardfix::sle_card_key(kCard)); }

std::vector<std::string> image() {
    std::vector<std::string> lines;
    EXPECT_TRUE(sim::sle_image(sim::IccSlot::user, lines));
    return lines;
}

class Q47 : public ::testing::Test {
protected:
    // The simulator is renewed before the device is attached and the card written into its state
    // directory. The library comes last, when both are in place.
    void SetUp() override {
        keylibs::fresh_simulator();
        sim::keydev_reset();
        ASSERT_TRUE(sim::keydev_attach());
        insert(kCard);
        load();
    }
    void TearDown() override {
        // Compared before `keydev_reset`, which clears the counters. It covers the time since the
        // last reset, so a test that resets midway is checked from there on.
        EXPECT_EQ(sim::keydev_opens(), sim::keydev_closes());
        lib_.reset();
        sim::keydev_reset();
        keylibs::end_simulator();
    }
    void insert(const cardfix::SleCard &card) {
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("sle.card"), card, error)) << error;
        keylibs::insert_card("sle.card");
    }
    // A fresh load: the library's kept keys start empty.
    void load() {
        // The old library is released first: a shared object opened again while still loaded is
        // the same copy, with its static data intact.
        lib_.reset();
        lib_ = std::make_unique<keylibs::Library>("libq47.so");
        // ASSERT leaves only this helper, but a fatal failure recorded during SetUp still keeps
        // the test body from running.
        ASSERT_TRUE(lib_->loaded());
    }
    // Fits the exported functions without arguments that return a code; `show_error` takes one and
    // is looked up directly.
    int call(const char *name) { return lib_->fn<int32_t()>(name)(); }

    std::unique_ptr<keylibs::Library> lib_;
};

TEST_F(Q47, CustodianPartsGoOntoTheCardFromTheMenu) {
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(-5099, call("injectKeyToCard"));
    EXPECT_TRUE(sim::screen_has_text("1. custadian 1"));

    const std::string one = "11223344556677880011223344556677", two = "ABCDEF0123456789ABCDEF0123456789";
    // Keys are queued before the call, in the order the library asks for them: menu choice, PSC,
    // then the 32 hex digits of a 16-byte part.
    sim::script_key('1');
    type(kCard.psc);
    type_hex(one);
    sim::script_key(KEY_CANCEL); // the menu again, now offering the key parts
    // The code is that of the Esc in the second menu. Part 1 is already on the card by then, as
    // the image read at the end confirms.
    EXPECT_EQ(-5099, call("injectKeyToCard"));
    EXPECT_TRUE(sim::screen_has_text("1. KEY Part 1"));
    EXPECT_TRUE(sim::screen_has_text("2. KEY Part 2"));

    sim::script_key('2');
    type(kCard.psc);
    type_hex(two);
    // No Esc is queued here: storing part 2 ends the call by itself with 0.
    ASSERT_EQ(0, call("injectKeyToCard"));
    EXPECT_EQ("part1 " + cardfix::check_value(one), image()[1]);
    EXPECT_EQ("part2 " + cardfix::check_value(two), image()[2]);
    // The opening digits of part 2 are enough to catch a partial echo of the typed key.
    keylibs::expect_not_shown("ABCDEF");
    keylibs::expect_not_shown(kCard.psc);
}

TEST_F(Q47, CardFailuresOfTheMenuAreReturned) {
    sim::script_key('1');
    type("000000");
    EXPECT_EQ(SLE_ERR_PSC, call("injectKeyToCard")) << "part 1 fails as parts 2 and 3 do";
    // 7 is no menu choice and is passed over, so the 2 after it still counts. Esc during the
    // part's entry gives the card layer's code, not the -5099 of Esc in the menu.
    sim::script_keys({'7', '2'});
    type(kCard.psc);
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(SLE_ERR_CANCEL, call("injectKeyToCard"));
    sim::script_key('3');
    type(kCard.psc);
    // Choice 3 wants the same value twice. The card's original PSC is accepted again in the next
    // call, so the mismatch changed nothing.
    type("111111");
    type("222222");
    EXPECT_EQ(SLE_ERR_MISMATCH, call("injectKeyToCard"));
    sim::script_key('3');
    type(kCard.psc);
    type("111111");
    type("111111");
    EXPECT_EQ(0, call("injectKeyToCard"));
    // The wrong PSC at the start took the counter from 3 to 2; a correct one sets it back to 3.
    EXPECT_EQ("counter 3", image()[0]);
}

TEST_F(Q47, TheCardsKeyBecomesTheMasterKeyReadOncePerLoad) {
    type(kCard.psc);
    ASSERT_EQ(0, call("injectMasterTorezoRAR"));
    EXPECT_EQ(std::vector<std::string>{"master 1 " + key_check()}, sim::keydev_keys());
    EXPECT_TRUE(sim::screen_has_text("Successed"));
    // Kept: the second call asks for no card (there is none now).
    sim::icc_remove(sim::IccSlot::user);
    // Empties the device and its counters, so the key and the single close seen below can only
    // come from the second call.
    sim::keydev_reset();
    ASSERT_TRUE(sim::keydev_attach());
    ASSERT_EQ(0, call("injectMasterTorezoRAR"));
    EXPECT_EQ(std::vector<std::string>{"master 1 " + key_check()}, sim::keydev_keys());
    EXPECT_EQ(1u, sim::keydev_closes());
    // Unloaded, the library forgets it: the next load asks for the card.
    load();
    EXPECT_EQ(-5100, call("injectMasterTorezoRAR"));
}

TEST_F(Q47, AllKeysTakeTheMasterKeyAsPinAndMacKeyToo) {
    type(kCard.psc);
    ASSERT_EQ(0, call("injectAllKeyTorezoRAR"));
    // The PSC is typed once for three injections, so one card read serves them all. The comparison
    // also fixes their order.
    const std::vector<std::string> expected = {"master 1 " + key_check(), "pin 1 " + key_check(),
                                               "mac 1 " + key_check()};
    EXPECT_EQ(expected, sim::keydev_keys());
    EXPECT_TRUE(sim::screen_has_text("key injection"));
}

TEST_F(Q47, EscWhileTheDeviceIsAwayNeverOpensIt) {
    sim::keydev_detach();
    type(kCard.psc);
    sim::script_keys({'1', KEY_CANCEL});
    // The same Esc gives -50 from the master-key call and -5099 from the all-keys call below;
    // callers see both codes.
    EXPECT_EQ(-50, call("injectMasterTorezoRAR"));
    EXPECT_TRUE(sim::screen_has_text("(rezorar)"));
    type(kCard.psc);
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(-5099, call("injectAllKeyTorezoRAR"));
    EXPECT_TRUE(sim::screen_has_text("the device(rezorar)"));
    // TearDown only compares opens with closes and would accept one of each, so zero opens is
    // checked here.
    EXPECT_EQ(0u, sim::keydev_opens());
}

TEST_F(Q47, ARefusedPinKeyEndsTheCallWithItsCode) {
    sim::keydev_fail(sim::KeydevCall::inject_pin_key, EEr_InjectPinKey, 1);
    type(kCard.psc);
    EXPECT_EQ(EEr_InjectPinKey, call("injectAllKeyTorezoRAR"));
    // The master key injected before the refusal stays in the device, and the MAC key is not
    // attempted. The device is still closed once.
    EXPECT_EQ(std::vector<std::string>{"master 1 " + key_check()}, sim::keydev_keys());
    EXPECT_EQ(1u, sim::keydev_closes());
}

TEST_F(Q47, ThreeWrongPscsLockTheCard) {
    // Each wrong PSC takes one from the counter, 3 to 2 to 1 to 0; after that even the correct PSC
    // is refused.
    for (int i = 0; i < 3; ++i) {
        type("999999");
        EXPECT_EQ(-5100, call("injectMasterTorezoRAR"));
    }
    type(kCard.psc);
    EXPECT_EQ(-5100, call("injectMasterTorezoRAR")) << "a failed read is not kept";
    EXPECT_EQ("counter 0", image()[0]);
    EXPECT_EQ(0u, sim::keydev_opens());
}

// One case of the error screen. A null `line2` stands for a code that shows no text.
struct Screen {
    int32_t code;
    const char *line2;
    const char *line4;
};

// Takes only the parameter interface, because `Q47` already derives from `::testing::Test` and a
// second such base would clash.
class Errors : public Q47, public ::testing::WithParamInterface<Screen> {};

TEST_P(Errors, EachCodeShowsItsTwoLinesWithABeepAndAPause) {
    const Screen &s = GetParam();
    const uint32_t before = sysGetTimerCount();
    lib_->fn<void(int32_t)>("show_error")(s.code);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(sysGetTimerCount() - before, 2000u);
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
    // A code without text still has to beep and pause, which is why those checks come first. The
    // return keeps the null pointers away from the text searches.
    if (s.line2 == nullptr) {
        for (const std::string &row : sim::screen_rows())
            EXPECT_TRUE(row.empty()) << row;
        return;
    }
    EXPECT_TRUE(sim::screen_has_text(s.line2));
    EXPECT_TRUE(sim::screen_has_text(s.line4));
}

// -5100 and -5099 are also results of the injection calls tested above; -4997 is the case that
// leaves the screen empty.
INSTANTIATE_TEST_SUITE_P(Codes, Errors,
                         ::testing::Values(Screen{-5100, "copy key from", "card failed"},
                                           Screen{-5099, "key injection", "canceled"},
                                           Screen{-5000, "problem with", "open device"},
                                           Screen{-4994, "master key injection", "failed"},
                                           Screen{-4993, "Master key", "not exist"},
                                           Screen{-4992, "pin key injection", "failed"},
                                           Screen{-4990, "problem with", "remove master key"},
                                           Screen{-4997, nullptr, nullptr}));

} // namespace
