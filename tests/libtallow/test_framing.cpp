// The key-device driver's own pieces, without a device: both CRC-16s, the
// hexadecimal conversions, the sequence counter, and the frame built and
// found again from tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library_shape.h"
#include "pos_mini.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Nine ASCII digits with no terminating zero, the customary CRC check text, so each variant can be
// held against its published check value.
const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The driver links the C library alone and takes the platform's clock from
// the process that loads it.
TEST(Library, LeavesTheRunTimeClockToTheLoadingProcess) {
    bool undefined = false;
    // nm prints a blank before the symbol, so the blank in the search keeps out a name that merely
    // ends in getruntime. A failed nm yields no such line and fails the test too.
    for (const std::string &line : shape::run("nm -D --undefined-only '" PAYTERM_BINARY_ROOT "/lib/libtallow.so'"))
        undefined = undefined || line.find(" getruntime") != std::string::npos;
    EXPECT_TRUE(undefined);
}

TEST(Crc16, CheckValuesOfTheStandardText) {
    EXPECT_EQ(cal_crc16(kCheck, 9), 0x31C3);        // XMODEM
    EXPECT_EQ(crc16(0x0000, kCheck, 9), 0xBB3D);    // 0xA001 reflected, from 0 (ARC)
    EXPECT_EQ(crc16(0xFFFF, kCheck, 9), 0x4B37);    // from FFFF (MODBUS)
    EXPECT_EQ(is_crc16_ok(kCheck, 9, 0x31C3), 1);
    EXPECT_EQ(is_crc16_ok(kCheck, 9, 0x31C4), 0);
    // No bytes leave the register at its starting value, which is 0 for XMODEM.
    EXPECT_EQ(cal_crc16(kCheck, 0), 0);
}

// One conversion: outSize is the room hex2bin is told of, and written is both its expected result
// and the index of the first byte it must leave alone. The test's buffer has 8 bytes, so written
// must stay below 8.
struct HexCase {
    const char *text;
    int outSize;
    int written;
    Bytes bytes;
};

class Hex2Bin : public ::testing::TestWithParam<HexCase> {};

TEST_P(Hex2Bin, ConvertsPairsUntilTheTextTheRoomOrABadCharacterEnds) {
    const HexCase &c = GetParam();
    uint8_t out[8];
    std::memset(out, 0xAA, sizeof out);
    // Fatal on a mismatch, because the next two lines use the count as a length and as an index.
    ASSERT_EQ(hex2bin(c.text, out, c.outSize), c.written);
    EXPECT_EQ(Bytes(out, out + c.written), c.bytes);
    EXPECT_EQ(out[c.written], 0xAA); // nothing past what it counts
}

INSTANTIATE_TEST_SUITE_P(Cases, Hex2Bin,
                         ::testing::Values(HexCase{"a1B2", 8, 2, {0xA1, 0xB2}},    // mixed case
                                           HexCase{"a1B", 8, 0, {}},              // odd length
                                           HexCase{"1G34", 8, 0, {}},             // second character
                                           HexCase{"12G4", 8, 1, {0x12}},         // stops at the bad pair
                                           HexCase{"", 8, 0, {}},                 // empty
                                           HexCase{"0102030405", 3, 3, {1, 2, 3}}, // room ends it
                                           HexCase{"0102", 0, 0, {}}));

TEST(Bin2Hex, UpperCaseWithATerminator) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x5F};
    char out[8];
    // Filling with 'x' makes the string comparison depend on a terminator written by bin2hex
    // itself: three bytes take 6 digits and a zero, 7 of the 8 places.
    std::memset(out, 'x', sizeof out);
    bin2hex(bytes, 3, out);
    EXPECT_STREQ(out, "00AB5F");
}

TEST(Sequence, RunsOneToFifteenThenZero) {
    // The counter is shared by the whole process, so it is reset first; otherwise the expected
    // numbers would depend on which tests ran before.
    EXPECT_EQ(pos_mini_SetPkgSeqNumZero(), 0);
    EXPECT_EQ(pos_mini_GetPkgSeqNum(), 1);
    for (int i = 2; i <= 15; ++i)
        EXPECT_EQ(pos_mini_GetPkgSeqNum(), i);
    // After 15 comes 0, which keeps the number within the four bits it gets in the frame's second
    // byte.
    EXPECT_EQ(pos_mini_GetPkgSeqNum(), 0);
    EXPECT_EQ(pos_mini_GetPkgSeqNum(), 1);
}

