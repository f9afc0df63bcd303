// The kiosk link against the serial line's far end in the process, on the
// virtual clock: the frames the terminal writes (checked by the kiosk
// emulator's own frame code), the request reader's item walk and its
// refusals, its byte time-outs, and the value reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kioskframe.h"
#include "minikiosk.h"
#include "pos_port.h"
#include "pos_sys.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/serial.h"

namespace {

// Works the kiosk line from both ends: a test queues frames at the simulated far end and reads
// them through miniKiosk, or sends through miniKiosk and takes the raw bytes back. kioskemu builds
// the requests and checks the replies, using the same seed that the link loads from its settings.
// The Link fixture opens the port before each test and unloads the settings after it. Because time
// is virtual, bytes can be queued for a later moment and elapsed milliseconds compared exactly.
const std::string kSeed = "T3s";

// The defaults give a sound frame from the kiosk. Other addresses, or a lengthText that replaces
// the length in the header, give the faulty frames the refusal tests need.
std::string request(const std::string &command, const std::string &data, const std::string &addresses = "PK",
                    const std::string &lengthText = "") {
    kioskemu::Request r;
    r.command = command;
    r.data = data;
    r.addresses = addresses;
    r.lengthText = lengthText;
    r.random = 0x3C;
    return kioskemu::buildRequest(r, kSeed);
}

using kioskemu::item;

// Gives each test an open link with freshly loaded settings. read() and written() cover the two
// directions: requests parsed into the members, and replies taken back and verified.
class Link : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        sim::reset_serial();
        // The seed has to be loaded before openPort(), which fails without a valid one.
        ASSERT_GT(ini_init(256, "link.ini", ("[device]\nkioskSeed=" + kSeed + "\n").c_str()), 0);
        ASSERT_TRUE(kiosk.openPort());
    }
    void TearDown() override {
        sim::reset_serial();
        ini_uninit();
        sim::use_virtual_clock(false);
    }
    // Reads one frame; the items into the members.
    int read() {
        // Every output is reset first, so what a test sees afterwards came from this frame. The
        // passenger defaults show which texts the frame left alone.
        std::memset(amount, 0, sizeof amount);
        std::memset(cardNo, 0, sizeof cardNo);
        amountLen = cardNoLen = 0;
        passengers = {"", "0", "0", "0", "0"};
        return kiosk.miniGetData(amount, amountLen, cardNo, cardNoLen, passengers);
    }
    // The one frame the terminal wrote, checked as the kiosk checks it.
    kioskemu::Reply written(const std::string &letters) {
        // Taking the bytes empties the far end, so this is called once per send. checkReply()
        // answers with an empty text for a sound frame and with a complaint otherwise.
        const std::string f = sim::serial_far_take();
        kioskemu::Reply r;
        const std::string bad = kioskemu::checkReply(f, kSeed, letters, r);
        EXPECT_EQ("", bad) << f;
        return r;
    }

    miniKiosk kiosk;
    char amount[miniKiosk::KTextSize];
    char cardNo[miniKiosk::KTextSize];
    int amountLen = 0, cardNoLen = 0;
    miniKiosk::Passengers passengers;
};

