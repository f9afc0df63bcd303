// helper::String: static text helpers of the application layer. Every copy
// takes the capacity of its destination (bytes, terminator included).
#ifndef PAYTERM_TOOLS_HELPER_STRING_H
#define PAYTERM_TOOLS_HELPER_STRING_H

#include <cstddef>
#include <string>

namespace helper {

class String {
public:
    String() = delete;

    // Writes length - len(in) padding characters when in is shorter than
    // length, then in and its terminator; returns the position of that
    // terminator, where the next text can be appended. A text of length
    // characters or more is copied whole. When the result does not fit
    // out_capacity, out is left empty (when it has room for that) and the
    // result is null.
    static char *paddedStrCat(char *out, size_t out_capacity, char padding, size_t length,
                              const char *in);
    template <size_t N>
    static char *paddedStrCat(char (&out)[N], char padding, size_t length, const char *in) {
        return paddedStrCat(out, N, padding, length, in);
    }

    // year padded with '0' to 4 characters, separator, month and day padded to
    // 2: 1402, 3, 7 and '/' give "1402/03/07". The position of the
    // terminator; null (out left empty) when the text does not fit.
    static char *sprintStrDate(char *out, size_t out_capacity, char seperator, const char *year,
                               const char *month, const char *day);
    template <size_t N>
    static char *sprintStrDate(char (&out)[N], char seperator, const char *year, const char *month,
                               const char *day) {
        return sprintStrDate(out, N, seperator, year, month, day);
    }

    // The decimal text of i, as "%d" prints it.
    static std::string toString(int i);

    // Reads the digits '0'-'9' of num in their order as one decimal number,
    // dropping every other character: "12,500" gives 12500, "-7" gives 7.
    // A text without digits, or digits beyond the range of int, give -20
    // (EEr_InvalidFormat); a valid result is never negative.
    static int toInteger(const std::string &num);
};

} // namespace helper

#endif
