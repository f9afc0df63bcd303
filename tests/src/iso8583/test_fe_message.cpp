// Whole messages: bitmaps, unpacking of received bytes, round trips of every
// field over random values, the purchase request and reply, storage modes
// and the dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fe_iso8583.h"
#include "fe_test_support.h"

using fetest::Hex;
using fetest::ToHex;

namespace {

using Fields = std::vector<std::pair<int, std::string>>;

// Checks whole messages by packing and unpacking them and comparing fields and bytes. Msg owns a
// message with dynamic storage and frees it on leaving the scope, also when an assertion returns
// early; copying is deleted because two owners would free the same values. PackAll and UnpackExact
// run the library with the 1993 definitions, and the round trips, the tables and the dump tests
// build on them. Tests of static storage use a plain FE_ISO8583_MSG and free it themselves.
struct Msg {
    Msg() { FE_ISO8583_MSG_Init(nullptr, 0, &m); }
    ~Msg() { FE_ISO8583_MSG_Free(&m); }
    Msg(const Msg &) = delete;
    Msg &operator=(const Msg &) = delete;
    // An absent field gives the marker "<absent>", which keeps it apart from a field that is
    // present but empty. The value is taken by its length, so NULs inside it are kept.
    std::string Get(int f) const
    {
        unsigned char *v = nullptr;
        uint16_t n = 0;
        if (FE_ISO8583_MSG_GetField_Bin(f, &m, &v, &n) != 0)
            return "<absent>";
        return std::string(reinterpret_cast<char *>(v), n);
    }
    FE_ISO8583_MSG m;
};

FE_ISO8583_HANDLER Handler()
{
    FE_ISO8583_HANDLER h;
    FE_ISO8583_DEFS_1993_GetHandler(&h);
    return h;
}

// Input in a heap block of exactly its size, so that a read past it is caught.
int UnpackExact(const std::vector<uint8_t> &bytes, FE_ISO8583_MSG *m)
{
    FE_ISO8583_HANDLER h = Handler();
    // Empty input still gets a block of one byte, so the unpacker sees a valid pointer with length
    // 0; the null pointer has its own test. The block is freed on return, so whatever a test reads
    // from the message afterwards must be the message's own copy.
    std::unique_ptr<uint8_t[]> in(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), in.get());
    return FE_ISO8583_MSG_Unpack(&h, in.get(), static_cast<uint16_t>(bytes.size()), m);
}

// Returns the packed frame, or an empty vector when packing is expected to fail. The checks are
// EXPECT and not ASSERT, because ASSERT works only in functions that return void; a caller
// therefore goes on after a failure here.
std::vector<uint8_t> PackAll(const FE_ISO8583_MSG &m, int expectRc = 0)
{
    FE_ISO8583_HANDLER h = Handler();
    // 65535 is the largest length a uint16_t can report, so the buffer is as large as a frame can
    // be.
    std::vector<uint8_t> buf(65535);
    // Starts at a value other than 0, so the check below shows that a failed packing sets the
    // length to 0 itself.
    uint16_t len = 0xABCD;
    EXPECT_EQ(expectRc, FE_ISO8583_MSG_Pack(&h, &m, buf.data(), buf.size(), &len));
    if (expectRc != 0) {
        EXPECT_EQ(0, len);
    }
    buf.resize(len);
    return buf;
}

// ---- Random values within a field's definition ----

struct Value {
    std::string set;      // what the caller stores
    std::string readBack; // what unpacking gives
};

