// The simulated contact slots: one contract for every slot (empty slot,
// answer to reset, removal mid-command, an armed status coming back once,
// answers that do not fit, a log without data), then the card models'
// refusals and their card files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardfix.h"
#include "pos_iccard.h"
#include "sim/core.h"
#include "sim/iccard.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A packed frame: CLA INS P1 P2 Lc data 00 LeFlag Le.
Bytes frame(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes &data = {}, uint8_t leFlag = 0,
            uint8_t le = 0) {
    // The frame is 8 bytes longer than its data: 5 before and 3 after, so two data bytes give 10.
    // Lc is a single byte, so the data must not exceed 255 bytes.
    Bytes f = {cla, ins, p1, p2, static_cast<uint8_t>(data.size())};
    for (uint8_t b : data)
        f.push_back(b);
    f.push_back(0);
    f.push_back(leFlag);
    f.push_back(le);
    return f;
}

// The status is the last two bytes, high byte first: 63 C2 gives 0x63C2. An answer too short to
// hold one gives 0, which no test expects as a status.
uint16_t sw_of(const Bytes &answer) {
    return answer.size() < 2 ? 0 : static_cast<uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
}

// One open, powered slot.
struct OpenSlot {
    // The handle is negative when opening fails, so tests that depend on it check it. Do not copy
    // an OpenSlot: both copies would close the same handle.
    explicit OpenSlot(sim::IccSlot slot) : handle(iccard_open_cardslot(sim::icc_slot_device(slot))) {}
    // A test that closes the handle itself must set it to -1, or it would be closed again here.
    ~OpenSlot() {
        if (handle >= 0)
            iccard_close_cardslot(handle);
    }
    // Must succeed before send can get an answer from a card. length goes in as the buffer's size
    // and comes out as the length of the answer to reset.
    int power() {
        uint8_t atr[40];
        uint32_t length = sizeof atr;
        return iccard_power_up(handle, 3, 1, &length, atr);
    }
    // The answer (empty on failure; rc gets the result).
    Bytes send(const Bytes &command, int &rc, uint32_t capacity = 150) {
        Bytes answer(capacity);
        uint32_t length = capacity;
        rc = iccard_exchange_apdu(handle, static_cast<uint32_t>(command.size()), command.data(), &length,
                                  answer.data());
        // On success length holds the real size of the answer, status included. The result is cut
        // to that, or to nothing on failure, so no unused buffer bytes reach a comparison.
        answer.resize(rc == ICC_OK ? length : 0);
        return answer;
    }
    // Expects the exchange itself to work. A card's refusal still counts as ICC_OK, because it
    // arrives as a status word in the answer.
    Bytes send(const Bytes &command) {
        int rc = 0;
        Bytes answer = send(command, rc);
        EXPECT_EQ(ICC_OK, rc);
        return answer;
    }
    int handle;
};

// Every test here runs once for each slot listed in the instantiation below, since the contract
// must not depend on the slot.
class ContactSlot : public ::testing::TestWithParam<sim::IccSlot> {
protected:
    void SetUp() override { sim::icc_reset(); }
    void TearDown() override { sim::icc_reset(); }
    std::string name() const { return sim::icc_slot_name(GetParam()); }
};

TEST_P(ContactSlot, EmptyTheSlotOpensOnceAndFindsNoCard) {
    OpenSlot slot(GetParam());
    ASSERT_GE(slot.handle, 0);
    // The first handle still holds the slot, so a second opening is refused.
    EXPECT_EQ(ICC_ERR_BUSY, iccard_open_cardslot(sim::icc_slot_device(GetParam())));
    EXPECT_EQ(ICC_ERR_NOCARD, iccard_check_card_in_slot(slot.handle));
    EXPECT_EQ(ICC_ERR_NOCARD, slot.power());
    int rc = 0;
    slot.send(frame(0x80, 0x89, 0, 0), rc);
    // The slot was never powered either, but the missing card is what gets reported.
    EXPECT_EQ(ICC_ERR_NOCARD, rc);
    EXPECT_EQ(ICC_OK, iccard_close_cardslot(slot.handle));
    EXPECT_EQ(ICC_ERR_HANDLE, iccard_check_card_in_slot(slot.handle));
    slot.handle = -1;
}

