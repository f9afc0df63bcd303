// The ':'-framed serial packet and its seeded CRC-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "errors.h"
#include "modbusio.h"
#include "modbusio_crc8.h"

namespace {

// The tests pass its length to crc8 as a literal 3, so a seed of another length means changing
// those calls too.
const char *const kSeed = "K5P";

ModBusPacket packet(char sender = 'P', char receiver = 'K', unsigned char rnd = 0x3C) {
    ModBusPacket p;
    mbio_reset(&p);
    p.sender = sender;
    p.receiver = receiver;
    p.rnd = rnd;
    return p;
}

std::string build(const std::string &data, const char *seed = kSeed, unsigned char rnd = 0x3C) {
    ModBusPacket p = packet('P', 'K', rnd);
    EXPECT_EQ(0, mbio_make("PA", data.c_str(), seed, &p));
    return p.frame;
}

std::string hex2(unsigned v) {
    char t[3];
    std::snprintf(t, sizeof t, "%02X", v);
    return t;
}

} // namespace

TEST(Crc8, CheckValueAndTable) {
    // 0xF4 is the usual check value of CRC-8 with polynomial 0x07 and start value 0; table entry 1
    // is the polynomial itself.
    EXPECT_EQ(0xF4, crc8("123456789", 9));
    EXPECT_EQ(0x00, crc8("", 0));
    EXPECT_EQ(0x07, KCRC8Table[1]);
    EXPECT_EQ(0xF3, KCRC8Table[255]);
    // Continuing a CRC equals computing it over the joined bytes.
    EXPECT_EQ(crc8("123456789", 9), crc8i("456789", 6, crc8("123", 3)));
}

TEST(Crc8, RandomByteNeverReaches255) {
    for (int i = 0; i < 5000; ++i) {
        // Random draws cannot prove the bound, but if 255 came up once in 256 draws, 5000 draws
        // would miss it with a chance of about 3 in a billion.
        ASSERT_LT(rnd8(), 255);
    }
}

TEST(Crc8, ScramblerRoundTrips) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    unsigned char out[256];
    ASSERT_EQ(0, crc_encrypt(bytes, sizeof bytes, out));
    bool seen[256] = {};
    for (unsigned char b : out) {
        seen[b] = true; // a permutation: every value once
    }
    for (bool s : seen) {
        EXPECT_TRUE(s);
    }
    ASSERT_EQ(0, crc_decrypt_self(out, sizeof out));
    EXPECT_EQ(0, std::memcmp(bytes, out, sizeof bytes));

    char hex[9];
    // 4 bytes make 8 digits and the terminator needs a ninth place; the returned 8 does not count
    // it.
    EXPECT_EQ(EEr_SmallBuffer, crc_encrypt_hex(bytes, 4, hex, 8));
    ASSERT_EQ(8, crc_encrypt_hex(bytes, 4, hex, 9));
    unsigned char back[4] = {};
    EXPECT_EQ(4, crc_decrypt_hex(hex, 8, back, sizeof back));
    EXPECT_EQ(0, std::memcmp(bytes, back, 4));
    EXPECT_EQ(EEr_InvalidFormat, crc_decrypt_hex(hex, 7, back, sizeof back));
    // An output that is too small is reported as EEr_InvalidFormat here, the same as an odd digit
    // count or a character that is no hex digit.
    EXPECT_EQ(EEr_InvalidFormat, crc_decrypt_hex(hex, 8, back, 3));
    EXPECT_EQ(EEr_InvalidFormat, crc_decrypt_hex("0G", 2, back, sizeof back));
    EXPECT_EQ(EEr_InvalidPointer, crc_encrypt(nullptr, 1, out));
}

TEST(FrameBuild, LayoutAndCrcCoverage) {
    // Empty data: 13 characters, length 00, CRC over 6 characters.
    std::string empty = build("");
    // One colon, receiver, sender, and two characters each for command, length, random byte, CRC
    // and line end: 3 + 10 = 13.
    ASSERT_EQ(13u, empty.size());
    // The CRC starts from the seed and covers receiver, sender, command, length and data. The
    // colon stays outside.
    unsigned char crc = crc8i("KPPA00", 6, crc8(kSeed, 3));
    EXPECT_EQ(":KPPA00" + hex2(0x3C) + hex2(crc) + "\r\n", empty);

    std::string f = build("12345");
    crc = crc8i("KPPA0512345", 11, crc8(kSeed, 3));
    EXPECT_EQ(":KPPA0512345" "3C" + hex2(crc) + "\r\n", f);
    EXPECT_EQ(0, mbio_verify(f.c_str(), kSeed));

    // 255 data characters make the longest frame; 256 build nothing.
    std::string longest = build(std::string(255, 'd'));
    // FF is the largest length two hex digits can hold, and 255 + 13 = 268.
    EXPECT_EQ(268u, longest.size());
    EXPECT_EQ("FF", longest.substr(5, 2));
    ModBusPacket p = packet();
    std::strcpy(p.frame, "untouched");
    EXPECT_EQ(EEr_ModBus_LargeData, mbio_make("PA", std::string(256, 'd').c_str(), kSeed, &p));
    EXPECT_STREQ("untouched", p.frame);
}