// Draws a value that the packer must accept for this definition and works out how it will look
// after unpacking. The rows of the single-field tests fix the same padding rules with written-out
// bytes.
Value RandomValue(const FE_ISO8583_FIELD_DEF &d, std::mt19937 &rng)
{
    // Lengths are limited to what packing accepts: a track of 61 characters is refused even where
    // the definition would allow it.
    size_t max = d.len;
    if (d.fieldType == FE_ISO8583_FT_Z && max > 60)
        max = 60; // the track-2 work area
    size_t n;
    // One draw in eight gives an empty value and one in eight a full one, so both ends come up
    // often; the others spread over 0 to max. A fixed track field is always filled, since packing
    // refuses a short one.
    const unsigned pick = rng() % 8;
    if (d.fieldType == FE_ISO8583_FT_Z && d.varLen == FE_ISO8583_VL_FIXED)
        n = max;
    else if (pick == 0)
        n = 0;
    else if (pick == 1)
        n = max;
    else
        n = rng() % (max + 1);
    Value v;
    for (size_t i = 0; i < n; ++i) {
        switch (d.fieldType) {
        case FE_ISO8583_FT_N:
        case FE_ISO8583_FT_XN:
            v.set += static_cast<char>('0' + rng() % 10);
            break;
        case FE_ISO8583_FT_Z:
            // Index 0 to 10 covers the ten digits and the separator and does not reach the
            // literal's terminating NUL.
            v.set += "0123456789="[rng() % 11];
            break;
        default:
            // Text and binary fields take any byte, NUL included, because neither packing nor
            // unpacking filters them.
            v.set += static_cast<char>(rng() % 256);
        }
    }
    v.readBack = v.set;
    // Only fixed fields are padded. Numbers get zeros in front, so "987" in six digits reads back
    // as "000987"; binary values get NULs behind and text gets blanks behind.
    if (d.varLen == FE_ISO8583_VL_FIXED && n < max) {
        if (d.fieldType == FE_ISO8583_FT_N || d.fieldType == FE_ISO8583_FT_XN)
            v.readBack = std::string(max - n, '0') + v.set;
        else if (d.fieldType == FE_ISO8583_FT_B || d.fieldType == FE_ISO8583_FT_NS)
            v.readBack = v.set + std::string(max - n, '\0');
        else
            v.readBack = v.set + std::string(max - n, ' ');
    }
    return v;
}

// Packs `fields` behind an MTI, unpacks the bytes and compares every field.
void RoundTrip(const std::vector<int> &fields, std::mt19937 &rng)
{
    Msg out;
    ASSERT_EQ(0, FE_ISO8583_MSG_SetField_Str(0, "0200", &out.m));
    // Each field starts as absent, so the comparison also catches a field that appears without
    // having been set.
    std::vector<std::string> expected(FE_ISO8583_MAX_FIELDS, "<absent>");
    expected[0] = "0200";
    for (int f : fields) {
        Value v = RandomValue(_iso8583_1993_fields[f], rng);
        ASSERT_EQ(0, FE_ISO8583_MSG_SetField_Bin(f, v.set.data(),
                                                 static_cast<uint16_t>(v.set.size()), &out.m));
        expected[f] = v.readBack;
    }
    std::vector<uint8_t> wire = PackAll(out.m);
    // PackAll only records its failures, so this stops before an empty frame is unpacked.
    ASSERT_FALSE(wire.empty());
    Msg back;
    ASSERT_EQ(0, UnpackExact(wire, &back.m)) << ToHex(wire);
    // Field 1 is left out because unpacking stores the received bitmap there, which the sender did
    // not set.
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f)
        if (f != 1) {
            ASSERT_EQ(expected[f], back.Get(f)) << "field " << f;
        }
    // Packing what was read gives the same bytes again.
    EXPECT_EQ(wire, PackAll(back.m));
}

// Leaves out field 0, which RoundTrip sets itself, field 1, the bitmap, and field 65, which
// packing refuses.
std::vector<int> CarriedFields()
{
    std::vector<int> v;
    for (int f = 2; f < FE_ISO8583_MAX_FIELDS; ++f)
        if (f != 65)
            v.push_back(f);
    return v;
}

TEST(RoundTrip, EveryFieldOverRandomValues)
{
    // With a fixed seed and plain remainders instead of library distributions, the same values
    // come up on each run and platform, so a failure can be repeated. The one generator runs
    // through all the fields, so a change to one field's draws shifts the values of those after
    // it.
    std::mt19937 rng(8583);
    for (int f : CarriedFields())
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE("field " + std::to_string(f));
            RoundTrip({f}, rng);
        }
}

TEST(RoundTrip, RandomMessages)
{
    std::mt19937 rng(1993);
    for (int i = 0; i < 400; ++i) {
        std::vector<int> fields;
        // The density is drawn once per message: each field is present with a chance between 1/16
        // and 6/16. This gives sparse as well as crowded messages, with and without a second
        // bitmap.
        const unsigned density = 1 + rng() % 6;
        for (int f : CarriedFields())
            if (rng() % 16 < density)
                fields.push_back(f);
        SCOPED_TRACE("message " + std::to_string(i));
        RoundTrip(fields, rng);
    }
}

