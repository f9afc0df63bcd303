// Header, MAC, key saving, reply unpacking, trace and date fields of the
// e-purse switch.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "crypto.h"
#include "database.h"
#include "errors.h"
#include "isohelper.h"
#include "msglayer_support.h"
#include "ped.h"
#include "sim/core.h"
#include "sim/ped.h"
#include "wire.h"

namespace {

using switchsim::Bytes;

// The tests check the switch helper against an independent model: switchsim packs messages and
// computes MACs and ciphers, and the helper's results must match them. The fixture puts this MAC
// key in pin pad slot 1 and sets the network id before each test, since some tests replace one or
// the other. The database is created once for the suite, so counters written by one test remain
// for the next. Received replies are covered in two separate steps, the MAC check and the
// unpacking, and both must refuse damaged input.
const char *const kPurseMacKey = "00112233445566778899AABBCCDDEEFF";
// Only the key saving test uses this one, to encipher a new MAC key as the login reply would carry
// it.
const char *const kMasterKey = "0F990EDB3DFB4DA61846ACE75EA20F85";

// The expected MAC text is the first 4 bytes of the retail MAC, written as 8 upper-case hex
// characters.
std::string upperMac(const Bytes &key, const uint8_t *data, size_t len)
{
    const Bytes mac = switchsim::retail_mac(key, data, len);
    std::string text = switchsim::hex(mac.data(), 4);
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class IsoHelperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { msglayer::freshDatabase(); }
    void SetUp() override
    {
        sim::use_virtual_clock(true);
        msglayer::loadTestKeys();
        // Loaded again before every test, because the key saving test leaves another key in slot
        // 1.
        const Bytes key = switchsim::unhex(kPurseMacKey);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        msglayer::setNii(1, "12");
    }
    void TearDown() override { sim::ped_clear_faults(); }

    // The arguments are long long because the largest counter case, 4294967295, does not fit a
    // signed 32-bit integer.
    static void setTotals(long long stan, long long batch)
    {
        purse::database::Session s;
        s.sql() << "UPDATE totalCTRL_db SET STAN = ?, BATCH = ? WHERE UID = 1;" << stan << batch << cppdb::exec;
    }
};

// ---- header ----

struct HeaderCase {
    // Length of the message alone, without the 7 header bytes.
    uint32_t size;
    const char *nii;
    std::vector<uint8_t> bytes;
};

class PurseHeaderTest : public IsoHelperTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(PurseHeaderTest, BcdLengthAndNii)
{
    const HeaderCase &c = GetParam();
    // The helper takes the id from the stored settings, not from an argument, so it must be stored
    // before the header is made.
    msglayer::setNii(1, c.nii);
    uint8_t header[7] = {0};
    ASSERT_EQ(0, ISOHelper::iso8583_make_header(c.size, header));
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(header, header + 7));
}

// The length field is the size plus the 5 header bytes after it, in BCD: 120 + 5 = 125 gives 01
// 25, and 9994 + 5 = 9999 is the largest that fits. The id is padded on the left to four digits,
// so "12" becomes 00 12 and "300" becomes 03 00.
INSTANTIATE_TEST_SUITE_P(Frames, PurseHeaderTest,
                         ::testing::Values(HeaderCase{120, "12", {0x01, 0x25, 0x60, 0x00, 0x12, 0x00, 0x00}},
                                           HeaderCase{0, "1", {0x00, 0x05, 0x60, 0x00, 0x01, 0x00, 0x00}},
                                           HeaderCase{250, "300", {0x02, 0x55, 0x60, 0x03, 0x00, 0x00, 0x00}},
                                           HeaderCase{9994, "9999", {0x99, 0x99, 0x60, 0x99, 0x99, 0x00, 0x00}}));

TEST_F(IsoHelperTest, HeaderRefusesWhatFourBcdDigitsCannotHold)
{
    uint8_t header[7] = {0};
    // 9995 + 5 = 10000 needs a fifth digit.
    EXPECT_EQ(EEr_InvalidArgument, ISOHelper::iso8583_make_header(9995, header));
    // The size of 10 used from here on is valid, so the error can only come from the id: first one
    // with a letter, then an empty one.
    msglayer::setNii(1, "1a");
    EXPECT_EQ(EEr_InvalidFormat, ISOHelper::iso8583_make_header(10, header));
    msglayer::setNii(1, "");
    EXPECT_EQ(EEr_InvalidFormat, ISOHelper::iso8583_make_header(10, header));
}

// ---- MAC ----

