/*
 * Works on zero-terminated byte texts and on ranges of them: character tests, substring searches,
 * bounded copies and the conversion between a byte and two hexadecimal characters. Functions that
 * take pointers test them for null before use. The searches return a pointer into the caller's own
 * text with const cast away, so a write through it changes that text. No state is kept between
 * calls.
 */
#include "stringplus.h"

#include <string.h>

#include "errors.h"

/* 0x20 is the distance between the two cases in ASCII: 0x61 becomes 0x41. No locale is consulted,
   so bytes from 0x80 up pass unchanged. */
unsigned char kx_chr_toup(unsigned char c)
{
    if (c >= 0x61 && c <= 0x7A)
        return (unsigned char)(c - 0x20);
    return c;
}

int kx_chr_inrange(unsigned char c, unsigned char cmin, unsigned char cmax)
{
    if (c < cmin)
        return -1;
    if (c > cmax)
        return 1;
    return 0;
}

char *kx_strrstr(const char *source, const char *key)
{
    if (!source || !key)
        return NULL;
    size_t slen = strlen(source);
    size_t klen = strlen(key);
    if (klen > slen)
        return NULL;
    return kx_strrstr_range(source, source + slen, key);
}

char *kx_strrstr_range(const char *start, const char *end, const char *key)
{
    if (!start || !end || !key || end < start)
        return NULL;
    size_t klen = strlen(key);
    size_t span = (size_t)(end - start);
    if (klen > span)
        return NULL;
    /* Starts at the last place where the whole key still fits and walks back, so the first hit is
       the last occurrence. The test against start sits between the compare and the decrement:
       start itself is tried, and p never moves in front of it. */
    for (const char *p = end - klen;; --p) {
        if (memcmp(p, key, klen) == 0)
            return (char *)p;
        if (p == start)
            break;
    }
    return NULL;
}

char *kx_strstr_range(const char *start, const char *end, const char *key)
{
    if (!start || !end || !key || start >= end)
        return NULL;
    size_t klen = strlen(key);
    /* A key longer than the range is refused even when the text goes on behind end; a shorter one
       may begin at end - 1 and match beyond it. */
    if (klen > (size_t)(end - start))
        return NULL;
    for (const char *p = start; p < end; ++p) {
        /* strncmp stops at the text's terminator, so a match running past end
         * never reads beyond the text itself. */
        if (strncmp(p, key, klen) == 0)
            return (char *)p;
        if (*p == '\0')
            break;
    }
    return NULL;
}

char *kx_strchr_nth(const char *source, char ch, int nth)
{
    if (!source)
        return NULL;
    if (nth <= 0)
        return (char *)source;
    const char *p = source;
    for (int i = 0; i < nth; ++i) {
        p = strchr(p, ch);
        /* For ch 0 strchr finds the terminator itself; stepping behind it would leave the text, so
           that case gives null. */
        if (!p || ch == '\0')
            return NULL;
        ++p;
    }
    return (char *)p;
}

int kx_strcpy_max(char *des, size_t max_len, const char *src)
{
    if (!des || !src)
        return EEr_InvalidPointer;
    if (max_len == 0)
        return EEr_InvalidArgument;
    /* One byte is kept for the terminator: with max_len 4, "abcdef" is cut to "abc" and the result
       is 3. */
    size_t n = strnlen(src, max_len - 1);
    memcpy(des, src, n);
    des[n] = '\0';
    return (int)n;
}

int kx_strcpy_range(char *des, size_t max_len, const char *from, const char *to)
{
    if (!des || !from || !to)
        return EEr_InvalidPointer;
    if (to < from || max_len == 0)
        return EEr_InvalidArgument;
    /* The + 1 counts the character at to itself: offsets 2 to 5 are 4 characters, cut to 3 when
       max_len is 4. */
    size_t n = (size_t)(to - from) + 1;
    if (n > max_len - 1)
        n = max_len - 1;
    memcpy(des, from, n);
    des[n] = '\0';
    return (int)n;
}

char *kx_strnext(const char *source, const char *key)
{
    if (!source || !key)
        return NULL;
    const char *p = strstr(source, key);
    if (!p)
        return NULL;
    return (char *)(p + strlen(key));
}

TBool kx_strstarts(const char *source, const char *key)
{
    if (!source || !key)
        return EEr_InvalidPointer;
    size_t klen = strlen(key);
    return strncmp(source, key, klen) == 0 ? 1 : 0;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int kx_XXtoi(const char *from, unsigned char *num)
{
    if (!from || !num)
        return EEr_InvalidPointer;
    int hi = hex_value(from[0]);
    if (hi < 0)
        return EEr_InvalidFormat;
    /* from[1] is only looked at once from[0] is a digit, so a one-character
     * text ends at its terminator, never beyond. */
    int lo = hex_value(from[1]);
    if (lo < 0)
        return EEr_InvalidFormat;
    *num = (unsigned char)(hi * 16 + lo);
    return 0;
}

int kx_itoXX(unsigned char num, char *to)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!to)
        return EEr_InvalidPointer;
    /* 0xA7 gives 'A' from the upper four bits, then '7' from the lower four. */
    to[0] = digits[num >> 4];
    to[1] = digits[num & 0x0F];
    return 0;
}
