// Character tests, bounded copies, range searches and the hex pair.
#include <gtest/gtest.h>

#include <cstring>

#include "errors.h"
#include "stringplus.h"

// Each row starts from the same marker byte 0x5A, which none of the accepted rows yields, so a
// refused text that still wrote to *num would show.
TEST(HexPair, ReadsTwoDigitsOrRefusesLeavingTheByte) {
    struct Case {
        const char *text;
        int result;
        unsigned char value; // what *num holds afterwards (starts at 0x5A)
    } cases[] = {
        {"7f", 0, 0x7F}, {"A0", 0, 0xA0}, {"00", 0, 0x00}, {"FF", 0, 0xFF}, {"aB", 0, 0xAB},
        {"G0", EEr_InvalidFormat, 0x5A}, {"0G", EEr_InvalidFormat, 0x5A},
        {"7", EEr_InvalidFormat, 0x5A}, // the terminator is the second character
        {"", EEr_InvalidFormat, 0x5A},   {" 1", EEr_InvalidFormat, 0x5A},
        {"12345", 0, 0x12},              // characters behind the two are not looked at
    };
    for (const Case &c : cases) {
        // Set again for every row; otherwise a refused row would be compared with what the row
        // before it left.
        unsigned char num = 0x5A;
        EXPECT_EQ(c.result, kx_XXtoi(c.text, &num)) << c.text;
        EXPECT_EQ(c.value, num) << c.text;
    }
    unsigned char num;
    EXPECT_EQ(EEr_InvalidPointer, kx_XXtoi(nullptr, &num));
    EXPECT_EQ(EEr_InvalidPointer, kx_XXtoi("00", nullptr));
}

TEST(HexPair, WritesTwoUpperCaseCharactersWithoutTerminator) {
    // Filled with 'x' so that out[2] tells whether a terminator was written behind the two
    // characters.
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(0, kx_itoXX(0x0A, out));
    EXPECT_EQ('0', out[0]);
    EXPECT_EQ('A', out[1]);
    EXPECT_EQ('x', out[2]);
    EXPECT_EQ(EEr_InvalidPointer, kx_itoXX(1, nullptr));
    // Every byte survives the round trip.
    for (int b = 0; b < 256; ++b) {
        // Two bytes with no room for a terminator are enough, because kx_itoXX writes none and
        // kx_XXtoi looks at no more than two characters.
        char pair[2];
        unsigned char back = 0;
        ASSERT_EQ(0, kx_itoXX(static_cast<unsigned char>(b), pair));
        ASSERT_EQ(0, kx_XXtoi(pair, &back));
        ASSERT_EQ(b, back);
    }
}

TEST(Characters, UpperCaseAndRange) {
    EXPECT_EQ('A', kx_chr_toup('a'));
    EXPECT_EQ('Z', kx_chr_toup('z'));
    EXPECT_EQ('@', kx_chr_toup('@'));
    EXPECT_EQ('{', kx_chr_toup('{'));
    EXPECT_EQ(0xE1, kx_chr_toup(0xE1)); // bytes from 0x80 unchanged
    EXPECT_EQ(-1, kx_chr_inrange('a', 'b', 'c'));
    EXPECT_EQ(-1, kx_chr_inrange(5, 10, 3)); // the lower bound is tested first
    EXPECT_EQ(1, kx_chr_inrange('z', 'a', 'c'));
    EXPECT_EQ(0, kx_chr_inrange('b', 'a', 'c'));
    EXPECT_EQ(0, kx_chr_inrange(0xF0, 0x80, 0xFF)); // unsigned comparison
}