TEST_P(ContactSlot, PowerUpGivesTheAnswerToResetWithinItsBuffer) {
    // The function plays the card: it gets the command and returns data and status. The last
    // argument is the answer to reset.
    sim::icc_insert_script(
        GetParam(), [](const Bytes &) { return Bytes{0x90, 0x00}; }, {0x3B, 0x02, 0x11, 0x22});
    OpenSlot slot(GetParam());
    int rc = 0;
    slot.send(frame(0x80, 0x89, 0, 0), rc);
    // With a card in the slot the missing power is reported, where an empty slot reports
    // ICC_ERR_NOCARD.
    EXPECT_EQ(ICC_ERR_POWER, rc) << "not powered yet";
    uint8_t atr[40] = {0};
    // One byte less than the 4-byte answer to reset, so the power-up must fail and not cut the
    // answer short.
    uint32_t length = 3;
    EXPECT_EQ(ICC_ERR_OVERFLOW, iccard_power_up(slot.handle, 3, 1, &length, atr));
    EXPECT_EQ(ICC_ERR_PARAM, iccard_power_up(slot.handle, 4, 1, &length, atr));
    // length is both input and output, so it is set again before the next attempt.
    length = sizeof atr;
    ASSERT_EQ(ICC_OK, iccard_power_up(slot.handle, 3, 1, &length, atr));
    EXPECT_EQ(4u, length);
    EXPECT_EQ(0x22, atr[3]);
    EXPECT_EQ(0x9000, sw_of(slot.send(frame(0x80, 0x89, 0, 0))));
    // The refused power-ups are not counted.
    EXPECT_EQ(1u, sim::icc_power_ups(GetParam()));
    ASSERT_EQ(ICC_OK, iccard_power_down(slot.handle));
    slot.send(frame(0x80, 0x89, 0, 0), rc);
    EXPECT_EQ(ICC_ERR_POWER, rc);
}

TEST_P(ContactSlot, ACardPulledMidCommandGivesNoAnswer) {
    const sim::IccSlot which = GetParam();
    // The card pulls itself out while it handles the command and still returns a good status. That
    // answer must be dropped and ICC_ERR_MUTE returned.
    sim::icc_insert_script(which, [which](const Bytes &) {
        sim::icc_remove(which);
        return Bytes{0x90, 0x00};
    });
    OpenSlot slot(which);
    ASSERT_EQ(ICC_OK, slot.power());
    int rc = 0;
    slot.send(frame(0x80, 0x89, 0, 0), rc);
    EXPECT_EQ(ICC_ERR_MUTE, rc);
    EXPECT_EQ(ICC_ERR_NOCARD, iccard_check_card_in_slot(slot.handle));
}

TEST_P(ContactSlot, AnArmedStatusAnswersTheNextSuchCommandOnce) {
    unsigned seen = 0;
    // seen counts the commands that reach the card. It belongs to the test body, so no command may
    // be sent to this card after the test ends.
    sim::icc_insert_script(GetParam(), [&seen](const Bytes &) {
        ++seen;
        return Bytes{0x01, 0x90, 0x00};
    });
    OpenSlot slot(GetParam());
    ASSERT_EQ(ICC_OK, slot.power());
    // The arguments are the slot, the instruction and status in hex, and the number of data bytes.
    // The 3 gives three zero bytes before 6A82.
    ASSERT_TRUE(sim::run_command("icc-answer " + name() + " 78 6A82 3").ok);
    // The instruction is 89, not 78, so the card answers and the armed status stays waiting.
    EXPECT_EQ(0x9000, sw_of(slot.send(frame(0x80, 0x89, 0, 0)))) << "another instruction";
    const Bytes armed = slot.send(frame(0x80, 0x78, 1, 0, {1, 2, 3, 4}));
    EXPECT_EQ((Bytes{0, 0, 0, 0x6A, 0x82}), armed);
    EXPECT_EQ((Bytes{0x01, 0x90, 0x00}), slot.send(frame(0x80, 0x78, 1, 0, {1, 2, 3, 4})));
    // Three commands were sent and the armed one was answered without the card, which leaves 2.
    EXPECT_EQ(2u, seen) << "the card never saw the armed command";
}