TEST_F(IsoHelperTest, MacIsTheRetailMacOfTheZeroPaddedData)
{
    const Bytes key = switchsim::unhex(kPurseMacKey);
    std::vector<uint8_t> data(45);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 11 + 3);
    // 8 and 24 are whole blocks and get no padding; 25 is filled with 7 zero bytes to 32, and 45
    // with 3 to 48.
    for (uint32_t len : {8u, 24u, 25u, 45u}) {
        char mac[9] = {0};
        ASSERT_EQ(0, ISOHelper::iso8583_make_mac(data.data(), mac, len, 1));
        EXPECT_EQ(upperMac(key, data.data(), len), std::string(mac)) << len;
    }
}

// A reply message and its MAC as the e-purse switch sends them; one whose
// MAC has letters, so that case matters.
struct Reply {
    Bytes message; // without the MAC
    std::string mac;
};

Reply makeReply()
{
    const Bytes key = switchsim::unhex(kPurseMacKey);
    // The trace number is stepped until the MAC holds a letter. A MAC of digits alone, about 2 in
    // 100, would read the same in both cases and prove nothing about them.
    for (int stan = 1;; ++stan) {
        switchsim::Message m;
        m.set(0, "0510");
        m.set(3, "920000");
        char text[12]; // room for any int, though the search ends in six digits
        std::snprintf(text, sizeof text, "%06d", stan);
        m.set(11, text);
        m.set(39, "00");
        // Field 64 is packed with a placeholder so that the bitmap announces it, as it does in a
        // real reply.
        m.set(64, std::string(8, '\0'));
        Bytes bytes = *switchsim::pack(m);
        // The 8 placeholder bytes are cut off again: the MAC covers everything before field 64,
        // including the bitmap that names it.
        bytes.resize(bytes.size() - 8);
        const std::string mac = upperMac(key, bytes.data(), bytes.size());
        if (mac.find_first_of("ABCDEF") != std::string::npos)
            return Reply{bytes, mac};
    }
}

TEST_F(IsoHelperTest, VerifierUpperCasesTheReceivedMac)
{
    const Reply r = makeReply();
    std::string lower = r.mac;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, r.mac);
    // Exactly 8 characters with no terminator, as in the message field, so the verifier must not
    // treat it as a C string.
    char carried[8];
    std::memcpy(carried, lower.data(), 8);
    EXPECT_EQ(0, ISOHelper::iso8583_verify(r.message.data(), static_cast<uint32_t>(r.message.size()), carried, 1));
    // The upper-casing is done in the caller's buffer, so the received MAC is changed there.
    EXPECT_EQ(r.mac, std::string(carried, 8));

    std::memcpy(carried, r.mac.data(), 8);
    EXPECT_EQ(0, ISOHelper::iso8583_verify(r.message.data(), static_cast<uint32_t>(r.message.size()), carried, 1));
}

struct PurseBadMac {
    const char *name;
    bool pinPadFault;
    // Makes the MAC to present out of the right one; the cases below use lambdas without captures,
    // which convert to this pointer.
    std::string (*carried)(const std::string &right);
};

class PurseBadMacTest : public IsoHelperTest, public ::testing::WithParamInterface<PurseBadMac> {};

TEST_P(PurseBadMacTest, IsRefused)
{
    const PurseBadMac &c = GetParam();
    const Reply r = makeReply();
    const std::string carriedText = c.carried(r.mac);
    char carried[8];
    std::memcpy(carried, carriedText.data(), 8);
    // Set after the reply is made; TearDown removes the fault.
    if (c.pinPadFault)
        sim::ped_fail(sim::PedCall::get_mac);
    EXPECT_EQ(EEr_ISO8583_MacNotVerified,
              ISOHelper::iso8583_verify(r.message.data(), static_cast<uint32_t>(r.message.size()), carried, 1));
}

// The changed last character shows that the comparison reaches all eight. With a pin pad fault
// there is no computed MAC to compare with, so even the right one is refused, and so are the zeros
// that an unfilled result buffer could otherwise match.
INSTANTIATE_TEST_SUITE_P(
    Replies, PurseBadMacTest,
    ::testing::Values(PurseBadMac{"last_character", false,
                                  [](const std::string &m) {
                                      std::string s = m;
                                      // Picks a character that surely differs: a 0 becomes 1,
                                      // anything else becomes 0.
                                      s[7] = s[7] == '0' ? '1' : '0';
                                      return s;
                                  }},
                      PurseBadMac{"zero_result", false, [](const std::string &) { return std::string("00000000"); }},
                      PurseBadMac{"right_mac_pin_pad_fault", true, [](const std::string &m) { return m; }},
                      PurseBadMac{"zero_result_pin_pad_fault", true,
                                  [](const std::string &) { return std::string("00000000"); }}),
    [](const ::testing::TestParamInfo<PurseBadMac> &info) { return std::string(info.param.name); });

