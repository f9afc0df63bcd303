/* CRC-8 of the ':'-framed serial packet (polynomial 0x07, most significant
 * bit first, no reflection, no final XOR; check value of "123456789" 0xF4),
 * the frame's random byte, and a fixed-table byte scrambler. */
#ifndef KXLIB_MODBUSIO_CRC8_H
#define KXLIB_MODBUSIO_CRC8_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char KCRC8Table[256];

/* CRC-8 of the bytes continued from init_crc. */
unsigned char crc8i(const void *src, size_t src_length, unsigned char init_crc);
/* CRC-8 from 0. */
unsigned char crc8(const void *src, size_t src_length);
/* The process's pseudo-random generator's next value modulo 255 (0 to 254).
 * Never seeded: the sequence repeats after every start. */
unsigned char rnd8(void);

/* Byte substitution through a fixed permutation (and its inverse), last byte
 * first, so src and des may be the same buffer. 0; -2 for a null pointer. */
int crc_encrypt(const void *src, size_t src_length, void *des);
int crc_decrypt(const void *src, size_t src_length, void *des);
int crc_encrypt_self(void *buffer, size_t buffer_length);
int crc_decrypt_self(void *buffer, size_t buffer_length);
/* Substitutes and writes each byte as two upper-case hexadecimal characters,
 * terminated; 2 x src_length; -10 unless 2 x src_length < hex_capacity. */
int crc_encrypt_hex(const void *src, size_t src_length, char *hex, size_t hex_capacity);
/* Reads hexadecimal pairs and maps them back; hex_length / 2; -20 for an odd
 * length, a short destination or a pair that is not hexadecimal. */
int crc_decrypt_hex(const char *hex, size_t hex_length, void *des, size_t des_capacity);

#ifdef __cplusplus
}
#endif

#endif