TEST_P(ContactSlot, AnAnswerThatDoesNotFitIsAnError) {
    sim::icc_insert_script(GetParam(), [](const Bytes &) {
        // 198 data bytes and 2 status bytes make 200. The status counts towards the capacity, so
        // 150 overflows and exactly 200 fits.
        Bytes answer(198, 0x5A);
        answer.push_back(0x90);
        answer.push_back(0x00);
        return answer;
    });
    OpenSlot slot(GetParam());
    ASSERT_EQ(ICC_OK, slot.power());
    int rc = 0;
    slot.send(frame(0x80, 0x89, 0, 0), rc, 150);
    EXPECT_EQ(ICC_ERR_OVERFLOW, rc);
    EXPECT_EQ(200u, slot.send(frame(0x80, 0x89, 0, 0), rc, 200).size());
    EXPECT_EQ(ICC_OK, rc);
}

TEST_P(ContactSlot, TheLogHoldsLengthsAndStatusNeverData) {
    sim::icc_insert_script(GetParam(), [](const Bytes &) { return Bytes{0xC0, 0xFF, 0xEE, 0x63, 0xC2}; });
    OpenSlot slot(GetParam());
    ASSERT_EQ(ICC_OK, slot.power());
    slot.send(frame(0x80, 0x20, 0, 3, {0x12, 0x34}));
    const sim::Reply log = sim::run_command("icc-log " + name());
    ASSERT_TRUE(log.ok);
    ASSERT_EQ(1u, log.lines.size());
    // sent is 5 + 2 + 3 = 10 and reply is 3 data bytes plus the status, 5. Neither the command's
    // data nor the answer's appears, only their lengths.
    EXPECT_EQ("CLA=80 INS=20 P1=00 sent=10 Lc=2 reply=5 SW=63C2 rc=0", log.lines[0]);
}

INSTANTIATE_TEST_SUITE_P(Slots, ContactSlot,
                         ::testing::Values(sim::IccSlot::user, sim::IccSlot::sam1, sim::IccSlot::sam2),
                         [](const ::testing::TestParamInfo<sim::IccSlot> &info) {
                             // The slot's name becomes part of the test's name, so it must be
                             // unique and hold only letters, digits and underscores. The control
                             // commands take the same name.
                             return std::string(sim::icc_slot_name(info.param));
                         });

// ---- the card models ----

class Models : public ::testing::Test {
protected:
    // Writes fresh card files for all three models before each test. Tests then insert them by
    // bare file name, which is looked up in the state folder.
    void SetUp() override {
        sim::icc_reset();
        std::string error;
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("sam.card"), cardfix::PurseSam{}, error)) << error;
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("licence.card"), cardfix::LicenceSam{}, error));
        ASSERT_TRUE(cardfix::write_card_file(sim::state_path("charge.card"), cardfix::ChargeCard{}, error));
    }
    void TearDown() override { sim::icc_reset(); }
};

// The purse and licence models are both selected with this identifier; only the charge card has
// its own.
const Bytes kPurseApplet = {0xA0, 0x00, 0x00, 0x00, 0x01, 0x01};
// The line feed and the zero at the end are part of the identifier, which is 13 bytes long.
const Bytes kChargeApplet = {'O', 'W', 'Y', 'X', 'M', 'H', 'S', 'S', 'F', 'E', 'V', '\n', 0};

// One command to one model on a newly powered card. The name becomes the test's name, so it must
// be unique and fit an identifier.
struct ModelCase {
    const char *name;
    const char *file;
    bool select; // the model's applet selected first
    Bytes command;
    uint16_t sw;
    std::size_t data; // answer data bytes
};

