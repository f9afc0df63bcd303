// Request building: every message type's frame read back by the switch
// simulator's own codec (fields, values, field 48, dates, routing field,
// MAC and PIN block as the switch checks them); the reversal stored before
// the request it protects; the requests that must leave no frame.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "advice.h"
#include "iso8583_messages.h"
#include "melvopsp.h"
#include "psp_support.h"
#include "reversal.h"

namespace {

using psptest::Bytes;

// The terminal clock during a build: 2026-03-05 10:20:30.
const int kNowYear = 2026, kNowMonth = 3, kNowDay = 5, kNowHour = 10, kNowMinute = 20,
          kNowSecond = 30;
// The kNow texts are the numbers above in the form of fields 12 and 13, HHMMSS and MMDD, and have
// to change together with them.
const char *kNowTime = "102030";
const char *kNowDate = "0305";
// The record's own date-time (a reversal's or a reported transaction's).
const char *kRecordTime = "080910";
// Matches the dt_set call in SetUp, 2025-11-22 08:09:10. It differs from the terminal clock in
// hour, minute, second, month and day, so an expected value shows which source a frame used.
const char *kRecordDate = "1122";

// kPan repeats the digits in front of the separator. The terminal reads the track while
// recover_pin is given kPan, so a PIN check fails if the two drift apart.
const char *kTrack2 = "6037991234567893=2512123";
const char *kPan = "6037991234567893";

void setTerminalClock() {
    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0, so 2026 and March become 126 and 2.
    // timegm reads the result as UTC, which keeps the host's time zone out of it.
    tm.tm_year = kNowYear - 1900;
    tm.tm_mon = kNowMonth - 1;
    tm.tm_mday = kNowDay;
    tm.tm_hour = kNowHour;
    tm.tm_min = kNowMinute;
    tm.tm_sec = kNowSecond;
    ASSERT_TRUE(sim::set_terminal_seconds(timegm(&tm)));
}

// The packet is filled with a card, amount, trace number, reference and date before each test, so
// a test sets just what it wants different. The packet's trace number 000033 is kept apart from
// the 41 in the settings.
class MakeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { clsMultiMessageDisplay::initilizeMessageForDisplay(); }
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        // Made anew for each test, unlike a per-suite database, so a count of one reversal and a
        // default-constructed Reversal can refer only to the row this test stored.
        psptest::freshDatabase();
        psptest::loadAllKeys();
        psptest::settingsFile(psptest::kSettings);
        psptest::setIdentity("11");
        // A batch file left by an earlier test is removed so that the BatchUpload row reads the
        // sale approved within its own test.
        std::remove(ISO8583_BATCH_UPLOAD_FILE);
        setTerminalClock();
        p = iso8583_new_packet();
        ASSERT_NE(nullptr, p);
        std::snprintf(p->tr2, sizeof p->tr2, "%s", kTrack2);
        std::snprintf(p->amount, sizeof p->amount, "5000");
        std::snprintf(p->stan, sizeof p->stan, "000033");
        std::snprintf(p->refNumber, sizeof p->refNumber, "000000000777");
        dt_set(2025, 11, 22, 8, 9, 10, &p->greDateTime);
    }
    void TearDown() override {
        sim::ped_clear_faults();
        sim::clear_keys();
        iso8583_free_packet(p);
    }
    // Has to run before iso8583_make, which shows the PIN prompt itself and takes the keys from
    // the queue.
    void enterPin() {
        sim::script_digits("1234");
        sim::script_key(13);
    }
    switchsim::Message built() { return psptest::unpackFrame(p->frame, p->length); }

    ISO8583Packet *p = nullptr;
};

// ---- the table over message types ----

enum class When { now, record };

// One row holds what goes into the packet and what must come out of the frame. The field set is
// compared as a whole, so a field too many fails just like a missing one.
struct RequestCase {
    const char *name;
    uint8_t type;
    const char *add1, *add2, *add3;
    const char *mti, *pc;
    std::set<int> fields;
    // Shows where the number came from: "000041" is the one already in the settings, "000042" the
    // same after a step, and "000033" the packet's own.
    const char *stan; // field 11
    When when;        // fields 12 and 13
    bool noField48;
    std::string extra48; // items behind the common four
    // Decides both whether a PIN is scripted before the build and whether field 52 is decrypted
    // afterwards.
    bool pin;
    bool mac; // false: 8 zero bytes
};

