// The simulator's own codec and crypto are checked against published values,
// so that a terminal test failing against it points at the terminal.
#include "crypto.h"
#include "epurse.h"
#include "switch.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace switchsim;

namespace {

// Returns one field's wire bytes by cutting off the 2-byte MTI and the 8-byte bitmap. The offset
// of 10 holds for fields up to 64 only, since a higher one brings in a second bitmap. The check is
// EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes packOne(int field, const std::string &value) {
    Message m;
    m.set(0, "0200");
    m.set(field, value);
    auto b = pack(m);
    EXPECT_TRUE(b.has_value());
    return Bytes(b->begin() + 10, b->end()); // after MTI and primary bitmap
}

// One example. wire is the field alone in hexadecimal, with its length prefix where it has one.
struct FieldCase {
    int field;
    const char *value;
    const char *wire;
    const char *readBack; // fixed fields come back in their full width
};

class WireField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(WireField, PacksAsPublishedAndReadsBack) {
    const FieldCase &c = GetParam();
    EXPECT_EQ(hex(packOne(c.field, c.value)), c.wire);
    Message m;
    m.set(0, "0200");
    m.set(c.field, c.value);
    auto b = pack(m);
    auto back = unpack(b->data(), b->size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->get(c.field), c.readBack);
}

// Odd digit counts show the padding. Field 2 with 19 digits gets its zero nibble in front (19 06
// 03...), while field 35 gets it at the end: "12=34" becomes 05 12 D3 40, with the separator sent
// as D. The prefix counts characters, not bytes, which is how the reader knows to drop the pad.
// Field 41 is text and is filled with spaces to 8 characters.
INSTANTIATE_TEST_SUITE_P(Examples, WireField,
                         ::testing::Values(FieldCase{4, "5000", "000000005000", "000000005000"},
                                           FieldCase{11, "987", "000987", "000987"},
                                           FieldCase{2, "6037991234567890", "166037991234567890", "6037991234567890"},
                                           FieldCase{2, "6037991234567890123", "1906037991234567890123",
                                                     "6037991234567890123"},
                                           FieldCase{24, "321", "0321", "321"},
                                           FieldCase{35, "12=345", "0612D345", "12=345"},
                                           FieldCase{35, "12=34", "0512D340", "12=34"},
                                           FieldCase{41, "123456", "3132333435362020", "123456  "}));

TEST(Wire, RefusesWhatDoesNotFitOrRunsShort) {
    Message m;
    m.set(0, "0200");
    // Four digits would fill the two bytes field 24 takes on the wire, yet the field is three
    // digits wide, so pack has to refuse rather than send the extra one.
    m.set(24, "4321");
    EXPECT_FALSE(pack(m).has_value());
    // With the oversized field gone, the same message must pack again.
    m.fields.erase(24);
    m.set(11, "12A");
    m.set(4, "5000");
    auto b = pack(m);
    ASSERT_TRUE(b.has_value()); // hex digits are packable
    // unpack has to use up the buffer exactly: one byte less leaves field 11 short, and one byte
    // more is left over. Both are refusals.
    Bytes cut(b->begin(), b->end() - 1);
    EXPECT_FALSE(unpack(cut.data(), cut.size()).has_value());
    Bytes extra = *b;
    extra.push_back(0);
    EXPECT_FALSE(unpack(extra.data(), extra.size()).has_value());
}

TEST(Wire, SecondaryBitmapOnlyForHighFields) {
    Message m;
    m.set(0, "0800");
    m.set(70, "301");
    auto b = pack(m);
    ASSERT_TRUE(b.has_value());
    // MTI, two 8-byte bitmaps, and the three digits of field 70 in two bytes. The top bit of the
    // first bitmap byte announces the second bitmap.
    EXPECT_EQ(b->size(), 2u + 16u + 2u);
    EXPECT_EQ((*b)[2] & 0x80, 0x80);
    m.fields.erase(70);
    // Field 64 is the last one the primary bitmap can name, so the size falls back to a single
    // bitmap plus the eight bytes of the field.
    m.set(64, std::string(8, 'A'));
    EXPECT_EQ(pack(m)->size(), 2u + 8u + 8u);
}

TEST(Crypto, RetailMacAndPinBlockVectors) {
    Bytes k = unhex("0123456789ABCDEFFEDCBA9876543210");
    // 24 characters, a whole number of 8-byte blocks. The second text has 22, so it also exercises
    // the padding of the last block.
    const char *a = "Now is the time for all ";
    EXPECT_EQ(hex(retail_mac(k, reinterpret_cast<const uint8_t *>(a), strlen(a))), "A1C72E74EA3FA9B6");
    const char *b = "Now is the time for it";
    EXPECT_EQ(hex(retail_mac(k, reinterpret_cast<const uint8_t *>(b), strlen(b))), "2E2B1428CC78254F");
    EXPECT_EQ(hex(tdes_ecb(k, unhex("0123456789ABCDE7"), true)), "7F1D0A77826B8AFF");
    // PIN 1234 on card 43219876543210987: clear block 0412AC89ABCDEF67.
    Bytes block = tdes_ecb(k, unhex("0412AC89ABCDEF67"), true);
    // The clear block is 041234FFFFFFFFFF XOR 0000987654321098, the second half being the twelve
    // card digits before the check digit. XOR with the same digits gives back 1234 and the F fill.
    // With the other card the last byte comes out as 67 XOR 97 = F0 instead of FF, and no PIN is
    // returned.
    EXPECT_EQ(recover_pin(k, block, "43219876543210987"), "1234");
    EXPECT_EQ(recover_pin(k, block, "43219876543210977"), ""); // another card: the F fill breaks
}

