// Frame header, field-48 items, PIN block and MAC of the payment switch. The
// MACs expected here are computed with the switch simulator's own triple-DES
// (OpenSSL), never with the code under test.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "crypto.h"
#include "displaylanguage.h"
#include "fe_iso8583.h"
#include "iso8583.h"
#include "msglayer_support.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "wire.h"

namespace {

using switchsim::Bytes;

// Writes the first four bytes of the simulator's retail MAC as eight upper-case hex characters,
// the form iso8583_make_mac produces. Upper-casing here makes the result independent of the case
// switchsim::hex uses.
std::string expectedMac(const uint8_t *data, size_t len)
{
    const Bytes mac = switchsim::retail_mac(switchsim::unhex(msglayer::macKeyHex()), data, len);
    std::string text = switchsim::hex(mac.data(), 4);
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Each test gets its own packet, but the database is made once per suite, so what one test stores
// there stays visible to later tests of the same suite.
class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        msglayer::freshDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
    }
    // The key queue starts empty, so a prompt reads just the keys its own test scripts. The test
    // keys have to be loaded before a MAC or PIN block can agree with the simulator's.
    void SetUp() override
    {
        sim::use_virtual_clock(true);
        sim::clear_keys();
        msglayer::loadTestKeys();
        msglayer::setNii(2, "11");
        p = iso8583_new_packet();
        ASSERT_NE(nullptr, p);
    }
    // Pin pad faults and the display language outlive a test. Without this, a scripted get_mac
    // failure or the English prompt would carry over into the next one.
    void TearDown() override
    {
        sim::ped_clear_faults();
        iso8583_free_packet(p);
        Display_SetLanguage(LangPrnt_Persian);
        setFontForLanguage(-1);
    }
    ISO8583Packet *p = nullptr;
};

// ---- header ----

struct HeaderCase {
    // Counts the message alone. The length in the header adds the five header bytes that follow
    // it, so 295 becomes 300, or 0x01 0x2C.
    uint32_t packetSize;
    const char *nii;
    std::vector<uint8_t> bytes;
};

class HeaderTest : public FrameTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, LengthIsBigEndianAndNiiIsBcd)
{
    const HeaderCase &c = GetParam();
    msglayer::setNii(2, c.nii);
    // Two length bytes, 0x60, two BCD bytes of NII and two zero bytes. The NII is padded on the
    // left to four digits: "300" gives 0x03 0x00.
    uint8_t header[7] = {0};
    ASSERT_EQ(0, iso8583_make_header(c.packetSize, header));
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(header, header + 7));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HeaderTest,
    ::testing::Values(HeaderCase{249, "1", {0x00, 0xFE, 0x60, 0x00, 0x01, 0x00, 0x00}},   // L 254
                      HeaderCase{250, "300", {0x00, 0xFF, 0x60, 0x03, 0x00, 0x00, 0x00}}, // L 255
                      HeaderCase{295, "11", {0x01, 0x2C, 0x60, 0x00, 0x11, 0x00, 0x00}},  // L 300
                      HeaderCase{0, "9999", {0x00, 0x05, 0x60, 0x99, 0x99, 0x00, 0x00}},
                      HeaderCase{1994, "0042", {0x07, 0xCF, 0x60, 0x00, 0x42, 0x00, 0x00}}));

TEST_F(FrameTest, HeaderRefusesWhatDoesNotFit)
{
    // Recognisable bytes, so the comparison further down shows that a refused call writes nothing,
    // not even the length.
    uint8_t header[7] = {1, 2, 3, 4, 5, 6, 7};
    msglayer::setNii(2, "12a");
    EXPECT_EQ(EEr_InvalidFormat, iso8583_make_header(100, header));
    msglayer::setNii(2, "");
    EXPECT_EQ(EEr_InvalidFormat, iso8583_make_header(100, header));
    msglayer::setNii(2, "11");
    // 65531 + 5 is 65536, one more than two length bytes can hold. The NII is valid again by now,
    // so the size is the sole reason for the refusal.
    EXPECT_EQ(EEr_InvalidArgument, iso8583_make_header(65531, header));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7}), std::vector<uint8_t>(header, header + 7));
    EXPECT_EQ(EEr_InvalidPointer, iso8583_make_header(10, nullptr));
}

// ---- field 48 ----

