// The PED key injector loaded by name, reading the simulated key card and
// writing the simulated PIN pad (virtual clock, scripted card PINs): the
// offline master and working keys land where the card's layout says, by
// check value; the master, PIN and MAC keys into a slot; PIN-pad and card
// failures come back unchanged and leave nothing half loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keylibs_support.h"
#include "ped.h"
#include "q47samartcard.h"

namespace {

using keylibs::type;

const cardfix::KeyCard kCard;

std::vector<std::string> ped_slots() {
    const sim::Reply r = sim::run_command("ped-slots");
    EXPECT_TRUE(r.ok);
    return r.lines;
}

class Mordax : public ::testing::Test {
protected:
    void SetUp() override {
        keylibs::fresh_simulator();
        keylibs::insert_key_card();
        ASSERT_TRUE(mordax_.loaded() && store_.loaded());
        ASSERT_EQ(KC_OK, store_.fn<int(const uint8_t *)>("cardInit")(keylibs::kAid.data()));
    }
    void TearDown() override {
        store_.fn<int()>("cardUninit")();
        keylibs::end_simulator();
    }
    int call(const char *name) { return mordax_.fn<int()>(name)(); }
    int call(const char *name, int slot) { return mordax_.fn<int(int)>(name)(slot); }
    // The offline master key, then the working keys.
    int load_offline() {
        type(kCard.pin1);
        const int rc = call("inject_offline_master");
        if (rc != 0)
            return rc;
        type(kCard.read_pin);
        return call("inject_offline_keys");
    }

    keylibs::Library mordax_{"libmordax.so"};
    keylibs::Library store_{"libq47samartcard.so"};
};

TEST_F(Mordax, OfflineKeysLandAsTheCardsLayoutSays) {
    ASSERT_EQ(0, load_offline());
    // Index 21 holds reserve key 0, written after main key 17.
    EXPECT_EQ(cardfix::key_card_ped_slots(kCard), ped_slots());
    keylibs::expect_not_shown(kCard.pin1);
}

TEST_F(Mordax, ARefusedMacKeyFiveStopsTheLoadThere) {
    type(kCard.pin1);
    ASSERT_EQ(0, call("inject_offline_master"));
    ASSERT_TRUE(sim::run_command("ped-fail inject_mac_key -3001 1 1").ok); // the second MAC key
    type(kCard.read_pin);
    EXPECT_EQ(PED_RET_ERROR, call("inject_offline_keys"));
    const std::vector<std::string> all = cardfix::key_card_ped_slots(kCard);
    // The master key, PIN keys 4 and 5 and MAC key 4.
    const std::vector<std::string> expected = {all[0], all[1], all[2], all[22]};
    EXPECT_EQ(expected, ped_slots());
}

TEST_F(Mordax, NoWorkingKeyGoesInWhenTheBlockCannotBeDeciphered) {
    type(kCard.read_pin);
    EXPECT_EQ(PED_RET_NOKEY, call("inject_offline_keys")) << "master slot 4 is empty";
    EXPECT_TRUE(ped_slots().empty());

    type(kCard.pin1);
    ASSERT_EQ(0, call("inject_offline_master"));
    sim::ped_fail(sim::PedCall::tdea, PED_RET_ERROR, 1, 3); // the fourth of the 25 pieces
    type(kCard.read_pin);
    EXPECT_EQ(PED_RET_ERROR, call("inject_offline_keys"));
    EXPECT_EQ(1u, ped_slots().size());
}

TEST_F(Mordax, CardFailuresComeBackUnchanged) {
    type("00000000");
    EXPECT_EQ(KC_ERR_PIN_REFUSED, call("inject_offline_master"));
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(KC_ERR_ENTRY, call("inject_offline_keys"));
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(KC_ERR_ENTRY, call("injectAllKeyToPOS", 1));
    EXPECT_TRUE(ped_slots().empty());
}

TEST_F(Mordax, MasterPinAndMacKeysIntoASlotByCheckValue) {
    type(kCard.read_pin);
    ASSERT_EQ(0, call("injectMasterToPOS", 3));
    type(kCard.read_pin);
    type(kCard.read_pin);
    ASSERT_EQ(0, call("injectMacToPOS", 3));
    type(kCard.read_pin);
    type(kCard.read_pin);
    ASSERT_EQ(0, call("injectPinToPOS", 3));
    const std::vector<std::string> expected = {"2 3 16 " + cardfix::check_value(kCard.master),
                                               "3 3 16 " + cardfix::check_value(kCard.pin),
                                               "4 3 16 " + cardfix::check_value(kCard.mac)};
    EXPECT_EQ(expected, ped_slots());

    for (int i = 0; i < 3; ++i)
        type(kCard.read_pin);
    ASSERT_EQ(0, call("injectAllKeyToPOS", 6));
    EXPECT_EQ(6u, ped_slots().size());
    EXPECT_EQ("2 6 16 " + cardfix::check_value(kCard.master), ped_slots()[1]);
}

TEST_F(Mordax, AWorkingKeyNeedsItsMasterSlot) {
    type(kCard.read_pin);
    type(kCard.read_pin);
    EXPECT_EQ(PED_RET_NOKEY, call("injectPinToPOS", 7)) << "the master slot is not written";
    EXPECT_TRUE(ped_slots().empty());
}

TEST_F(Mordax, AFailingSoftwareCipherWritesNothing) {
    sim::ped_fail(sim::PedCall::soft_tdea, PED_RET_ERROR, 1, 1); // the second half of a key
    for (int i = 0; i < 3; ++i)
        type(kCard.read_pin);
    EXPECT_EQ(PED_RET_ERROR, call("injectAllKeyToPOS", 2));
    sim::ped_fail(sim::PedCall::soft_tdea, PED_RET_ERROR, 1, 3); // the MAC key's second half
    for (int i = 0; i < 3; ++i)
        type(kCard.read_pin);
    EXPECT_EQ(PED_RET_ERROR, call("injectAllKeyToPOS", 2));
    sim::ped_fail(sim::PedCall::soft_tdea, PED_RET_ERROR, 1);
    type(kCard.read_pin);
    type(kCard.read_pin);
    EXPECT_EQ(PED_RET_ERROR, call("injectMacToPOS", 2));
    EXPECT_TRUE(ped_slots().empty());
}

TEST_F(Mordax, ACardWithoutAPinKeyWritesNothing) {
    std::string text;
    unsigned mode = 0;
    ASSERT_TRUE(sim::read_private_file(sim::state_path("key.card"), text, mode));
    const auto at = text.find("pin-key ");
    text.erase(at, text.find('\n', at) - at + 1);
    ASSERT_TRUE(sim::replace_private_file(sim::state_path("nopin.card"), text));
    keylibs::insert_card("nopin.card");
    ASSERT_EQ(KC_OK, store_.fn<int(const uint8_t *)>("cardInit")(keylibs::kAid.data()));
    type(kCard.read_pin);
    ASSERT_EQ(0, call("injectMasterToPOS", 1));
    type(kCard.read_pin);
    type(kCard.read_pin);
    EXPECT_EQ(KC_ERR_KEY, call("injectPinToPOS", 1));
    EXPECT_EQ(1u, ped_slots().size());
}

} // namespace
