// The packers and unpackers of each field type and length prefix, one field at
// a time, from tables of {value, wire bytes, value read back}.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fe_iso8583.h"
#include "fe_iso8583_fields.h"
#include "fe_test_support.h"

using fetest::Hex;
using fetest::ToHex;

namespace {

// Drives the single-field packer and unpacker with table rows and compares the result with
// hand-written wire bytes. A FieldCase passes through four tests of the FieldTable fixture:
// packing, packing into too little room, unpacking, and unpacking of shortened input. Rows with a
// non-zero rc are checked by the packing test alone; the other three return early. Two further
// tables cover length prefixes at their limits and wires that no packer produces, and single tests
// cover odd counts, hex nibbles and undefined fields.
struct FieldCase {
    const char *name;
    int field;
    std::string value;
    int rc;                 // of packing
    std::string wire;       // hex, when packing succeeds
    std::string readBack;   // what unpacking gives; "=" means the value itself
};

// Counts upwards from `first` and wraps from 9 to 0, so a lost or swapped digit shows in the
// comparison. Digits(13) is "1234567890123".
std::string Digits(size_t n, char first = '1')
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + (first - '0' + i) % 10);
    return s;
}

// Byte i is i * 7 + 1 modulo 256, so Bytes(8) is 01 08 0F 16 1D 24 2B 32. As 7 is odd, no value
// repeats within 256 bytes. Index 73 gives 512, a zero byte, so Bytes(255) also shows that a value
// does not end at a NUL.
std::string Bytes(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(i * 7 + 1);
    return s;
}

