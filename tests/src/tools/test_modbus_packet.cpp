// modbus::Packet: the kiosk link's frame builder and reader, and the seed
// setting that starts the frame CRC.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "errors.h"
#include "modbus_packet.h"
#include "modbusio_crc8.h"
#include "settings.h"

// The link seed is looked up first in the loaded settings and then in an initial file, and the
// frames are checked with seeds given directly. One Packet builds a frame from addresses, command
// and data, verify() checks it against a seed, and a second Packet parses it back into fields. The
// seed must be set before a frame is made unless make() is handed one.
TEST(LinkSeed, FromTheSettingsElseTheInitialFileNeverBuiltIn) {
    char seed[modbus::KSeedCapacity];
    // A file left by an interrupted run would hide the not-found case.
    std::remove("seed.init.ini");
    ini_uninit();
    EXPECT_EQ(EEr_dataNotFound, modbus::readLinkSeed(seed, sizeof seed, "seed.init.ini"));
    EXPECT_STREQ("", seed);

    std::ofstream("seed.init.ini") << "[psp]\nx=1\n[device]\nkioskSeed=q2W\n";
    EXPECT_EQ(0, modbus::readLinkSeed(seed, sizeof seed, "seed.init.ini"));
    EXPECT_STREQ("q2W", seed);
    ASSERT_GT(ini_init(256, "no-file.ini", "[device]\nkioskSeed=x9Z\n"), 0);
    EXPECT_EQ(0, modbus::readLinkSeed(seed, sizeof seed, "seed.init.ini"));
    EXPECT_STREQ("x9Z", seed) << "the settings file's own wins";
    ASSERT_GT(ini_init(256, "no-file.ini", "[device]\nkioskSeed=\n"), 0);
    EXPECT_EQ(0, modbus::readLinkSeed(seed, sizeof seed, "seed.init.ini"));
    EXPECT_STREQ("q2W", seed) << "an empty one falls back";

    // A seed has exactly three characters and no tab. A bad one in the settings is an error even
    // though the initial file still holds a good one; only an absent or empty entry falls back.
    for (const char *bad : {"ab", "abcd", "a\tb", "abcdefghijklmnopqrstuvwxyz"}) {
        ASSERT_GT(ini_init(256, "no-file.ini", ("[device]\nkioskSeed=" + std::string(bad) + "\n").c_str()), 0);
        EXPECT_EQ(EEr_InvalidFormat, modbus::readLinkSeed(seed, sizeof seed, "seed.init.ini")) << bad;
        EXPECT_STREQ("", seed);
    }
    // Three characters need four bytes with the terminator.
    EXPECT_EQ(EEr_SmallBuffer, modbus::readLinkSeed(seed, 3));
    EXPECT_EQ(EEr_InvalidPointer, modbus::readLinkSeed(nullptr, 4));
    ini_uninit();
    std::remove("seed.init.ini");
}

TEST(Packet, BuildsWhatTheKioskVerifies) {
    modbus::Packet send;
    send.reset();
    send.setIV("K5P");
    send.setAddress('P', 'K');
    ASSERT_EQ(0, send.makeFrom("PA", "%s", "AMOUNT=12000"));
    const char *frame = send().frame;
    // Seven characters stand before the data and six after it. The head is a colon, receiver,
    // sender, the two-character command and the data length in hex, so twelve characters give 0C.
    EXPECT_EQ(13u + 12u, std::strlen(frame));
    EXPECT_EQ(std::string(":KPPA0C") + "AMOUNT=12000", std::string(frame, 19));
    EXPECT_LT(send().rnd, 255);
    EXPECT_TRUE(modbus::Packet::verify(frame, "K5P"));
    EXPECT_FALSE(modbus::Packet::verify(frame, "K5Q"));
    EXPECT_TRUE(modbus::Packet::verify(frame, nullptr)); // the form alone

    modbus::Packet rec;
    rec.reset();
    ASSERT_TRUE(rec.parse(frame));
    EXPECT_TRUE(rec.hasCmd("PA"));
    EXPECT_FALSE(rec.hasCmd("PB"));
    EXPECT_FALSE(rec.hasCmd(nullptr));
    EXPECT_EQ('P', rec().sender);
    EXPECT_EQ('K', rec().receiver);
    EXPECT_EQ(send().crc, rec().crc);
    EXPECT_EQ(12, rec.dataLength());
    char data[13];
    // The terminator counts, so twelve characters are not copied into twelve bytes.
    EXPECT_EQ(EEr_SmallBuffer, rec.dataCopy(data, 12));
    EXPECT_EQ(12, rec.dataCopy(data, 13));
    EXPECT_STREQ("AMOUNT=12000", data);
}

TEST(Packet, LongDataIsCutAndBadAddressesRefused) {
    modbus::Packet send;
    send.reset();
    send.setIV("K5P");
    send.setAddress('P', 'K');
    ASSERT_EQ(0, send.makeFrom("PL", "%s", std::string(300, 'n').c_str()));
    // The length field has two hex digits and ends at FF, so 300 characters are cut to 255, and 13
    // + 255 = 268.
    EXPECT_EQ(268u, std::strlen(send().frame));
    EXPECT_TRUE(modbus::Packet::verify(send().frame, "K5P"));

    // An explicit seed wins over the kept one.
    ASSERT_EQ(0, send.make("PA", "x", "abc"));
    EXPECT_TRUE(modbus::Packet::verify(send().frame, "abc"));

    send.setAddress('P', '-');
    EXPECT_EQ(EEr_InvalidFormat, send.makeFrom("PA", "%s", "x"));
    send.setAddress('P', 'K');
    // A command of one character is refused like a bad address.
    EXPECT_EQ(EEr_InvalidFormat, send.makeFrom("P", "%s", "x"));
}

TEST(Packet, ReadsAtMost268Characters) {
    modbus::Packet send;
    send.reset();
    send.setIV("K5P");
    send.setAddress('P', 'K');
    ASSERT_EQ(0, send.make("PL", std::string(255, 'n').c_str()));
    const std::string longest = send().frame;

    modbus::Packet rec;
    rec.reset();
    EXPECT_TRUE(rec.parse(longest.c_str()));
    EXPECT_EQ(255, rec.dataLength());
    // One character past the longest frame is refused as a whole, not cut to fit.
    EXPECT_FALSE(rec.parse((longest + "x").c_str()));
    EXPECT_FALSE(modbus::Packet::verify((longest + "x").c_str(), "K5P"));
    EXPECT_FALSE(rec.parse(":KPPA00"));
    EXPECT_FALSE(rec.parse(nullptr)); // the held text is the short one above
}
