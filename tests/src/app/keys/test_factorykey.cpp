// The factory key loading into PIN pad slot 3: all three keys written and
// acknowledged, a key setting that is not 32 hexadecimal digits refused with
// nothing written, a failed write stopping at that key, and the key never in
// the diagnostics; the operator charge card closed before and opened again
// after (its identity taken), or tried for 20 s when it never opens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apptest.h"
#include "cardfix.h"
#include "errors.h"
#include "factorykey.h"
#include "ped.h"
#include "pos_sys.h"
#include "pursejournal.h"
#include "settings.h"
#include "sim/iccard.h"
#include "sim/ped.h"
#include "singlesam.h"

namespace {

const char kFactoryKey[] = "0123456789ABCDEFFEDCBA9876543210";

std::string slots() {
    std::string s;
    for (const sim::PedSlot &slot : sim::ped_slots())
        s += std::to_string(slot.keyType) + "/" + std::to_string(slot.keyIndex) + "=" + slot.checkValue + " ";
    return s;
}

class FactoryKey : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
        sim::ped_reset();
        apptest::workingFiles();
    }
    void TearDown() override {
        sim::icc_reset();
        sim::ped_reset();
        sim::use_virtual_clock(false);
    }
};

TEST_F(FactoryKey, WritesMasterMacAndPinKeysOfTheSlot) {
    ASSERT_EQ(0, ini_set_string("psp", "factory", kFactoryKey));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, task_supGetFactoryKey(3));
    const std::string out = testing::internal::GetCapturedStdout();
    // The master key is the factory key itself; the MAC and PIN keys are the
    // factory key deciphered under it, as the pad takes a working key.
    EXPECT_EQ("2/3=08D7B4 3/3=88C763 4/3=88C763 ", slots());
    EXPECT_EQ(std::string::npos, out.find("0123456789")) << out;
    // Three keys acknowledged with a beep each, the success message, the end.
    EXPECT_EQ(5u, sim::sound_counts().sysBeep + sim::sound_counts().sysBeef - 1);
}

TEST_F(FactoryKey, KeyThatIsNotThirtyTwoHexDigitsWritesNothing) {
    for (const char *bad : {"", "0123456789ABCDEFFEDCBA987654321", "0123456789ABCDEFFEDCBA98765432100",
                            "0123456789ABCDEFFEDCBA987654321G", "0123456789ABCDEF FEDCBA987654321"}) {
        ASSERT_EQ(0, ini_set_string("psp", "factory", bad));
        EXPECT_EQ(EEr_InvalidFormat, task_supGetFactoryKey(3)) << bad;
        EXPECT_EQ("", slots()) << bad;
    }
    ASSERT_EQ(0, ini_delete_key("psp", "factory"));
    EXPECT_EQ(EEr_InvalidFormat, task_supGetFactoryKey(3));
    EXPECT_EQ("", slots());
}

TEST_F(FactoryKey, FailedWriteStopsAtThatKey) {
    ASSERT_EQ(0, ini_set_string("psp", "factory", kFactoryKey));
    sim::ped_fail(sim::PedCall::write_mac_key, PED_RET_STORE, 1);
    EXPECT_EQ(PED_RET_STORE, task_supGetFactoryKey(3));
    EXPECT_EQ("2/3=08D7B4 ", slots());
    sim::ped_fail(sim::PedCall::write_master_key, PED_RET_ERROR, 1);
    EXPECT_EQ(PED_RET_ERROR, task_supGetFactoryKey(3));
    EXPECT_EQ(0, task_supGetFactoryKey(3));
    EXPECT_EQ("2/3=08D7B4 3/3=88C763 4/3=88C763 ", slots());
}

TEST_F(FactoryKey, ChargeCardIsClosedForTheKeysAndOpenedAgainAfter) {
    ASSERT_EQ(0, ini_set_string("psp", "factory", kFactoryKey));
    sim::icc_reset();
    std::string error;
    cardfix::ChargeCard card;
    card.serial = "0A1B2C3D";
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("charge.card"), card, error)) << error;
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "charge.card", error)) << error;
    char serial[9] = {0};
    ASSERT_EQ(0, epurse_sam_charge_init(serial));
    std::strcpy(purse::ChargeTransaction::samID, "FFFFFFFF");
    const unsigned powered = sim::icc_power_ups(sim::IccSlot::user);
    EXPECT_EQ(0, task_supGetFactoryKey(3));
    EXPECT_STREQ("0A1B2C3D", purse::ChargeTransaction::samID);
    EXPECT_EQ(powered + 1, sim::icc_power_ups(sim::IccSlot::user)) << "closed, then opened once more";
    EXPECT_GE(SingleSam::ifd_smart_card, 0);
}

TEST_F(FactoryKey, ChargeCardThatNeverOpensIsTriedForTwentySeconds) {
    ASSERT_EQ(0, ini_set_string("psp", "factory", kFactoryKey));
    sim::icc_reset();
    std::strcpy(purse::ChargeTransaction::samID, "0A0B0C0D");
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(0, task_supGetFactoryKey(3));
    const uint32_t spent = sysGetTimerCount() - start;
    // Three acknowledgements of 2 s, then the tries: each costs the slot's
    // 10 s wait.
    EXPECT_GE(spent, 6000u + 20000u);
    EXPECT_LT(spent, 6000u + 35000u);
    EXPECT_STREQ("0A0B0C0D", purse::ChargeTransaction::samID);
    EXPECT_EQ("2/3=08D7B4 3/3=88C763 4/3=88C763 ", slots());
}

} // namespace