TEST_F(Link, TheFramesWrittenAreExactlyWhatTheKioskChecks) {
    ASSERT_TRUE(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEOFFLINE, "AB", 2));
    std::string f = sim::serial_far_take();
    // Nine characters up to the end of the data, four after it, then CR LF: 9 + 4 + 2 = 15.
    // Without data the frame is 13.
    ASSERT_EQ(15u, f.size()) << f;
    EXPECT_EQ(":KPOf02AB", f.substr(0, 9));
    EXPECT_EQ("\r\n", f.substr(13));
    kioskemu::Reply r;
    EXPECT_EQ("", kioskemu::checkReply(f, kSeed, "Of", r));
    EXPECT_EQ("AB", r.data);
    EXPECT_LT(r.random, 255);
    // One changed character in the seed must make the same bytes fail, which shows that the CRC
    // depends on the seed.
    EXPECT_NE("", kioskemu::checkReply(f, "T3t", "Of", r)) << "another seed, another CRC";

    ASSERT_TRUE(kiosk.miniSendData(miniKiosk::KIOSK_SETTIME, "", 0));
    f = sim::serial_far_take();
    EXPECT_EQ(13u, f.size());
    EXPECT_EQ(":KPTi00", f.substr(0, 7));

    // Every command the terminal sends has its letters.
    const struct {
        miniKiosk::KIOSKCOMMAND command;
        const char *letters;
    } kSent[] = {{miniKiosk::KIOSK_PAYVALUEONLINE, "On"}, {miniKiosk::KIOSK_VALUEPAYED, "Kn"},
                 {miniKiosk::KIOSK_PRINTRECEIPT, "Fr"},   {miniKiosk::KIOSK_PRINTREPORT, "Gh"},
                 {miniKiosk::KIOSK_PRINTPRODUCTSALE, "Md"}, {miniKiosk::KIOSK_PRINTLASTRECEIPT, "Fb"},
                 {miniKiosk::KIOSK_PRINTCARDBALANCE, "MK"}, {miniKiosk::KIOSK_PRINTALLUSERSSALE, "PK"},
                 {miniKiosk::KIOSK_RECEIVEDAMOUNT, "Ra"}, {miniKiosk::KIOSK_CARDUID, "Cn"}};
    for (const auto &s : kSent) {
        ASSERT_TRUE(kiosk.miniSendData(s.command, "OK", 2)) << s.letters;
        EXPECT_EQ("OK", written(s.letters).data);
    }
}

TEST_F(Link, CommandsWithoutLettersWriteNothing) {
    // True means that no write failed, not that a frame went out.
    for (int command : {12, 13, 0, 15, -1, -7}) {
        EXPECT_TRUE(kiosk.miniSendData(static_cast<miniKiosk::KIOSKCOMMAND>(command), "x", 1)) << command;
    }
    EXPECT_EQ("", sim::serial_far_take());
}

TEST_F(Link, TheFrameBuiltIsWrittenWhateverTheCallerCounted) {
    // The text has 16 characters while the count says 300. The frame carries the 16, so the count
    // must not be taken as the data's length.
    ASSERT_TRUE(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEONLINE, "013RS00203PD0011", 300));
    EXPECT_EQ("013RS00203PD0011", written("On").data);
    // Data past 255 characters is cut; '%' passes as it is.
    const std::string longData = std::string(300, '%');
    ASSERT_TRUE(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEONLINE, longData.c_str(), 300));
    EXPECT_EQ(std::string(255, '%'), written("On").data);
}

TEST_F(Link, AFailedWriteIsFalse) {
    // One send is made to fail and the next one works, so a failed write leaves the port usable.
    // After portClose() sending fails again.
    sim::serial_fail_send(1);
    EXPECT_FALSE(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEONLINE, "x", 1));
    EXPECT_TRUE(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEONLINE, "x", 1));
    ASSERT_EQ(0, portClose(0));
    EXPECT_FALSE(kiosk.miniSendData(miniKiosk::KIOSK_PAYVALUEONLINE, "x", 1));
}

TEST_F(Link, PollingSeesOnlyBytesThatWait) {
    EXPECT_FALSE(kiosk.isDataAvailable());
    sim::serial_far_send(request("Ok", ""), 300);
    // The frame is due in 300 ms and polling does not wait for it. Once the clock has moved,
    // read() uses up the whole frame and the last poll finds nothing.
    EXPECT_FALSE(kiosk.isDataAvailable());
    sysDelayMs(300);
    EXPECT_TRUE(kiosk.isDataAvailable());
    EXPECT_EQ(miniKiosk::KIOSK_SENDUIDOK, read());
    EXPECT_FALSE(kiosk.isDataAvailable());
}

