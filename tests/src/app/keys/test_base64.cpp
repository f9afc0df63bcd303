// The Base64 helpers of the key card, from the RFC 4648 test vectors: each
// text encodes to its form, and decodes back from it whether the form ends
// with its padding, a zero byte or any other character outside the alphabet.
#include <gtest/gtest.h>

#include <string>

#include "base64.h"

namespace {

struct Vector {
    const char *bytes;
    const char *encoded;
};

const Vector kVectors[] = {
    {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsEncodeAndDecodeHoweverTheTextEnds) {
    for (const Vector &v : kVectors) {
        const std::string bytes = v.bytes;
        EXPECT_EQ(v.encoded, base64_encode(reinterpret_cast<const unsigned char *>(bytes.data()),
                                           static_cast<unsigned>(bytes.size())))
            << v.bytes;
        std::string bare = v.encoded;
        bare.erase(bare.find_first_of('=') == std::string::npos ? bare.size() : bare.find('='));
        // Padding, a zero byte (as on the card, read as 192 bytes), a line end.
        for (const std::string &text : {std::string(v.encoded), bare + std::string(1, '\0') + "Zm9v",
                                        bare + "\nZm9v", bare})
            EXPECT_EQ(bytes, base64_decode(text)) << v.bytes;
    }
}

TEST(Base64, AlphabetAndFixedLengthCopies) {
    for (int c = 0; c < 256; ++c) {
        const bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        EXPECT_EQ(expected, is_base64(static_cast<unsigned char>(c))) << c;
    }
    // Every byte of the buffer, zero bytes included.
    const char buffer[] = {'Z', 'g', '\0', '=', '\0'};
    EXPECT_EQ(std::string(buffer, 5), convertToString(buffer, 5));
    EXPECT_EQ("Zg", convertToString(buffer, 2));
    EXPECT_EQ("", convertToString(buffer, 0));
    // A lone last character carries no byte; "+" and "/" are letters of it.
    EXPECT_EQ("foo", base64_decode("Zm9vY"));
    EXPECT_EQ("f", base64_decode("Zg="));
    EXPECT_EQ(std::string("\xfb\xff", 2), base64_decode("+/8"));
    unsigned char small[2];
    EXPECT_EQ(6u, base64_decode_into("Zm9vYmFy", 8, small, sizeof small));
    EXPECT_EQ('f', small[0]);
    EXPECT_EQ('o', small[1]);
}

} // namespace