// ---- The purchase request and its reply ----

std::string PurchaseWire()
{
    // The bitmap can be read bit by bit, the highest bit first: 30 marks fields 3 and 4, 38 marks
    // 11 to 13, 05 marks 22 and 24, 80 marks 25, 20 marks 35, C1 marks 41, 42 and 48, 90 marks 49
    // and 52, and 01 marks 64. The frame has 120 bytes. Prefix 34 of the track counts characters
    // and covers 17 bytes; 00 26 of field 48 counts bytes.
    return "02 00"
           " 30 38 05 80 20 C1 90 01"                               // bitmap
           " 00 00 00"                                              // 3
           " 00 00 00 25 00 00"                                     // 4
           " 00 01 23"                                              // 11
           " 15 30 45"                                              // 12
           " 12 21"                                                 // 13
           " 00 21"                                                 // 22
           " 00 03"                                                 // 24
           " 00"                                                    // 25
           " 34 60 37 99 12 34 56 78 90 D2 81 21 01 12 34 56 78 90" // 35
           " 31 30 32 30 33 30 34 30"                               // 41
           " 30 30 30 30 30 30 30 31 32 33 34 35 36 37 38"          // 42
           " 00 26 09 01 50 54 30 30 31 32 33 34 09 02 20 56 20 30 2E 31 2E 35"
           " 02 03 30 02 15 32"                                     // 48
           " 33 36 34"                                              // 49
           " 8A 00 3F 12 C4 55 90 01"                               // 52
           " 41 42 43 44 31 32 33 34";                              // 64
}

TEST(Purchase, RequestPacksToItsFrameAndBack)
{
    Msg req;
    ASSERT_EQ(0, fetest::SetPurchaseRequest(&req.m));
    std::vector<uint8_t> wire = PackAll(req.m);
    // The frame is compared with literal bytes, so an error made alike in packing and unpacking,
    // which a round trip would hide, still shows.
    EXPECT_EQ(ToHex(Hex(PurchaseWire())), ToHex(wire));

    Msg back;
    ASSERT_EQ(0, UnpackExact(wire, &back.m));
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f)
        if (f != 1) {
            // Comparing directly with the request works only while its values fill their fixed
            // fields; a shorter value would come back padded.
            EXPECT_EQ(req.Get(f), back.Get(f)) << "field " << f;
        }
    // After unpacking, field 1 holds the raw bitmap as received, here 8 bytes because no field
    // above 64 is present.
    EXPECT_EQ("30 38 05 80 20 C1 90 01",
              ToHex(reinterpret_cast<const uint8_t *>(back.Get(1).data()), 8));
}

TEST(Purchase, ReplyRoundTrips)
{
    Msg rep;
    ASSERT_EQ(0, fetest::SetPurchaseReply(&rep.m));
    std::vector<uint8_t> wire = PackAll(rep.m);
    Msg back;
    ASSERT_EQ(0, UnpackExact(wire, &back.m));
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f)
        if (f != 1) {
            EXPECT_EQ(rep.Get(f), back.Get(f)) << "field " << f;
        }
    EXPECT_EQ("00", back.Get(39));
    EXPECT_EQ("A1B2C3", back.Get(38));
}

TEST(Purchase, PackRefusesABufferTooSmall)
{
    Msg req;
    ASSERT_EQ(0, fetest::SetPurchaseRequest(&req.m));
    const size_t need = Hex(PurchaseWire()).size();
    FE_ISO8583_HANDLER h = Handler();
    // Of 120 bytes the rooms are 119, 112, 5 and 0. 112 holds everything but the 8 bytes of field
    // 64, 5 ends inside the bitmap, and 0 has no place even for the MTI.
    for (size_t room : {need - 1, need - 8, size_t{5}, size_t{0}}) {
        std::vector<uint8_t> buf(need + 8, 0xEE);
        uint16_t len = 99;
        EXPECT_EQ(1, FE_ISO8583_MSG_Pack(&h, &req.m, buf.data(), room, &len)) << room;
        EXPECT_EQ(0, len);
        // The bytes behind the room must keep their filling, wherever the packing stopped.
        for (size_t i = room; i < buf.size(); ++i)
            ASSERT_EQ(0xEE, buf[i]) << "room " << room << " byte " << i;
    }
    std::vector<uint8_t> buf(need);
    uint16_t len = 0;
    // A buffer of exactly the frame's size is enough.
    EXPECT_EQ(0, FE_ISO8583_MSG_Pack(&h, &req.m, buf.data(), need, &len));
    EXPECT_EQ(need, len);
}