// Builds a packet from zeroed memory, so fields not set here are 0. The payload has to fit
// p.payload; its size is not checked here.
pos_mini_packet_t packet(uint8_t command, uint8_t sequence, const Bytes &payload) {
    pos_mini_packet_t p;
    std::memset(&p, 0, sizeof p);
    p.command = command;
    p.sequence = sequence;
    // data() of an empty vector may be null, and memcpy must not get a null pointer even for zero
    // bytes.
    if (!payload.empty())
        std::memcpy(p.payload, payload.data(), payload.size());
    p.payloadLength = static_cast<uint16_t>(payload.size());
    return p;
}

// Packs a packet and returns just the bytes used. A refused packet gives an empty result and a
// recorded failure; EXPECT is used because an ASSERT cannot return from a function that has a
// result.
Bytes frame_of(const pos_mini_packet_t &p) {
    uint8_t frame[POS_MINI_FRAME_MAX];
    int length = -1;
    EXPECT_EQ(pos_mini_HidPkgCmd(&p, frame, &length), 0);
    return Bytes(frame, frame + (length > 0 ? length : 0));
}

TEST(Pack, FrameWithoutPayloadIsSixBytes) {
    const Bytes f = frame_of(packet(0x08, 5, {}));
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], 0xFE);
    EXPECT_EQ(f[1], 0x05);
    EXPECT_EQ(f[2], 0x08);
    EXPECT_EQ(f[3], 0x00);
    // The header CRC covers the four bytes before it and is stored high byte first.
    EXPECT_EQ((f[4] << 8) | f[5], cal_crc16(f.data(), 4));
}

TEST(Pack, LongPayloadCarriesItsLengthHighBitsBesideTheSequence) {
    const Bytes payload(300, 0x33);
    const Bytes f = frame_of(packet(0x31, 7, payload));
    // 6 header bytes, 300 of payload and 2 of payload CRC make 308.
    ASSERT_EQ(f.size(), 308u); // 4 reports of 64 bytes and one of 52
    // 300 is 0x12C: its high part 1 goes into the upper half of this byte, above sequence 7,
    // giving 0x17, and the low part 0x2C goes into byte 3.
    EXPECT_EQ(f[1], 0x17);
    EXPECT_EQ(f[3], 0x2C);
    // A second CRC follows the payload and covers the payload alone, not the header.
    EXPECT_EQ((f[306] << 8) | f[307], cal_crc16(payload.data(), 300));
}

TEST(Pack, RefusesAPayloadPastTheLimitAndNullArguments) {
    pos_mini_packet_t p = packet(0x07, 1, {});
    // Just the length field is raised, since that is what the packer has to judge; the payload
    // bytes stay zero.
    p.payloadLength = POS_MINI_PAYLOAD_MAX + 1;
    uint8_t frame[POS_MINI_FRAME_MAX];
    // A value no outcome here produces, so the 0 expected below must have been written by the
    // refusing call.
    int length = 99;
    EXPECT_EQ(pos_mini_HidPkgCmd(&p, frame, &length), -1);
    EXPECT_EQ(length, 0);
    p.payloadLength = POS_MINI_PAYLOAD_MAX;
    EXPECT_EQ(pos_mini_HidPkgCmd(&p, frame, &length), 0);
    // The largest accepted payload fills the frame buffer to its last byte, so the two limits have
    // to change together.
    EXPECT_EQ(length, POS_MINI_FRAME_MAX);
    EXPECT_EQ(pos_mini_HidPkgCmd(nullptr, frame, &length), -1);
    EXPECT_EQ(pos_mini_HidPkgCmd(&p, nullptr, &length), -1);
    EXPECT_EQ(pos_mini_HidPkgCmd(&p, frame, nullptr), -1);
}

// One input for the unpacker and the packet expected from it. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct UnpackCase {
    const char *name;
    Bytes bytes;
    uint8_t command; // 0: no frame found
    uint8_t sequence;
    Bytes payload;
};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Replies come from the driver's own packer, so these cases show that both directions agree; the
// byte layout itself is pinned by the Pack tests.
Bytes reply(uint8_t command, uint8_t sequence, const Bytes &payload) {
    return frame_of(packet(command, sequence, payload));
}

// Flips one bit, which a CRC always detects. The argument is a copy, so the caller's frame stays
// whole for the next case.
Bytes corrupt(Bytes b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
}

// Drops the last n bytes; n must not exceed the size, or the unsigned subtraction wraps.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
}

