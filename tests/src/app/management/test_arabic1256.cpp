// The merchant texts' converter, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "management.h"

namespace {

// The input is Windows-1256 bytes and the output UTF-8, so the two strings usually differ in
// length.
struct Case {
    const char *name;
    std::string in;
    std::string out;
};

// The mapping cannot be turned back: 0xEC and 0xED both give U+06CC. Bytes without a mapping are
// copied raw, so an output such as C9 E2 FF is not valid UTF-8.
const Case kCases[] = {
    {"AsciiPassesThrough", "Shop N 12", "Shop N 12"},
    {"BracketsAreMirrored", "(a)", ")a("},
    {"AngleBracketsAreMirrored", "<b>", ">b<"},
    {"BackslashIsABlank", "a\\b", "a b"},
    {"PersianLetters", "\x81\x8D\x8E\x90\x98", "پچژگک"},
    {"Punctuation", "\xA1\xAB\xBA\xBB", "،«؛»"},
    {"AlefToDad", "\xC2\xC7\xC8\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5\xD6",
     "آابتثجحخدذرزسشصض"},
    {"TahToWaw", "\xD8\xD9\xDA\xDB\xDD\xDE\xE1\xE3\xE4\xE5\xE6", "طظعغفقلمنهو"},
    {"ArabicKafIsPersian", "\xDF", "\u06A9"},
    {"ArabicYehIsPersian", "\xEC\xED", "\u06CC\u06CC"},
    {"QuotesAndDashes", "\x82\x84\x93\x94\xA8\x91\x92\xB4\x96", ",\"\"\"\"'''-"},
    {"UnmappedHighBytesStayAsTheyAre", "\xC9\xE2\xFF", "\xC9\xE2\xFF"},
    {"AShopName", "\xDD\xD1\xE6\xD4\x90\xC7\xE5 (1)", "فروشگاه )1("},
    {"Empty", "", ""},
};

class Converter : public ::testing::TestWithParam<Case> {};

// The converter takes a C string, so a case with a zero byte inside would be read only up to it.
TEST_P(Converter, TurnsWindows1256IntoUtf8) { EXPECT_EQ(GetParam().out, arabic1256Toutf8(GetParam().in.c_str())); }

INSTANTIATE_TEST_SUITE_P(Bytes, Converter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A null pointer stands outside the table because a std::string cannot be built from one.
TEST(ConverterNull, GivesAnEmptyText) { EXPECT_EQ("", arabic1256Toutf8(nullptr)); }

} // namespace