// ---- Bitmaps ----

struct BitmapCase {
    const char *name;
    std::vector<int> fields;
    int rc;
    const char *bitmap;
};

class BitmapTable : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapTable, AnnouncesThePresentFields)
{
    const BitmapCase &c = GetParam();
    // The values do not matter here, only that the fields are set. An empty one counts as present
    // too, so its bit must appear all the same.
    std::mt19937 rng(64);
    Msg m;
    FE_ISO8583_MSG_SetField_Str(0, "0800", &m.m);
    for (int f : c.fields) {
        Value v = RandomValue(_iso8583_1993_fields[f], rng);
        ASSERT_EQ(0, FE_ISO8583_MSG_SetField_Bin(f, v.set.data(),
                                                 static_cast<uint16_t>(v.set.size()), &m.m));
    }
    std::vector<uint8_t> wire = PackAll(m.m, c.rc);
    if (c.rc != 0)
        return;
    // The bitmap starts behind the two MTI bytes. It is 8 bytes long, or 16 when a field above 64
    // is present.
    const std::vector<uint8_t> bm = Hex(c.bitmap);
    ASSERT_GE(wire.size(), 2 + bm.size());
    EXPECT_EQ(c.bitmap, ToHex(wire.data() + 2, bm.size()));
    Msg back;
    ASSERT_EQ(0, UnpackExact(wire, &back.m));
    // The length of field 1 tells a receiver whether a second bitmap came: 8 or 16.
    EXPECT_EQ(bm.size(), back.m.field[1].len);
}