TEST_F(FrameTest, CommonField48Items)
{
    ASSERT_TRUE(sim::set_setting("serial", "1A2B3C4D"));
    uint8_t buffer[64] = {0};
    const int n = iso8583_make_common_field48(buffer, sizeof buffer);
    // Each item is a length byte, a tag byte and the value, and the length counts tag and value:
    // 0x09 for eight characters. The literals are split behind a tag where a hex digit follows,
    // because the escape would swallow it. The four items take 26 bytes.
    const std::string expected = std::string("\x09\x01" "1A2B3C4D", 10) + std::string("\x09\x02 V 0.1.5", 10) +
                                 std::string("\x02\x03" "0", 3) + std::string("\x02\x15" "2", 3);
    ASSERT_EQ(static_cast<int>(expected.size()), n);
    EXPECT_EQ(expected, std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(n)));

    // Too small a buffer is refused, never overrun.
    uint8_t small[12];
    // Twelve bytes hold the first ten-byte item but not the second, so checking the room for the
    // first item alone would not be enough.
    EXPECT_EQ(EEr_SmallBuffer, iso8583_make_common_field48(small, sizeof small));
}

TEST_F(FrameTest, Field48ItemLengthIsBcdOfTagAndValue)
{
    uint8_t buffer[128] = {0};
    uint32_t used = 0;
    ASSERT_EQ(0, iso8583_add_field48_item(buffer, sizeof buffer, &used, 0x14, "12345678901", 11));
    // The tag and eleven digits count 12, written as BCD 0x12 and not as 0x0C. The length byte
    // itself makes it 13, which is where the next item starts.
    EXPECT_EQ(13u, used);
    EXPECT_EQ(0x12, buffer[0]);
    EXPECT_EQ(0x14, buffer[1]);
    ASSERT_EQ(0, iso8583_add_field48_item(buffer, sizeof buffer, &used, 0x09, "12345678", 8));
    EXPECT_EQ(0x09, buffer[13]);
    EXPECT_EQ(23u, used);

    // With the tag this makes 100, which two BCD digits cannot express; 98 characters are the most
    // the length byte can describe.
    const std::string big(99, '7');
    EXPECT_EQ(EEr_InvalidArgument, iso8583_add_field48_item(buffer, sizeof buffer, &used, 0x01, big.data(), 99));
    // Three bytes are left and the item needs four. The counter must stay as it was after the
    // refusal, since it marks the end of the valid items.
    uint32_t nearlyFull = sizeof buffer - 3;
    EXPECT_EQ(EEr_SmallBuffer, iso8583_add_field48_item(buffer, sizeof buffer, &nearlyFull, 0x01, "ab", 2));
    EXPECT_EQ(sizeof buffer - 3, nearlyFull);
}

// ---- MAC ----

class MacLengthTest : public FrameTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(MacLengthTest, RetailMacOfZeroPaddedData)
{
    const uint32_t len = GetParam();
    std::vector<uint8_t> data(len);
    // Because 37 is odd, the pattern repeats only after 256 bytes, so no two blocks of the
    // 200-byte case are equal and a skipped or repeated one shows in the MAC.
    for (uint32_t i = 0; i < len; ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 5);
    char mac[9] = {0};
    ASSERT_EQ(0, iso8583_make_mac(data.data(), mac, len, 2));
    EXPECT_EQ(expectedMac(data.data(), len), std::string(mac));

    // The padding is zeros up to the next multiple of 8.
    std::vector<uint8_t> padded(data);
    // Rounds up: 25 and 31 become 32, 33 becomes 40 and 8 stays 8, so aligned data gets no extra
    // block of zeros.
    padded.resize((len + 7) / 8 * 8, 0);
    char macPadded[9] = {0};
    ASSERT_EQ(0, iso8583_make_mac(padded.data(), macPadded, static_cast<uint32_t>(padded.size()), 2));
    EXPECT_STREQ(mac, macPadded);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MacLengthTest, ::testing::Values(8u, 24u, 25u, 31u, 33u, 200u));

// The text left after a failure has the same form as a real MAC, so a caller must go by the return
// value and not by the buffer.
TEST_F(FrameTest, MacReportsAPinPadFault)
{
    const uint8_t data[16] = {1, 2, 3};
    char mac[9] = {0};
    sim::ped_fail(sim::PedCall::get_mac);
    EXPECT_NE(0, iso8583_make_mac(data, mac, sizeof data, 2));
    EXPECT_STREQ("00000000", mac);
}

