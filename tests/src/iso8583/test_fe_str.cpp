// String and allocation helpers of the field engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fe_mem.h"
#include "fe_str.h"

namespace {

// These tests fix the return codes, output pointers and resulting text of the string and
// allocation helpers, including null, empty and oversized input. Helpers that allocate hand their
// result back through an output pointer, and the caller must release it with FE_MEM_free. Take
// does that for most tests: it copies the text, frees the buffer and returns the copy, so a
// comparison never touches freed memory. A null pointer becomes "<null>", which shows up as an
// ordinary mismatch.
std::string Take(char *p)
{
    std::string s = p ? p : "<null>";
    FE_MEM_free(p);
    return s;
}

TEST(FeMem, ZeroedCountedAllocation)
{
    // The non-null start value shows that the call itself stores null, here for a count of zero,
    // which still succeeds.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(0, FE_MEM_callocWithInit(0, 16, &p));
    EXPECT_EQ(nullptr, p);
    // The product of count and size exceeds what size_t can hold, so the request must fail instead
    // of wrapping round to another size.
    EXPECT_EQ(FE_RESULT_NOMEM, FE_MEM_callocWithInit(SIZE_MAX / 2, 4, &p));
    EXPECT_EQ(nullptr, p);
    ASSERT_EQ(0, FE_MEM_malloc(32, &p));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(0, static_cast<unsigned char *>(p)[i]);
    FE_MEM_free(p);
    EXPECT_EQ(FE_RESULT_ERROR, FE_MEM_malloc(1, nullptr));
}

TEST(FeStr, Lengths)
{
    EXPECT_EQ(0u, FE_STR_StrLen(nullptr));
    EXPECT_EQ(3u, FE_STR_StrLen("abc"));
    EXPECT_EQ(0u, FE_STR_StrLenExWS(nullptr));
    // Only a, b, c and d count; vertical tab and form feed are whitespace too.
    EXPECT_EQ(4u, FE_STR_StrLenExWS(" a\tb\r\nc \v\fd "));
}

TEST(FeStr, CopyIsBoundedAndTerminated)
{
    char buf[6];
    memset(buf, 'x', sizeof buf);
    // The limit counts characters without the terminator, so a limit of 5 needs a buffer of 6. The
    // fill of 'x' exposes a missing terminator.
    EXPECT_EQ(0, FE_STR_StrCpy(buf, "abcdefgh", 5));
    EXPECT_STREQ("abcde", buf);
    EXPECT_EQ(0, FE_STR_StrCpy(buf, nullptr, 5));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(1, FE_STR_StrCpy(nullptr, "a", 5));
}

TEST(FeStr, Duplicates)
{
    char *p = nullptr;
    EXPECT_EQ(0, FE_STR_StrDup("card", &p));
    EXPECT_EQ("card", Take(p));
    EXPECT_EQ(0, FE_STR_StrNDup("terminal", 4, &p));
    EXPECT_EQ("term", Take(p));
    // The length is an upper bound: a source shorter than 10 is copied up to its own end.
    EXPECT_EQ(0, FE_STR_StrNDup("ab", 10, &p));
    EXPECT_EQ("ab", Take(p));
    EXPECT_EQ(1, FE_STR_StrNDup(nullptr, 4, &p));
    // p still held the address freed by the previous Take, so null here proves that a failed call
    // overwrites the output.
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, FE_STR_StrCat("ab", "cd", &p));
    EXPECT_EQ("abcd", Take(p));
    EXPECT_EQ(0, FE_STR_StrCat(nullptr, "cd", &p));
    EXPECT_EQ("cd", Take(p));
    EXPECT_EQ(0, FE_STR_StrCat("ab", nullptr, &p));
    EXPECT_EQ("ab", Take(p));
}

TEST(FeStr, TrimsAndSkips)
{
    struct {
        const char *in;
        char ch;
        const char *left, *right;
    } cases[] = {{"00012300", '0', "12300", "000123"},
                 {"0000", '0', "", ""},
                 {"", '0', "", ""},
                 {"abc", ' ', "abc", "abc"}};
    for (const auto &c : cases) {
        // Both trims edit in place, so each side gets its own copy of the input.
        std::string l = c.in, r = c.in;
        EXPECT_EQ(0, FE_STR_LTrim(l.data(), c.ch));
        EXPECT_EQ(0, FE_STR_RTrim(r.data(), c.ch));
        EXPECT_STREQ(c.left, l.c_str()) << c.in;
        EXPECT_STREQ(c.right, r.c_str()) << c.in;
    }
    EXPECT_EQ(1, FE_STR_LTrim(nullptr, '0'));
    EXPECT_STREQ("x y", FE_STR_SkipWS(" \t\r\nx y"));
    EXPECT_STREQ("", FE_STR_SkipWS("  "));
    EXPECT_EQ(nullptr, FE_STR_SkipWS(nullptr));
}

