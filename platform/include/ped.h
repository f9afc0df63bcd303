/*
 * PIN pad (PED): key store, PIN entry, MAC and triple-DES inside the pad,
 * and the one-block software triple-DES of the SDK.
 *
 * Keys live in slots by key type and index. Every call returns 0 on success
 * and a negative PED_RET_* code on failure, except ped_get_random, which
 * returns the random value itself (or a negative code).
 *
 * Keys are double-length triple-DES keys (16 bytes, K1 K2 K1); 8-byte
 * (single DES) and 24-byte (three-key) keys are accepted as well.
 */
#ifndef PAYTERM_PLATFORM_PED_H
#define PAYTERM_PLATFORM_PED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Key types. */
#define PED_KEY_MASTER 2u /* master (key-encrypting) key */
#define PED_KEY_PIN 3u    /* PIN working key */
#define PED_KEY_MAC 4u    /* MAC working key */

/* Slots per key type: indexes 0 .. PED_KEY_SLOTS - 1. */
#define PED_KEY_SLOTS 64u

/* Mode word of ped_tdea. Bit 8 wins over bit 9; neither is ECB. */
#define PED_TDEA_ENCRYPT 0x001u /* clear: decrypt */
#define PED_TDEA_CBC 0x100u
#define PED_TDEA_CFB 0x200u /* 64-bit cipher feedback */

/* Modes of TDEA. */
#define PED_TDEA_DECRYPT_BLOCK 0u
#define PED_TDEA_ENCRYPT_BLOCK 1u

/* Mode of ped_get_mac. */
#define PED_MAC_X919 2u /* ANSI X9.19 retail MAC (ISO 9797-1 algorithm 3, padding 1) */

/* Mode of ped_get_pin. */
#define PED_PIN_ISO9564_0 0u /* ISO 9564-1 format 0 PIN block */

/* The "mode" argument of ped_write_master_key: the key is given in the clear. */
#define PED_MASTER_CLEAR 0u

/* A PIN entry ends in PED_RET_TIMEOUT after this long without a key. */
#define PED_PIN_KEY_TIMEOUT_MS 60000u

/* Result codes. */
#define PED_RET_OK 0
#define PED_RET_ERROR -3001   /* the pad failed (also the default injected fault) */
#define PED_RET_PARAM -3002   /* an argument is null or out of range */
#define PED_RET_NOKEY -3003   /* the key slot is empty */
#define PED_RET_CANCEL -3004  /* the customer pressed Esc during PIN entry */
#define PED_RET_TIMEOUT -3005 /* no key within PED_PIN_KEY_TIMEOUT_MS */
#define PED_RET_STORE -3006   /* the key store could not be read or written */

typedef struct {
    char model[16];    /* terminated text */
    char version[16];  /* terminated text */
    uint32_t keySlots; /* slots per key type (PED_KEY_SLOTS) */
    uint32_t pinMinLen;
    uint32_t pinMaxLen;
} ped_config_t;

/*
 * Triple-DES over `length` bytes (a non-zero multiple of 8) of `input` into
 * `output` (may be the same buffer) with the key of `keyType` (2, 3 or 4) in
 * slot `keyIndex`. `mode`: PED_TDEA_ENCRYPT | PED_TDEA_CBC or PED_TDEA_CFB; no
 * other bit may be set. `iv` is 8 bytes and is read only for CBC and CFB.
 * PED_RET_NOKEY for an empty slot.
 */
int ped_tdea(uint32_t mode, uint32_t keyType, uint32_t keyIndex, const void *iv, uint32_t length,
             const void *input, void *output);

/* A random value in 0 .. 0x7FFFFFFF, or a negative PED_RET_* code. */
int ped_get_random(void);

/*
 * Reads a PIN from the keypad (digits, Backspace, Enter; Esc cancels) and
 * writes the 8-byte PIN block enciphered (TDES-ECB) under the PIN key in slot
 * `keyIndex` into `pinBlock`.
 *   mode       PED_PIN_ISO9564_0
 *   expPinLen  the accepted PIN lengths, comma separated, each 4 to 12 ("4")
 *   accountNo  the 16-digit account field of the format-0 block: "0000"
 *              followed by the 12 rightmost card-number digits before the
 *              check digit
 * Enter with a length that is not accepted is ignored; digits beyond the
 * longest accepted length are ignored.
 */
int ped_get_pin(uint32_t keyIndex, uint32_t mode, const char *expPinLen, const char *accountNo,
                void *pinBlock);

/*
 * MAC of `length` bytes (> 0) of `data` with the MAC key in slot `keyIndex`,
 * 8 bytes into `mac`. `mode` PED_MAC_X919: the data is zero-padded to a
 * multiple of 8, DES-CBC-MAC'ed under the key's left half, and the last block
 * is deciphered with the right half and enciphered with the left again.
 */
int ped_get_mac(uint32_t keyIndex, uint32_t mode, uint32_t length, const void *data, void *mac);

int ped_get_config(ped_config_t *config);

/*
 * Stores a clear master key: keyType PED_KEY_MASTER, mode PED_MASTER_CLEAR,
 * `length` 8, 16 or 24.
 */
int ped_write_master_key(uint32_t keyType, uint32_t mode, uint32_t keyIndex, uint32_t length,
                         const void *key);

/*
 * Stores a working key given enciphered under the master key in slot
 * `masterIndex`: each 8 bytes are deciphered on their own (TDES-ECB).
 * PED_RET_NOKEY when that master slot is empty.
 */
int ped_write_pin_key(uint32_t masterIndex, uint32_t keyIndex, uint32_t length, const void *key);
int ped_write_mac_key(uint32_t masterIndex, uint32_t keyIndex, uint32_t length, const void *key);

/* Stores a clear working key. */
int ped_inject_pin_key(uint32_t keyIndex, uint32_t length, const void *key);
int ped_inject_mac_key(uint32_t keyIndex, uint32_t length, const void *key);

/*
 * One 8-byte block of software triple-DES: `input` to `output` under `key` of
 * `keyLength` bytes (8, 16 or 24); `mode` PED_TDEA_ENCRYPT_BLOCK (1) enciphers,
 * PED_TDEA_DECRYPT_BLOCK (0) deciphers.
 */
int TDEA(const void *input, void *output, const void *key, uint32_t keyLength, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif
