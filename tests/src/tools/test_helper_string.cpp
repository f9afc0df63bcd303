// helper::String: padded joins bounded by their destination, and the
// digits-only number reader.
#include <gtest/gtest.h>

#include <cstring>

#include "errors.h"
#include "helper_string.h"

// Text helpers are called on small local arrays, and both the returned pointer and the resulting
// text are checked. The padded joins return a pointer to the terminator they wrote, or nullptr
// with an empty text when the result does not fit. Capacity comes from the array type or from an
// explicit size argument. The number reader returns its error code through the same int as the
// value.
TEST(HelperString, PaddedJoin) {
    char out[16];
    char *end = helper::String::paddedStrCat(out, '0', 4, "7");
    EXPECT_STREQ("0007", out);
    EXPECT_EQ(out + 4, end);
    // A text of the length or longer is copied whole.
    end = helper::String::paddedStrCat(out, '0', 2, "abc");
    EXPECT_STREQ("abc", out);
    EXPECT_EQ(out + 3, end);
    end = helper::String::paddedStrCat(out, ' ', 0, "");
    EXPECT_STREQ("", out);
    EXPECT_EQ(out, end);

    // The destination's capacity bounds it: the terminator must fit too.
    char small[4];
    EXPECT_EQ(nullptr, helper::String::paddedStrCat(small, '0', 4, "7"));
    EXPECT_STREQ("", small);
    EXPECT_EQ(small + 3, helper::String::paddedStrCat(small, '0', 3, "7"));
    EXPECT_STREQ("007", small);
    EXPECT_EQ(nullptr, helper::String::paddedStrCat(small, sizeof small, '0', 1, "abcd"));
}

TEST(HelperString, DateJoin) {
    // Year, month and day are padded with zeros to 4, 2 and 2 characters, so an empty month
    // becomes "00".
    struct Case {
        const char *year, *month, *day;
        char sep;
        const char *text;
    } cases[] = {
        {"1402", "3", "7", '/', "1402/03/07"},
        {"2", "12", "31", '-', "0002-12-31"},
        {"1402", "", "", '/', "1402/00/00"},
        {"14020", "123", "1", '.', "14020.123.01"}, // longer parts are kept whole
    };
    for (const Case &c : cases) {
        char out[16];
        char *end = helper::String::sprintStrDate(out, c.sep, c.year, c.month, c.day);
        EXPECT_STREQ(c.text, out);
        EXPECT_EQ(out + std::strlen(c.text), end);
    }
    // Ten characters and the terminator: 11 bytes just suffice, 10 do not.
    char exact[11];
    EXPECT_EQ(exact + 10, helper::String::sprintStrDate(exact, '/', "1402", "3", "7"));
    char tooSmall[10];
    EXPECT_EQ(nullptr, helper::String::sprintStrDate(tooSmall, '/', "1402", "3", "7"));
    EXPECT_STREQ("", tooSmall);
    // The given size of 5 is the limit, whatever the real size of the array.
    EXPECT_EQ(nullptr, helper::String::sprintStrDate(tooSmall, 5, '/', "1402", "3", "7"));
}

TEST(HelperString, IntegerTexts) {
    EXPECT_EQ("0", helper::String::toString(0));
    EXPECT_EQ("-42", helper::String::toString(-42));
    // Written as a subtraction because 2147483648 alone does not fit an int.
    EXPECT_EQ("-2147483648", helper::String::toString(-2147483647 - 1));

    // Everything but digits is skipped, the minus sign included, so "-7" reads as 7.
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"0012", 12},
        {"12,500", 12500},
        {"-7", 7},
        {" 1 2 a3", 123},
        {"2147483647", 2147483647},
        {"2147483648", EEr_InvalidFormat},       // too long for an int: reported
        {"99999999999999999999", EEr_InvalidFormat},
        {"", EEr_InvalidFormat},                 // no digit
        {"abc", EEr_InvalidFormat},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.value, helper::String::toInteger(c.text)) << c.text;
    }
}