// The MAC presented is correct under slot 1, so only the slot number can cause the refusal.
TEST_F(IsoHelperTest, VerifierRefusesAnotherKeySlot)
{
    const Reply r = makeReply();
    char carried[8];
    std::memcpy(carried, r.mac.data(), 8);
    // Slot 2 holds the card host's key.
    EXPECT_EQ(EEr_ISO8583_MacNotVerified,
              ISOHelper::iso8583_verify(r.message.data(), static_cast<uint32_t>(r.message.size()), carried, 2));
}

// ---- MAC key of the login reply ----

TEST_F(IsoHelperTest, SaveKeyDeciphersUnderTheMasterKey)
{
    const Bytes master = switchsim::unhex(kMasterKey);
    ASSERT_EQ(0, ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 1, 16, master.data()));
    const Bytes clear = switchsim::unhex("2B7E151628AED2A6ABF7158809CF4F3C");
    // The new key is enciphered under the master key, giving 16 bytes or 32 hex characters;
    // saveKey has to reverse this.
    const std::string text = switchsim::hex(switchsim::tdes_ecb(master, clear, true));
    ASSERT_EQ(32u, text.size());
    EXPECT_EQ(0, ISOHelper::saveKey(text.c_str(), 32, 1));

    const uint8_t data[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    char mac[9] = {0};
    // A key can't be read back from the pin pad here, so the new one is proved by its use: slot 1
    // must now give the MAC of the clear key, not of the one from SetUp.
    ASSERT_EQ(0, ISOHelper::iso8583_make_mac(data, mac, sizeof data, 1));
    EXPECT_EQ(upperMac(clear, data, sizeof data), std::string(mac));
}

TEST_F(IsoHelperTest, SaveKeyRefusesAnythingButThirtyTwoHexCharacters)
{
    // The check value identifies the loaded key without showing it; it is compared at the end to
    // prove that no refused call touched the slot.
    const std::string before = sim::ped_key_check_value(PED_KEY_MAC, 1);
    ASSERT_FALSE(before.empty());
    const std::string thirty(30, 'A');
    EXPECT_EQ(-1, ISOHelper::saveKey(thirty.c_str(), 30, 1));
    EXPECT_EQ(-1, ISOHelper::saveKey(thirty.c_str(), 32, 1)); // the text is shorter than it claims
    // The length is right and only the last character is no hex digit, so the text has to be
    // checked to its end.
    EXPECT_EQ(-1, ISOHelper::saveKey("0123456789ABCDEF0123456789ABCDEG", 32, 1));
    EXPECT_EQ(-1, ISOHelper::saveKey(nullptr, 32, 1));
    EXPECT_EQ(before, sim::ped_key_check_value(PED_KEY_MAC, 1));
}

// ---- reply unpacking ----

TEST_F(IsoHelperTest, ParseNeedsFields0And3And39)
{
    switchsim::Message m;
    m.set(0, "0810");
    m.set(3, "920000");
    m.set(11, "000004");
    m.set(39, "00");
    m.set(64, std::string(8, 'A'));
    // Seven bytes stand for the header, which parse skips. The size passed to it counts the
    // message only, as with packed.size() here.
    Bytes frame(7, 0);
    const Bytes packed = *switchsim::pack(m);
    frame.insert(frame.end(), packed.begin(), packed.end());
    FE_ISO8583_MSG *msg = ISOHelper::parse(frame.data(), static_cast<uint32_t>(packed.size()));
    ASSERT_NE(nullptr, msg);
    char *value = nullptr;
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_GetField_Str(11, msg, &value));
    EXPECT_STREQ("000004", value);

    // The message stays well formed without field 39, so it is refused for the missing field and
    // not for its packing.
    m.fields.erase(39);
    Bytes frame2(7, 0);
    const Bytes packed2 = *switchsim::pack(m);
    frame2.insert(frame2.end(), packed2.begin(), packed2.end());
    EXPECT_EQ(nullptr, ISOHelper::parse(frame2.data(), static_cast<uint32_t>(packed2.size())));
    // The previous reply is gone as well.
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(11, &ISOHelper::isoMsg));

    // Cut short, or with bytes left over.
    EXPECT_EQ(nullptr, ISOHelper::parse(frame.data(), static_cast<uint32_t>(packed.size() - 3)));
    // The extra byte is really in the buffer and the size below includes it, so the refusal is
    // about unused bytes and not about reading too far.
    frame.push_back(0x00);
    EXPECT_EQ(nullptr, ISOHelper::parse(frame.data(), static_cast<uint32_t>(packed.size() + 1)));
    EXPECT_EQ(nullptr, ISOHelper::parse(frame.data(), 0));
    EXPECT_EQ(nullptr, ISOHelper::parse(nullptr, 10));
}

