// The adapter's own helpers: the version characters and the tagged field-63
// blocks of the provider profile, from tables of bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "melvopsp.h"
#include "psp_support.h"

namespace {

// The length is passed because the blocks begin with a zero byte, where a C string would end.
std::string text(const uint8_t *b, int n) {
    return std::string(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
}

// The expected characters are tied to one version text: raising the displayed version means
// changing them here and the "015" in the KH06 test.
TEST(MelvoPsp, VersionCharactersComeFromTheDisplayVersion) {
    char major = 'x', minor = 'x', patch = 'x';
    melvoPSP().getApplicationVersion(major, minor, patch);
    EXPECT_EQ(std::string(" V 0.1.5"), Display_getVersionString());
    EXPECT_EQ('0', major);
    EXPECT_EQ('1', minor);
    EXPECT_EQ('5', patch);
}

// The two leading bytes are a BCD count of what follows them: 4 for the tag, 4 zeros, 8 of serial,
// 1 and 3 of version make 20, so 22 in all. The KH10 block counts 7 and adds 9, giving 31.
TEST(MelvoPsp, Kh06BlockCarriesSerialAndVersionAndKh10WhenAsked) {
    melvoPSP psp;
    uint8_t b[64] = {0};
    ASSERT_EQ(22, psp.zu_FillField63KH06Velkorad(b, false));
    std::string serial = psptest::serialNumber();
    // A serial shorter than eight characters is filled with '0' on the right, which keeps the
    // block at its fixed size.
    serial.resize(8, '0');
    EXPECT_EQ(std::string("\x00\x20", 2) + "KH06" + "0000" + serial + "0" + "015", text(b, 22));
    ASSERT_EQ(31, psp.zu_FillField63KH06Velkorad(b, true));
    EXPECT_EQ(std::string("\x00\x07", 2) + "KH10037", text(b + 22, 9));
}

// Without ids the count is 4 + 14 + 6 + 2 + 2 = 28. Each id sits behind a two-digit length, "00"
// when empty, so ids of 13 and 8 characters raise the count to 49 and the result to 51.
TEST(MelvoPsp, Kh01BlockCarriesBothIdsBehindItsBcdLength) {
    melvoPSP psp;
    uint8_t b[256] = {0};
    ASSERT_EQ(30, psp.fillKH01(b));
    EXPECT_EQ(std::string("\x00\x28", 2) + "KH01" + std::string(14, '0') + "04IC01" + "00" + "00",
              text(b, 30));
    // The ids are static members, so the object made above sees them, and they outlive this test
    // unless cleared at its end.
    melvoPSP::shenaseGhabz = "1234567890123";
    melvoPSP::shenasePardakht = "12345678";
    ASSERT_EQ(51, psp.fillKH01(b));
    EXPECT_EQ(std::string("\x00\x49", 2), text(b, 2));
    // The ids begin at offset 26, behind 2 length bytes, the tag, 14 zeros and "04IC01".
    EXPECT_EQ("131234567890123"
              "0812345678",
              text(b + 26, 25));
    // A length of 100 does not fit the two digits in front of an id, so the block is refused.
    melvoPSP::shenaseGhabz.assign(100, '1');
    EXPECT_EQ(EEr_InvalidArgument, psp.fillKH01(b));
    melvoPSP::shenaseGhabz.clear();
    melvoPSP::shenasePardakht.clear();
}

struct Kh02Case {
    std::string block;
    int result;
    std::vector<std::pair<int, std::string>> entries;
};

class Kh02 : public ::testing::TestWithParam<Kh02Case> {};

// The mask is four hexadecimal characters and its highest bit is entry 1: "8001" announces entries
// 1 and 16. Each entry is two BCD length bytes and then its data.
TEST_P(Kh02, EntriesFollowTheMaskFromItsHighestBit) {
    const Kh02Case &c = GetParam();
    std::vector<melvoPSP::ST_Kh02Fields> entries;
    EXPECT_EQ(c.result, melvoPSP().parseKH02Tag(reinterpret_cast<const uint8_t *>(c.block.data()),
                                                static_cast<uint32_t>(c.block.size()), entries));
    // Must stop the test on a mismatch, since the loop indexes both vectors by the size of one.
    ASSERT_EQ(c.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(c.entries[i].first, entries[i].id);
        EXPECT_EQ(c.entries[i].second, std::string(entries[i].data.begin(), entries[i].data.end()));
    }
}

// A refused block hands out no entries, not even those read before the fault: the last case holds
// a good "ab" for entry 1 but nothing for entry 16.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Kh02,
    ::testing::Values(
        Kh02Case{"8001" + std::string("\x00\x02", 2) + "ab" + std::string("\x00\x03", 2) + "xyz",
                 0,
                 {{1, "ab"}, {16, "xyz"}}},
        Kh02Case{"0000", 0, {}}, Kh02Case{"800", EEr_OperationFailed, {}}, // too short for its mask
        Kh02Case{"80g1", EEr_OperationFailed, {}},                         // mask not hexadecimal
        Kh02Case{
            "8000" + std::string("\x00\x09", 2) + "ab", EEr_OperationFailed, {}}, // past the block
        Kh02Case{"8001" + std::string("\x00\x02", 2) + "ab", EEr_OperationFailed, {}}));

struct Kh09Case {
    std::string block;
    int result;
    size_t messages;
    std::string reason, function;
};

class Kh09 : public ::testing::TestWithParam<Kh09Case> {};

// The block is a 2-character terminal type, a BCD byte count, the entries, a 4-character reason
// and a 3-character function code. One entry is 2 + 4 + 3 + 2 = 11 characters, so "E1012304507"
// splits into E1, 0123, 045 and 07.
TEST_P(Kh09, FixedPartsAndElevenCharacterEntries) {
    const Kh09Case &c = GetParam();
    melvoPSP::ST_Kh09Fields f = {};
    EXPECT_EQ(c.result, melvoPSP().parseKH09Tag(reinterpret_cast<const uint8_t *>(c.block.data()),
                                                static_cast<uint32_t>(c.block.size()), f));
    EXPECT_EQ(c.messages, f.messages.size());
    EXPECT_EQ(c.reason, f.messageReason);
    EXPECT_EQ(c.function, f.functionCode);
    // messages[0] exists only when an entry was read; indexing the empty vector would be
    // undefined.
    if (c.result == 0 && c.messages > 0) {
        EXPECT_STREQ("T1", f.terminalType);
        EXPECT_STREQ("E1", f.messages[0].shedatKhata);
        EXPECT_STREQ("0123", f.messages[0].errorCode);
        EXPECT_STREQ("045", f.messages[0].numBitError);
        EXPECT_STREQ("07", f.messages[0].numSubBitError);
    }
}

// The counts are BCD, so 0x11 means 11 bytes and one entry, and 0x22 means 22 and two. "R00" fails
// because reason and function code need seven characters.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Kh09,
    ::testing::Values(
        Kh09Case{"T1" + std::string("\x00\x11", 2) + "E1012304507" + "R001" + "F02", 0, 1, "R001",
                 "F02"},
        Kh09Case{"T1" + std::string("\x00\x00", 2) + "R001" + "F02", 0, 0, "R001", "F02"},
        Kh09Case{"T1" + std::string("\x00\x00", 2) + "R00", EEr_OperationFailed, 0, "", ""},
        // announces two entries where one is there
        Kh09Case{"T1" + std::string("\x00\x22", 2) + "E1012304507" + "R001" + "F02",
                 EEr_OperationFailed, 0, "", ""}));

} // namespace