TEST(FeStr, Predicates)
{
    EXPECT_TRUE(FE_STR_IsNumeric("0123456789"));
    EXPECT_TRUE(FE_STR_IsNumeric(""));
    EXPECT_FALSE(FE_STR_IsNumeric("12a"));
    EXPECT_FALSE(FE_STR_IsNumeric(nullptr));

    // A bound of -1 switches that length check off, and a null character set allows any character.
    // A null string fails even with every check off.
    struct {
        const char *s;
        int minLen, maxLen;
        const char *valid;
        bool expect;
    } cases[] = {{"1234", 4, 4, "0123456789", true}, {"123", 4, -1, nullptr, false},
                 {"12345", -1, 4, nullptr, false},   {"12345", -1, -1, nullptr, true},
                 {"12=4", 0, 10, "0123456789", false}, {"", 0, 0, "x", true},
                 {nullptr, -1, -1, nullptr, false}};
    for (const auto &c : cases)
        EXPECT_EQ(c.expect, FE_STR_Validate(c.s, c.minLen, c.maxLen, c.valid))
            << (c.s ? c.s : "null");

    // The second argument is a set of characters, not a substring: "12=34" matches through '='
    // alone.
    EXPECT_TRUE(FE_STR_Contains("12=34", "=^"));
    EXPECT_FALSE(FE_STR_Contains("1234", "=^"));
    EXPECT_FALSE(FE_STR_Contains(nullptr, "="));
    EXPECT_FALSE(FE_STR_Contains("=", nullptr));
}

TEST(FeStr, EncapsulationRoundTrips)
{
    const char *texts[] = {"plain", "", "with \"quote\"", "back\\slash", "\\\"\\"};
    for (const char *t : texts) {
        char *enc = nullptr;
        ASSERT_EQ(0, FE_STR_EncapsulateStr(t, '"', &enc));
        // The appended text shows that next lands directly behind the closing quote and that
        // decoding stops there.
        std::string tail = std::string(enc) + "rest";
        FE_MEM_free(enc);
        char *dec = nullptr;
        const char *next = nullptr;
        ASSERT_EQ(0, FE_STR_GetEncapsulatedStr(tail.c_str(), '"', &dec, &next)) << t;
        EXPECT_EQ(t, Take(dec));
        EXPECT_STREQ("rest", next);
    }
    char *enc = nullptr;
    ASSERT_EQ(0, FE_STR_EncapsulateStr("a\"b\\c", '"', &enc));
    // The quote and the backslash each gain a leading backslash, and the whole is wrapped in
    // quotes.
    EXPECT_EQ("\"a\\\"b\\\\c\"", Take(enc));
}

TEST(FeStr, EncapsulatedRefusesOpenOrMissingStart)
{
    // In the third entry the last quote is escaped and so closes nothing; the fourth ends in the
    // middle of an escape.
    const char *bad[] = {"abc\"", "\"abc", "\"abc\\\"", "\"abc\\", ""};
    for (const char *s : bad) {
        char *dec = reinterpret_cast<char *>(1);
        const char *next = nullptr;
        EXPECT_EQ(1, FE_STR_GetEncapsulatedStr(s, '"', &dec, &next)) << s;
        EXPECT_EQ(nullptr, dec);
        // This compares addresses: on refusal the caller is handed back its own starting position.
        EXPECT_EQ(s, next);
    }
}

TEST(FeStr, ReadToBufferStopsAtTheBuffer)
{
    char out[5];
    const char *s = "12345678=99";
    // The size includes the terminator, so 5 bytes take four digits. The returned pointer is the
    // first character not consumed, where reading can go on.
    EXPECT_EQ(s + 4, FE_STR_ReadToBuffer(s, "0123456789", sizeof out, out));
    EXPECT_STREQ("1234", out);
    const char *u = "12=3";
    EXPECT_EQ(u + 2, FE_STR_ReadToBuffer(u, "0123456789", sizeof out, out));
    EXPECT_STREQ("12", out);
    const char *t = "ab";
    EXPECT_EQ(t, FE_STR_ReadToBuffer(t, "0123456789", sizeof out, out));
    EXPECT_STREQ("", out);
    // With size 0 there is no room even for a terminator, so nothing is consumed although 'a' is
    // in the set.
    EXPECT_EQ(t, FE_STR_ReadToBuffer(t, "ab", 0, out));
}

TEST(FeStr, UnescapeKeepsTheEscapedCharacter)
{
    // The backslash goes and the next character stays literally, so an escaped n becomes 'n' and
    // not a line feed. A lone backslash at the end is dropped.
    struct {
        const char *in, *out;
    } cases[] = {{"a\\\"b", "a\"b"}, {"\\\\", "\\"}, {"plain", "plain"}, {"end\\", "end"},
                 {"\\n", "n"}};
    for (const auto &c : cases) {
        std::string s = c.in;
        EXPECT_EQ(0, unescape_string('%', s.data()));
        EXPECT_STREQ(c.out, s.c_str()) << c.in;
    }
    EXPECT_EQ(1, unescape_string('\\', nullptr));
}

} // namespace