// Field 70 is the sixth bit of the second block (70 - 64 = 6), so its first byte is 04, and the
// leading 80 of the first block announces that block. Bit 65 would announce a third block, so a
// field 65 set by the caller makes the whole packing fail, also beside valid fields. A value in
// field 1 is ignored: fields 1 and 3 give 20, not A0.
INSTANTIATE_TEST_SUITE_P(
    Pack, BitmapTable,
    ::testing::Values(
        BitmapCase{"mti_only", {}, 0, "00 00 00 00 00 00 00 00"},
        BitmapCase{"primary_only", {3, 4, 11}, 0, "30 20 00 00 00 00 00 00"},
        BitmapCase{"field_2", {2}, 0, "40 00 00 00 00 00 00 00"},
        BitmapCase{"field_64", {64}, 0, "00 00 00 00 00 00 00 01"},
        BitmapCase{"field_70", {70}, 0, "80 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00"},
        BitmapCase{"field_66", {66}, 0, "80 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00"},
        BitmapCase{"field_128", {128}, 0, "80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
        BitmapCase{"both_ends_of_both", {2, 64, 66, 128}, 0,
                   "C0 00 00 00 00 00 00 01 40 00 00 00 00 00 00 01"},
        BitmapCase{"caller_value_of_field_1_ignored", {1, 3}, 0, "20 00 00 00 00 00 00 00"},
        BitmapCase{"field_65_never_carried", {65}, 1, ""},
        BitmapCase{"field_65_beside_others", {3, 65, 70}, 1, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Unpacking received bytes ----

const char *kBase = "02 00 30 20 00 00 00 00 00 00 00 00 00 00 00 00 00 50 00 00 09 87";
// Bit 1 announces the second bitmap, and 04 in that one marks field 70, whose three digits arrive
// as 03 01.
const char *kSecondary = "08 00 80 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 03 01";

struct UnpackCase {
    const char *name;
    std::string wire;
    int rc;
    Fields fields; // present after a successful unpack
};

class UnpackTable : public ::testing::TestWithParam<UnpackCase> {};

// Besides the listed values it counts the fields present, so a field too many fails as well. Field
// 1 is not counted, and so the lists leave it out. For refused input only the return code is
// checked.
TEST_P(UnpackTable, ReadsOrRefuses)
{
    const UnpackCase &c = GetParam();
    Msg m;
    EXPECT_EQ(c.rc, UnpackExact(Hex(c.wire), &m.m));
    if (c.rc != 0)
        return;
    int present = 0;
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f)
        present += (f != 1 && FE_ISO8583_MSG_HaveField(f, &m.m)) ? 1 : 0;
    EXPECT_EQ(static_cast<int>(c.fields.size()), present);
    for (const auto &[f, v] : c.fields)
        EXPECT_EQ(v, m.Get(f)) << "field " << f;
}

// Drops bytes from the end of a frame; `bytes` must not exceed the frame's size. On kBase, 1 cuts
// into field 11, and 3 removes that field while its bit stays set.
std::string Cut(const std::string &hex, size_t bytes)
{
    std::vector<uint8_t> v = Hex(hex);
    v.resize(v.size() - bytes);
    return ToHex(v);
}

// The input must be used up exactly: bytes left over are refused just like missing ones. A bitmap
// is required even when it marks nothing, so an MTI alone fails and an MTI with eight zero bytes
// passes. Bit 65 brings a third block, which is read and accepted when it is empty; a bit set in
// it, here field 130, is refused.
INSTANTIATE_TEST_SUITE_P(
    Received, UnpackTable,
    ::testing::Values(
        UnpackCase{"request", kBase, 0, {{0, "0200"}, {3, "000000"}, {4, "000000005000"}, {11, "000987"}}},
        UnpackCase{"two_extra_bytes", std::string(kBase) + " 00 00", 1, {}},
        UnpackCase{"cut_inside_last_field", Cut(kBase, 1), 1, {}},
        UnpackCase{"ends_before_a_marked_field", Cut(kBase, 3), 1, {}},
        UnpackCase{"mti_only", "02 00", 1, {}},
        UnpackCase{"empty", "", 1, {}},
        UnpackCase{"half_mti", "02", 1, {}},
        UnpackCase{"cut_bitmap", "02 00 30 20 00", 1, {}},
        UnpackCase{"no_fields", "08 00 00 00 00 00 00 00 00 00", 0, {{0, "0800"}}},
        UnpackCase{"secondary_bitmap", kSecondary, 0, {{0, "0800"}, {70, "301"}}},
        UnpackCase{"secondary_missing", "08 00 80 00 00 00 00 00 00 00", 1, {}},
        UnpackCase{"secondary_cut", "08 00 80 00 00 00 00 00 00 00 04 00 00", 1, {}},
        UnpackCase{"third_block_with_a_field",
                   "08 00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00",
                   1, {}},
        UnpackCase{"third_block_empty",
                   "08 00 80 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                   0, {{0, "0800"}}},
        UnpackCase{"pan_prefix_not_decimal", "02 00 40 00 00 00 00 00 00 00 1A 60 37 99 12 34", 1, {}},
        UnpackCase{"pan_over_maximum",
                   "02 00 40 00 00 00 00 00 00 00 20 60 37 99 12 34 56 78 90 12 34", 1, {}},
        UnpackCase{"pan_past_input", "02 00 40 00 00 00 00 00 00 00 16 60 37 99", 1, {}},
        UnpackCase{"track_two", "02 00 00 00 00 00 20 00 00 00 06 12 D3 45", 0,
                   {{0, "0200"}, {35, "12=345"}}},
        UnpackCase{"track_two_bad_nibble", "02 00 00 00 00 00 20 00 00 00 04 12 B4", 1, {}},
        UnpackCase{"lll_text", "02 00 00 00 00 00 00 01 00 00 00 03 41 42 43", 0,
                   {{0, "0200"}, {48, "ABC"}}},
        UnpackCase{"terminal_id_with_blanks", "02 00 00 00 00 00 00 80 00 00 41 42 43 31 32 33 20 20",
                   0, {{0, "0200"}, {41, "ABC123  "}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A failed unpacking does not clear the message: fields 3 and 4 stay readable although field 11 is
// missing. A caller therefore has to go by the return code and not by the presence of fields, and
// still has to free the message.
TEST(Unpack, KeepsTheFieldsReadBeforeAnError)
{
    Msg m;
    EXPECT_EQ(1, UnpackExact(Hex(Cut(kBase, 3)), &m.m));
    EXPECT_EQ("000000", m.Get(3));
    EXPECT_EQ("000000005000", m.Get(4));
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(11, &m.m));
}

// Unpacking does not merge into existing content. The message keeps the field it had and takes
// none from the input, so each frame needs an empty message.
TEST(Unpack, RefusesAMessageThatIsNotEmpty)
{
    Msg m;
    FE_ISO8583_MSG_SetField_Str(39, "00", &m.m);
    EXPECT_EQ(1, UnpackExact(Hex(kBase), &m.m));
    EXPECT_EQ("00", m.Get(39));
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(0, &m.m));
}

// A missing handler, input or message gives return code 1 like any other refusal; the message is
// otherwise valid in the first two calls.
TEST(Unpack, RefusesMissingArguments)
{
    FE_ISO8583_HANDLER h = Handler();
    const uint8_t in[2] = {0x08, 0x00};
    Msg m;
    EXPECT_EQ(1, FE_ISO8583_MSG_Unpack(nullptr, in, 2, &m.m));
    EXPECT_EQ(1, FE_ISO8583_MSG_Unpack(&h, nullptr, 0, &m.m));
    EXPECT_EQ(1, FE_ISO8583_MSG_Unpack(&h, in, 2, nullptr));
}

// ---- Storage: static and dynamic ----

TEST(Storage, DynamicModeReplacesAValue)
{
    Msg m;
    EXPECT_EQ(0, FE_ISO8583_MSG_SetField_Str(4, "5000", &m.m));
    // With dynamic storage a second value replaces the first one completely, although it is
    // shorter.
    EXPECT_EQ(0, FE_ISO8583_MSG_SetField_Str(4, "77", &m.m));
    EXPECT_EQ("77", m.Get(4));
}

// A value takes its length plus one byte for the NUL. Of the 12 bytes "5000" uses 5, which leaves
// 7: seven digits need 8 and are refused, six fit exactly, and then even an empty value has no
// room. The refused attempts use up nothing, otherwise the six digits would not fit.
TEST(Storage, StaticModeRefusesASecondValueAndAFullWindow)
{
    unsigned char buf[12];
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(buf, sizeof buf, &m);
    EXPECT_EQ(0, FE_ISO8583_MSG_SetField_Str(4, "5000", &m)); // 5 bytes
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Str(4, "77", &m));
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Str(11, "1234567", &m)); // 8 of 7 left
    EXPECT_EQ(0, FE_ISO8583_MSG_SetField_Str(11, "123456", &m));  // exactly 7
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Str(12, "", &m));        // no room for the NUL
    char *v = nullptr;
    ASSERT_EQ(0, FE_ISO8583_MSG_GetField_Str(4, &m, &v));
    // The first value is unchanged after the refused second one and lies at the very start of the
    // caller's buffer.
    EXPECT_STREQ("5000", v);
    EXPECT_EQ(buf, reinterpret_cast<unsigned char *>(v));
    // Freeing also empties a static message: its fields become absent and the pointer to the next
    // free byte is cleared. The buffer itself is a local array and stays with the caller.
    FE_ISO8583_MSG_Free(&m);
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(4, &m));
    EXPECT_EQ(nullptr, m.sPtrNext);
}

TEST(Storage, StaticUnpackTakesNothingFromTheHeap)
{
    Msg req;
    ASSERT_EQ(0, fetest::SetPurchaseRequest(&req.m));
    std::vector<uint8_t> wire = PackAll(req.m);
    std::vector<unsigned char> buf(1024);
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(buf.data(), static_cast<uint16_t>(buf.size()), &m);
    ASSERT_EQ(0, UnpackExact(wire, &m));
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f) {
        if (m.field[f].ptr == nullptr)
            continue;
        // Each stored value, the bitmap in field 1 included, must lie between the start and the
        // end of the caller's buffer.
        EXPECT_GE(m.field[f].ptr, buf.data()) << f;
        EXPECT_LE(m.field[f].ptr + m.field[f].len, buf.data() + buf.size()) << f;
        if (f != 1) {
            EXPECT_EQ(req.Get(f), std::string(reinterpret_cast<char *>(m.field[f].ptr), m.field[f].len));
        }
    }
    // The same message packs again from static storage.
    FE_ISO8583_HANDLER h = Handler();
    std::vector<uint8_t> again(wire.size());
    uint16_t len = 0;
    EXPECT_EQ(0, FE_ISO8583_MSG_Pack(&h, &m, again.data(), again.size(), &len));
    EXPECT_EQ(wire, again);
    FE_ISO8583_MSG_Free(&m);
}

// The track of 34 characters and the 26 bytes of field 48 alone exceed the 40 bytes, so the
// unpacking has to stop on the way, although the input is valid.
TEST(Storage, StaticUnpackRefusesAWindowTooSmall)
{
    Msg req;
    ASSERT_EQ(0, fetest::SetPurchaseRequest(&req.m));
    std::vector<uint8_t> wire = PackAll(req.m);
    unsigned char buf[40];
    FE_ISO8583_MSG m;
    FE_ISO8583_MSG_Init(buf, sizeof buf, &m);
    EXPECT_EQ(1, UnpackExact(wire, &m));
    FE_ISO8583_MSG_Free(&m);
}

TEST(Storage, FieldAccessors)
{
    Msg m;
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Str(129, "1", &m.m));
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Str(-1, "1", &m.m));
    // A null pointer with a non-zero length is refused, whereas null text further down is stored
    // as an empty value and makes its field present.
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Bin(3, nullptr, 2, &m.m));
    EXPECT_EQ(1, FE_ISO8583_MSG_SetField_Str(3, "1", nullptr));
    EXPECT_EQ(0, FE_ISO8583_MSG_SetField_Str(44, nullptr, &m.m)) << "null text is empty";
    EXPECT_TRUE(FE_ISO8583_MSG_HaveField(44, &m.m));
    EXPECT_EQ("", m.Get(44));
    EXPECT_EQ(0, FE_ISO8583_MSG_SetField_Bin(52, "\x01\x00\x02", 3, &m.m));
    EXPECT_EQ(std::string("\x01\x00\x02", 3), m.Get(52));
    // Binary values get a NUL behind them as well, outside the reported length of 3.
    EXPECT_EQ(0, m.m.field[52].ptr[3]);

    // The refused calls above have not made field 3 present.
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(3, &m.m));
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(129, &m.m));
    EXPECT_FALSE(FE_ISO8583_MSG_HaveField(44, nullptr));
    // The outputs start with values other than null and 0, which are not dereferenced, to show
    // that a failed read clears them. A caller that overlooks the return code then finds null and
    // not an old pointer.
    char *s = reinterpret_cast<char *>(1);
    EXPECT_EQ(1, FE_ISO8583_MSG_GetField_Str(3, &m.m, &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(1, FE_ISO8583_MSG_GetField_Str(200, &m.m, &s));
    unsigned char *b = reinterpret_cast<unsigned char *>(1);
    uint16_t n = 7;
    EXPECT_EQ(1, FE_ISO8583_MSG_GetField_Bin(3, &m.m, &b, &n));
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0, n);
}