class ModelAnswers : public Models, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelAnswers, AsTheCardWould) {
    const ModelCase &c = GetParam();
    std::string error;
    // Every model goes into sam1, the charge card too, so a slot does not limit which model it
    // takes.
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam1, c.file, error)) << error;
    OpenSlot slot(sim::IccSlot::sam1);
    ASSERT_EQ(ICC_OK, slot.power());
    if (c.select) {
        // The applet is chosen by file name, so a new model with another identifier needs a case
        // here.
        const bool charge = std::string(c.file) == "charge.card";
        ASSERT_EQ(0x9000, sw_of(slot.send(frame(0x00, 0xA4, 0x04, 0x00, charge ? kChargeApplet : kPurseApplet))));
    }
    const Bytes answer = slot.send(c.command);
    EXPECT_EQ(c.sw, sw_of(answer));
    // The answer is the data plus two status bytes, so a refusal is exactly 2 bytes long.
    EXPECT_EQ(c.data + 2, answer.size());
}

// Four bytes is a length the key command takes; the case with three is refused with 6700.
const Bytes kUid = {0x21, 0x43, 0x65, 0x87};

// Each case shows one check. Before selection the key command gives 6985, but the serial can be
// read. The purse SAM refuses key operation 4 with 6B00, while the charge card answers it. The
// short frame declares 4 data bytes, which needs 5 + 4 + 3 = 12 bytes, but has 11, so it gives
// 6700. The licence SAM refuses a purchase with 6D00, as an unknown instruction. The charge card's
// master key gives 6982 until the PIN has been verified.
INSTANTIATE_TEST_SUITE_P(
    Commands, ModelAnswers,
    ::testing::Values(
        ModelCase{"NothingBeforeTheAppletIsSelected", "sam.card", false, frame(0x80, 0x78, 1, 0, kUid, 1, 20),
                  0x6985, 0},
        ModelCase{"SerialWithoutSelection", "sam.card", false, frame(0x80, 0xCA, 0x9F, 0x7F, {}, 0, 42), 0x9000,
                  42},
        ModelCase{"UnknownApplet", "sam.card", false, frame(0x00, 0xA4, 0x04, 0x00, kChargeApplet), 0x6A82, 0},
        ModelCase{"SelectByOtherMeans", "sam.card", false, frame(0x00, 0xA4, 0x00, 0x00, kPurseApplet), 0x6B00, 0},
        ModelCase{"UnknownClass", "sam.card", true, frame(0x00, 0x78, 1, 0, kUid, 1, 20), 0x6E00, 0},
        ModelCase{"UnknownInstruction", "sam.card", true, frame(0x80, 0x75, 0, 0, kUid, 1, 20), 0x6D00, 0},
        ModelCase{"VerifyIsNotThePurseSams", "sam.card", true, frame(0x80, 0x20, 0, 3, {0x12, 0x34}), 0x6D00, 0},
        ModelCase{"GetKeyOfAnOperationItHasNot", "sam.card", true, frame(0x80, 0x78, 4, 0, kUid, 1, 20), 0x6B00,
                  0},
        ModelCase{"GetKeyOfAShortUid", "sam.card", true, frame(0x80, 0x78, 1, 0, {1, 2, 3}, 1, 20), 0x6700, 0},
        ModelCase{"GetKeyOfAPurchase", "sam.card", true, frame(0x80, 0x78, 1, 0, kUid, 1, 20), 0x9000, 20},
        ModelCase{"GetKeyOfABalance", "sam.card", true, frame(0x80, 0x78, 2, 0, kUid, 1, 10), 0x9000, 10},
        ModelCase{"PurchaseOfTheWrongLength", "sam.card", true, frame(0x80, 0x79, 0, 0, Bytes(100, 0)), 0x6700, 0},
        ModelCase{"FrameShorterThanItsLc", "sam.card", true, Bytes{0x80, 0x78, 1, 0, 4, 1, 2, 3, 0, 1, 20}, 0x6700,
                  0},
        ModelCase{"Licence", "licence.card", true, frame(0x80, 0x33, 0, 0, kUid, 0, 4), 0x9000, 4},
        ModelCase{"LicenceSamDoesNoPurchase", "licence.card", true, frame(0x80, 0x79, 0, 0, Bytes(122, 0)),
                  0x6D00, 0},
        ModelCase{"ChargeCardCredit", "charge.card", true, frame(0x80, 0x89, 0, 0), 0x9000, 6},
        ModelCase{"ChargeCardGetKeyOfACharge", "charge.card", true, frame(0x80, 0x78, 4, 0, kUid, 1, 20), 0x9000,
                  20},
        ModelCase{"MasterKeyNeedsThePin", "charge.card", true, frame(0xA0, 0xCA, 0, 0), 0x6982, 0},
        ModelCase{"WrongChargeCardPin", "charge.card", true, frame(0xA0, 0x20, 0, 0, {'1', '1', '1', '1'}), 0x6982,
                  0},
        ModelCase{"ChargeCardPin", "charge.card", true, frame(0xA0, 0x20, 0, 0, {'4', '3', '2', '1'}), 0x9000, 0}),
    [](const ::testing::TestParamInfo<ModelCase> &info) { return std::string(info.param.name); });

