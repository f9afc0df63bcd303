/* Hexadecimal conversion and the tick count of the key-device driver. */
#ifndef TALLOW_SYS_UTILITY_H
#define TALLOW_SYS_UTILITY_H

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Two upper-case hexadecimal digits per byte and a terminator: `out` holds
 * 2 x count + 1 bytes. */
void bin2hex(const uint8_t *bytes, int count, char *out);

/* Pairs of hexadecimal digits (either case) to bytes, until the text ends,
 * `outSize` bytes are written or a character that is not a hexadecimal digit
 * stops it. The number of bytes written: 0 for a text of odd length, an empty
 * or null text, or an `outSize` of 0 (nothing written then). */
int hex2bin(const char *text, uint8_t *out, int outSize);

/* Milliseconds of the platform's run-time clock (seconds x 1000 +
 * microseconds / 1000), wrapping at 2^32: compare by unsigned difference. */
uint32_t sys_get_tick_count(void);

/* The platform's run-time clock; the process that loads the driver provides
 * it. */
int getruntime(struct timeval *tv);

#ifdef __cplusplus
}
#endif

#endif