TEST(Pack, RefusesAFieldTheHandlerDoesNotDefine)
{
    FE_ISO8583_HANDLER h;
    // Only definitions 0 to 49 are given, so field 4 can be packed and field 60 cannot.
    FE_ISO8583_COMMON_SetHandler(_iso8583_1993_fields, 50, &h);
    Msg m;
    FE_ISO8583_MSG_SetField_Str(0, "0200", &m.m);
    FE_ISO8583_MSG_SetField_Str(4, "1", &m.m);
    std::vector<uint8_t> buf(256);
    uint16_t len = 0;
    EXPECT_EQ(0, FE_ISO8583_MSG_Pack(&h, &m.m, buf.data(), buf.size(), &len));
    FE_ISO8583_MSG_SetField_Str(60, "1", &m.m);
    EXPECT_EQ(1, FE_ISO8583_MSG_Pack(&h, &m.m, buf.data(), buf.size(), &len));
    // `len` held the size of the first frame, so 0 shows that a failed packing does not leave an
    // old length behind.
    EXPECT_EQ(0, len);
    EXPECT_EQ(1, FE_ISO8583_MSG_Pack(nullptr, &m.m, buf.data(), buf.size(), &len));
    EXPECT_EQ(1, FE_ISO8583_MSG_Pack(&h, &m.m, nullptr, buf.size(), &len));
}