TEST(FrameBuild, RandomByteIsOutsideTheCrcAndDataIsInside) {
    std::string a = build("DATA", kSeed, 0x01);
    std::string b = build("DATA", kSeed, 0xFE);
    // Data starts at offset 7, so with 4 data characters the random field is at 11 and the CRC at
    // 13.
    EXPECT_NE(a.substr(7 + 4, 2), b.substr(7 + 4, 2)); // the random fields differ
    EXPECT_EQ(a.substr(9 + 4, 2), b.substr(9 + 4, 2)); // the CRC does not
    EXPECT_EQ(0, mbio_verify(b.c_str(), kSeed));
    std::string c = build("DATB", kSeed, 0x01);
    // Only one byte differs, A against B, and this CRC always changes with a single byte.
    EXPECT_NE(a.substr(9 + 4, 2), c.substr(9 + 4, 2));
    // The seed matters.
    EXPECT_NE(build("DATA", "abc").substr(13, 2), a.substr(13, 2));
}

TEST(FrameBuild, RefusesBadArguments) {
    ModBusPacket p = packet('-', 'K');
    EXPECT_EQ(EEr_InvalidFormat, mbio_make("PA", "x", kSeed, &p));
    p = packet('P', ' ');
    EXPECT_EQ(EEr_InvalidFormat, mbio_make("PA", "x", kSeed, &p));
    p = packet();
    EXPECT_EQ(EEr_InvalidFormat, mbio_make("P", "x", kSeed, &p));
    EXPECT_EQ(EEr_InvalidPointer, mbio_make(nullptr, "x", kSeed, &p));
    EXPECT_EQ(EEr_InvalidPointer, mbio_make("PA", "x", kSeed, nullptr));
}

TEST(FrameBuild, DataBuiltInPlace) {
    ModBusPacket p = packet();
    char *area = mbio_data_reference(p.frame);
    std::strcpy(area, "INPLACE");
    // area lies inside p.frame, so the data already stands in the frame being built and must
    // survive the writing of the header.
    ASSERT_EQ(0, mbio_make("XY", area, kSeed, &p));
    // Compares the 7 header and 7 data characters only, because the CRC of the reference frame was
    // made with PA, not XY.
    EXPECT_EQ(build("INPLACE").replace(3, 2, "XY").substr(0, 14), std::string(p.frame).substr(0, 14));
    EXPECT_EQ(0, mbio_verify(p.frame, kSeed));
    EXPECT_STREQ("XY", p.cmd);
}

struct VerifyCase {
    const char *name;
    std::string frame;
    // Null makes mbio_verify accept the frame without comparing the CRC.
    const char *seed;
    int result;
};

class FrameCheck : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(FrameCheck, VerifyAndParseAgreeOnTheForm) {
    const VerifyCase &c = GetParam();
    EXPECT_EQ(c.result, mbio_verify(c.frame.c_str(), c.seed));
    // mbio_parse takes no seed and so cannot detect a wrong CRC; those cases are left out. Frames
    // over KModBusMaxFrame are not copied into the record.
    if (c.result != EEr_ModBus_CRC && c.frame.size() <= KModBusMaxFrame) {
        ModBusPacket p = packet('x', 'y', 0);
        std::memcpy(p.frame, c.frame.c_str(), c.frame.size() + 1);
        int r = mbio_parse(&p);
        EXPECT_EQ(c.result, r);
        if (r != 0) {
            EXPECT_EQ('x', p.sender); // nothing taken from a bad frame
        }
    }
}

namespace {
// The frame ends in two CRC digits, CR and LF, so the CRC starts 4 from the end whatever the data
// length.
std::string withCrc(std::string frame, const char *crc) {
    return frame.replace(frame.size() - 4, 2, crc);
}
// The same frame with its CRC field changed in one digit.
std::string wrongCrc(std::string frame) {
    char &digit = frame[frame.size() - 4];
    // Gives a different digit that is still valid hex: 0 becomes 1, anything else becomes 0.
    digit = digit == '0' ? '1' : '0';
    return frame;
}
} // namespace

