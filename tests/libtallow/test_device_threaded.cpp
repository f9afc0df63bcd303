// The key-device driver against the simulated device behind the hiddev
// stand-in (the node's socket is served by the simulator's thread; real
// time): every command, the replies it must refuse, the faults of the link
// and the node scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pos_mini.h"
#include "sim/core.h"
#include "sim/keydevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A test master key (not a deployed one) and its device check value: the
// first 4 bytes of eight zero bytes under it.
const uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                          0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t kKeyKvc[4] = {0x08, 0xD7, 0xB4, 0xFB};

std::size_t count_lines(const std::string &prefix) {
    std::size_t n = 0;
    for (const std::string &l : sim::keydev_log())
        if (l.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

bool logged(const std::string &line) {
    for (const std::string &l : sim::keydev_log())
        if (l == line)
            return true;
    return false;
}

// The node's thread logs a closed connection once it has seen it close.
bool wait_logged(const std::string &line) {
    for (int i = 0; i < 200 && !logged(line); ++i)
        sim::sleep_ms(10);
    return logged(line);
}

class Device : public ::testing::Test {
protected:
    void SetUp() override {
        sim::keydev_reset();
        ASSERT_TRUE(sim::keydev_attach());
        h_ = pos_mini_open();
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override {
        pos_mini_close(h_);
        sim::keydev_reset();
    }
    pos_mini_handle_t *h_ = nullptr;
};

TEST_F(Device, ConnectRestartsTheNumberingAndGivesTheDeviceText) {
    pos_mini_SetPkgSeqNumZero();
    pos_mini_GetPkgSeqNum();
    char text[64];
    ASSERT_EQ(pos_mini_connect(h_, text, sizeof text), POS_MINI_OK);
    EXPECT_STREQ(text, "REZORAR SIM 1.0");
    EXPECT_TRUE(logged("hid 01 seq 0 len 0 reports 1 status 1"));
    char sn[32];
    ASSERT_EQ(pos_mini_get_sn(h_, sn, sizeof sn), POS_MINI_OK);
    EXPECT_TRUE(logged("hid 08 seq 1 len 0 reports 1 status 0"));
}

TEST_F(Device, SerialNumberSetAndReadBack) {
    ASSERT_EQ(pos_mini_set_sn(h_, "KD-7781"), POS_MINI_OK);
    char sn[8];
    ASSERT_EQ(pos_mini_get_sn(h_, sn, sizeof sn), POS_MINI_OK); // 7 characters and the terminator
    EXPECT_STREQ(sn, "KD-7781");
    EXPECT_EQ(sim::keydev_serial(), "KD-7781");
    char small[7];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(pos_mini_get_sn(h_, small, sizeof small), POS_MINI_NO_REPLY); // no room for the terminator
    EXPECT_EQ(small[0], 'x');
}

TEST_F(Device, MainKeyInjectedByCheckValueThenFoundAndCleared) {
    uint8_t exists = 0x55;
    ASSERT_EQ(pos_mini_IfMainKeyExit(h_, 3, &exists), POS_MINI_OK);
    EXPECT_EQ(exists, 0);

    const uint8_t wrong[4] = {0x08, 0xD7, 0xB4, 0xFC};
    EXPECT_EQ(pos_mini_InjectMainKey(h_, kKey, 16, wrong, 3), POS_MINI_NO_REPLY);
    EXPECT_EQ(sim::keydev_master_check_value(3), "");
    ASSERT_EQ(pos_mini_InjectMainKey(h_, kKey, 16, kKeyKvc, 3), POS_MINI_OK);
    EXPECT_EQ(sim::keydev_master_check_value(3), "08D7B4");

    ASSERT_EQ(pos_mini_IfMainKeyExit(h_, 3, &exists), POS_MINI_OK);
    EXPECT_EQ(exists, 1);
    uint8_t kvc[8];
    std::memset(kvc, 0, sizeof kvc);
    ASSERT_EQ(pos_mini_gettReqMainKvc(h_, kvc, 4, 3), POS_MINI_OK);
    EXPECT_EQ(Bytes(kvc, kvc + 4), Bytes(kKeyKvc, kKeyKvc + 4));
    EXPECT_EQ(pos_mini_gettReqMainKvc(h_, kvc, 3, 3), POS_MINI_NO_REPLY); // 4 bytes do not fit 3

    ASSERT_EQ(pos_mini_Clear_MainKey(h_), POS_MINI_OK);
    ASSERT_EQ(pos_mini_IfMainKeyExit(h_, 3, &exists), POS_MINI_OK);
    EXPECT_EQ(exists, 0);
}

TEST_F(Device, ChipCodeTmkAndTwoKeyCommands) {
    char hex[32], text[16];
    ASSERT_EQ(pos_mini_get_secure_sn(h_, hex, sizeof hex, text, sizeof text), POS_MINI_OK);
    EXPECT_STREQ(hex, "525A00011234A55A");
    EXPECT_STREQ(text, "RZR");
    ASSERT_EQ(pos_mini_set_secure_sn(h_, "a1b2C3d4"), POS_MINI_OK);
    ASSERT_EQ(pos_mini_get_secure_sn(h_, hex, sizeof hex, text, sizeof text), POS_MINI_OK);
    EXPECT_STREQ(hex, "A1B2C3D4");
    EXPECT_EQ(pos_mini_get_secure_sn(h_, hex, 8, text, sizeof text), POS_MINI_NO_REPLY); // 8 digits need 9

    ASSERT_EQ(pos_mini_download_tmk(h_, "0123456789ABCDEFFEDCBA9876543210", "08D7B4FB"), POS_MINI_OK);
    ASSERT_EQ(pos_mini_InjectTwoKEY(h_, 1, 2, 3, 4, kKey, 16), POS_MINI_OK);
    const std::vector<std::string> keys = sim::keydev_keys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "tmk 08D7B4"), keys.end());
    // The parameters go out in the order second, first, fourth, third.
    EXPECT_NE(std::find(keys.begin(), keys.end(), "two 02 01 04 03 08D7B4"), keys.end());
}

TEST_F(Device, BadArgumentsExchangeNothing) {
    const std::size_t before = count_lines("hid ");
    uint8_t out = 0x55, kvc[4];
    char hex[8], text[8];
    EXPECT_EQ(pos_mini_IfMainKeyExit(h_, 11, &out), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_IfMainKeyExit(h_, 0, &out), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_gettReqMainKvc(h_, kvc, 4, 11), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_InjectMainKey(h_, nullptr, 16, kKeyKvc, 1), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_set_sn(h_, nullptr), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_get_secure_sn(h_, nullptr, 8, text, 8), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_get_secure_sn(h_, hex, 8, nullptr, 8), POS_MINI_BAD_ARGUMENT);
    // Hexadecimal texts that do not convert whole are refused before anything goes out.
    EXPECT_EQ(pos_mini_set_secure_sn(h_, "12G4"), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_set_secure_sn(h_, "123"), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(pos_mini_download_tmk(h_, "0011", "22x3"), POS_MINI_BAD_ARGUMENT);
    EXPECT_EQ(out, 0x55);
    EXPECT_EQ(count_lines("hid "), before);
}

TEST_F(Device, NothingPastTheFrameLimitIsSent) {
    const std::size_t before = count_lines("hid ");
    const std::string serial(POS_MINI_PAYLOAD_MAX + 1, 'S');
    EXPECT_EQ(pos_mini_set_sn(h_, serial.c_str()), POS_MINI_NO_REPLY);
    const Bytes key(POS_MINI_PAYLOAD_MAX - 3, 0x11); // 4 parameters + 501 bytes
    EXPECT_EQ(pos_mini_InjectTwoKEY(h_, 1, 2, 3, 4, key.data(), static_cast<int>(key.size())), POS_MINI_NO_REPLY);
    EXPECT_EQ(count_lines("hid "), before);

    // 300 payload bytes leave as four reports of 64 bytes and one of 52.
    const Bytes big(296, 0x22);
    EXPECT_EQ(pos_mini_InjectTwoKEY(h_, 1, 2, 3, 4, big.data(), 296), POS_MINI_NO_REPLY); // the device refuses the length
    EXPECT_EQ(count_lines("hid 31 "), 1u);
    bool five = false;
    for (const std::string &l : sim::keydev_log())
        five = five || (l.find("hid 31 ") == 0 && l.find("len 300 reports 5") != std::string::npos);
    EXPECT_TRUE(five);
}

struct ShortReply {
    const char *name;
    uint8_t command;
    Bytes payload;
};

class Short : public Device, public ::testing::WithParamInterface<ShortReply> {};

// Replies of status 0 that lack what the command reads after the status.
TEST_P(Short, StatusZeroWithoutItsFixedBytesIsRefusedOutputsUntouched) {
    const ShortReply &c = GetParam();
    sim::keydev_script_reply(c.command, c.payload, 3);
    char text[32], hex[32];
    uint8_t bytes[8];
    std::memset(text, 'x', sizeof text);
    std::memset(hex, 'x', sizeof hex);
    std::memset(bytes, 0x55, sizeof bytes);
    int rc = -1;
    switch (c.command) {
    case 0x08:
        rc = pos_mini_get_sn(h_, text, sizeof text);
        break;
    case 0x10:
        rc = pos_mini_gettReqMainKvc(h_, bytes, 4, 1);
        break;
    case 0x27:
        rc = pos_mini_get_secure_sn(h_, hex, sizeof hex, text, sizeof text);
        break;
    case 0x11:
        rc = pos_mini_Clear_MainKey(h_);
        break;
    }
    EXPECT_EQ(rc, POS_MINI_NO_REPLY);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(hex[0], 'x');
    EXPECT_EQ(bytes[0], 0x55);
}

INSTANTIATE_TEST_SUITE_P(Cases, Short,
                         ::testing::Values(ShortReply{"get_sn_empty", 0x08, {}},
                                           ShortReply{"kvc_two_bytes", 0x10, {0x00, 0x01}},
                                           ShortReply{"secure_sn_one_byte", 0x27, {0x00}},
                                           ShortReply{"secure_sn_count_past_payload", 0x27, {0x00, 0x09, 0x01, 0x02}},
                                           ShortReply{"status_empty", 0x11, {}}),
                         [](const ::testing::TestParamInfo<ShortReply> &i) { return std::string(i.param.name); });

TEST_F(Device, StatusRulesOfConnectAndMainKeyQuery) {
    char text[32] = "untouched";
    sim::keydev_script_reply(0x01, {0x00, 'X'});
    EXPECT_EQ(pos_mini_connect(h_, text, sizeof text), POS_MINI_NO_REPLY); // status 0 is no connection
    sim::keydev_script_reply(0x01, {0x02, 'X'});
    EXPECT_EQ(pos_mini_connect(h_, text, sizeof text), POS_MINI_OK); // another status: no text
    EXPECT_STREQ(text, "untouched");

    uint8_t out = 0x55;
    sim::keydev_script_reply(0x0F, {0x01});
    EXPECT_EQ(pos_mini_IfMainKeyExit(h_, 2, &out), POS_MINI_OK);
    EXPECT_EQ(out, 0x55);
    sim::keydev_script_reply(0x0F, {0x00, 0x01, 0x02}); // status 0 but no answer byte
    EXPECT_EQ(pos_mini_IfMainKeyExit(h_, 2, &out), POS_MINI_OK);
    EXPECT_EQ(out, 0x55);
    sim::keydev_script_reply(0x10, {0x03});
    uint8_t kvc[4];
    EXPECT_EQ(pos_mini_gettReqMainKvc(h_, kvc, 4, 2), POS_MINI_NO_REPLY);
}

struct LinkFault {
    const char *name;
    sim::KeydevFault fault;
};

class Link : public Device, public ::testing::WithParamInterface<LinkFault> {};

// One bad reply costs a try; the command still succeeds on the next one,
// which the device sees as the same command sent again.
TEST_P(Link, OneBadReplyIsRetried) {
    sim::keydev_fault(GetParam().fault, 1);
    char sn[32];
    ASSERT_EQ(pos_mini_get_sn(h_, sn, sizeof sn), POS_MINI_OK);
    EXPECT_STREQ(sn, "RZ00001234");
    EXPECT_EQ(count_lines("hid 08 "), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, Link,
                         ::testing::Values(LinkFault{"bad_crc", sim::KeydevFault::bad_crc},
                                           LinkFault{"oversize", sim::KeydevFault::oversize},
                                           LinkFault{"garbage", sim::KeydevFault::garbage},
                                           LinkFault{"wrong_sequence", sim::KeydevFault::wrong_sequence}),
                         [](const ::testing::TestParamInfo<LinkFault> &i) { return std::string(i.param.name); });

TEST_F(Device, ASilentDeviceCostsThreeTriesThenNoReply) {
    sim::keydev_fault(sim::KeydevFault::silence, 3);
    const uint32_t start = sys_get_tick_count();
    EXPECT_EQ(pos_mini_Clear_MainKey(h_), POS_MINI_NO_REPLY);
    // Each try waits out its pause and its whole reply window.
    EXPECT_GE(sys_get_tick_count() - start, 3u * 550u);
    EXPECT_EQ(count_lines("hid 11 "), 3u);
}

TEST_F(Device, UnpluggedDeviceGivesNoReplyAndItsNodeIsGone) {
    EXPECT_EQ(pos_mini_check_exists(h_), 0);
    sim::keydev_detach();
    EXPECT_EQ(pos_mini_check_exists(h_), -1);
    char sn[32];
    EXPECT_EQ(pos_mini_get_sn(h_, sn, sizeof sn), POS_MINI_NO_REPLY);
    EXPECT_EQ(pos_mini_open(), nullptr);
}

TEST(Scan, AForeignNodeIsSkippedAndClosed) {
    sim::keydev_reset();
    ASSERT_TRUE(sim::keydev_add_foreign_node(0));
    ASSERT_TRUE(sim::keydev_set_node(2));
    EXPECT_EQ(pos_mini_open(), nullptr); // not attached: only the foreign device answers
    ASSERT_TRUE(sim::keydev_attach());
    pos_mini_handle_t *h = pos_mini_open();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->path, "/dev/usb/hiddev2");
    EXPECT_TRUE(logged("node 0 open"));
    EXPECT_TRUE(wait_logged("node 0 closed"));
    ::testing::internal::CaptureStdout();
    hid_disp_informatino(h->fd);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Product Name:STM rezorar key loader\r\n");
    pos_mini_close(h);
    EXPECT_TRUE(wait_logged("node 2 closed"));
    sim::keydev_reset();
}

} // namespace
