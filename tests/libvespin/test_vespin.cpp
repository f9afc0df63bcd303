// The key-device injector loaded by name, reading the simulated key card
// and writing the simulated key device (virtual clock, scripted keys): each
// key by check value, the wait for the device and Esc, a refused PIN key,
// the device closed after every injection; and the SLE4442 loader, which
// exports the same two names, reached beside it through its own handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keylibs_support.h"
#include "q47samartcard.h"
#include "rezorar.h"
#include "sim/keydevice.h"

namespace {

using keylibs::type;

const cardfix::KeyCard kCard;

std::size_t logged(const std::string &line) {
    std::size_t n = 0;
    for (const std::string &l : sim::keydev_log())
        n += l == line ? 1 : 0;
    return n;
}

class Vespin : public ::testing::Test {
protected:
    void SetUp() override {
        keylibs::fresh_simulator();
        sim::keydev_reset();
        ASSERT_TRUE(sim::keydev_attach());
        keylibs::insert_key_card();
        ASSERT_TRUE(vespin_.loaded() && store_.loaded());
        ASSERT_EQ(KC_OK, store_.fn<int(const uint8_t *)>("cardInit")(keylibs::kAid.data()));
    }
    void TearDown() override {
        EXPECT_EQ(sim::keydev_opens(), sim::keydev_closes());
        store_.fn<int()>("cardUninit")();
        sim::keydev_reset();
        keylibs::end_simulator();
    }
    int call(const char *name) { return vespin_.fn<int()>(name)(); }
    // The read PIN for each key the call reads.
    static void pins(int count) {
        for (int i = 0; i < count; ++i)
            type(kCard.read_pin);
    }

    keylibs::Library vespin_{"libvespin.so"};
    keylibs::Library store_{"libq47samartcard.so"};
};

TEST_F(Vespin, EachKeyReachesTheDeviceByCheckValue) {
    pins(1);
    ASSERT_EQ(0, call("injectMasterTorezoRAR"));
    EXPECT_EQ(std::vector<std::string>{cardfix::key_card_device_keys(kCard)[0]}, sim::keydev_keys());
    pins(2);
    ASSERT_EQ(0, call("injectPinTorezoRAR"));
    pins(2);
    ASSERT_EQ(0, call("injectMacTorezoRAR"));
    EXPECT_EQ(cardfix::key_card_device_keys(kCard), sim::keydev_keys());
    EXPECT_EQ(3u, sim::keydev_opens());
    keylibs::expect_not_shown(kCard.read_pin);
}

TEST_F(Vespin, AllKeysTogether) {
    pins(3);
    ASSERT_EQ(0, call("injectAllKeyTorezoRAR"));
    EXPECT_EQ(cardfix::key_card_device_keys(kCard), sim::keydev_keys());
    EXPECT_EQ(1u, sim::keydev_opens());
}

TEST_F(Vespin, EscWhileWaitingForTheDeviceNeverOpensIt) {
    sim::keydev_detach();
    pins(1);
    sim::script_keys({'5', '5', KEY_CANCEL}); // other keys: the wait goes on
    EXPECT_EQ(-50, call("injectMasterTorezoRAR"));
    EXPECT_TRUE(sim::screen_has_text("(rezorar)"));
    EXPECT_EQ(2u, logged("open_device -5000")) << "one try a poll, none after Esc";
    pins(3);
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(-5099, call("injectAllKeyTorezoRAR"));
    EXPECT_EQ(0u, sim::keydev_opens());
    EXPECT_TRUE(sim::keydev_keys().empty());
}

TEST_F(Vespin, ARefusedPinKeyKeepsTheMasterAndSkipsTheMac) {
    sim::keydev_fail(sim::KeydevCall::inject_pin_key, EEr_InjectPinKey, 1);
    pins(3);
    EXPECT_EQ(EEr_InjectPinKey, call("injectAllKeyTorezoRAR"));
    EXPECT_EQ(std::vector<std::string>{cardfix::key_card_device_keys(kCard)[0]}, sim::keydev_keys());
    EXPECT_EQ(0u, logged("inject_mac_key 1 0"));
    EXPECT_EQ(1u, sim::keydev_closes());
}

TEST_F(Vespin, ACardFailureComesBeforeTheDevice) {
    type("0000");
    EXPECT_EQ(KC_ERR_PIN_REFUSED, call("injectMacTorezoRAR"));
    EXPECT_EQ(0u, logged("open_device 0"));
    EXPECT_FALSE(sim::screen_has_text("(rezorar)"));
}

// Both libraries loaded beside each other, neither shadowing the other.
TEST_F(Vespin, TheSleLoadersSameNamesAreItsOwn) {
    keylibs::Library q47("libq47.so");
    ASSERT_TRUE(q47.loaded());
    auto vespinAll = vespin_.fn<int()>("injectAllKeyTorezoRAR");
    auto q47All = q47.fn<int()>("injectAllKeyTorezoRAR");
    ASSERT_NE(vespinAll, q47All);
    pins(3);
    ASSERT_EQ(0, vespinAll());
    EXPECT_EQ(cardfix::key_card_device_keys(kCard), sim::keydev_keys());
    // The loader reads an SLE4442 card, and a key card is none.
    type("314159");
    EXPECT_EQ(-5100, q47.fn<int()>("injectMasterTorezoRAR")());
    EXPECT_EQ(1u, sim::keydev_opens());
}

} // namespace