// Offset 5 is the length field; "ab" needs 02, so both 01 and 03 are refused. A CRC field that is
// not hex counts as EEr_ModBus_CRC in mbio_verify, not as a bad form.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCheck,
    ::testing::Values(
        VerifyCase{"empty_data", build(""), kSeed, 0},
        VerifyCase{"longest", build(std::string(255, 'z')), kSeed, 0},
        VerifyCase{"too_long", build(std::string(255, 'z')) + "x", kSeed, EEr_ModBus_LargeData},
        VerifyCase{"twelve", build("").substr(0, 12), kSeed, EEr_SmallBuffer},
        VerifyCase{"no_colon", "#" + build("ab").substr(1), kSeed, EEr_InvalidFormat},
        VerifyCase{"no_crlf", build("ab").substr(0, 13) + "\n\n", kSeed, EEr_InvalidFormat},
        VerifyCase{"length_too_big", build("ab").replace(5, 2, "03"), kSeed, EEr_InvalidFormat},
        VerifyCase{"length_too_small", build("ab").replace(5, 2, "01"), kSeed, EEr_InvalidFormat},
        VerifyCase{"length_not_hex", build("ab").replace(5, 2, "0G"), kSeed, EEr_InvalidFormat},
        VerifyCase{"wrong_crc_without_seed", wrongCrc(build("ab")), nullptr, 0},
        VerifyCase{"wrong_crc_with_seed", wrongCrc(build("ab")), kSeed, EEr_ModBus_CRC},
        VerifyCase{"crc_not_hex", withCrc(build("ab"), "Z0"), kSeed, EEr_ModBus_CRC}),
    [](const ::testing::TestParamInfo<VerifyCase> &info) { return std::string(info.param.name); });

TEST(FrameParse, TakesTheFieldsApart) {
    ModBusPacket p = packet();
    std::string f = build("hello", kSeed, 0xA5);
    std::strcpy(p.frame, f.c_str());
    // Cleared so that the two values checked below can only come from the frame.
    p.sender = p.receiver = 0;
    ASSERT_EQ(0, mbio_parse(&p));
    EXPECT_EQ('K', p.receiver);
    EXPECT_EQ('P', p.sender);
    EXPECT_STREQ("PA", p.cmd);
    EXPECT_EQ(0xA5, p.rnd);
    EXPECT_EQ(crc8i("KPPA05hello", 11, crc8(kSeed, 3)), p.crc);

    // With 5 data characters the random field is at offset 12.
    std::strcpy(p.frame, build("hello").replace(12, 2, "ZZ").c_str());
    EXPECT_EQ(EEr_ModBus_InvalidHex, mbio_parse(&p));
    // A record whose frame holds no terminator at all.
    std::memset(p.frame, 'A', sizeof p.frame);
    EXPECT_EQ(EEr_ModBus_LargeData, mbio_parse(&p));
}

TEST(FrameData, SizeAndCopyAreBoundedByTheText) {
    std::string f = build("abcdef");
    EXPECT_EQ(6, mbio_data_size(f.c_str()));
    EXPECT_EQ(f.c_str() + 7, mbio_data_pointer(f.c_str()));
    // The end pointer is the last data character, not one past it: 7 + 6 - 1 = 12.
    EXPECT_EQ(f.c_str() + 12, mbio_data_pointer_end(f.c_str()));
    char des[8];
    EXPECT_EQ(EEr_SmallBuffer, mbio_data_copy(f.c_str(), des, 6));
    EXPECT_EQ(6, mbio_data_copy(f.c_str(), des, 7));
    EXPECT_STREQ("abcdef", des);

    // A length field that claims more data than the text holds.
    std::string lying = f;
    lying.replace(5, 2, "FF");
    // FF claims 255 data characters while the text has 19 in all, so a size taken from the field
    // alone would lead reads past the end.
    EXPECT_EQ(EEr_InvalidFormat, mbio_data_size(lying.c_str()));
    EXPECT_EQ(nullptr, mbio_data_pointer_end(lying.c_str()));
    char big[300];
    EXPECT_EQ(EEr_InvalidFormat, mbio_data_copy(lying.c_str(), big, sizeof big));

    EXPECT_EQ(EEr_ModBus_InvalidHex, mbio_data_size(std::string(f).replace(5, 2, "G0").c_str()));
    // A header alone is refused even with length 00, since the shortest frame has 13 characters.
    EXPECT_EQ(EEr_InvalidFormat, mbio_data_size(":KPPA00"));
    EXPECT_EQ(nullptr, mbio_data_pointer(":KPPA00"));
    EXPECT_EQ(EEr_InvalidPointer, mbio_data_size(nullptr));
    EXPECT_EQ(EEr_InvalidPointer, mbio_data_copy(f.c_str(), nullptr, 8));
}