// A request packed by the terminal's field engine: the MAC covers the
// message from its MTI up to, not including, the 8 bytes of field 64.
TEST_F(FrameTest, RequestMacCoversTheMessageLessField64)
{
    FE_ISO8583_HANDLER handler;
    FE_ISO8583_DEFS_1993_GetHandler(&handler);
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    FE_ISO8583_MSG_SetField_Str(0, "0200", &msg);
    FE_ISO8583_MSG_SetField_Str(3, "000000", &msg);
    FE_ISO8583_MSG_SetField_Str(4, "000000012000", &msg);
    FE_ISO8583_MSG_SetField_Str(11, "000123", &msg);
    FE_ISO8583_MSG_SetField_Str(41, "11111111", &msg);
    // Field 64 is packed as zeros first, because the MAC covers the bitmap that announces it. Once
    // the MAC is known, just the last eight bytes are replaced.
    const uint8_t placeholder[8] = {0};
    FE_ISO8583_MSG_SetField_Bin(64, placeholder, 8, &msg);
    uint16_t len = 0;
    // The message goes seven bytes into the frame. The header in front can be made only
    // afterwards, when Pack has given the length.
    ASSERT_EQ(FE_RESULT_OK, FE_ISO8583_MSG_Pack(&handler, &msg, p->frame + 7, ISO8583_FRAME_SIZE - 7, &len));
    FE_ISO8583_MSG_Free(&msg);
    ASSERT_EQ(0, iso8583_make_header(len, p->frame));

    // There is no room for a terminator, so each later use of the text states its length of eight.
    char mac[8];
    ASSERT_EQ(0, iso8583_make_mac(p->frame + 7, mac, len - 8u, 2));
    std::memcpy(p->frame + 7 + len - 8, mac, 8);

    // The switch simulator checks it as the switch does.
    const Bytes key = switchsim::unhex(msglayer::macKeyHex());
    // field64_mac takes the full length, field 64 included, whereas iso8583_make_mac was given len
    // - 8.
    EXPECT_EQ(switchsim::field64_mac(key, p->frame + 7, len), std::string(mac, 8));
    auto parsed = switchsim::unpack(p->frame + 7, len);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(std::string(mac, 8), parsed->get(64));
    EXPECT_EQ((len + 5u) >> 8, p->frame[0]);
    EXPECT_EQ((len + 5u) & 0xFF, p->frame[1]);
}

// ---- reply MAC check ----

// A reply packed by the switch simulator's own codec, its MAC computed from
// the published algorithm; one with letters in its MAC, so that case counts.
uint32_t putReply(ISO8583Packet *p, std::string *macOut)
{
    const Bytes key = switchsim::unhex(msglayer::macKeyHex());
    // Steps the trace number until the MAC contains a letter. About one MAC in 43 consists of
    // digits alone, (10/16)^8, so the search normally ends at once.
    for (int stan = 1;; ++stan) {
        switchsim::Message m;
        m.set(0, "0210");
        m.set(3, "000000");
        char stanText[12]; // room for any int, though the search ends in six digits
        std::snprintf(stanText, sizeof stanText, "%06d", stan);
        m.set(11, stanText);
        m.set(37, "123456789012");
        m.set(39, "00");
        m.set(64, std::string(8, '\0'));
        auto bytes = switchsim::pack(m);
        // Zero reports a packing failure. The callers assert a length above 8, so they stop before
        // they use the frame.
        if (!bytes)
            return 0;
        const std::string mac = switchsim::field64_mac(key, bytes->data(), bytes->size());
        if (mac.find_first_of("ABCDEF") == std::string::npos)
            continue;
        std::memcpy(bytes->data() + bytes->size() - 8, mac.data(), 8);
        // The seven header bytes are left alone and p->length counts the message without them,
        // which puts the MAC at frame + 7 + length - 8.
        std::memcpy(p->frame + 7, bytes->data(), bytes->size());
        p->length = static_cast<uint32_t>(bytes->size());
        *macOut = mac;
        return p->length;
    }
}