TEST_F(Link, PaymentItemsFillTheirTexts) {
    // An "AM" of 12500 and an item of another tag, value length 0.
    sim::serial_far_send(request("On", item("AM", "12500") + item("XX", "")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEONLINE, read());
    EXPECT_STREQ("12500", amount);
    EXPECT_EQ(5, amountLen);
    EXPECT_EQ(0, cardNoLen);

    sim::serial_far_send(request("Of", item("AM", "1500") + item("ID", "2271560481")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEOFFLINE, read());
    EXPECT_STREQ("1500", amount);
    EXPECT_STREQ("2271560481", cardNo);
    EXPECT_EQ(10, cardNoLen);

    // A payment without an amount is still accepted, so the caller has to look at amountLen.
    sim::serial_far_send(request("On", item("ID", "99")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEONLINE, read());
    EXPECT_EQ(0, amountLen) << "no amount item";

    // A later item of the same tag replaces the earlier one.
    sim::serial_far_send(request("On", item("AM", "123456") + item("AM", "77")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEONLINE, read());
    EXPECT_STREQ("77", amount);
    EXPECT_EQ(2, amountLen);
}

TEST_F(Link, PassengerTextsAreOwnedAndCutOnAWholeCharacter) {
    sim::serial_far_send(request("Sp", item("P0", "25000")));
    EXPECT_EQ(miniKiosk::KIOSK_SHOWPASSENGERS, read());
    EXPECT_EQ("25000", passengers[0]);
    EXPECT_EQ("0", passengers[1]);
    EXPECT_EQ("0", passengers[4]);

    // 150 bytes of Persian (75 two-byte letters): 98 bytes kept, never half
    // a letter.
    std::string persian;
    for (int i = 0; i < 75; ++i)
        persian += "س";
    // The second P0 replaces the first. The limit of 99 bytes falls inside the 50th letter, so 49
    // whole letters remain.
    sim::serial_far_send(request("Sp", item("P0", "first") + item("P0", persian) + item("P3", "12")));
    EXPECT_EQ(miniKiosk::KIOSK_SHOWPASSENGERS, read());
    EXPECT_EQ(persian.substr(0, 98), passengers[0]);
    EXPECT_EQ("12", passengers[3]);
    EXPECT_EQ("0", passengers[2]);
    // 99 single bytes fit whole; a hundredth is cut.
    sim::serial_far_send(request("Sp", item("P1", std::string(100, '9'))));
    EXPECT_EQ(miniKiosk::KIOSK_SHOWPASSENGERS, read());
    EXPECT_EQ(std::string(99, '9'), passengers[1]);
}

TEST_F(Link, OkIsTwelveWhateverItsData) {
    // The command decides the result before length or items matter: a length that is not digits,
    // refused for "On", is accepted here.
    sim::serial_far_send(request("Ok", "garbage that is no item"));
    EXPECT_EQ(miniKiosk::KIOSK_SENDUIDOK, read());
    sim::serial_far_send(request("Ok", "", "PK", "9z9"));
    EXPECT_EQ(miniKiosk::KIOSK_SENDUIDOK, read());
}

TEST_F(Link, GarbageAheadOfTheFrameIsIgnoredAndWrongAddressesRefused) {
    sim::serial_far_send("\x01zz#" + request("On", item("AM", "5")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEONLINE, read());
    EXPECT_STREQ("5", amount);

    sim::serial_far_send(request("On", item("AM", "5"), "KP"));
    EXPECT_EQ(miniKiosk::KIOSK_SENDERERROR, read()) << "the terminal's own addresses";
    // A line feed ends the read even when no frame has begun, so the bad line is used up and
    // cannot spoil the next one.
    sim::serial_far_send("noise\n");
    EXPECT_EQ(miniKiosk::KIOSK_SENDERERROR, read()) << "a line feed before any ':'";
    sim::serial_far_send(request("Zz", item("AM", "5")));
    EXPECT_EQ(miniKiosk::KIOSK_INVALIDCMD, read());
    // The next frame is read whole after each of them.
    sim::serial_far_send(request("Of", item("AM", "9")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEOFFLINE, read());
}

TEST_F(Link, LengthsThatAreNotWholeAreRefusedAndNothingIsHandedOut) {
    const struct {
        const char *name;
        std::string frame;
    } kCases[] = {
        {"L past the frame", request("On", item("AM", "12500"), "PK", "200")},
        {"L not digits", request("On", item("AM", "12500"), "PK", "0A5")},
        {"item length not digits", request("On", "AM1x312500")},
        {"item past the data", request("On", item("AM", "12500") + "AM009123")},
        {"item head past the data", request("On", item("AM", "12500") + "AM0")},
        {"a cut amount", request("On", "AM006" "12500")},
        {"L past the line feed", ":PKOn010AM0031\n"},
    };
    // The sound item is ten characters: AM, 005, 12500. "AM009123" claims nine value characters
    // where three are left, and "AM0" is shorter than the five characters of an item head. Where a
    // sound amount precedes the bad item it is not handed out either: the whole walk has to
    // succeed before an output is written.
    for (const auto &c : kCases) {
        sim::serial_far_send(c.frame);
        EXPECT_EQ(miniKiosk::KIOSK_PARSEFAILED, read()) << c.name;
        EXPECT_EQ(0, amountLen) << c.name;
        EXPECT_STREQ("", amount) << c.name;
    }
    // P0 is sound, but the length of P1 is "0x0", so P0 keeps the empty text that read() set.
    sim::serial_far_send(request("Sp", item("P0", "1") + "P1" "0x0"));
    EXPECT_EQ(miniKiosk::KIOSK_PARSEFAILED, read());
    EXPECT_EQ("", passengers[0]) << "no passenger taken from a refused frame";
}

TEST_F(Link, A268CharacterLineIsReadAnd269IsTooLong) {
    // ':' + 7 header characters + data + LF = 268.
    std::string line = ":PKOn" + std::string("259") + item("AM", "1") + item("XX", std::string(248, 'x')) + "\n";
    ASSERT_EQ(268u, line.size());
    sim::serial_far_send(line);
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEONLINE, read());
    EXPECT_STREQ("1", amount);

    // The line feed moves to place 269. The reader gives up there but has consumed it, so the
    // following frame starts cleanly.
    line.insert(line.size() - 1, "y");
    ASSERT_EQ(269u, line.size());
    sim::serial_far_send(line);
    EXPECT_EQ(miniKiosk::KIOSK_ERROR, read()) << "its 269th character is the line feed";
    sim::serial_far_send(request("Of", item("AM", "3")));
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEOFFLINE, read());

    // What follows the 269th character stays for the next read.
    line.insert(line.size() - 1, std::string(11, 'y'));
    // The line now has 280 characters. The failed read takes 269 and leaves ten 'y' and the line
    // feed, a line without ':'.
    sim::serial_far_send(line + request("Of", item("AM", "4")));
    EXPECT_EQ(miniKiosk::KIOSK_ERROR, read());
    EXPECT_EQ(miniKiosk::KIOSK_SENDERERROR, read()) << "the rest of the long line";
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEOFFLINE, read());
    EXPECT_STREQ("4", amount);
}

TEST_F(Link, TwentyByteTimeOutsInAFrameAreToleratedNotTwentyOne) {
    const std::string frame = request("On", item("AM", "42") + item("XX", "abcdefghij"));
    // The frame must be long enough to hold 21 slow gaps.
    ASSERT_GT(frame.size(), 22u);
    // 150 ms between bytes: one time-out each, counted over the frame.
    auto sendSlowly = [&](std::size_t gaps) {
        // Delays count from now: byte i arrives at 150 * i ms until the slow gaps are used up, and
        // the rest arrive with the last slow byte. A time-out lasts 100 ms, so a gap of 150 ms
        // costs one time-out and 50 ms more.
        for (std::size_t i = 0; i < frame.size(); ++i)
            sim::serial_far_send(frame.substr(i, 1), static_cast<uint32_t>(150 * std::min(i, gaps)));
    };
    sendSlowly(20);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(miniKiosk::KIOSK_PAYVALUEONLINE, read());
    EXPECT_EQ(20u * 150u, sysGetTimerCount() - start);
    EXPECT_STREQ("42", amount);

    sendSlowly(21);
    EXPECT_EQ(miniKiosk::KIOSK_TIMEOUT, read());
    EXPECT_EQ(0, amountLen);
    // One long silence: 2.1 s.
    sim::reset_serial();
    // Bytes of the slow frame were still due after the time-out, so the line is reset and the port
    // opened again.
    ASSERT_TRUE(kiosk.openPort());
    sim::serial_far_send(":PK");
    const uint32_t silent = sysGetTimerCount();
    EXPECT_EQ(miniKiosk::KIOSK_TIMEOUT, read());
    // The 21st time-out ends the read: 21 * 100 ms.
    EXPECT_EQ(2100u, sysGetTimerCount() - silent);
}

TEST_F(Link, ASeedThatIsMissingOrMalformedLeavesThePortClosed) {
    // SetUp() has already opened the port, so the line is reset first; otherwise the checks for a
    // closed port would prove nothing.
    sim::reset_serial();
    std::remove("pos5927.init.ini");
    miniKiosk other;
    ini_uninit();
    EXPECT_FALSE(other.openPort());
    EXPECT_FALSE(sim::serial_status().open);
    ASSERT_GT(ini_init(256, "link.ini", "[device]\nkioskSeed=ab\n"), 0);
    EXPECT_FALSE(other.openPort());
    EXPECT_FALSE(sim::serial_status().open);
    EXPECT_FALSE(other.isDataAvailable());
    // The seed is shared by all miniKiosk objects. The failed open leaves it empty instead of
    // keeping the one from SetUp().
    EXPECT_STREQ("", miniKiosk::linkSeed());
    // A space counts as a seed character, so this seed has three and is accepted, while "ab" is
    // too short.
    ASSERT_GT(ini_init(256, "link.ini", "[device]\nkioskSeed=a b\n"), 0);
    EXPECT_TRUE(other.openPort());
    EXPECT_STREQ("a b", miniKiosk::linkSeed());
}

TEST_F(Link, TheValueReaderTakesSoundValueFramesOnce) {
    // Before any frame is accepted the code is -1, which no random byte can equal.
    EXPECT_EQ(-1, kiosk.lastRandomCode);
    char value[miniKiosk::KValueSize];
    int length = 0;
    sim::serial_far_send(kioskemu::buildValue("150000", 0x21, kSeed));
    EXPECT_EQ(0, kiosk.miniGetValue(value, length));
    EXPECT_STREQ("150000", value);
    EXPECT_EQ(6, length);
    EXPECT_EQ(0x21, kiosk.lastRandomCode);

    const struct {
        const char *name;
        std::string frame;
        int result;
    } kCases[] = {
        {"the same random byte again", kioskemu::buildValue("150000", 0x21, kSeed), -6},
        {"a bad CRC", kioskemu::buildValue("150000", 0x22, "xyz"), -2},
        {"sender P", kioskemu::buildValue("150000", 0x23, kSeed, "KP"), -4},
        {"13 characters", kioskemu::buildValue("1234567890123", 0x24, kSeed), -3},
        {"another command", kioskemu::buildValue("1", 0x25, kSeed, "PK", "Nx"), -5},
    };
    // The later cases use new random bytes, so the repeat check (-6) cannot hide the refusal being
    // tested. A refused frame leaves lastRandomCode alone; the next frame is still compared with
    // the last accepted one.
    for (const auto &c : kCases) {
        sim::serial_far_send(c.frame);
        EXPECT_EQ(c.result, kiosk.miniGetValue(value, length)) << c.name;
        EXPECT_EQ(0x21, kiosk.lastRandomCode) << c.name;
    }
    sim::serial_far_send(kioskemu::buildValue("123456789012", 0x26, kSeed));
    EXPECT_EQ(0, kiosk.miniGetValue(value, length));
    EXPECT_EQ(12, length);
    EXPECT_EQ(0x26, kiosk.lastRandomCode);
    EXPECT_EQ(-10, kiosk.miniGetValue(value, length)) << "nothing comes";
    // 300 characters without a line feed overrun the reader, which is reported differently from a
    // silent line.
    sim::serial_far_send(":" + std::string(300, 'x'));
    EXPECT_EQ(-500, kiosk.miniGetValue(value, length));
}

TEST(LinkEcho, IdValuesAndUidsShowTheirLastFourOnly) {
    const std::string reply = "000RS00200ID0102271560481TI0051400/PD0011";
    const std::string echo = kiosklink::echoText(reply.data(), reply.size());
    EXPECT_EQ(std::string::npos, echo.find("2271560481"));
    EXPECT_NE(std::string::npos, echo.find("ID010******0481TI005"));
    // The limit of 20 exceeds the ten characters present, so masking stops at the end of the text.
    EXPECT_EQ("******0481", kiosklink::maskedUid("2271560481", 20));
    EXPECT_EQ("0481", kiosklink::maskedUid("0481", 4));
    // The head promises ten characters but three follow; relying on it would read beyond the text.
    const std::string cut = "ID010123";
    EXPECT_EQ("ID010123", kiosklink::echoText(cut.data(), cut.size())) << "a value cut short stays within the text";
    // The literal is split because 'b' is a hex digit and would otherwise join the escape.
    EXPECT_EQ("a.b", kiosklink::echoText("a\x01" "b", 3));
}

} // namespace
