/*
 * Converts between bytes and hexadecimal text for the device commands, and turns the platform
 * clock into the millisecond count that the receive loops measure their time-outs with.
 */
#include "sys-utility.h"

#include <string.h>

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void bin2hex(const uint8_t *bytes, int count, char *out)
{
    static const char digits[] = "0123456789ABCDEF";
    if (out == NULL)
        return;
    int n = 0;
    /* Null bytes skip the loop, leaving an empty text. */
    for (int i = 0; bytes != NULL && i < count; ++i) {
        out[n++] = digits[bytes[i] >> 4];
        out[n++] = digits[bytes[i] & 0x0F];
    }
    out[n] = '\0';
}

int hex2bin(const char *text, uint8_t *out, int outSize)
{
    if (text == NULL || out == NULL || outSize <= 0)
        return 0;
    const size_t length = strlen(text);
    if (length == 0 || length % 2 != 0)
        return 0;
    int written = 0;
    for (size_t i = 0; i + 1 < length && written < outSize; i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        /* Bytes already converted are kept: "12G4" writes 0x12 and returns 1. */
        if (hi < 0 || lo < 0)
            break;
        out[written++] = (uint8_t)(hi * 16 + lo);
    }
    return written;
}

uint32_t sys_get_tick_count(void)
{
    struct timeval tv;
    if (getruntime(&tv) != 0)
        return 0;
    /* For example, 12 s and 345678 microseconds give 12345. */
    return (uint32_t)tv.tv_sec * 1000u + (uint32_t)(tv.tv_usec / 1000);
}