std::vector<UnpackCase> unpack_cases() {
    // This frame has 11 bytes: header 0 to 3, header CRC 4 and 5, payload 6 to 8, payload CRC 9
    // and 10. The corrupted positions 4, 7 and 10 thus hit the header CRC, the payload and the
    // payload CRC. In noise_before a stray 0xFE opens a false header, and the search must still
    // reach the real one at index 3.
    const Bytes sn = reply(0x88, 3, {0x00, 'S', 'N'});
    return {
        {"plain", sn, 0x88, 3, {0x00, 'S', 'N'}},
        {"no_payload", reply(0x81, 0, {}), 0x81, 0, {}},
        {"noise_before", join({{0x00, 0xFE, 0x13}, sn}), 0x88, 3, {0x00, 'S', 'N'}},
        {"padding_after", join({sn, Bytes(40, 0)}), 0x88, 3, {0x00, 'S', 'N'}},
        {"bad_header_crc", corrupt(sn, 4), 0, 0, {}},
        {"bad_payload_crc", corrupt(sn, sn.size() - 1), 0, 0, {}},
        {"payload_cut", cut(sn, 1), 0, 0, {}},
        {"header_only_cut", Bytes(sn.begin(), sn.begin() + 5), 0, 0, {}},
        {"two_frames_last_wins", join({reply(0x81, 1, {0x01, 'A'}), reply(0x8F, 2, {0x00})}), 0x8F, 2, {0x00}},
        {"good_after_bad", join({corrupt(sn, 7), reply(0x90, 4, {0x00, 1, 2})}), 0x90, 4, {0x00, 1, 2}},
    };
}

class Unpack : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(Unpack, TakesTheLastWholeFrame) {
    const UnpackCase &c = GetParam();
    pos_mini_packet_t p;
    std::memset(&p, 0x77, sizeof p); // cleared first
    // The result 1 says that the input was searched, not that a frame was found; command 0 tells
    // the latter.
    ASSERT_EQ(pos_mini_HidUnPkgCmd(&p, c.bytes.data(), static_cast<int>(c.bytes.size())), 1);
    EXPECT_EQ(p.command, c.command);
    if (c.command != 0) {
        EXPECT_EQ(p.sequence, c.sequence);
        EXPECT_EQ(Bytes(p.payload, p.payload + p.payloadLength), c.payload);
    } else {
        EXPECT_EQ(p.payloadLength, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Unpack, ::testing::ValuesIn(unpack_cases()),
                         [](const ::testing::TestParamInfo<UnpackCase> &i) { return std::string(i.param.name); });

TEST(Unpack, RefusesNullAndEmptyInput) {
    pos_mini_packet_t p;
    const uint8_t b[8] = {0};
    EXPECT_EQ(pos_mini_HidUnPkgCmd(nullptr, b, 8), -1);
    EXPECT_EQ(pos_mini_HidUnPkgCmd(&p, nullptr, 8), -1);
    EXPECT_EQ(pos_mini_HidUnPkgCmd(&p, b, 0), -1);
}

TEST(Exchange, NullPacketsAndEmptySendsAreRefused) {
    pos_mini_packet_t p;
    std::memset(&p, 0, sizeof p);
    // With descriptor -1 no call here can reach a real device, even if an argument check were
    // lost.
    EXPECT_EQ(pos_mini_HidProcessCmd(-1, nullptr, &p, 1), -1);
    EXPECT_EQ(pos_mini_HidProcessCmd(-1, &p, nullptr, 1), -1);
    EXPECT_EQ(pos_mini_HidReceiveCmd(-1, 0, nullptr, 10), -1);
    const uint8_t b[1] = {0};
    EXPECT_EQ(pos_mini_HidSendPkg(-1, b, 0), -1);
    EXPECT_EQ(pos_mini_HidSendPkg(-1, nullptr, 1), -1);
}

TEST(Handle, NullAndUntaggedHandlesAreLeftAlone) {
    // A zeroed handle on the stack: an attempt to free it would corrupt the test process, so
    // pos_mini_close has to tell it from its own.
    pos_mini_handle_t fake;
    std::memset(&fake, 0, sizeof fake);
    // Left at 0, the descriptor would name standard input, which a wrong close would shut.
    fake.fd = -1;
    char out[32];
    uint8_t byte = 0x55;
    pos_mini_close(nullptr);
    pos_mini_close(&fake); // not made by pos_mini_open: not freed
    EXPECT_EQ(pos_mini_check_exists(nullptr), -1);
    EXPECT_EQ(pos_mini_connect(nullptr, out, sizeof out), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_get_sn(&fake, out, sizeof out), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_IfMainKeyExit(&fake, 1, &byte), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_Clear_MainKey(nullptr), POS_MINI_BAD_ARGUMENT);
    // A refused call leaves the caller's output byte as it was.
    EXPECT_EQ(byte, 0x55);
}

} // namespace
