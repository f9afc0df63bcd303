// The bidi wrapper: visual order, Arabic joining, the input limits, U+FEFF
// and the output bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "visualstring.h"
#include "visualstring_private.h"

namespace {

struct Result {
    int count;
    std::string text;
};

Result visualize(const std::string &in, TCodePage cp, TParagraph dir = ERTL, size_t capacity = 255)
{
    std::vector<char> out(capacity + 8, '#');
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = in.data();
    vs.inputLength = in.size();
    vs.inputCodePage = cp;
    vs.outputParagraph = dir;
    const int n = bidi_visualize_line(&vs, out.data(), capacity);
    // Nothing past the capacity is ever touched.
    for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ('#', out[i]) << "byte " << i;
    if (n < 0) {
        for (size_t i = 0; i < capacity; ++i) EXPECT_EQ('#', out[i]) << "rejected line wrote byte " << i;
        return {n, ""};
    }
    return {n, std::string(out.data())};
}

struct ReorderCase {
    const char *name;
    std::string input;
    TCodePage codePage;
    TParagraph paragraph;
    int count;
    std::string visual; // UTF-8
};

class Reorder : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(Reorder, GivesVisualOrder)
{
    const ReorderCase &c = GetParam();
    const Result r = visualize(c.input, c.codePage, c.paragraph);
    EXPECT_EQ(c.count, r.count);
    EXPECT_EQ(c.visual, r.text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Reorder,
    ::testing::Values(
        // "مبلغ 12500 ريال" in Windows-1256: words swap and join into their
        // presentation forms, the number keeps its left-to-right order.
        ReorderCase{"Cp1256PersianWithNumber", "\xE3\xC8\xE1\xDB 12500 \xD1\xED\xC7\xE1", EArabic1256, ERTL, 15,
                    "\uFEDD\uFE8E\uFEF3\uFEAD 12500 \uFECE\uFEE0\uFE92\uFEE3"},
        // ISO 8859-6 is read as Windows-1256 as well.
        ReorderCase{"Iso88596ReadAsCp1256", "\xC8\xD1", EISO8859_6, ERTL, 2, "\uFEAE\uFE91"},
        // The same line given in UTF-8.
        ReorderCase{"Utf8PersianWithNumber", "مبلغ 12500 ريال", EUtf8, ERTL, 15,
                    "\uFEDD\uFE8E\uFEF3\uFEAD 12500 \uFECE\uFEE0\uFE92\uFEE3"},
        // Latin text keeps its letter order under a right-to-left base.
        ReorderCase{"LatinUnderRtl", "Purchase", EUtf8, ERTL, 8, "Purchase"},
        ReorderCase{"LatinUnderLtr", "Fee 1206 Rial", EUtf8, ELTR, 13, "Fee 1206 Rial"},
        // A left-to-right base puts the Arabic run after the Latin word.
        ReorderCase{"ArabicRunUnderLtr", "Fee \xC8\xD1", EArabic1256, ELTR, 6, "Fee \uFEAE\uFE91"},
        // An unknown code page is read as UTF-8.
        ReorderCase{"UnknownCodePageIsUtf8", "ab", static_cast<TCodePage>(7), ERTL, 2, "ab"},
        // Zero-width no-break spaces go, at the start and two in a row.
        ReorderCase{"LeadingFeff", "\uFEFFabc", EUtf8, ELTR, 3, "abc"},
        ReorderCase{"TwoFeffInARow", "a\uFEFF\uFEFFb", EUtf8, ELTR, 2, "ab"},
        ReorderCase{"OnlyFeff", "\uFEFF", EUtf8, ELTR, 0, ""}),
    [](const ::testing::TestParamInfo<ReorderCase> &i) { return i.param.name; });

struct LimitCase {
    const char *name;
    size_t bytes;    // input of that many 'a'
    size_t capacity; // of the output
    int count;       // -1 refused
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, AreKept)
{
    const LimitCase &c = GetParam();
    EXPECT_EQ(c.count, visualize(std::string(c.bytes, 'a'), EArabic1256, ERTL, c.capacity).count);
}

INSTANTIATE_TEST_SUITE_P(
    Input, Limits,
    ::testing::Values(LimitCase{"Bytes127", 127, 255, 127},
                      LimitCase{"Bytes128IsTooManyCharacters", 128, 255, -1},
                      LimitCase{"Bytes129", 129, 255, -1},
                      LimitCase{"LengthEqualsCapacity", 10, 10, -1},
                      LimitCase{"LengthOneBelowCapacity", 9, 10, 9}),
    [](const ::testing::TestParamInfo<LimitCase> &i) { return i.param.name; });

TEST(Visualize, RefusesMissingInputOrOutput)
{
    char out[16] = "untouched";
    VisualString vs;
    bidi_init(&vs);
    EXPECT_EQ(-1, bidi_visualize_line(&vs, out, sizeof out)); // null text
    vs.inputString = "";
    EXPECT_EQ(-1, bidi_visualize_line(&vs, out, sizeof out)); // length 0
    vs.inputString = "abc";
    vs.inputLength = 3;
    EXPECT_EQ(-1, bidi_visualize_line(nullptr, out, sizeof out));
    EXPECT_EQ(-1, bidi_visualize_line(&vs, nullptr, sizeof out));
    EXPECT_EQ(-1, bidi_visualize_line(&vs, out, 0));
    EXPECT_STREQ("untouched", out);
}

TEST(Visualize, Utf8OfMultiByteCharactersLongerThanCapacityIsCutAtACharacter)
{
    // Four beh: 2 bytes each as input, 3 bytes each as presentation forms;
    // a 9-byte output (8 and the terminator) holds two of them.
    const std::string in = "\xD8\xA8\xD8\xA8\xD8\xA8\xD8\xA8"; // four beh
    const Result r = visualize(in, EUtf8, ERTL, 9);
    EXPECT_EQ(2, r.count);
    EXPECT_EQ(6u, r.text.size());
    // The full line at a capacity that holds it.
    const Result whole = visualize(in, EUtf8, ERTL, 13);
    EXPECT_EQ(4, whole.count);
    EXPECT_EQ("\uFE90\uFE92\uFE92\uFE91", whole.text);
}

TEST(Visualize, CutSequenceAtTheEndNeverReadsPastTheInput)
{
    // A lead byte of a four-byte sequence as the last byte: the decoder must
    // stay inside the caller's text (AddressSanitizer watches the read).
    std::vector<char> heap = {'a', 'b', '\xF0'};
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = heap.data();
    vs.inputLength = heap.size();
    vs.outputParagraph = ELTR;
    char out[32];
    EXPECT_GE(bidi_visualize_line(&vs, out, sizeof out), 2);
    EXPECT_EQ(0, strncmp(out, "ab", 2));
}

TEST(Init, ClearsTheRecord)
{
    VisualString vs;
    vs.inputString = "x";
    vs.inputLength = 1;
    vs.inputCodePage = EArabic1256;
    vs.outputParagraph = ELTR;
    bidi_init(&vs);
    EXPECT_EQ(nullptr, vs.inputString);
    EXPECT_EQ(0u, vs.inputLength);
    EXPECT_EQ(EUtf8, vs.inputCodePage);
    EXPECT_EQ(ERTL, vs.outputParagraph);
}

TEST(RemoveFeff, ShiftsAndCounts)
{
    FriBidiChar s[] = {0xFEFF, 'a', 0xFEFF, 0xFEFF, 'b', 0xFEFF, 0};
    EXPECT_EQ(2, helper_remove_feff(s, 6));
    EXPECT_EQ(FriBidiChar('a'), s[0]);
    EXPECT_EQ(FriBidiChar('b'), s[1]);
    EXPECT_EQ(FriBidiChar(0), s[2]);
    EXPECT_EQ(0, helper_remove_feff(nullptr, 3));
    EXPECT_EQ(0, helper_remove_feff(s, 0));
    EXPECT_EQ(0, helper_remove_feff(s, -1));
}

} // namespace