TEST_F(Models, AFailedSelectKeepsTheAppletAndAResetForgetsItAndThePin) {
    std::string error;
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, "charge.card", error)) << error;
    OpenSlot slot(sim::IccSlot::user);
    ASSERT_EQ(ICC_OK, slot.power());
    ASSERT_EQ(0x9000, sw_of(slot.send(frame(0x00, 0xA4, 0x04, 0x00, kChargeApplet))));
    // The card does not have this applet. The credit read that follows shows that the earlier
    // selection still holds.
    EXPECT_EQ(0x6A82, sw_of(slot.send(frame(0x00, 0xA4, 0x04, 0x00, kPurseApplet))));
    const Bytes credit = slot.send(frame(0x80, 0x89, 0, 0));
    ASSERT_EQ(8u, credit.size());
    EXPECT_EQ(0x9000, sw_of(credit));
    // The credit is little-endian from byte 1: 1000000 is 0x0F4240, stored as 40 42 0F 00. The top
    // byte is cast before its shift so that it cannot run into the sign bit of an int.
    EXPECT_EQ(1000000u, credit[1] | credit[2] << 8 | credit[3] << 16 | static_cast<uint32_t>(credit[4]) << 24);
    ASSERT_EQ(0x9000, sw_of(slot.send(frame(0xA0, 0x20, 0, 0, {'4', '3', '2', '1'}))));
    // 16 data bytes and the status: the PIN has opened the key.
    EXPECT_EQ(18u, slot.send(frame(0xA0, 0xCA, 1, 0)).size());
    // Powering up again resets the card without a power-down or a removal.
    ASSERT_EQ(ICC_OK, slot.power());
    EXPECT_EQ(0x6985, sw_of(slot.send(frame(0x80, 0x89, 0, 0))));
    // The applet must be selected again first. Otherwise 6985 would come back and hide whether the
    // PIN was forgotten.
    ASSERT_EQ(0x9000, sw_of(slot.send(frame(0x00, 0xA4, 0x04, 0x00, kChargeApplet))));
    EXPECT_EQ(0x6982, sw_of(slot.send(frame(0xA0, 0xCA, 1, 0))));
}

TEST_F(Models, TheSerialIsInTheLifeCycleData) {
    std::string error;
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam2, "licence.card", error)) << error;
    OpenSlot slot(sim::IccSlot::sam2);
    ASSERT_EQ(ICC_OK, slot.power());
    const Bytes cplc = slot.send(frame(0x80, 0xCA, 0x9F, 0x7F, {}, 0, 42));
    // 42 bytes of data and 2 of status.
    ASSERT_EQ(44u, cplc.size());
    // The serial takes 4 bytes from offset 15; the end of the range, 19, is not included.
    EXPECT_EQ((Bytes{0x0C, 0x0D, 0x0E, 0x0F}), Bytes(cplc.begin() + 15, cplc.begin() + 19));
}

