// The start-up routine on the virtual clock: a first start with an empty PIN
// pad loads the factory key and writes the default passwords; the next start
// finds the key and loads nothing; failing key writes hold start-up (failure
// shown, 2 s, again) until they succeed; the serial number goes into the
// settings; and the reader is polled only for psp / config exactly "yes".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apptest.h"
#include "beginning.h"
#include "globalparams.h"
#include "passwordconfig.h"
#include "pos_sys.h"
#include "settings.h"
#include "sim/ped.h"
#include "cardfix.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "sim/core.h"
#include "sim/iccard.h"
#include "singlesam.h"

namespace {

// Runs the start-up routine against simulated devices and checks what it leaves behind: key slots,
// passwords, runtime flags, settings and printed text. The fixture begins each test with a reset
// PIN pad, working files and cleared flags, on a virtual clock that lets tests measure long waits.
// run() performs one start and returns its output, in which count() finds how often a message
// appears. Nothing is reset between two run() calls in one test, so the second acts as the next
// start of the same terminal. The purse tests add cards to the slots, or empty them, before the
// start.
int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class Beginning : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        apptest::cleanDevices();
        sim::ped_reset();
        apptest::workingFiles();
        // The flags are global and outlive a test; left set, they would let a later check pass
        // without start-up having set them.
        global_param()->runtime.Flags.clear();
    }
    void TearDown() override {
        sim::ped_reset();
        sim::use_virtual_clock(false);
    }
    // Captures standard output only around the routine, so the text belongs to this one start.
    static std::string run() {
        testing::internal::CaptureStdout();
        task_beginning();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Beginning, FirstStartLoadsTheFactoryKeyAndTheDefaultPasswords) {
    const std::string out = run();
    EXPECT_EQ(1, count(out, "you should Inject KEy First")) << out;
    EXPECT_EQ(3u, sim::ped_slots().size());
    EXPECT_TRUE(startup_pinPadHasKey());
    PasswordConfig passwords(1);
    EXPECT_EQ(16u, std::strlen(passwords.CashierPass));
    EXPECT_EQ(16u, std::strlen(passwords.ManagerPass));
    EXPECT_EQ(5, passwords.CCountLock);

    const RuntimeParams &runtime = global_param()->runtime;
    EXPECT_EQ(2, runtime.connectionType);
    EXPECT_TRUE(runtime.Flags.test(LCDChange));
    EXPECT_TRUE(runtime.Flags.test(ReaderActive));
    EXPECT_TRUE(runtime.Flags.test(MagneticCardActive));
    // Zeroed and read with one byte less than its size, so the text stays terminated.
    char site[16] = {0};
    ini_get_string("card3", "sitenr", site, sizeof site - 1);
    EXPECT_STREQ("1A2B3C4D", site);
    EXPECT_NE(std::string::npos, out.find("connectionType online is 2"));
    EXPECT_NE(std::string::npos, out.find("init is successfull"));
    EXPECT_EQ(std::string::npos, out.find("0123456789ABCDEF")) << out;
}

TEST_F(Beginning, SecondStartLoadsNothing) {
    run();
    // A copy taken before the second start; an equal check value afterwards shows that the key in
    // the slot was not replaced, which the slot count alone would not.
    const std::string before = sim::ped_slots()[0].checkValue;
    const std::string out = run();
    EXPECT_EQ(0, count(out, "you should Inject KEy First")) << out;
    EXPECT_EQ(3u, sim::ped_slots().size());
    EXPECT_EQ(before, sim::ped_slots()[0].checkValue);
}

TEST_F(Beginning, FailingKeyWritesHoldStartUpUntilTheyWork) {
    // Exactly three writes fail and the fourth works, so the message must appear three times and
    // the waits add up to at least 3 x 2000 = 6000 ms.
    sim::ped_fail(sim::PedCall::write_master_key, PED_RET_STORE, 3);
    const uint32_t start = sysGetTimerCount();
    const std::string out = run();
    EXPECT_EQ(3, count(out, "factory key loading failed: -3006")) << out;
    // A lower bound, since other start-up steps may also use virtual time. The unsigned difference
    // stays right even if the counter wraps.
    EXPECT_GE(sysGetTimerCount() - start, 3u * 2000u);
    EXPECT_EQ(3u, sim::ped_slots().size());
    EXPECT_TRUE(global_param()->runtime.Flags.test(MagneticCardActive));
}

TEST_F(Beginning, ReaderPolledOnlyForConfigExactlyYes) {
    const struct {
        const char *value; // null: no key
        // "YES" rules out a comparison that ignores case and "yess" one that looks only at the
        // start. An empty value and an absent key are separate cases.
        bool polled;
    } kCases[] = {{"yes", true}, {"YES", false}, {"no", false}, {"yess", false}, {"", false}, {nullptr, false}};
    for (const auto &c : kCases) {
        if (c.value != nullptr)
            ASSERT_EQ(0, ini_set_string("psp", "config", c.value));
        else
            ini_delete_key("psp", "config");
        // Without this the flag set by the first case, "yes", would still be there for the cases
        // that expect it clear.
        global_param()->runtime.Flags.clear();
        startup_setRuntimeFlags();
        EXPECT_EQ(c.polled, global_param()->runtime.Flags.test(MagneticCardActive)) << (c.value ? c.value : "none");
        // Expected in every case, which shows that the flags were set afresh and that this one
        // does not depend on the setting.
        EXPECT_TRUE(global_param()->runtime.Flags.test(ReaderActive));
    }
}

} // namespace

namespace {

class BeginningWithPurse : public Beginning {};

TEST_F(BeginningWithPurse, OpensThePurseCardsAndTakesTheTerminalId) {
    std::string error;
    // The card files must exist before they are inserted: they are written under the simulator's
    // state folder and then inserted by bare file name.
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("sam.card"), cardfix::PurseSam{}, error));
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("licence.card"), cardfix::LicenceSam{}, error));
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("charge.card"), cardfix::ChargeCard{}, error));
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam1, "sam.card", error));
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam2, "licence.card", error));
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "charge.card", error));
    // A static that an earlier test may have filled; zeroed so that the length of 8 below can only
    // come from this start.
    std::memset(purse::ChargeTransaction::samID, 0, sizeof purse::ChargeTransaction::samID);
    run();
    EXPECT_EQ(8u, std::strlen(purse::ChargeTransaction::samID));
    EXPECT_EQ(8u, std::strlen(purse::ChargeTransaction::samIDLicence));
    // Each pair of hex digits in the serial number gives one byte, so eight characters fill the
    // four bytes of posID.
    const uint8_t expected[4] = {0x1A, 0x2B, 0x3C, 0x4D}; // the serial number 1A2B3C4D
    EXPECT_EQ(0, std::memcmp(expected, purse::PurseLogic::posID, 4));
    EXPECT_GE(SingleSam::ifd_sam1, 0);
    EXPECT_GE(SingleSam::ifd_smart_card, 0);
}

TEST_F(BeginningWithPurse, EmptySlotsCostTheirWaitAndStartUpGoesOn) {
    sim::icc_reset();
    const uint32_t start = sysGetTimerCount();
    run();
    // At least 30 seconds of virtual time must pass in this start with no cards in the slots.
    EXPECT_GE(sysGetTimerCount() - start, 30000u);
    // SetUp cleared this flag, so finding it set means this start went on after the waits.
    EXPECT_TRUE(global_param()->runtime.Flags.test(LCDChange)) << "start-up went on to its end";
}

} // namespace
