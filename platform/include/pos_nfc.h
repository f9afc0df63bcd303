/* Contactless reader for ISO 14443-A cards (MIFARE Classic), device node
 * NFC_DEVICE ("/dev/nfc").
 *
 * A card in the field answers a poll (compat_InListPassiveTarget) and is then
 * selected. Blocks are read and written after an authentication with a
 * sector key; the authentication holds for that one sector until another
 * authentication, a failure, a halt, a field reset or the card leaving.
 * Results: 0 on success, a negative NFC_ERR_* code on failure, unless noted.
 */
#ifndef PAYTERM_POS_NFC_H
#define PAYTERM_POS_NFC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NFC_DEVICE "/dev/nfc"

#define MIFARE_KEY_A 0x60
#define MIFARE_KEY_B 0x61

/* Size of the target record of compat_InListPassiveTarget. */
#define NFC_TARGET_RECORD_SIZE 16

#define NFC_OK 0
#define NFC_ERR_PARAM -1    /* null pointer, bad argument, unknown device node */
#define NFC_ERR_HANDLE -2   /* not the handle of the open reader */
#define NFC_ERR_NOTARGET -3 /* no card answered, or the selected card is gone */
#define NFC_ERR_AUTH -4     /* the card refused the key (or the key type) */
#define NFC_ERR_ACCESS -5   /* not authenticated for that sector, or its access conditions refuse */
#define NFC_ERR_IO -6       /* the card did not complete the command */

/* Opens the reader: a handle (>= 0), or a negative code. */
int mif_open(const char *device);
int mif_close(int handle);

/* Switches the field off and on: every card in it forgets its selection,
 * its authentication and a halt. */
int iso14443_reset_picc(int handle);

/* Polls for one ISO 14443-A target (106 kbit/s). `max_targets`, `baud_rate`
 * and `initiator_length` are the maker's options; 0 (the defaults) is the
 * only value taken. `*length` holds the capacity of `target` on input (at
 * least NFC_TARGET_RECORD_SIZE) and the bytes written on output. The record:
 *   [0] target number (1), [1..2] ATQA, [3] SAK, [4] UID length (4 or 7),
 *   [5..] the UID.
 * 0 when a card answered (it is then selected), NFC_ERR_NOTARGET when none
 * did (a halted card answers again only after a field reset). */
int compat_InListPassiveTarget(int handle, int max_targets, int baud_rate, int initiator_length, uint32_t *length,
                               uint8_t *target);

/* Authenticates for the sector of `block` with the 6-byte `key` of
 * `key_type` (MIFARE_KEY_A or MIFARE_KEY_B) against the selected card, whose
 * 4-byte UID is `uid`. A failure drops any earlier authentication. */
int mifare_one_authenticate(int handle, uint8_t block, uint8_t key_type, const uint8_t *key, const uint8_t *uid);

/* One 16-byte block of the authenticated sector. */
int mifare_one_read_block(int handle, uint8_t block, uint8_t *data);
int mifare_one_write_block(int handle, uint8_t block, const uint8_t *data);

/* Halts the selected card: it drops its authentication and answers no poll
 * until the field is reset. 0 also when no card is selected. */
int mifare_one_halt(int handle);

#ifdef __cplusplus
}
#endif

#endif