std::string HexOf(const std::string &bytes)
{
    return ToHex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Puts the separator at index 16, after sixteen digits, and otherwise the last digit of the index:
// Track(20) is "0123456789012345=789". With n up to 16 there is no separator.
std::string Track(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (i == 16) ? '=' : static_cast<char>('0' + i % 10);
    return s;
}

// Works out the expected track bytes without the packer under test. Even positions go to the high
// nibble and odd ones to the low nibble, so "12=34" becomes 12 D3 40: the vector starts as zeros,
// which leaves 0 as the pad nibble of an odd count. The length prefix is not included; the rows
// add it.
std::string TrackWire(const std::string &t)
{
    std::vector<uint8_t> out((t.size() + 1) / 2, 0);
    for (size_t i = 0; i < t.size(); ++i) {
        uint8_t nib = t[i] == '=' ? 0xD : static_cast<uint8_t>(t[i] - '0');
        out[i / 2] |= static_cast<uint8_t>(i % 2 ? nib : nib << 4);
    }
    return ToHex(out);
}

// Rows with rc 0 need a non-empty wire, because the buffer test subtracts one from its size. The
// wire includes the length prefix, which counts digits or characters and not bytes: a PAN of 19
// digits has prefix 19 and ten bytes, the first of them 06 because of the pad nibble. A row's name
// becomes part of a test name, so it must be unique and made of letters, digits and underscores.
const std::vector<FieldCase> &Cases()
{
    // Built on the first call, so the helper functions above can be used in the rows. Values with
    // a NUL inside are given with an explicit length, since a std::string made from the literal
    // alone would stop at the NUL; "12\0" "4" is split so that the 4 is not read as part of the
    // octal escape.
    static const std::vector<FieldCase> cases = {
        // Numeric: BCD, right-aligned in fixed fields, pad nibble first when odd.
        {"amount_5000_in_N12", 4, "5000", 0, "00 00 00 00 50 00", "000000005000"},
        {"stan_987_in_N6", 11, "987", 0, "00 09 87", "000987"},
        {"mti", 0, "0200", 0, "02 00", "="},
        {"nii_321_in_N3", 24, "321", 0, "03 21", "="},
        {"nii_of_four_digits", 24, "4321", 1, "", ""},
        {"odd_short_value_in_N3", 22, "21", 0, "00 21", "021"},
        {"empty_amount", 4, "", 0, "00 00 00 00 00 00", "000000000000"},
        {"amount_of_13_digits", 4, Digits(13), 1, "", ""},
        {"letter_in_amount", 4, "12a4", 1, "", ""},
        {"hex_digit_in_amount", 4, "12A4", 1, "", ""},
        {"blank_in_stan", 11, "12 456", 1, "", ""},
        {"pan_of_16_digits", 2, "6037991234567890", 0, "16 60 37 99 12 34 56 78 90", "="},
        {"pan_of_19_digits", 2, "6037991234567890123", 0, "19 06 03 79 91 23 45 67 89 01 23", "="},
        {"pan_of_17_digits", 2, "60379912345678901", 0, "17 06 03 79 91 23 45 67 89 01", "="},
        {"empty_pan", 2, "", 0, "00", "="},
        {"pan_over_its_maximum", 2, Digits(20), 1, "", ""},
        {"pan_with_separator", 2, "603799=123", 1, "", ""},
        {"xn_field_97", 97, Digits(17), 0, "01 23 45 67 89 01 23 45 67", "="},
        {"n_ll_at_maximum_56", 56, Digits(35), 0, "35 " + ToHex(Hex("0" + Digits(35))), "="},
        // Track 2: two characters a byte, "=" as D, the prefix counting characters.
        {"track_12_eq_345", 35, "12=345", 0, "06 12 D3 45", "="},
        {"track_12_eq_34", 35, "12=34", 0, "05 12 D3 40", "="},
        {"track_of_37", 35, Track(37), 0, "37 " + TrackWire(Track(37)), "="},
        {"track_of_38", 35, Track(38), 1, "", ""},
        {"track_with_letter", 35, "12A4", 1, "", ""},
        {"track_with_nul", 35, std::string("12\0" "4", 4), 1, "", ""},
        {"track3_filling_work_area", 36, Track(60), 0, "00 60 " + TrackWire(Track(60)), "="},
        {"track3_past_work_area", 36, Track(61), 1, "", ""},
        // Text: blank-padded when fixed.
        {"terminal_id_of_six", 41, "ABC123", 0, "41 42 43 31 32 33 20 20", "ABC123  "},
        {"terminal_id_of_eight", 41, "10203040", 0, "31 30 32 30 33 30 34 30", "="},
        {"terminal_id_of_nine", 41, "102030405", 1, "", ""},
        {"response_code", 39, "00", 0, "30 30", "="},
        {"lll_of_48", 48, std::string(48, 'x'), 0, "00 48 " + HexOf(std::string(48, 'x')), "="},
        {"lll_at_maximum", 48, std::string(999, 'y'), 0, "09 99 " + HexOf(std::string(999, 'y')), "="},
        {"lll_of_1000", 48, std::string(1000, 'x'), 1, "", ""},
        {"ll_at_maximum_31", 31, std::string(99, 'z'), 0, "99 " + HexOf(std::string(99, 'z')), "="},
        {"track1_at_maximum", 45, std::string(76, 'B'), 0, "76 " + HexOf(std::string(76, 'B')), "="},
        {"track1_over_maximum", 45, std::string(77, 'B'), 1, "", ""},
        {"lll_over_field_maximum_46", 46, std::string(205, 'q'), 1, "", ""},
        {"empty_lll", 62, "", 0, "00 00", "="},
        {"text_keeps_binary_bytes", 48, std::string("\x09\x01\0\xff", 4), 0, "00 04 09 01 00 FF", "="},
        // Binary: zero-padded when fixed.
        {"pin_block", 52, Bytes(8), 0, HexOf(Bytes(8)), "="},
        {"empty_mac", 64, "", 0, "00 00 00 00 00 00 00 00", std::string(8, '\0')},
        {"short_mac", 128, "AB", 0, "41 42 00 00 00 00 00 00", std::string("AB\0\0\0\0\0\0", 8)},
        {"mac_of_nine", 64, Bytes(9), 1, "", ""},
        {"ns_ll", 34, Bytes(28), 0, "28 " + HexOf(Bytes(28)), "="},
        {"b_ll_over_maximum_53", 53, Bytes(49), 1, "", ""},
        {"b_lll_field_55", 55, Bytes(255), 0, "02 55 " + HexOf(Bytes(255)), "="},
    };
    return cases;
}

// Holds one message to pack from and a second one to unpack into, so a value found in back_ can
// only have come from the wire. Both are made anew for each test of each row.
class FieldTable : public ::testing::TestWithParam<FieldCase> {
  protected:
    void SetUp() override
    {
        FE_ISO8583_DEFS_1993_GetHandler(&handler_);
        // Both messages are initialised before the first assertion. A failing assertion here skips
        // the test body but not TearDown, which frees both.
        FE_ISO8583_MSG_Init(nullptr, 0, &msg_);
        FE_ISO8583_MSG_Init(nullptr, 0, &back_);
        const FieldCase &c = GetParam();
        // Storing succeeds even for rows that packing refuses, such as a letter in an amount: the
        // setter gets no handler, so type and maximum length can only be checked when the field is
        // packed.
        ASSERT_EQ(0, FE_ISO8583_MSG_SetField_Bin(c.field, c.value.data(),
                                                 static_cast<uint16_t>(c.value.size()), &msg_));
    }
    void TearDown() override
    {
        FE_ISO8583_MSG_Free(&msg_);
        FE_ISO8583_MSG_Free(&back_);
    }
    // Packs into a buffer of `room` bytes followed by guard bytes.
    int PackInto(size_t room, std::vector<uint8_t> &buf, size_t &written)
    {
        // The packer is told that the buffer ends at `room`, while 16 more bytes of 0xEE follow.
        // An overrun therefore lands in owned memory, where the caller can find it, and a room of
        // 0 still gives a valid pointer.
        buf.assign(room + 16, 0xEE);
        unsigned char *p = buf.data();
        int rc = _FE_ISO8583_FIELD_Pack(GetParam().field, &msg_, &handler_, &p, buf.data() + room);
        // Packing moves p past what it wrote, so the distance from the start is the size of the
        // field on the wire.
        written = static_cast<size_t>(p - buf.data());
        return rc;
    }
    FE_ISO8583_HANDLER handler_;
    FE_ISO8583_MSG msg_, back_;
};

TEST_P(FieldTable, PacksToTheWireBytes)
{
    const FieldCase &c = GetParam();
    std::vector<uint8_t> buf;
    size_t written = 0;
    // 2048 bytes are more than the longest row needs (two prefix bytes and 999 characters), so a
    // refusal here is due to the value and not to the room.
    int rc = PackInto(2048, buf, written);
    ASSERT_EQ(c.rc, rc);
    if (rc != 0)
        return;
    EXPECT_EQ(c.wire, ToHex(buf.data(), written));
}

TEST_P(FieldTable, NothingIsWrittenPastTheBuffer)
{
    const FieldCase &c = GetParam();
    if (c.rc != 0)
        return;
    const size_t need = Hex(c.wire).size();
    // One byte short, about half, and nothing at all. For the PAN of 16 digits, 9 bytes on the
    // wire, the rooms are 8, 4 and 0. An empty PAN needs one byte, so all three rooms are 0.
    for (size_t room : {need - 1, need / 2, size_t{0}}) {
        std::vector<uint8_t> buf;
        size_t written = 0;
        EXPECT_EQ(1, PackInto(room, buf, written)) << "room " << room;
        // Checks the bytes from `room` onwards only; what a refused packing leaves inside the room
        // is left open.
        for (size_t i = room; i < buf.size(); ++i)
            ASSERT_EQ(0xEE, buf[i]) << "room " << room << " byte " << i;
    }
    std::vector<uint8_t> buf;
    size_t written = 0;
    // An exact fit has to succeed, which catches a limit check that is off by one in the strict
    // direction.
    EXPECT_EQ(0, PackInto(need, buf, written));
    EXPECT_EQ(need, written);
}

TEST_P(FieldTable, UnpacksWhatWasPacked)
{
    const FieldCase &c = GetParam();
    if (c.rc != 0)
        return;
    // An exact-size heap copy, so that any read past the end is caught.
    std::vector<uint8_t> wire = Hex(c.wire);
    std::unique_ptr<uint8_t[]> in(new uint8_t[wire.size() + 1]);
    std::copy(wire.begin(), wire.end(), in.get());
    const unsigned char *p = in.get();
    ASSERT_EQ(0, _FE_ISO8583_FIELD_Unpack(c.field, &back_, &handler_, &p, in.get() + wire.size()));
    // The read position must end right behind the field, because the next field of a message
    // starts there.
    EXPECT_EQ(in.get() + wire.size(), p);
    unsigned char *v = nullptr;
    uint16_t len = 0;
    ASSERT_EQ(0, FE_ISO8583_MSG_GetField_Bin(c.field, &back_, &v, &len));
    // Fixed fields come back at full width, so the value read can differ from the one stored:
    // "5000" in field 4 returns as "000000005000", and "ABC123" in field 41 with two blanks behind
    // it.
    const std::string expected = c.readBack == "=" ? c.value : c.readBack;
    EXPECT_EQ(expected, std::string(reinterpret_cast<char *>(v), len));
    // The terminator lies outside the reported length, so text can be read as a C string, while
    // binary values with NULs inside need the length.
    EXPECT_EQ(0, v[len]) << "value is NUL-terminated";
}

TEST_P(FieldTable, RefusesEveryTruncatedWire)
{
    const FieldCase &c = GetParam();
    if (c.rc != 0)
        return;
    std::vector<uint8_t> wire = Hex(c.wire);
    // Tries each shorter length from 0 up, so the cut falls inside the prefix as well as inside
    // the value. For the PAN of 16 digits these are the lengths 0 to 8.
    for (size_t n = 0; n < wire.size(); ++n) {
        std::unique_ptr<uint8_t[]> in(new uint8_t[n + 1]);
        std::copy(wire.begin(), wire.begin() + static_cast<long>(n), in.get());
        const unsigned char *p = in.get();
        FE_ISO8583_MSG m;
        // A new message for each length, so that the check for an absent field is not affected by
        // an earlier round.
        FE_ISO8583_MSG_Init(nullptr, 0, &m);
        EXPECT_EQ(1, _FE_ISO8583_FIELD_Unpack(c.field, &m, &handler_, &p, in.get() + n))
            << n << " of " << wire.size() << " bytes";
        EXPECT_FALSE(FE_ISO8583_MSG_HaveField(c.field, &m));
        FE_ISO8583_MSG_Free(&m);
    }
}

// Each row runs once per TEST_P of the fixture and appears under its own name, for example
// Fields1993/FieldTable.PacksToTheWireBytes/mti.
INSTANTIATE_TEST_SUITE_P(Fields1993, FieldTable, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Length prefixes at their limits, on definitions whose maximum exceeds
// what the prefix can count. ----

const FE_ISO8583_FIELD_DEF kWideDefs[] = {
    {FE_ISO8583_FT_N, 4, FE_ISO8583_VL_FIXED},      // 0
    {FE_ISO8583_FT_BMP, 16, FE_ISO8583_VL_FIXED},   // 1
    {FE_ISO8583_FT_ANS, 200, FE_ISO8583_VL_LL},     // 2
    {FE_ISO8583_FT_ANS, 2000, FE_ISO8583_VL_LLL},   // 3
    {FE_ISO8583_FT_ANS, 20000, FE_ISO8583_VL_LLLL}, // 4
    {FE_ISO8583_FT_N, 20000, FE_ISO8583_VL_LLLL},   // 5
    {FE_ISO8583_FT_ANS, 10, 5},                     // 6: unknown prefix kind
    {11, 10, FE_ISO8583_VL_FIXED},                  // 7: unknown type
    {FE_ISO8583_FT_Z, 4, FE_ISO8583_VL_FIXED},      // 8: fixed track 2
};

// `field` is an index into kWideDefs, not an ISO field number, and `n` is the length of the
// generated value. `prefix` is the expected hex of the length bytes alone; it stays empty for a
// fixed field, which has none, and for refused rows.
struct PrefixCase {
    const char *name;
    int field;
    size_t n;
    int rc;
    const char *prefix;
};

class PrefixTable : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTable, WritesAndReadsTheCount)
{
    const PrefixCase &c = GetParam();
    FE_ISO8583_HANDLER h;
    FE_ISO8583_COMMON_SetHandler(kWideDefs, sizeof kWideDefs / sizeof kWideDefs[0], &h);
    FE_ISO8583_MSG m, back;
    FE_ISO8583_MSG_Init(nullptr, 0, &m);
    FE_ISO8583_MSG_Init(nullptr, 0, &back);
    // The content must suit the field type, otherwise packing would refuse the characters and the
    // row would say nothing about the count.
    const std::string value =
        kWideDefs[c.field].fieldType == FE_ISO8583_FT_N || kWideDefs[c.field].fieldType == FE_ISO8583_FT_Z
            ? Digits(c.n)
            : std::string(c.n, 'k');
    ASSERT_EQ(0, FE_ISO8583_MSG_SetField_Bin(c.field, value.data(), static_cast<uint16_t>(c.n), &m));
    // Eight bytes more than the value has characters leaves room for the prefix, so a refused row
    // cannot be explained by a full buffer.
    std::vector<uint8_t> buf(c.n + 8);
    unsigned char *p = buf.data();
    ASSERT_EQ(c.rc, _FE_ISO8583_FIELD_Pack(c.field, &m, &h, &p, buf.data() + buf.size()));
    if (c.rc == 0) {
        std::vector<uint8_t> prefix = Hex(c.prefix);
        EXPECT_EQ(c.prefix, ToHex(buf.data(), prefix.size()));
        const unsigned char *r = buf.data();
        // The end of the input is p, the end of what was packed, so the unpacker has to manage
        // with exactly the packed bytes.
        ASSERT_EQ(0, _FE_ISO8583_FIELD_Unpack(c.field, &back, &h, &r, p));
        EXPECT_EQ(p, r);
        char *got = nullptr;
        ASSERT_EQ(0, FE_ISO8583_MSG_GetField_Str(c.field, &back, &got));
        EXPECT_EQ(value, std::string(got, back.field[c.field].len));
    }
    FE_ISO8583_MSG_Free(&m);
    FE_ISO8583_MSG_Free(&back);
}

// The definitions allow more than the prefix can express, so the refusals at 100, 1000 and 10000
// come from the prefix. LLL takes two bytes, which could hold 1000 as 10 00, yet its limit is 999.
// With an odd numeric count the prefix still counts digits: 9999 digits fill 5000 bytes behind 99
// 99.
INSTANTIATE_TEST_SUITE_P(
    Limits, PrefixTable,
    ::testing::Values(PrefixCase{"ll_empty", 2, 0, 0, "00"}, PrefixCase{"ll_99", 2, 99, 0, "99"},
                      PrefixCase{"ll_100", 2, 100, 1, ""},
                      PrefixCase{"lll_999", 3, 999, 0, "09 99"},
                      PrefixCase{"lll_1000", 3, 1000, 1, ""},
                      PrefixCase{"llll_1234", 4, 1234, 0, "12 34"},
                      PrefixCase{"llll_9999", 4, 9999, 0, "99 99"},
                      PrefixCase{"llll_10000", 4, 10000, 1, ""},
                      PrefixCase{"llll_numeric_odd", 5, 9999, 0, "99 99"},
                      PrefixCase{"unknown_prefix_kind", 6, 3, 1, ""},
                      PrefixCase{"unknown_type", 7, 3, 1, ""},
                      PrefixCase{"fixed_track_full", 8, 4, 0, ""},
                      PrefixCase{"fixed_track_short", 8, 3, 1, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Prefixes a packer never writes ----

struct BadWireCase {
    const char *name;
    int field;
    const char *wire;
};

class BadWireTable : public ::testing::TestWithParam<BadWireCase> {};

// A refused field must leave no trace: the read position has not moved, not even past a readable
// prefix, and the field is absent from the message.
TEST_P(BadWireTable, IsRefused)
{
    const BadWireCase &c = GetParam();
    FE_ISO8583_HANDLER h;
    FE_ISO8583_DEFS_1993_GetHandler(&h);
    std::vector<uint8_t> wire = Hex(c.wire);
    std::unique_ptr<uint8_t[]> in(new uint8_t[wire.size() + 1]);
    std::copy(wire.begin(), wire.end(), in.get());
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(nullptr, 0, &m);
    const unsigned char *p = in.get();
    EXPECT_EQ(1, _FE_ISO8583_FIELD_Unpack(c.field, &m, &h, &p, in.get() + wire.size()));
    EXPECT_EQ(in.get(), p) << "the read position stays";
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(c.field, &m));
    FE_ISO8583_MSG_Free(&m);
}

// The PAN with prefix 20 brings all ten bytes for its 20 digits, so it is refused for exceeding
// the maximum of 19 and not for missing input. In the last row the prefix 06 asks for six
// characters, or three bytes, and only two follow.
INSTANTIATE_TEST_SUITE_P(
    Unpack, BadWireTable,
    ::testing::Values(
        BadWireCase{"ll_low_nibble_not_decimal", 2, "1A 12 34 56 78 90 12 34 56 78"},
        BadWireCase{"ll_high_nibble_not_decimal", 2, "A1 12 34 56 78 90 12 34 56 78"},
        BadWireCase{"ll_above_field_maximum", 2, "20 11 22 33 44 55 66 77 88 99 00"},
        BadWireCase{"lll_not_decimal", 48, "00 4F 41 41"},
        BadWireCase{"lll_above_field_maximum", 46, "02 05 41"},
        BadWireCase{"lll_first_byte_not_decimal", 48, "0A 01 41"},
        BadWireCase{"value_past_input", 2, "16 60 37 99 12 34 56 78"},
        BadWireCase{"track_letter_nibble", 35, "04 12 A4"},
        BadWireCase{"track_letter_in_second_digit", 35, "03 1F 30"},
        BadWireCase{"track_prefix_counts_digits", 35, "06 12 D3"}),
    [](const auto &info) { return std::string(info.param.name); });

// A count of 5 takes three bytes but only five nibbles. The last nibble is F, which would be
// refused as a track character, so success shows that it is not looked at.
TEST(TrackTwo, OddCountIgnoresThePadNibble)
{
    FE_ISO8583_HANDLER h;
    FE_ISO8583_DEFS_1993_GetHandler(&h);
    const uint8_t in[] = {0x05, 0x12, 0xD3, 0x4F};
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(nullptr, 0, &m);
    const unsigned char *p = in;
    ASSERT_EQ(0, _FE_ISO8583_FIELD_Unpack(35, &m, &h, &p, in + sizeof in));
    char *v = nullptr;
    ASSERT_EQ(0, FE_ISO8583_MSG_GetField_Str(35, &m, &v));
    EXPECT_STREQ("12=34", v);
    FE_ISO8583_MSG_Free(&m);
}

// The first character goes to the high nibble and the second to the low one; an end of string
// counts as 0, so "9" gives 0x90. The output starts as 0x55 to show that a refused pair sets it to
// 0, even when only the second character is bad, as in "1x".
TEST(TrackTwo, HelperPacksAPair)
{
    struct {
        const char *from;
        int rc;
        uint8_t out;
    } cases[] = {{"12", 0, 0x12}, {"=4", 0, 0xD4}, {"9", 0, 0x90}, {"", 0, 0x00},
                 {"A1", 1, 0x00}, {"1x", 1, 0x00}};
    for (const auto &c : cases) {
        unsigned char out = 0x55;
        EXPECT_EQ(c.rc, vyt_helper_XXtoZ(c.from, &out)) << c.from;
        EXPECT_EQ(c.out, out) << c.from;
    }
}

TEST(Numeric, UnpackKeepsHexNibblesAsLetters)
{
    // The switch's nibbles A-F are read as letters, not refused: the reply
    // parsers decide what a non-decimal amount means.
    FE_ISO8583_HANDLER h;
    // Field 0, the MTI, has four digits in two bytes, so 0A BC reads as "0ABC". Packing is
    // stricter and refuses letters, as the row hex_digit_in_amount shows, so a value read this way
    // need not pack again.
    FE_ISO8583_DEFS_1993_GetHandler(&h);
    const uint8_t in[] = {0x0A, 0xBC};
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(nullptr, 0, &m);
    const unsigned char *p = in;
    ASSERT_EQ(0, _FE_ISO8583_FIELD_Unpack(0, &m, &h, &p, in + sizeof in));
    char *v = nullptr;
    ASSERT_EQ(0, FE_ISO8583_MSG_GetField_Str(0, &m, &v));
    EXPECT_STREQ("0ABC", v);
    FE_ISO8583_MSG_Free(&m);
}

TEST(Dispatch, RefusesFieldsWithoutDefinition)
{
    FE_ISO8583_HANDLER h;
    // Only definitions 0 to 2 are handed over, so field 4 lies outside the handler although
    // kWideDefs has an entry for it.
    FE_ISO8583_COMMON_SetHandler(kWideDefs, 3, &h);
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(nullptr, 0, &m);
    FE_ISO8583_MSG_SetField_Str(4, "abc", &m);
    uint8_t buf[16];
    unsigned char *p = buf;
    EXPECT_EQ(1, _FE_ISO8583_FIELD_Pack(4, &m, &h, &p, buf + sizeof buf));
    EXPECT_EQ(1, _FE_ISO8583_FIELD_Pack(129, &m, &h, &p, buf + sizeof buf));
    EXPECT_EQ(1, _FE_ISO8583_FIELD_Pack(-1, &m, &h, &p, buf + sizeof buf));
    EXPECT_EQ(1, _FE_ISO8583_FIELD_Pack(2, &m, &h, &p, buf + sizeof buf)) << "field 2 is absent";
    // All four refused calls share p, so this one check shows that none of them moved the write
    // position.
    EXPECT_EQ(buf, p);
    FE_ISO8583_MSG_Free(&m);
}

} // namespace