// The mobile number in the packet, 9121234567, gains a leading 0 here. Tag and eleven digits make
// 12, which is 0x0C in binary but would be 0x12 in BCD, so this item is written out by hand.
std::string topupItems() {
    // Operator by the mobile number's second digit ("912..." gives "12"); the
    // mobile item's length byte is the plain 0x0C.
    return psptest::item(0x14, "12") + std::string("\x0C\x08", 2) + "09121234567" +
           psptest::item(0x22, "1");
}

std::vector<RequestCase> requestCases() {
    // The fields the card requests in the table have in common. The rows add field 2, 4 or 49 as
    // their type needs.
    const std::set<int> card = {0, 3, 11, 12, 13, 22, 24, 25, 35, 41, 42, 48, 52, 64};
    // Takes the set by value, so adding fields for one row leaves the common set unchanged for the
    // next.
    auto with = [&](std::set<int> s, std::initializer_list<int> more) {
        s.insert(more);
        return s;
    };
    // Purchase and advice rows expect the packet's own date-time, the others the terminal clock.
    // Purchase, bill payment, voucher sale and batch upload send the stored trace number without a
    // step; the advice rows keep the packet's number and leave the settings alone.
    return {
        {"Registration",
         EMessageType_Login,
         "",
         "",
         "",
         "0800",
         "920000",
         {0, 3, 11, 12, 13, 24, 48, 64},
         "000042",
         When::now,
         false,
         "",
         false,
         false},
        {"DailyLogon",
         EMessageType_DailyLogon,
         "",
         "",
         "",
         "0100",
         "930000",
         {0, 3, 11, 12, 13, 24, 41, 48, 64},
         "000042",
         When::now,
         false,
         "",
         false,
         true},
        {"Balance", EMessageType_BalanceInquiry, "", "", "", "0100", "310000", with(card, {2, 49}),
         "000042", When::now, false, "", true, true},
        {"Purchase", EMessageType_Sale, "", "", "", "0200", "000000", with(card, {4, 49}), "000041",
         When::record, false, "", true, true},
        {"BillPayment", EMessageType_BillPayment, "1234567890123", "12345678", "", "0200", "170000",
         with(card, {2}), "000041", When::now, false,
         psptest::item(0x06, "1234567890123") + psptest::item(0x07, "12345678"), true, true},
        {"VoucherSale", EMessageType_PrepaidCardSale, "01", "02", "0042", "0200", "180000",
         with(card, {4, 49}), "000041", When::now, false, psptest::item(0x14, "0042"), true, true},
        {"TopUp", EMessageType_TopUp, "9121234567", "0101", "", "0200", "220000",
         with(card, {2, 4, 49}), "000042", When::now, false, topupItems(), true, true},
        {"AdviceSale",
         EMessageType_AdviceSale,
         "",
         "",
         "",
         "0220",
         "000000",
         {0, 3, 4, 11, 12, 13, 24, 25, 41, 42, 48, 49, 64},
         "000033",
         When::record,
         false,
         "",
         false,
         true},
        {"AdviceBill",
         EMessageType_AdviceBillPayment,
         "",
         "",
         "",
         "0220",
         "000000",
         {0, 3, 4, 11, 12, 13, 24, 25, 41, 42, 48, 49, 64},
         "000033",
         When::record,
         false,
         "",
         false,
         true},
        {"AdvicePrepaid",
         EMessageType_AdvicePrepaid,
         "",
         "",
         "",
         "0220",
         "180000",
         {0, 3, 4, 11, 12, 13, 24, 25, 41, 42, 48, 49, 64},
         "000033",
         When::record,
         false,
         "",
         false,
         true},
        {"AdviceSaleBill",
         EMessageType_AdviceSaleBill,
         "",
         "",
         "",
         "0220",
         "170000",
         {0, 3, 4, 11, 12, 13, 24, 25, 41, 42, 48, 49, 64},
         "000033",
         When::record,
         false,
         "",
         false,
         true},
        {"AdviceTopUp",
         EMessageType_AdviceTopUp,
         "",
         "",
         "",
         "0220",
         "220000",
         {0, 3, 4, 11, 12, 13, 24, 25, 41, 42, 48, 49, 64},
         "000033",
         When::record,
         false,
         "",
         false,
         true},
        {"BatchUpload",
         EMessageType_BatchUpload,
         "",
         "",
         "",
         "0320",
         "000000",
         {0, 2, 3, 4, 6, 11, 12, 13, 22, 24, 25, 37, 41, 42, 64},
         "000041",
         When::now,
         true,
         "",
         false,
         true},
        {"Settlement",
         EMessageType_Settlement,
         "",
         "",
         "",
         "0500",
         "920000",
         {0, 3, 11, 12, 13, 24, 41, 42, 60, 63, 64},
         "000042",
         When::now,
         true,
         "",
         false,
         true},
        {"BatchTrailer",
         EMessageType_BatchTrailer,
         "",
         "",
         "",
         "0500",
         "960000",
         {0, 3, 11, 12, 13, 24, 41, 42, 60, 63, 64},
         "000042",
         When::now,
         true,
         "",
         false,
         true},
    };
}

