// The SAM command layer against scripted cards: the frames of the command
// set, the frame and reply bounds, the status map, the serial number and the
// slots' power-up.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "apdu.h"
#include "dbtest.h"
#include "errors.h"
#include "lerrors.h"
#include "pos_iccard.h"
#include "pos_sys.h"
#include "samcommands.h"
#include "sim/core.h"
#include "sim/iccard.h"
#include "sim/ped.h"
#include "singlesam.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A scripted card that records every frame and answers from a queue (90 00
// when the queue is empty).
struct Recorder {
    // Frames are kept in arrival order, so tests can index them or compare the whole list.
    std::vector<Bytes> frames;
    std::deque<Bytes> answers;

    // The script captures this object by pointer, so the Recorder must stay at its address for as
    // long as the card is inserted. A frame is recorded before an answer is chosen, so a refused
    // command still shows up in frames.
    void insert(sim::IccSlot slot) {
        sim::icc_insert_script(slot, [this](const Bytes &f) {
            frames.push_back(f);
            if (answers.empty())
                return Bytes{0x90, 0x00};
            // Copied before the pop, which destroys the queue's front element.
            Bytes a = answers.front();
            answers.pop_front();
            return a;
        });
    }
};

// Appends the success status to reply data; ok({}) is therefore the bare two-byte reply 90 00.
Bytes ok(Bytes data) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The three bytes that close a packed frame after its data. tail(1, 20) gives 00 01 14, the same
// ending that is written out in full in the first frame case.
Bytes tail(uint8_t leFlag, uint8_t le) { return Bytes{0x00, leFlag, le}; }

// Opens the three slots on recording cards, so a test only has to queue answers, call a command
// and look at the card's frames.
class SamLayer : public ::testing::Test {
protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::icc_reset();
        sim::reset_sound_counts();
        // The handles are static and outlive a test. Marking them closed keeps a value from an
        // earlier test from being taken for an open slot.
        SingleSam::ifd_sam1 = SingleSam::ifd_sam3 = SingleSam::ifd_smart_card = -1;
        for (sim::IccSlot s : {sim::IccSlot::sam1, sim::IccSlot::sam2, sim::IccSlot::user})
            cards[static_cast<int>(s)].insert(s);
        ASSERT_EQ(0, SingleSam::smart_init(SingleSam::ifd_sam1, ICC_DEVICE_SAM1));
        // The names do not line up here: ifd_sam3 is the handle of device SAM2, whose card the
        // tests reach as sam2().
        ASSERT_EQ(0, SingleSam::smart_init(SingleSam::ifd_sam3, ICC_DEVICE_SAM2));
        ASSERT_EQ(0, SingleSam::smart_init(SingleSam::ifd_smart_card, ICC_DEVICE_USER));
    }
    // The inserted scripts point into this fixture's cards, so the slots are closed and the
    // simulator reset before the fixture is destroyed. The PIN pad is reset too, because one test
    // injects a key into it.
    void TearDown() override {
        SingleSam::smart_close(SingleSam::ifd_sam1);
        SingleSam::smart_close(SingleSam::ifd_sam3);
        SingleSam::smart_close(SingleSam::ifd_smart_card);
        sim::icc_reset();
        sim::ped_reset();
    }
    // The slot's enum value is the array index, so it must stay below sim::kIccSlots.
    Recorder &card(sim::IccSlot s) { return cards[static_cast<int>(s)]; }
    Recorder &sam1() { return card(sim::IccSlot::sam1); }
    Recorder &sam2() { return card(sim::IccSlot::sam2); }
    Recorder &user() { return card(sim::IccSlot::user); }

    Recorder cards[sim::kIccSlots];
    // Larger than any reply length the tests ask for (119 at most), and zeroed anew because the
    // framework builds a fresh fixture for each test.
    uint8_t out[160] = {0};
};

const Bytes kUid = {0x21, 0x43, 0x65, 0x87};

// ---- the frames of the command set ----

struct FrameCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    // The card that must receive the frames; routing a command to another slot leaves this card's
    // list empty and fails the case.
    sim::IccSlot slot;
    std::function<int(uint8_t *out)> call;
    // The complete expected traffic in order, for commands that send more than one frame as well.
    std::vector<Bytes> frames;
};