TEST_F(FrameTest, ReplyWithTheSwitchsMacVerifies)
{
    std::string mac;
    ASSERT_GT(putReply(p, &mac), 8u);
    EXPECT_EQ(0, iso8583_verify(p));
    // Field 64 is left zeroed in the frame.
    EXPECT_EQ(std::string(8, '\0'), std::string(reinterpret_cast<char *>(p->frame + 7 + p->length - 8), 8));
}

// The name serves as both the test's suffix and the failure text. The lambdas in the table capture
// nothing, so they convert to the plain function pointer.
struct BadMacCase {
    const char *name;
    bool pinPadFault;
    // Turns the right MAC into the one the reply carries.
    std::string (*carried)(const std::string &right);
};

class BadReplyMacTest : public FrameTest, public ::testing::WithParamInterface<BadMacCase> {};

TEST_P(BadReplyMacTest, IsRefused)
{
    const BadMacCase &c = GetParam();
    std::string mac;
    ASSERT_GT(putReply(p, &mac), 8u);
    const std::string carried = c.carried(mac);
    std::memcpy(p->frame + 7 + p->length - 8, carried.data(), 8);
    // A failing get_mac makes iso8583_make_mac leave "00000000". A reply carrying that same text
    // would pass a bare comparison, so the failure itself has to cause the refusal.
    if (c.pinPadFault)
        sim::ped_fail(sim::PedCall::get_mac);
    EXPECT_EQ(EEr_ISO8583_MacNotVerified, iso8583_verify(p)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyMacTest,
    ::testing::Values(
        BadMacCase{"lower_case", false,
                   [](const std::string &m) {
                       // putReply guarantees a letter in the MAC. With digits alone this text
                       // would equal the right MAC and the reply would verify.
                       std::string s = m;
                       for (char &ch : s)
                           ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                       return s;
                   }},
        BadMacCase{"zero_result_text", false, [](const std::string &) { return std::string("00000000"); }},
        BadMacCase{"zero_bytes", false, [](const std::string &) { return std::string(8, '\0'); }},
        BadMacCase{"right_mac_pin_pad_fault", true, [](const std::string &m) { return m; }},
        BadMacCase{"zero_result_pin_pad_fault", true, [](const std::string &) { return std::string("00000000"); }}),
    [](const ::testing::TestParamInfo<BadMacCase> &info) { return std::string(info.param.name); });

TEST_F(FrameTest, ReplyDifferingInAnyPositionIsRefused)
{
    std::string mac;
    ASSERT_GT(putReply(p, &mac), 8u);
    // Each round restores the frame from this copy, which undoes the previous flip and anything
    // iso8583_verify has written into field 64.
    const std::vector<uint8_t> original(p->frame, p->frame + 7 + p->length);
    for (int i = 0; i < 8; ++i) {
        std::memcpy(p->frame, original.data(), original.size());
        // Flipping the lowest bit turns '0' into '1' and 'A' into '@'. The other seven characters
        // stay right, so a comparison that left out this position would accept the reply.
        p->frame[7 + p->length - 8 + i] ^= 0x01;
        EXPECT_EQ(EEr_ISO8583_MacNotVerified, iso8583_verify(p)) << "position " << i;
    }
    // A changed byte of the message itself is refused as well.
    std::memcpy(p->frame, original.data(), original.size());
    p->frame[7 + 5] ^= 0x40;
    EXPECT_EQ(EEr_ISO8583_MacNotVerified, iso8583_verify(p));
}

TEST_F(FrameTest, ReplyLengthOutsideTheFrameIsRefused)
{
    std::memset(p->frame, 0x30, ISO8583_FRAME_SIZE);
    // Below 8 there is no room for field 64, and 8 leaves no message in front of it. 0xFFFFFFFF
    // plus 7 wraps to 6 in 32 bits, so a bound check that adds first would let it through.
    for (uint32_t length : {0u, 7u, 8u, 1995u, 0xFFFFFFFFu}) {
        p->length = length;
        EXPECT_EQ(EEr_ISO8583_MacNotVerified, iso8583_verify(p)) << length;
    }
    EXPECT_EQ(EEr_InvalidPointer, iso8583_verify(nullptr));
}

// ---- PIN block ----

struct AccountCase {
    const char *card;
    int result;
    const char *account;
};

// The account text depends on the card number alone, so these tests need no packet, keys or pin
// pad.
class PinAccountTest : public ::testing::TestWithParam<AccountCase> {};

TEST_P(PinAccountTest, AccountTextOfTheCardNumber)
{
    const AccountCase &c = GetParam();
    char account[17] = {0};
    ASSERT_EQ(c.result, iso8583_pin_account(c.card, static_cast<uint32_t>(std::strlen(c.card)), account));
    if (c.result == 0) {
        EXPECT_STREQ(c.account, account);
    }
}

// The last digit is dropped, the twelve before it are kept and four zeros go in front:
// 6037991234567890 gives 799123456789 behind the zeros. The refused rows have 15 and 20 digits,
// one outside the accepted 16 and 19.
INSTANTIATE_TEST_SUITE_P(Cards, PinAccountTest,
                         ::testing::Values(AccountCase{"6037991234567890", 0, "0000799123456789"},
                                           AccountCase{"6037991234567890123", 0, "0000123456789012"},
                                           AccountCase{"603799123456789", EEr_InvalidFormat, ""},
                                           AccountCase{"60379912345678901234", EEr_InvalidFormat, ""}));

class PinEntryTest : public FrameTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(PinEntryTest, PinPadReturnsTheBlockOfTheEnteredPin)
{
    const std::string card = GetParam();
    std::snprintf(p->tr2, sizeof p->tr2, "%s=2512101", card.c_str());
    p->message_type = EMessageType_BalanceInquiry;
    // The keys are queued before the call because iso8583_make_pin reads them while it runs; key
    // 13 ends the entry.
    sim::script_digits("1234");
    sim::script_key(13);
    uint8_t block[8] = {0};
    ASSERT_EQ(0, iso8583_make_pin(p, block));
    // The block is decrypted with the PIN key and the full card number, so the PIN comes back only
    // if the terminal took the same account digits as the simulator.
    const Bytes pinKey = switchsim::unhex(msglayer::pinKeyHex());
    EXPECT_EQ("1234", switchsim::recover_pin(pinKey, Bytes(block, block + 8), card));
}

INSTANTIATE_TEST_SUITE_P(Cards, PinEntryTest, ::testing::Values("6037991234567890", "6037991234567890123"));

TEST_F(FrameTest, PinStepRefusesAShortOrLongCardBeforeAnyPrompt)
{
    // Fifteen digits, twenty digits, and a track without the separator that ends the card number.
    for (const char *tr2 : {"603799123456789=2512", "60379912345678901234=2512", "6037991234567890"}) {
        iso8583_reset(p);
        std::snprintf(p->tr2, sizeof p->tr2, "%s", tr2);
        sim::reset_display();
        sim::script_digits("1234");
        sim::script_key(13);
        // A full PIN entry is waiting in the queue, so an unchanged count proves that the refusal
        // came before a key was read.
        const size_t before = sim::keys_read();
        uint8_t block[8] = {0};
        EXPECT_EQ(EEr_InvalidFormat, iso8583_make_pin(p, block)) << tr2;
        EXPECT_EQ(before, sim::keys_read()) << tr2;
        for (const std::string &row : sim::screen_rows())
            EXPECT_EQ("", row) << tr2;
        // The scripted keys were never consumed and would otherwise pile up for the next card.
        sim::clear_keys();
    }
}

TEST_F(FrameTest, PurchasePromptShowsTheAmountAndEscCancels)
{
    // The amount text checked below is the English one: 12000 with a thousands separator and the
    // currency. TearDown switches back to Persian.
    Display_SetLanguage(LangPrnt_English);
    setFontForLanguage(-1);
    std::snprintf(p->tr2, sizeof p->tr2, "6037991234567890=2512101");
    std::snprintf(p->amount, sizeof p->amount, "12000");
    p->message_type = EMessageType_Sale;
    sim::script_key(27);
    uint8_t block[8] = {0};
    EXPECT_EQ(EEr_OperationCanceled, iso8583_make_pin(p, block));
    EXPECT_TRUE(sim::screen_has_text("12,000 Rials"));
}

TEST_F(FrameTest, PinPadFaultEndsThePinStep)
{
    std::snprintf(p->tr2, sizeof p->tr2, "6037991234567890=2512101");
    // The fault is reported with the same code as a cancelled entry, so the caller cannot tell the
    // two apart by the result.
    sim::ped_fail(sim::PedCall::get_pin);
    uint8_t block[8] = {0};
    EXPECT_EQ(EEr_OperationCanceled, iso8583_make_pin(p, block));
}

} // namespace