class RequestTable : public MakeTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTable, FrameCarriesExactlyTheProfilesFields) {
    const RequestCase &c = GetParam();
    p->message_type = c.type;
    std::snprintf(p->additional1, sizeof p->additional1, "%s", c.add1);
    std::snprintf(p->additional2, sizeof p->additional2, "%s", c.add2);
    std::snprintf(p->additional3, sizeof p->additional3, "%s", c.add3);
    // A batch upload is built from a stored approval, so a sale has to be approved first.
    if (c.type == EMessageType_BatchUpload) {
        ISO8583Packet *sale = iso8583_new_packet();
        sale->message_type = EMessageType_Sale;
        std::snprintf(sale->tr2, sizeof sale->tr2, "%s", kTrack2);
        std::snprintf(sale->amount, sizeof sale->amount, "5000");
        std::snprintf(sale->refNumber, sizeof sale->refNumber, "000000000777");
        ASSERT_EQ(0, iso8583_approve(sale));
        iso8583_free_packet(sale);
        // With amount and reference blank in the packet, the values checked in fields 4, 6 and 37
        // can come only from the stored sale.
        p->amount[0] = p->refNumber[0] = '\0';
    }
    if (c.pin)
        enterPin();

    ASSERT_EQ(0, iso8583_make(p));
    ASSERT_GT(p->length, 8u);
    // Header: big-endian length of routing header and message, NII 11 as BCD.
    EXPECT_EQ((p->length + 5) >> 8, p->frame[0]);
    // p->length leaves out the seven header bytes, while the length sent counts five of them: a
    // message of 300 bytes is announced as 305, or 0x01 0x31.
    EXPECT_EQ((p->length + 5) & 0xFF, p->frame[1]);
    EXPECT_EQ((std::vector<uint8_t>{0x60, 0x00, 0x11, 0x00, 0x00}),
              std::vector<uint8_t>(p->frame + 2, p->frame + 7));