// ---- trace and batch numbers ----

struct CounterCase {
    long long stored;
    const char *text;
};

class PurseCounterTest : public IsoHelperTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(PurseCounterTest, SixDigitsWithoutStepping)
{
    const CounterCase &c = GetParam();
    // Trace and batch get the same stored number, so one expected text serves for both.
    setTotals(c.stored, c.stored);
    char stan[7] = {0}, batch[7] = {0};
    ISOHelper::iso8583_get_stan(stan);
    ISOHelper::iso8583GetBatch(batch);
    EXPECT_STREQ(c.text, stan);
    EXPECT_STREQ(c.text, batch);
    // A second read must give the same text: fetching the trace number does not advance it.
    ISOHelper::iso8583_get_stan(stan);
    EXPECT_STREQ(c.text, stan);
}

// Above 999999 the count starts again at 1, not 0: the text is (n - 1) mod 999999 + 1, so 1000000
// gives 000001 and 4294967295 gives 971589. A stored 0 stays 000000.
INSTANTIATE_TEST_SUITE_P(Counters, PurseCounterTest,
                         ::testing::Values(CounterCase{0, "000000"}, CounterCase{3, "000003"},
                                           CounterCase{999999, "999999"}, CounterCase{1000000, "000001"},
                                           CounterCase{1000001, "000002"}, CounterCase{4294967295ll, "971589"}));

// ---- masked card numbers ----

TEST(IsoHelperCardNumber, MaskedForms)
{
    // The letters show which positions survive. Of 19 characters the last four come first, then
    // nine stars, then the 4th to 9th.
    char offline[21] = {0};
    EXPECT_EQ(0, ISOHelper::getcardnumberOffline("abcdefghijklmnopqrs", offline));
    EXPECT_STREQ("pqrs*********defghi", offline);
    // One character short is an error, and the text of the earlier call must be gone from the
    // buffer.
    EXPECT_EQ(EEr_InvalidFormat, ISOHelper::getcardnumberOffline("abcdefghijklmnopqr", offline));
    EXPECT_STREQ("", offline);

    // The 16-character form shows the last four, six stars, then the 2nd to 7th characters.
    char online[17] = {0};
    EXPECT_EQ(0, ISOHelper::getcardnumberOnline("abcdefghijklmnop", online));
    EXPECT_STREQ("mnop******bcdefg", online);
    EXPECT_EQ(EEr_InvalidFormat, ISOHelper::getcardnumberOnline("abcdefghijklmno", online));
}

// ---- date and time fields ----

TEST_F(IsoHelperTest, DateAndTimeFieldsOfTheTerminalClock)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    // Months count from 0 here, so 2 is March.
    tm.tm_mon = 2;
    tm.tm_mday = 20;
    tm.tm_hour = 8;
    tm.tm_min = 15;
    tm.tm_sec = 7;
    ASSERT_TRUE(sim::set_terminal_seconds(static_cast<int64_t>(timegm(&tm))));

    DateTime jal, gre;
    // One call fills both calendars, and the value returned is the Jalali one. Years are short
    // offsets: 24 for 2024, and 23 for 1403 counted from 1380.
    const DateTime returned = ISOHelper::iso8583_getCurrentTime(&jal, &gre);
    EXPECT_EQ(24u, gre.year);
    EXPECT_EQ(3u, gre.month);
    EXPECT_EQ(20u, gre.day);
    EXPECT_EQ(23u, jal.year); // 1403
    EXPECT_EQ(1u, jal.month);
    EXPECT_EQ(1u, jal.day);
    EXPECT_EQ(8u, jal.hour);
    EXPECT_EQ(15u, jal.minute);
    EXPECT_EQ(7u, jal.second);
    EXPECT_EQ(0, dt_cmp(&returned, &jal));

    // Sizes include the terminator: month and day take 4 characters, the time 6 and both together
    // 10.
    char date1[5], time1[7], both1[11], date2[5], time2[7], both2[11];
    ISOHelper::iso8583_get_DateTime(gre, date1, time1, both1);
    // Without a date argument this form reads the clock itself, and must give the Gregorian
    // fields, not the Jalali ones.
    ISOHelper::iso8583_get_DateTime(date2, time2, both2);
    EXPECT_STREQ("0320", date1);
    EXPECT_STREQ("081507", time1);
    EXPECT_STREQ("0320081507", both1);
    EXPECT_STREQ(date1, date2);
    EXPECT_STREQ(time1, time2);
    EXPECT_STREQ(both1, both2);
}

} // namespace