TEST(BoundedCopy, CopiesWithinTheDestination) {
    // The array is larger than the capacity of 4 passed below: "abc" and its terminator fill
    // des[0] to des[3], and des[4] must still be 'x'.
    char des[8];
    std::memset(des, 'x', sizeof des);
    EXPECT_EQ(3, kx_strcpy_max(des, 4, "abcdefg"));
    EXPECT_STREQ("abc", des);
    EXPECT_EQ('x', des[4]);
    EXPECT_EQ(0, kx_strcpy_max(des, 4, ""));
    EXPECT_STREQ("", des);
    // A capacity of 1 has room for the terminator alone, so the result is an empty string and a
    // count of 0.
    EXPECT_EQ(0, kx_strcpy_max(des, 1, "abc"));
    EXPECT_STREQ("", des);
    EXPECT_EQ(EEr_InvalidPointer, kx_strcpy_max(nullptr, 4, "a"));
    EXPECT_EQ(EEr_InvalidPointer, kx_strcpy_max(des, 4, nullptr));

    const char *text = "abcdef";
    // The end pointer is inclusive here: equal pointers copy one character, and text to text + 5
    // names six, of which a capacity of 5 keeps four and the terminator.
    EXPECT_EQ(1, kx_strcpy_range(des, sizeof des, text + 2, text + 2));
    EXPECT_STREQ("c", des);
    EXPECT_EQ(4, kx_strcpy_range(des, 5, text, text + 5)); // cut to the capacity
    EXPECT_STREQ("abcd", des);
    // A known text goes in first, so that the refused reversed range can be seen to leave the
    // destination alone.
    std::strcpy(des, "keep");
    EXPECT_EQ(EEr_InvalidArgument, kx_strcpy_range(des, sizeof des, text + 3, text + 2));
    EXPECT_STREQ("keep", des);
    EXPECT_EQ(EEr_InvalidArgument, kx_strcpy_range(des, 0, text, text));
    EXPECT_EQ(EEr_InvalidPointer, kx_strcpy_range(des, 4, nullptr, text));
}

TEST(Search, LastFirstNthAndPrefix) {
    const char *s = "abcabc";
    EXPECT_EQ(s + 4, kx_strrstr(s, "bc"));
    EXPECT_EQ(s + 6, kx_strrstr(s, "")); // the terminator
    EXPECT_EQ(nullptr, kx_strrstr(s, "abcabcd"));
    EXPECT_EQ(nullptr, kx_strrstr(s, "x"));

    // "cab" begins inside [s, s + 4) but ends behind it.
    EXPECT_EQ(nullptr, kx_strrstr_range(s, s + 4, "cab"));
    EXPECT_EQ(s + 2, kx_strstr_range(s, s + 4, "ca"));
    EXPECT_EQ(s + 2, kx_strstr_range(s, s + 3, "cab"));
    EXPECT_EQ(s + 1, kx_strrstr_range(s, s + 3, "bc"));
    // An empty needle matches at the end of the range, just as kx_strrstr gives the terminator for
    // the whole string.
    EXPECT_EQ(s + 3, kx_strrstr_range(s, s + 3, ""));
    EXPECT_EQ(nullptr, kx_strstr_range(s, s, "a"));
    EXPECT_EQ(nullptr, kx_strstr_range(s, s + 2, "abc"));
    EXPECT_EQ(nullptr, kx_strstr_range(nullptr, s + 2, "a"));

    const char *path = "a/b/c";
    // The result points behind the nth separator, counted from 1. The slashes are at 1 and 3, so
    // the answers are path + 2 and path + 4; n = 0 gives the start.
    EXPECT_EQ(path + 2, kx_strchr_nth(path, '/', 1));
    EXPECT_EQ(path + 4, kx_strchr_nth(path, '/', 2));
    EXPECT_EQ(nullptr, kx_strchr_nth(path, '/', 3));
    EXPECT_EQ(path, kx_strchr_nth(path, '/', 0));
    EXPECT_EQ(nullptr, kx_strchr_nth(nullptr, '/', 1));

    EXPECT_EQ(s + 3, kx_strnext(s, "abc"));
    EXPECT_EQ(nullptr, kx_strnext(s, "x"));
    EXPECT_EQ(1, kx_strstarts(s, ""));
    EXPECT_EQ(1, kx_strstarts(s, "abc"));
    EXPECT_EQ(0, kx_strstarts(s, "bc"));
    // A text that ends before its prefix does is an ordinary 0, while a null pointer gives an
    // error code, so a caller must not take every nonzero result as a match.
    EXPECT_EQ(0, kx_strstarts("ab", "abc"));
    EXPECT_EQ(EEr_InvalidPointer, kx_strstarts(nullptr, "a"));
}
