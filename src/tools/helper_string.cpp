/*
 * Builds padded text and dates in buffers of fixed capacity, and converts between int and decimal
 * text. sprintStrDate chains calls of paddedStrCat, each starting at the terminator the last one
 * returned.
 */
#include "helper_string.h"

#include <climits>
#include <cstring>

#include "errors.h"

namespace helper {

char *String::paddedStrCat(char *out, size_t out_capacity, char padding, size_t length,
                           const char *in) {
    if (!out || !in || out_capacity == 0) {
        return nullptr;
    }
    size_t n = std::strlen(in);
    // For "7" and length 2 this gives one padding character, hence "07"; testing n first keeps the
    // unsigned subtraction from wrapping.
    size_t pad = n < length ? length - n : 0;
    if (pad + n + 1 > out_capacity) {
        out[0] = '\0';
        return nullptr;
    }
    std::memset(out, padding, pad);
    std::memcpy(out + pad, in, n + 1);
    return out + pad + n;
}

char *String::sprintStrDate(char *out, size_t out_capacity, char seperator, const char *year,
                            const char *month, const char *day) {
    if (!out || out_capacity == 0) {
        return nullptr;
    }
    char *p = paddedStrCat(out, out_capacity, '0', 4, year);
    for (const char *part : {month, day}) {
        // Room is needed for the separator and a terminator.
        if (!p || static_cast<size_t>(p - out) + 2 > out_capacity) {
            out[0] = '\0';
            return nullptr;
        }
        *p++ = seperator;
        *p = '\0';
        p = paddedStrCat(p, out_capacity - static_cast<size_t>(p - out), '0', 2, part);
    }
    // Catches a day that did not fit: with capacity 10, "1402/03/" leaves 2 bytes where "07" needs
    // 3.
    if (!p) {
        out[0] = '\0';
    }
    return p;
}

std::string String::toString(int i) {
    return std::to_string(i);
}

int String::toInteger(const std::string &num) {
    long long value = 0;
    bool any = false;
    for (char c : num) {
        if (c < '0' || c > '9') {
            continue;
        }
        any = true;
        value = value * 10 + (c - '0');
        // Testing after each digit stops at 2147483648, long before value itself could overflow.
        if (value > INT_MAX) {
            return EEr_InvalidFormat;
        }
    }
    return any ? static_cast<int>(value) : EEr_InvalidFormat;
}

} // namespace helper