TEST_F(Models, CardFilesThatAreNotTakenLeaveTheSlotAsItWas) {
    // One defect per file: readable by others (0644), no master key, a serial with an odd number
    // of digits, a credit the purse SAM does not take, a repeated serial, a pin-orders line it
    // does not take, an unknown model, no model line, and a model line without a name.
    const struct {
        const char *text;
        unsigned mode;
    } kFiles[] = {
        {"model purse-sam\nserial 01AB00FF\nmaster-key 00112233445566778899AABBCCDDEEFF\n", 0644},
        {"model purse-sam\nserial 01AB00FF\n", 0600},
        {"model purse-sam\nserial 01AB00F\nmaster-key 00112233445566778899AABBCCDDEEFF\n", 0600},
        {"model purse-sam\nserial 01AB00FF\nmaster-key 00112233445566778899AABBCCDDEEFF\ncredit 5\n", 0600},
        {"model purse-sam\nserial 01AB00FF\nserial 01AB00FF\nmaster-key 00112233445566778899AABBCCDDEEFF\n",
         0600},
        {"model purse-sam\nserial 01AB00FF\nmaster-key 00112233445566778899AABBCCDDEEFF\npin-orders 3\n", 0600},
        {"model key-card-2000\nserial 01AB00FF\n", 0600},
        {"serial 01AB00FF\n", 0600},
        {"model\n", 0600},
    };
    std::string error;
    // A good card goes in first, so the check at the end can show that the refusals did not empty
    // the slot.
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::sam1, "sam.card", error));
    for (const auto &f : kFiles) {
        const std::string path = sim::state_path("bad.card");
        ASSERT_TRUE(sim::replace_private_file(path, f.text));
        // The mode is set after writing, since the file's permissions are themselves part of what
        // is tested.
        ASSERT_EQ(0, ::chmod(path.c_str(), f.mode));
        // Cleared each time, so that a message must come from this attempt.
        error.clear();
        EXPECT_FALSE(sim::icc_insert(sim::IccSlot::sam1, "bad.card", error)) << f.text;
        EXPECT_FALSE(error.empty());
    }
    // Card files are taken by bare name, so a path upwards or an absolute one is refused. The
    // other lines have an unknown slot, a missing argument, an instruction or status with too few
    // digits, or a data length that is not a number.
    for (const char *line : {"icc-insert sam1 ../sam.card", "icc-insert sam1 /tmp/sam.card", "icc-insert sam3 sam.card",
                             "icc-insert sam1", "icc-answer sam1 7 6A82", "icc-answer sam1 78 6A8", "icc-answer sam1 78 6A82 x",
                             "icc-log", "icc-remove"}) {
        EXPECT_FALSE(sim::run_command(line).ok) << line;
    }
    EXPECT_TRUE(sim::icc_card_present(sim::IccSlot::sam1));
    EXPECT_TRUE(sim::run_command("icc-remove sam1").ok);
    EXPECT_FALSE(sim::icc_card_present(sim::IccSlot::sam1));
}

TEST_F(Models, TheSettingOfASlotPutsItsCardThereAtTheFirstOpening) {
    // The setting is icc_ followed by the slot's name, and its value is a file in the state
    // folder.
    ASSERT_TRUE(sim::set_setting("icc_sam1", "sam.card"));
    ASSERT_TRUE(sim::set_setting("icc_sam2", "missing.card"));
    EXPECT_FALSE(sim::icc_card_present(sim::IccSlot::sam1)) << "not before the slot is opened";
    {
        // Both slots open although one file is missing; that slot is simply empty. The block's end
        // closes the handles, so sam1 can be opened again below.
        OpenSlot sam1(sim::IccSlot::sam1), sam2(sim::IccSlot::sam2);
        EXPECT_EQ(ICC_OK, iccard_check_card_in_slot(sam1.handle));
        EXPECT_EQ(ICC_ERR_NOCARD, iccard_check_card_in_slot(sam2.handle)) << "a file that is not there";
    }
    // Pulled, the card stays out: the setting is looked at once.
    sim::icc_remove(sim::IccSlot::sam1);
    {
        OpenSlot sam1(sim::IccSlot::sam1);
        EXPECT_EQ(ICC_ERR_NOCARD, iccard_check_card_in_slot(sam1.handle));
    }
    // Other tests expect slots that are empty or hold only the card they insert, so the settings
    // are cleared here.
    ASSERT_TRUE(sim::set_setting("icc_sam1", ""));
    ASSERT_TRUE(sim::set_setting("icc_sam2", ""));
}

} // namespace