class Frames : public SamLayer, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, GoOutAsPacked) {
    const FrameCase &c = GetParam();
    // Four full answers outlast the longest cases, which send three frames. With 148 data bytes,
    // the most a reply may carry, no command stops early because its answer is too short.
    card(c.slot).answers.assign(4, ok(Bytes(148, 0)));
    // The result is dropped on purpose: these cases judge only what was sent.
    c.call(out);
    // Comparing whole lists also catches a missing, extra or reordered frame, not just a wrong
    // byte.
    EXPECT_EQ(c.frames, card(c.slot).frames);
}

// Hands out a writable copy of the constant kUid. The bytes are copied again on each call, so a
// command that changed the buffer could not affect the next one.
uint8_t *uid() {
    static uint8_t bytes[4];
    std::memcpy(bytes, kUid.data(), 4);
    return bytes;
}

// Fills one shared static buffer with 0, 1, 2 and so on. n may be at most 200, and a later call
// writes over the same bytes, so two results cannot be held side by side.
uint8_t *filled(std::size_t n) {
    static uint8_t bytes[200];
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The same pattern as filled(), but in a vector of its own, which makes it the expected data part
// of a frame whose input came from filled().
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i);
    return b;
}

const Bytes kPurseApplet = {0xA0, 0x00, 0x00, 0x00, 0x01, 0x01};
// Thirteen bytes go out with the select: the newline and the final zero count towards the length.
const Bytes kChargeApplet = {'O', 'W', 'Y', 'X', 'M', 'H', 'S', 'S', 'F', 'E', 'V', '\n', 0x00};