    const switchsim::Message m = built();
    EXPECT_EQ(c.fields, psptest::fieldsOf(m));
    EXPECT_EQ(c.mti, m.get(0));
    EXPECT_EQ(c.pc, m.get(3));
    EXPECT_EQ(c.stan, m.get(11));
    // The same NII appears twice in different forms: four BCD digits in the header, and three
    // digits, zero-filled, in field 24.
    EXPECT_EQ("011", m.get(24));
    EXPECT_EQ(c.when == When::now ? kNowTime : kRecordTime, m.get(12));
    EXPECT_EQ(c.when == When::now ? kNowDate : kRecordDate, m.get(13));
    if (!c.noField48) {
        // Both sides are compared as hex because the items contain control bytes, which would be
        // unreadable in a failure message.
        const std::string expected = psptest::commonItems() + c.extra48, got = m.get(48);
        EXPECT_EQ(switchsim::hex(Bytes(expected.begin(), expected.end())),
                  switchsim::hex(Bytes(got.begin(), got.end())));
    }
    // Fields the request carries hold the profile's values.
    const std::vector<std::pair<int, std::string>> values = {
        {41, psptest::kTid}, {42, psptest::kMid}, {2, kPan},  {35, kTrack2},
        {4, "000000005000"}, {22, "021"},         {25, "00"}, {49, "364"}};
    // Absent fields are skipped safely, since the set comparison above has already settled which
    // ones must be there.
    for (const auto &v : values) {
        if (m.has(v.first)) {
            EXPECT_EQ(v.second, m.get(v.first)) << "field " << v.first;
        }
    }
    if (c.type == EMessageType_BatchUpload) {
        EXPECT_EQ("000000005000", m.get(6));
        EXPECT_EQ("000000000777", m.get(37));
    }
    // Settlement and batch trailer send the same texts in fields 60 and 63; the processing code,
    // 920000 or 960000, tells them apart.
    if (c.type == EMessageType_Settlement || c.type == EMessageType_BatchTrailer) {
        EXPECT_EQ("000007", m.get(60));
        EXPECT_EQ("002000000015000000000000000000", m.get(63));
    }
    if (c.pin) {
        // Field 52 is binary and may contain zero bytes, so it is passed on by its iterators and
        // not as a C string.
        const std::string block = m.get(52);
        EXPECT_EQ("1234", switchsim::recover_pin(switchsim::unhex(psptest::pinKeyHex()),
                                                 Bytes(block.begin(), block.end()), kPan));
    }
    const uint8_t *message = p->frame + 7;
    // Registration is the one row without a MAC: it still carries field 64, filled with zero
    // bytes. switchMac is given the full length, field 64 included.
    EXPECT_EQ(c.mac ? psptest::switchMac(message, p->length) : std::string(8, '\0'), m.get(64));
    // The trace numbers the request steps stay stepped; the others stay.
    EXPECT_EQ(std::string(c.stan) == "000042" ? 42 : 41, psptest::iniInt("stan"));
}

INSTANTIATE_TEST_SUITE_P(MessageTypes, RequestTable, ::testing::ValuesIn(requestCases()),
                         [](const ::testing::TestParamInfo<RequestCase> &i) {
                             // The text becomes part of the test's name, so it must be unique in
                             // the table and made of letters, digits or underscores.
                             return std::string(i.param.name);
                         });

// ---- the reversal before its request ----

TEST_F(MakeTest, ReversalIsStoredBeforeThePurchaseWhichSharesItsTraceNumberAndTime) {
    p->message_type = EMessageType_ReversalSale;
    // The -1 goes with a successful store here: the row exists, but the call leaves no message to
    // send. A caller cannot take a negative result alone as proof that nothing happened.
    ASSERT_EQ(-1, iso8583_make(p));
    EXPECT_EQ(0u, p->length);
    EXPECT_EQ(1u, Reversal::count());
    // The default constructor loads the stored row, so the object has to be created after
    // iso8583_make has written it.
    Reversal stored;
    EXPECT_EQ(std::string(kPan), stored.pan);
    EXPECT_STREQ("000000", stored.proccess_code1);
    EXPECT_STREQ("5000", stored.amount); // the field texts as the message held them
    // Building the reversal is what steps the trace number from 41 to 42. The purchase then reuses
    // it, which is how the two can be matched.
    EXPECT_STREQ("000042", stored.stan);
    EXPECT_STREQ(kNowTime, stored.local_time);
    EXPECT_STREQ(kNowDate, stored.local_date);
    EXPECT_STREQ("11", stored.nii);
    EXPECT_STREQ(psptest::kTid, stored.tid);
    EXPECT_STREQ(psptest::kMid, stored.mid);

    // The purchase that follows: the same trace number and date-time, a
    // minute later on the clock.
    sim::set_terminal_seconds(sim::terminal_seconds() + 60);
    // With the clock now at 10:21:30, a purchase that read it would send 102130. Equality with the
    // stored 102030 proves that the time was carried over in the packet.
    p->message_type = EMessageType_Sale;
    std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    enterPin();
    ASSERT_EQ(0, iso8583_make(p));
    const switchsim::Message sale = built();
    EXPECT_EQ(stored.stan, sale.get(11));
    EXPECT_EQ(stored.local_time, sale.get(12));
    EXPECT_EQ(stored.local_date, sale.get(13));
    EXPECT_STREQ("000042", p->stan);

    // The next balance inquiry steps on from it.
    p->message_type = EMessageType_BalanceInquiry;
    // The settings hold 42 after the reversal and the purchase did not step them, so the inquiry
    // gets 43. A second PIN is needed because the purchase consumed the first.
    enterPin();
    ASSERT_EQ(0, iso8583_make(p));
    EXPECT_EQ("000043", built().get(11));
}

struct ReversalCodeCase {
    uint8_t type;
    // Matters for top-ups: 190000, 200000 and 210000 are stored as the processing code itself,
    // while 0 gives 991000. The sale, bill and prepaid rows run with 0 and get the code of their
    // type.
    int32_t subtype;
    const char *code;
};

class ReversalCodes : public MakeTest, public ::testing::WithParamInterface<ReversalCodeCase> {};

TEST_P(ReversalCodes, StoredRowCarriesTheProcessingCodeOfItsType) {
    p->message_type = GetParam().type;
    p->message_subtype = GetParam().subtype;
    // No PIN is scripted, as storing a reversal asks for none.
    ASSERT_EQ(-1, iso8583_make(p));
    Reversal stored;
    EXPECT_STREQ(GetParam().code, stored.proccess_code1);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ReversalCodes,
    ::testing::Values(ReversalCodeCase{EMessageType_ReversalSale, 0, "000000"},
                      ReversalCodeCase{EMessageType_ReversalBill, 0, "170000"},
                      ReversalCodeCase{EMessageType_ReversalPrepaid, 0, "180000"},
                      ReversalCodeCase{EMessageType_ReversalTopUp, 190000, "190000"},
                      ReversalCodeCase{EMessageType_ReversalTopUp, 200000, "200000"},
                      ReversalCodeCase{EMessageType_ReversalTopUp, 210000, "210000"},
                      ReversalCodeCase{EMessageType_ReversalTopUp, 0, "991000"}));

// ---- requests that leave no frame ----

struct NoFrameCase {
    const char *name;
    uint8_t type;
    const char *track2;
    int keys; // 0 none, 1 Esc at the PIN prompt
    const char *nii;
    bool macFault;
    int result;
    // Tells whether the refusal came after the trace number was stepped and stored. A number used
    // up this way is not given back.
    bool stanMoves;
    // A null pointer leaves the total of the settings file as the fixture wrote it.
    const char *storedTotal = nullptr; // psp/amount before the build
    bool settingsUnwritable = false;   // no commit can replace the settings file
};

class NoFrame : public MakeTest, public ::testing::WithParamInterface<NoFrameCase> {};

TEST_P(NoFrame, RefusedRequestLeavesTheBufferEmpty) {
    const NoFrameCase &c = GetParam();
    p->message_type = c.type;
    std::snprintf(p->tr2, sizeof p->tr2, "%s", c.track2);
    // Replaces the fixture's identity, so each row can choose its own NII.
    psptest::setIdentity(c.nii);
    if (c.keys == 1)
        sim::script_key(27);
    if (c.macFault)
        sim::ped_fail(sim::PedCall::get_mac);
    if (c.storedTotal != nullptr) {
        // The total is committed before the build, and before the directory below can block a
        // commit.
        ASSERT_GE(ini_set_string("psp", "amount", c.storedTotal), 0);
        ASSERT_EQ(0, ini_commit());
    }
    if (c.settingsUnwritable) {
        // A directory takes the name under which the commit writes its new settings file, so the
        // commit fails while the old file stays readable.
        ASSERT_EQ(0, mkdir("pos5927.ini.new", 0700));
    }
    // A stale length and filled frame make sure that the empty result comes from iso8583_make
    // clearing them and not from a fresh packet.
    p->length = 99;
    std::memset(p->frame, 0xAA, ISO8583_FRAME_SIZE); // what an earlier exchange left

    EXPECT_EQ(c.result, iso8583_make(p));
    if (c.settingsUnwritable) {
        // Removed before the later checks, so that a failure there cannot leave it behind for the
        // next test, whose SetUp writes the settings again.
        ASSERT_EQ(0, rmdir("pos5927.ini.new"));
    }
    EXPECT_EQ(0u, p->length);
    EXPECT_EQ(std::vector<uint8_t>(ISO8583_FRAME_SIZE, 0),
              std::vector<uint8_t>(p->frame, p->frame + ISO8583_FRAME_SIZE));
    // Read back from the settings, not from the packet, so it shows what the next request would
    // continue from.
    EXPECT_EQ(c.stanMoves ? 42 : 41, psptest::iniInt("stan"));
}

// 999999999996 plus the packet's 5000 is 1000000004996, thirteen digits. The top-up normally steps
// to 42 but stays at 41 here, so the totals are checked before the step. A balance inquiry steps
// before its card number is refused, hence 42 for the short card. NII 1234 would fit the header's
// four digits but not field 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoFrame,
    ::testing::Values(NoFrameCase{"PinCancelled", EMessageType_Sale, kTrack2, 1, "11", false,
                                  EEr_OperationCanceled, false},
                      NoFrameCase{"TrackWithoutSeparator", EMessageType_Sale, "6037991234567893", 0,
                                  "11", false, EEr_InvalidFormat, false},
                      NoFrameCase{"CardNumberTooShort", EMessageType_BalanceInquiry,
                                  "603799123456789=2512", 0, "11", false, EEr_InvalidFormat, true},
                      NoFrameCase{"ConfigurationHasNoRequestForm", EMessageType_Config, kTrack2, 0,
                                  "11", false, EEr_InvalidArgument, false},
                      NoFrameCase{"SpecialSaleHasNoRequestForm", EMessageType_SpecialSale, kTrack2,
                                  0, "11", false, EEr_InvalidArgument, false},
                      NoFrameCase{"NiiDoesNotFitField24", EMessageType_DailyLogon, kTrack2, 0,
                                  "1234", false, EEr_OperationFailed, true},
                      NoFrameCase{"PinPadCannotMac", EMessageType_DailyLogon, kTrack2, 0, "11",
                                  true, EEr_OperationFailed, true},
                      // An approval the totals could not count is never asked for.
                      NoFrameCase{"PurchaseThatWouldPassTheTotalsDigits", EMessageType_Sale, kTrack2,
                                  0, "11", false, EEr_InvalidFormat, false, "999999999996"},
                      NoFrameCase{"TopUpThatWouldPassTheTotalsDigits", EMessageType_TopUp, kTrack2, 0,
                                  "11", false, EEr_InvalidFormat, false, "999999999996"},
                      NoFrameCase{"BillPaymentOverADamagedTotal", EMessageType_BillPayment, kTrack2, 0,
                                  "11", false, EEr_InvalidFormat, false, "12x"},
                      // A trace number that cannot be stored is not sent.
                      NoFrameCase{"StanThatCannotBeStored", EMessageType_DailyLogon, kTrack2, 0, "11",
                                  false, EEr_OperationFailed, false, nullptr, true},
                      NoFrameCase{"SettlementStanThatCannotBeStored", EMessageType_Settlement, kTrack2,
                                  0, "11", false, EEr_OperationFailed, false, nullptr, true}),
    [](const ::testing::TestParamInfo<NoFrameCase> &i) { return std::string(i.param.name); });

// ---- frames rebuilt from stored rows ----