TEST(Pack, StopsAtTheFirstBadField)
{
    // An NII of four digits in the three-digit field 24: no frame.
    Msg m;
    ASSERT_EQ(0, fetest::SetPurchaseRequest(&m.m));
    // "0003" is refused for its four digits although its first one is 0 and its value would fit;
    // the bytes 00 03 in the purchase frame come from a three-digit value and the pad nibble.
    FE_ISO8583_MSG_SetField_Str(24, "0003", &m.m);
    PackAll(m.m, 1);
}

// ---- The dump ----

std::string DumpOf(const FE_ISO8583_MSG &m, const char *eol)
{
    FE_ISO8583_HANDLER h = Handler();
    FILE *f = tmpfile();
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(0, FE_ISO8583_MSG_Dump(f, eol, &h, &m));
    std::string out;
    // The stream has just been written, and C requires a repositioning before it may be read.
    // tmpfile() deletes the file when it is closed.
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;)
        out += static_cast<char>(c);
    fclose(f);
    return out;
}

// The card number, the tracks, the PIN block and fields 62 and 63 keep their line but show no
// value, so a reader still sees that they were present. Other bytes that do not print, and the
// blank, appear as hex in brackets: "AB 1" becomes AB(20)1. The dump shows values as stored, so
// the amount is 5000 without leading zeros, and fields that are absent get no line.
TEST(Dump, ListsFieldsAndHidesSecrets)
{
    Msg m;
    FE_ISO8583_MSG_SetField_Str(0, "0200", &m.m);
    FE_ISO8583_MSG_SetField_Str(2, "6037991234567890", &m.m);
    FE_ISO8583_MSG_SetField_Str(4, "5000", &m.m);
    FE_ISO8583_MSG_SetField_Str(35, "6037991234567890=2812", &m.m);
    FE_ISO8583_MSG_SetField_Str(36, "6037991234567890", &m.m);
    FE_ISO8583_MSG_SetField_Str(41, "AB 1", &m.m);
    FE_ISO8583_MSG_SetField_Str(45, "B6037991234567890^NAME", &m.m);
    FE_ISO8583_MSG_SetField_Bin(52, fetest::kPinBlock, 8, &m.m);
    FE_ISO8583_MSG_SetField_Str(62, "00112233445566778899AABBCCDDEEFF", &m.m);
    FE_ISO8583_MSG_SetField_Str(63, "97123456789012", &m.m);
    FE_ISO8583_MSG_SetField_Bin(64, "\x01Z", 2, &m.m);
    EXPECT_EQ("\n--------------- ISO8583 MSG DUMP ---------------\n"
              "[000] 0200\n"
              "[002] \n"
              "[004] 5000\n"
              "[035] \n"
              "[036] \n"
              "[041] AB(20)1\n"
              "[045] \n"
              "[052] \n"
              "[062] \n"
              "[063] \n"
              "[064] (01)Z\n"
              "------------------------------------------------\n\n",
              DumpOf(m.m, nullptr));
}