// A request framed as the terminal frames it gets a MAC'ed reply the same way.
TEST(Switch, AnswersAPurchaseAndRecordsIt) {
    Config cfg;
    cfg.keys.master = unhex("0123456789ABCDEFFEDCBA9876543210");
    cfg.keys.pin = unhex("89ABCDEF0123456776543210FEDCBA98");
    cfg.keys.mac = unhex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    cfg.keys.data = unhex("1122334455667788AABBCCDDEEFF0011");
    Switch sw(cfg);
    Message req;
    req.set(0, "0200");
    req.set(3, "000000");
    req.set(4, "5000");
    req.set(11, "000042");
    req.set(35, "6037991234567890=2512");
    // Placeholder that reserves the last eight bytes; the MAC computed over the packed body is
    // copied over it.
    req.set(64, std::string(8, '\0'));
    Bytes body = *pack(req);
    std::string mac = field64_mac(cfg.keys.mac, body.data(), body.size());
    memcpy(body.data() + body.size() - 8, mac.data(), 8);
    // onRequest takes the routing header and message without the 2-byte length, whereas the frame
    // in the returned action carries it. Hence the offset of 7 when the reply is unpacked.
    Bytes frame = {0x60, 0x00, 0x01, 0x00, 0x00};
    frame.insert(frame.end(), body.begin(), body.end());
    char *buf = nullptr;
    size_t len = 0;
    FILE *rec = open_memstream(&buf, &len);
    sw.setRecord(rec);
    Action a = sw.onRequest(frame.data(), frame.size());
    // A memory stream's buf and len are dependable only after a flush or close, so the line is
    // copied after this call. The buffer itself belongs to the caller and is freed by hand.
    fclose(rec);
    std::string line(buf, len);
    free(buf);
    EXPECT_NE(line.find("kind=purchase"), std::string::npos);
    EXPECT_NE(line.find("mac=ok"), std::string::npos);
    ASSERT_GT(a.frame.size(), 7u);
    size_t n = size_t(a.frame[0]) << 8 | a.frame[1];
    EXPECT_EQ(n, a.frame.size() - 2);
    auto r = unpack(a.frame.data() + 7, a.frame.size() - 7);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->get(0), "0210");
    EXPECT_EQ(r->get(39), "00");
    EXPECT_EQ(r->get(11), "000042");
    // The MAC is computed over the whole reply, including the eight bytes that already hold it, so
    // the comparison relies on field64_mac giving the same value whatever stands there.
    EXPECT_EQ(r->get(64), field64_mac(cfg.keys.mac, a.frame.data() + 7, a.frame.size() - 7));
}

// A script the simulator does not understand is refused at load time: a
// misspelt outcome must never answer "00" to a test meant to decline.
TEST(Switch, RefusesAScriptWordItDoesNotKnow) {
    // loads is the expected result of loadScript, and why is a fragment its message must contain.
    // Checking the fragment proves that a line is refused for the intended reason and not for
    // another.
    struct Case {
        const char *line;
        bool loads;
        const char *why;
    } const cases[] = {
        {"purchase * decline 51", true, ""},
        {"connect 1 drop", true, ""},
        {"# a comment line\nadvice 2 delay 3000", true, ""},
        {"purchase * decilne 51", false, "unknown outcome"},
        {"purchse * decline 51", false, "unknown request kind"},
        {"purchase first decline 51", false, "attempt must be"},
        {"purchase 0 decline 51", false, "attempt must be"},
        {"purchase *", false, "kind, attempt and outcome needed"},
        {"purchase * decline 51 extra", false, "more words"},
    };
    for (const Case &c : cases) {
        const std::string file = "script.test";
        {
            FILE *f = std::fopen(file.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.line, f);
            std::fputs("\n", f);
            std::fclose(f);
        }
        // A fresh Switch per line, so rules loaded from one case cannot influence the next.
        Switch sw(Config{});
        std::string why;
        EXPECT_EQ(sw.loadScript(file, &why), c.loads) << c.line;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
    }
    // Every word of the tables reads back as its verdict or kind.
    for (size_t i = 0; i < kVerdictNameCount; ++i) {
        Verdict v;
        ASSERT_TRUE(verdictOf(kVerdictNames[i].name, &v));
        EXPECT_STREQ(nameOf(v), kVerdictNames[i].name);
    }
    for (size_t i = 0; i < kRequestKindNameCount; ++i) {
        RequestKind k;
        ASSERT_TRUE(requestKindOf(kRequestKindNames[i].name, &k));
        EXPECT_STREQ(nameOf(k), kRequestKindNames[i].name);
    }
    // The purse has its own Verdict type and word table. "short" is a C++ keyword, so the word in
    // a script and the enumerator differ.
    epurse::Verdict ev;
    EXPECT_FALSE(epurse::verdictOf("decilne", &ev));
    EXPECT_TRUE(epurse::verdictOf("short", &ev));
    EXPECT_EQ(ev, epurse::Verdict::shortened);
}

} // namespace
