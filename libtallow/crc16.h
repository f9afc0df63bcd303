/* CRC-16s of the key device's frames. */
#ifndef TALLOW_CRC16_H
#define TALLOW_CRC16_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
 * XOR; the check of every frame header and payload. 0 for null bytes. */
uint16_t cal_crc16(const uint8_t *bytes, int count);

/* 1 when the XMODEM CRC of the bytes equals `expected`, else 0. */
int is_crc16_ok(const uint8_t *bytes, int count, uint16_t expected);

/* The reflected CRC-16 with polynomial 0xA001 from `start` (0 gives
 * CRC-16/ARC, 0xFFFF CRC-16/MODBUS), no final XOR. */
uint16_t crc16(uint16_t start, const uint8_t *bytes, int count);

#ifdef __cplusplus
}
#endif

#endif