TEST_F(MakeTest, StoredReversalIsRebuiltWithFreshField48AndMacAndNoCardNumber) {
    p->message_type = EMessageType_ReversalBill;
    ASSERT_EQ(-1, iso8583_make(p));
    // Loads the row just written; make_packet then works from that row alone, without the packet
    // p.
    Reversal stored;
    uint8_t frame[ISO8583_FRAME_SIZE] = {0};
    // The result is the message length without the seven header bytes, the same measure as
    // p->length, or a negative value on failure.
    const int n = stored.make_packet(frame);
    ASSERT_GT(n, 8);
    const switchsim::Message m = psptest::unpackFrame(frame, static_cast<uint32_t>(n));
    // Fields 2, 35 and 52 are absent, so neither the card number, the track nor a PIN block is
    // sent, although the row itself holds the card number.
    EXPECT_EQ((std::set<int>{0, 3, 4, 11, 12, 13, 24, 41, 42, 48, 49, 64}), psptest::fieldsOf(m));
    EXPECT_EQ("0420", m.get(0));
    EXPECT_EQ("170000", m.get(3));
    // The row keeps the amount as the text "5000"; the zeros up to twelve digits are added when
    // the frame is packed.
    EXPECT_EQ("000000005000", m.get(4));
    EXPECT_EQ("000042", m.get(11));
    EXPECT_EQ(kNowTime, m.get(12));
    EXPECT_EQ(kNowDate, m.get(13));
    EXPECT_EQ("011", m.get(24));
    EXPECT_EQ(psptest::kTid, m.get(41));
    EXPECT_EQ(psptest::kMid, m.get(42));
    EXPECT_EQ(psptest::commonItems(), m.get(48));
    EXPECT_EQ(psptest::switchMac(frame + 7, static_cast<uint32_t>(n)), m.get(64));
    // Reads the two length bytes as big-endian and compares them with the message plus the five
    // header bytes behind them.
    EXPECT_EQ(n + 5, frame[0] * 256 + frame[1]);
}

TEST_F(MakeTest, StoredAdviceIsRebuiltAsPurchaseAdviceWhateverItsStoredCode) {
    p->message_type = EMessageType_AdviceBillPayment;
    std::snprintf(p->authResp, sizeof p->authResp, "123456");
    Advice advice;
    // The NII is stored in the three-digit form of field 24, which is how it comes back from the
    // frame below.
    ASSERT_EQ(0, advice.insert(p, "011", psptest::kTid, psptest::kMid));
    Advice row;
    ASSERT_TRUE(row.selectToSendAdvice(0));
    // Makes sure the bill payment code really is in the row, so the 000000 found in field 3 must
    // come from make_packet and not from the insert.
    ASSERT_STREQ("170000", row.proccess_code);
    uint8_t frame[ISO8583_FRAME_SIZE] = {0};
    const int n = row.make_packet(frame);
    ASSERT_GT(n, 8);
    const switchsim::Message m = psptest::unpackFrame(frame, static_cast<uint32_t>(n));
    // Unlike an advice built by iso8583_make, the one rebuilt from a row has no field 48.
    EXPECT_EQ((std::set<int>{0, 3, 4, 11, 12, 13, 24, 25, 41, 42, 49, 64}), psptest::fieldsOf(m));
    EXPECT_EQ("0220", m.get(0));
    EXPECT_EQ("000000", m.get(3));
    EXPECT_EQ("000000005000", m.get(4));
    // Trace number, time and date are those of the reported transaction, not the terminal's
    // present ones, so the advice still names the original.
    EXPECT_EQ("000033", m.get(11));
    EXPECT_EQ(kRecordTime, m.get(12));
    EXPECT_EQ(kRecordDate, m.get(13));
    EXPECT_EQ("011", m.get(24));
    EXPECT_EQ("00", m.get(25));
    EXPECT_EQ(psptest::switchMac(frame + 7, static_cast<uint32_t>(n)), m.get(64));
}

TEST_F(MakeTest, StoredRowThatCannotBePackedGivesNoFrame) {
    p->message_type = EMessageType_ReversalSale;
    ASSERT_EQ(-1, iso8583_make(p));
    Reversal stored;
    // Changed in the loaded object only; the row in the database keeps its valid NII.
    std::snprintf(stored.nii, sizeof stored.nii, "1A"); // not numeric: field 24 refuses it
    uint8_t frame[ISO8583_FRAME_SIZE] = {0};
    melvoPSP psp;
    // A negative result comes with an untouched or cleared frame, so a half-packed message cannot
    // be taken for one to send.
    EXPECT_LT(psp.fillReversalData(frame, &stored), 0);
    EXPECT_EQ(std::vector<uint8_t>(ISO8583_FRAME_SIZE, 0),
              std::vector<uint8_t>(frame, frame + ISO8583_FRAME_SIZE));
}

} // namespace
