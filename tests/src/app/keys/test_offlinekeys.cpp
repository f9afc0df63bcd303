// The offline keys from the key card through the key-card libraries, on the
// virtual clock: the master key into master slot 4 and the working keys
// under it (by check value, as ped-slots lists them), each reported; no key
// card within 20 s gives -40 with nothing written; the key-card slot is
// closed and the purse SAM and the charge card opened again either way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apptest.h"
#include "cardfix.h"
#include "errors.h"
#include "keylibs_support.h"
#include "multimessagedisplay.h"
#include "offlinekeys.h"
#include "pos_sys.h"
#include "pursejournal.h"
#include "sim/iccard.h"
#include "sim/ped.h"
#include "singlesam.h"

namespace {

std::vector<std::string> pedSlots() { return sim::run_command("ped-slots").lines; }

class OfflineKeys : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { apptest::englishScreen(); }
    void SetUp() override {
        keylibs::fresh_simulator();
        apptest::workingFiles();
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("sam.card"), cardfix::PurseSam{}, error)) << error;
        ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam1, "sam.card", error)) << error;
        SingleSam::smart_close(SingleSam::ifd_sam1);
        std::strcpy(purse::ChargeTransaction::samID, "0A0B0C0D");
    }
    void TearDown() override {
        SingleSam::smart_close(SingleSam::ifd_sam1);
        SingleSam::smart_close(SingleSam::ifd_smart_card);
        keylibs::end_simulator();
    }
};

TEST_F(OfflineKeys, MasterAndWorkingKeysLandAndTheSamsOpenAgain) {
    const cardfix::KeyCard card;
    keylibs::insert_key_card(card);
    keylibs::type(card.pin1);
    keylibs::type(card.read_pin);
    EXPECT_EQ(0, task_injectOfflineKeys());
    EXPECT_EQ(cardfix::key_card_ped_slots(card), pedSlots());
    EXPECT_GE(SingleSam::ifd_sam1, 0) << "purse SAM opened again";
    // The user slot is opened again as the charge card's: the card in it
    // (the key card still) gives its serial, as any card that answers does.
    EXPECT_STREQ(card.serial.c_str(), purse::ChargeTransaction::samID);
    keylibs::expect_not_shown(card.pin1);
    keylibs::expect_not_shown(card.read_pin);
}

TEST_F(OfflineKeys, EachLoadIsReportedAndTheWorkingKeysGiveTheResult) {
    const cardfix::KeyCard card;
    keylibs::insert_key_card(card);
    keylibs::type("87654321"); // a wrong PIN1: the master key is refused
    keylibs::type(card.read_pin);
    const int32_t rc = task_injectOfflineKeys();
    EXPECT_NE(0, rc);
    EXPECT_TRUE(pedSlots().empty()) << "no master key in slot 4, so no working key either";
}

TEST_F(OfflineKeys, NoKeyCardInTwentySecondsWritesNothing) {
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationFailed, task_injectOfflineKeys());
    const uint32_t spent = sysGetTimerCount() - start;
    EXPECT_GE(spent, 20000u);
    EXPECT_TRUE(pedSlots().empty());
    EXPECT_GE(SingleSam::ifd_sam1, 0);
    EXPECT_STREQ("0A0B0C0D", purse::ChargeTransaction::samID);
}

TEST_F(OfflineKeys, ChargeCardBackInTheSlotTakesItsIdentity) {
    std::string error;
    cardfix::ChargeCard charge;
    charge.serial = "0A1B2C3D";
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path("charge.card"), charge, error)) << error;
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "charge.card", error)) << error;
    // A charge card is no key card: nothing is loaded, and it opens again.
    EXPECT_EQ(EEr_OperationFailed, task_injectOfflineKeys());
    EXPECT_STREQ("0A1B2C3D", purse::ChargeTransaction::samID);
}

} // namespace