// The line end applies to the blank lines and the ruled ones too. Null, as in the test before,
// stands for a plain "\n".
TEST(Dump, UsesTheCallersLineEnd)
{
    Msg m;
    FE_ISO8583_MSG_SetField_Str(39, "00", &m.m);
    EXPECT_EQ("\r\n--------------- ISO8583 MSG DUMP ---------------\r\n"
              "[039] 00\r\n"
              "------------------------------------------------\r\n\r\n",
              DumpOf(m.m, "\r\n"));
}

TEST(Dump, OfAnUnpackedPurchaseShowsNoCardData)
{
    Msg req;
    ASSERT_EQ(0, fetest::SetPurchaseRequest(&req.m));
    Msg back;
    ASSERT_EQ(0, UnpackExact(PackAll(req.m), &back.m));
    const std::string out = DumpOf(back.m, nullptr);
    // 603799 begins the card number in the track data, and (8a) is how the first byte of the PIN
    // block would look in the dump. The two checks after these make sure that the test does not
    // pass merely because nothing was dumped.
    EXPECT_EQ(std::string::npos, out.find("603799"));
    EXPECT_EQ(std::string::npos, out.find("(8a)"));
    EXPECT_NE(std::string::npos, out.find("[035] \n"));
    EXPECT_NE(std::string::npos, out.find("[041] 10203040\n"));
}

} // namespace