// A frame is CLA, INS, P1, P2, Lc, the data and the three closing bytes. For the purchase key that
// is 80 78 01 00, 04, the four UID bytes, then 00 01 14 for a 20-byte reply. The purchase and
// unblock keys share P1 = 01 and differ only in the reply length's source slot: the first goes to
// sam1, the second to the user slot.
INSTANTIATE_TEST_SUITE_P(
    Commands, Frames,
    ::testing::Values(
        FrameCase{"GetKeyOfAPurchase", sim::IccSlot::sam1,
                  [](uint8_t *o) { return sam_v2_get_key(GetKeyType_SAM2_Buy, uid(), 4, o, 20); },
                  {{0x80, 0x78, 0x01, 0x00, 0x04, 0x21, 0x43, 0x65, 0x87, 0x00, 0x01, 0x14}}},
        FrameCase{"GetKeyOfABalance", sim::IccSlot::sam1,
                  [](uint8_t *o) { return sam_v2_get_key(GetKeyType_SAM2_Balance, uid(), 4, o, 10); },
                  {concat(concat({0x80, 0x78, 0x02, 0x00, 0x04}, kUid), tail(1, 10))}},
        FrameCase{"GetKeyOfAPinChange", sim::IccSlot::sam1,
                  [](uint8_t *o) { return sam_v2_get_key(GetKeyType_SAM2_ChangePin, uid(), 4, o, 10); },
                  {concat(concat({0x80, 0x78, 0x03, 0x00, 0x04}, kUid), tail(1, 10))}},
        FrameCase{"GetKeyOfAChargeOnTheChargeCard", sim::IccSlot::user,
                  [](uint8_t *o) { return sam_v2_get_key(GetKeyType_SAM2_Charge, uid(), 4, o, 20); },
                  {concat(concat({0x80, 0x78, 0x04, 0x00, 0x04}, kUid), tail(1, 20))}},
        FrameCase{"GetKeyOfAnUnblockOnTheChargeCard", sim::IccSlot::user,
                  [](uint8_t *o) { return sam_v2_get_key(GetKeyType_SAM2_OnBlock, uid(), 4, o, 20); },
                  {concat(concat({0x80, 0x78, 0x01, 0x00, 0x04}, kUid), tail(1, 20))}},
        FrameCase{"PurchaseWithPin", sim::IccSlot::sam1,
                  [](uint8_t *o) { return sam_buy_new(filled(122), 122, o, 119, true); },
                  {concat(concat({0x80, 0x79, 0x01, 0x00, 122}, counting(122)), tail(0, 0))}},
        FrameCase{"PurchaseWithoutPin", sim::IccSlot::sam1,
                  [](uint8_t *o) { return sam_buy_new(filled(122), 122, o, 119, false); },
                  {concat(concat({0x80, 0x79, 0x00, 0x00, 122}, counting(122)), tail(0, 0))}},
        FrameCase{"Balance", sim::IccSlot::sam1, [](uint8_t *o) { return sam_balance_new(filled(52), 52, o, 32); },
                  {concat(concat({0x80, 0x82, 0x00, 0x00, 52}, counting(52)), tail(0, 0))}},
        FrameCase{"PinChange", sim::IccSlot::sam1,
                  [](uint8_t *o) { return sam_change_pinNew(filled(56), 56, o, 25); },
                  {concat(concat({0x80, 0x85, 0x00, 0x00, 56}, counting(56)), tail(0, 0))}},
        FrameCase{"Charge", sim::IccSlot::user, [](uint8_t *o) { return sam_charge_new(filled(120), 120, o, 117); },
                  {concat(concat({0x80, 0x88, 0x00, 0x00, 120}, counting(120)), tail(0, 0))}},
        FrameCase{"Unblock", sim::IccSlot::user, [](uint8_t *o) { return sam_onblock(filled(114), 114, o, 51); },
                  {concat(concat({0x80, 0x49, 0x01, 0x00, 114}, counting(114)), tail(0, 0))}},
        FrameCase{"Licence", sim::IccSlot::sam2, [](uint8_t *o) { return get_charge_licence(uid(), 4, o, 4); },
                  {concat(concat({0x80, 0x33, 0x00, 0x00, 0x04}, kUid), tail(0, 4))}},
        FrameCase{"ChargeCardCreditAfterASelect", sim::IccSlot::user,
                  [](uint8_t *o) { return sam_charge_balance(o, 6); },
                  {concat(concat({0x00, 0xA4, 0x04, 0x00, 0x06}, kPurseApplet), tail(0, 0)),
                   {0x80, 0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
        FrameCase{"SerialNumber", sim::IccSlot::sam1,
                  [](uint8_t *o) { return smart_get_serial(reinterpret_cast<char *>(o), SingleSam::ifd_sam1); },
                  {{0x80, 0xCA, 0x9F, 0x7F, 0x00, 0x00, 0x00, 0x2A}}},
        FrameCase{"SelectOfTheChargeCardApplet", sim::IccSlot::user,
                  [](uint8_t *) {
                      // The cast only removes const to fit the parameter type; the applet name
                      // itself is not meant to be written to.
                      return smart_select_applet(const_cast<uint32_t *>(kChargeCardApplet),
                                                 SingleSam::ifd_smart_card);
                  },
                  {concat(concat({0x00, 0xA4, 0x04, 0x00, 13}, kChargeApplet), tail(0, 0))}},
        FrameCase{"OlderBalance", sim::IccSlot::sam1, [](uint8_t *o) { return sam_balance(filled(8), 8, o, 16); },
                  {concat(concat({0x80, 0x75, 0x00, 0x00, 8}, counting(8)), tail(1, 16))}},
        FrameCase{"OlderChargeOnTheChargeCard", sim::IccSlot::user,
                  [](uint8_t *o) { return sam_charge_no_pin(filled(8), 8, o, 16); },
                  {concat(concat({0x80, 0x30, 0x00, 0x00, 8}, counting(8)), tail(1, 16))}},
        FrameCase{"OlderPurchases", sim::IccSlot::sam1,
                  [](uint8_t *o) {
                      // Three commands share one case because they differ in little: P2 is 03 with
                      // a PIN and 06 without, while the fast form uses INS 55 and takes no reply
                      // length, yet its frame asks for 3 bytes.
                      sam_buy_pin(filled(2), 2, o, 8);
                      sam_buy_no_pin(filled(2), 2, o, 8);
                      return sam_buy_no_pin_fast(filled(2), 2, o);
                  },
                  {{0x80, 0x50, 0x00, 0x03, 2, 0, 1, 0, 1, 8},
                   {0x80, 0x50, 0x00, 0x06, 2, 0, 1, 0, 1, 8},
                   {0x80, 0x55, 0x00, 0x00, 2, 0, 1, 0, 1, 3}}},
        FrameCase{"SamPinFromTheDeploymentValues", sim::IccSlot::sam1,
                  [](uint8_t *) { return verify_pin(SingleSam::ifd_sam1); },
                  {{0x80, 0x20, 0x00, 0x03, 0x02, 0x12, 0x34, 0x00, 0x00, 0x00}}},
        FrameCase{"MasterKeyReadOfTheChargeCard", sim::IccSlot::user,
                  [](uint8_t *) { return sam_v2_get_masterKeyOnline(); },
                  {{0xA0, 0x20, 0x00, 0x00, 0x04, '4', '3', '2', '1', 0x00, 0x00, 0x00},
                   {0xA0, 0xCA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                   {0xA0, 0xCA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}}}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// The two PINs come from the initial database's deployment values.
class FramesWithDatabase : public ::testing::Environment {
public:
    // Runs once before the first test of the program, not before each test, so changes a test
    // makes to the database stay visible to later ones.
    void SetUp() override { dbtest::freshFromInit(); }
};
// The variable exists for its initialiser, which registers the environment before main runs, as
// the framework requires. The framework owns the object and deletes it, so nothing else may.
const auto *const kDatabase = ::testing::AddGlobalTestEnvironment(new FramesWithDatabase);

TEST_F(SamLayer, APackedFrameIsLcPlusEightBytes) {
    APDU_SEND a;
    // Clears the length fields along with the data, so the packed size below depends on Lc = 0
    // alone.
    std::memset(&a, 0, sizeof a);
    a.CLA = 0x80;
    a.INS = 0x89;
    uint8_t dest[160];
    // Five header bytes, no data and three closing bytes make 8.
    EXPECT_EQ(8u, ApduSendToChar(a, dest));
    EXPECT_EQ((Bytes{0x80, 0x89, 0, 0, 0, 0, 0, 0}), Bytes(dest, dest + 8));
}

TEST_F(SamLayer, AFrameCarriesAtMost142DataBytes) {
    APDU_SEND a;
    std::memset(&a, 0, sizeof a);
    a.CLA = 0x80;
    a.INS = 0x79;
    // The largest data length accepted: 5 + 142 + 3 = 150 bytes on the wire. The card's queue is
    // empty, so it answers 90 00 and the call returns 0.
    a.Lc = 142;
    APDU_RESP r;
    EXPECT_EQ(0, send_apdu_sam_mod(a, &r, SingleSam::ifd_sam1));
    ASSERT_EQ(1u, sam1().frames.size());
    EXPECT_EQ(150u, sam1().frames[0].size());
    // One byte more is refused before the card is reached, which the unchanged frame count proves.
    a.Lc = 143;
    EXPECT_EQ(EEr_InvalidFormat, send_apdu_sam_mod(a, &r, SingleSam::ifd_sam1));
    EXPECT_EQ(1u, sam1().frames.size()) << "nothing sent";
    // The refusal also comes through sam_buy_new unchanged, although that command turns a failed
    // exchange into EEr_OperationFailed.
    EXPECT_EQ(EEr_InvalidFormat, sam_buy_new(filled(200), 200, out, 119, false));
}

struct ReplyCase {
    const char *name;
    // The raw reply, status bytes included, exactly as the card gives it.
    Bytes answer;
    int result;
    // Counts data bytes without the status; it is 0 when the reply overflows or is too short to
    // hold a status.
    uint32_t lenOut;
};

class Replies : public SamLayer, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AreTakenWithinTheReceiveBuffer) {
    const ReplyCase &c = GetParam();
    sam1().answers.push_back(c.answer);
    APDU_SEND a;
    std::memset(&a, 0, sizeof a);
    a.CLA = 0x80;
    a.INS = 0x82;
    APDU_RESP r;
    // Filled with EE so that an expected LenOut of 0 can only come from the call itself, not from
    // memory that happened to be zero.
    std::memset(&r, 0xEE, sizeof r);
    EXPECT_EQ(c.result, send_apdu_sam_mod(a, &r, SingleSam::ifd_sam1));
    EXPECT_EQ(c.lenOut, r.LenOut);
}

// The bound is on data plus status: 148 + 2 = 150 bytes fit, 149 + 2 = 151 do not. The status is
// taken from the end of the reply, so 01 90 01 is one data byte followed by status 90 01, which
// fails but still reports a length of 1.
INSTANTIATE_TEST_SUITE_P(Lengths, Replies,
                         ::testing::Values(ReplyCase{"Of148DataBytes", ok(Bytes(148, 7)), 0, 148},
                                           ReplyCase{"Of149DataBytes", ok(Bytes(149, 7)), ICC_ERR_OVERFLOW, 0},
                                           ReplyCase{"Of200DataBytes", ok(Bytes(200, 7)), ICC_ERR_OVERFLOW, 0},
                                           ReplyCase{"OfStatusOnly", Bytes{0x90, 0x00}, 0, 0},
                                           ReplyCase{"OfOneByte", Bytes{0x90}, kApduWrongStatus, 0},
                                           ReplyCase{"Empty", Bytes{}, kApduWrongStatus, 0},
                                           ReplyCase{"OfAnotherStatus", Bytes{0x01, 0x90, 0x01},
                                                     kApduWrongStatus, 1}),
                         [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST_F(SamLayer, AShortReplyOfStatus9000IsRefusedNotPadded) {
    // A fill pattern that no scripted answer contains, so any byte handed over would show.
    std::memset(out, 0xAB, sizeof out);
    // One answer for each of the next two commands: no data where the balance wants 32 bytes, then
    // 19 bytes where the key wants 20.
    sam1().answers = {ok({}), ok(Bytes(19, 1))};
    EXPECT_EQ(kApduWrongStatus, sam_balance_new(filled(52), 52, out, 32));
    EXPECT_EQ(0xAB, out[0]) << "nothing handed over";
    EXPECT_EQ(kApduWrongStatus, sam_v2_get_key(GetKeyType_SAM2_Buy, uid(), 4, out, 20));
    // The serial needs 19 bytes of life-cycle data, not 42.
    char serial[9] = {0};
    // The serial is read from bytes 15 to 18, so 18 bytes are one too few.
    Bytes cplc(18, 0);
    sam1().answers = {ok(cplc)};
    EXPECT_EQ(kApduWrongStatus, smart_get_serial(serial, SingleSam::ifd_sam1));
    // The nineteenth byte completes the serial, although the command asks for 42.
    cplc.push_back(0);
    sam1().answers = {ok(cplc)};
    EXPECT_EQ(0, smart_get_serial(serial, SingleSam::ifd_sam1));
}

TEST_F(SamLayer, TheSerialIsEightHexCharactersWithoutATerminator) {
    Bytes cplc(42, 0);
    // Bytes 15 to 18 carry the serial. Each becomes two uppercase digits, high half first, so 01
    // AB 00 FF reads "01AB00FF" with its zeros kept.
    cplc[15] = 0x01;
    cplc[16] = 0xAB;
    cplc[17] = 0x00;
    cplc[18] = 0xFF;
    // The second answer is for the second read at the end of the test, where the card's refusal
    // must become an error.
    sam1().answers = {ok(cplc), Bytes{0x6A, 0x82}};
    char serial[10];
    std::memset(serial, 'x', sizeof serial);
    EXPECT_EQ(0, smart_get_serial(serial, SingleSam::ifd_sam1));
    // The length is given explicitly because the call writes no terminator. A caller that wants a
    // C string must supply the ninth byte itself.
    EXPECT_EQ("01AB00FF", std::string(serial, 8));
    EXPECT_EQ('x', serial[8]);
    EXPECT_EQ(kApduWrongStatus, smart_get_serial(serial, SingleSam::ifd_sam1));
}

struct StatusCase {
    // The card's whole answer: there is no data before it, and one case has only a single byte.
    Bytes sw;
    int result;
};

class StatusMap : public SamLayer, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusMap, GivesThePurseCode) {
    // With no data in the reply, the outcome rests on the status bytes alone.
    sam1().answers.push_back(GetParam().sw);
    EXPECT_EQ(GetParam().result, sam_buy_new(filled(122), 122, out, 119, false));
}

// The mapping cannot be reversed: 69 04 and 69 07 both ask for the PIN, and 69 05 and 69 08 both
// report the daily amount. After 69 09 comes 69 10, not 69 0A. A first byte of 90 is not enough
// for success, as 90 01 shows, and unlisted or one-byte answers end as the general failure.
INSTANTIATE_TEST_SUITE_P(
    Purse, StatusMap,
    ::testing::Values(StatusCase{{0x69, 0x01}, purse::EEr_ServiceNotValid},
                      StatusCase{{0x69, 0x02}, purse::EEr_CARD_EXPIRATIONDATE},
                      StatusCase{{0x69, 0x03}, purse::EEr_CardBlock}, StatusCase{{0x69, 0x04}, purse::EEr_PinNeeded},
                      StatusCase{{0x69, 0x05}, purse::EEr_Over_DailyAmount},
                      StatusCase{{0x69, 0x06}, purse::EEr_MojodiNakafi},
                      StatusCase{{0x69, 0x07}, purse::EEr_PinNeeded},
                      StatusCase{{0x69, 0x08}, purse::EEr_Over_DailyAmount},
                      StatusCase{{0x69, 0x09}, purse::EEr_PIN_NOT_SATISFIED},
                      StatusCase{{0x69, 0x10}, purse::EEr_ActivatedBefore},
                      StatusCase{{0x69, 0x11}, purse::EEr_CARD_DEACTIVE},
                      StatusCase{{0x69, 0x12}, purse::EEr_ONLINE_ERROR1},
                      StatusCase{{0x69, 0x13}, purse::EEr_ONLINE_ERROR2},
                      StatusCase{{0x69, 0x14}, purse::EEr_ONLINE_ERROR3},
                      StatusCase{{0x69, 0x15}, purse::EEr_OverCardChargeBalance},
                      StatusCase{{0x69, 0x16}, purse::EEr_ChargeLicence},
                      StatusCase{{0x98, 0x40}, purse::EEr_INCORRECT_TRIES_REMANING},
                      // written as hexadecimal: 69 0A is no code of its own
                      StatusCase{{0x69, 0x0A}, EEr_OperationFailed}, StatusCase{{0x90, 0x01}, EEr_OperationFailed},
                      StatusCase{{0x71, 0x00}, EEr_OperationFailed}, StatusCase{{0x55}, EEr_OperationFailed}));

TEST_F(SamLayer, AFailedExchangeMapsToOperationFailed) {
    // The card goes but the handle stays open, so the platform reports a missing card here and not
    // a bad handle.
    sim::icc_remove(sim::IccSlot::sam1);
    EXPECT_EQ(EEr_OperationFailed, sam_buy_new(filled(122), 122, out, 119, false));
    // The commands that pass the exchange result on give the platform's code.
    EXPECT_EQ(ICC_ERR_NOCARD, sam_balance_new(filled(52), 52, out, 32));
    APDU_SEND a;
    std::memset(&a, 0, sizeof a);
    APDU_RESP r;
    // Handle -1 is the closed state, and it gives a different error from an open slot without a
    // card.
    EXPECT_EQ(ICC_ERR_HANDLE, send_apdu_sam_mod(a, &r, -1)) << "a closed slot";
}

// ---- slots and entry points ----

TEST_F(SamLayer, AnEmptySlotCostsTenSecondsAndABeep) {
    sim::icc_remove(sim::IccSlot::sam1);
    // Taken before the call; the unsigned difference below stays correct even if the counter wraps
    // in between.
    const uint32_t before = sysGetTimerCount();
    EXPECT_EQ(-1, epurse_sam_init());
    EXPECT_GE(sysGetTimerCount() - before, 10000u);
    // The fixture cleared the sound counts, so this beep belongs to the failed start.
    EXPECT_EQ(1u, sim::sound_counts().beep);
    // The slot stays open; the next start closes it first.
    EXPECT_GE(SingleSam::ifd_sam1, 0);
    sam1().insert(sim::IccSlot::sam1);
    // Only the first command needs real data here; once the queue is empty, later ones get 90 00.
    sam1().answers = {ok(Bytes(42, 0))};
    EXPECT_EQ(0, epurse_sam_init());
}

TEST_F(SamLayer, ASamThatRefusesTheSelectIsStillTaken) {
    Bytes cplc(42, 0);
    cplc[15] = 0x0A;
    cplc[16] = 0x1B;
    cplc[17] = 0x2C;
    cplc[18] = 0x3D;
    // The first answer serves the serial read and the second refuses the applet select that
    // follows it. The start still succeeds, because only the serial decides.
    user().answers = {ok(cplc), Bytes{0x6A, 0x82}};
    // Zeroed, so the ninth byte ends the eight characters for the string comparison.
    char serial[9] = {0};
    EXPECT_EQ(0, epurse_sam_charge_init(serial));
    EXPECT_STREQ("0A1B2C3D", serial);
    // Exactly two frames, the serial read and then the select; the checks below look at the second
    // one's INS and its length of 13.
    ASSERT_EQ(2u, user().frames.size());
    EXPECT_EQ(0xA4, user().frames[1][1]);
    EXPECT_EQ(13, user().frames[1][4]);
    EXPECT_EQ(0, epurse_sam_charge_uninit());
    EXPECT_EQ(-1, SingleSam::ifd_smart_card);
    // A second uninit on the closed slot succeeds as well, so callers may repeat it.
    EXPECT_EQ(0, epurse_sam_charge_uninit());

    // This refuses the licence SAM's first command, which is enough to make its start fail.
    sam2().answers = {Bytes{0x6A, 0x82}};
    EXPECT_EQ(kApduWrongStatus, epurse_sam_charge_licence(serial)) << "no serial, no licence SAM";
    EXPECT_EQ(EEr_InvalidPointer, epurse_sam_charge_licence(nullptr));
}

TEST_F(SamLayer, ThePartitionKeyFoldsThePinPadResult) {
    char key[16];
    char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A nonzero fill makes the clearing on failure visible.
    std::memset(key, 0x55, sizeof key);
    // No PIN key in slot 5: the PIN pad's error, the key cleared.
    EXPECT_EQ(PED_RET_NOKEY, get_partitions_key(key, 1, data));
    // Built with a length, since a C string of zeros would compare as empty.
    EXPECT_EQ(std::string(16, '\0'), std::string(key, 16));
    const uint8_t pinKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
    ASSERT_EQ(0, ped_inject_pin_key(5, sizeof pinKey, pinKey));
    ASSERT_EQ(0, get_partitions_key(key, 1, data));
    // Both halves come from the same enciphered block, each under its fold.
    const uint8_t folds = static_cast<uint8_t>(key[0] ^ key[8]);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(folds, static_cast<uint8_t>(key[i] ^ key[8 + i]));
    // Fails just the next encipherment. The buffer still holds the good key from the call above,
    // so the zeros checked below prove that an old key is not left behind.
    sim::ped_fail(sim::PedCall::tdea, PED_RET_ERROR, 1);
    EXPECT_EQ(PED_RET_ERROR, get_partitions_key(key, 1, data));
    EXPECT_EQ(std::string(16, '\0'), std::string(key, 16));
}

TEST_F(SamLayer, TheStubsAnswerAsTheyAlwaysDid) {
    EXPECT_EQ(-1, sam_get_version_init());
    EXPECT_EQ(0, sam_decrypt_init());
    // This key type is refused here before any frame is sent; the master key has its own call,
    // sam_v2_get_masterKeyOnline.
    EXPECT_EQ(EEr_InvalidArgument, sam_v2_get_key(GetKeyType_SAM2_masterKey, uid(), 4, out, 20));
    EXPECT_TRUE(sam1().frames.empty());
}

} // namespace
