/* SLE4442 memory cards in the user-card slot.
 *
 * An SLE4442 card holds 256 bytes, readable at any time; writing needs its
 * 3-byte programmable security code (PSC) presented first, and every wrong
 * PSC costs one of the card's 3 tries: at 0 the card is locked for good.
 *
 * sle4442_open / sle4442_read / sle4442_close work on the slot handle of an
 * open user-card slot (iccard_open_cardslot) holding the card.
 *
 * The sleCard_* calls run the whole key-card dialogue themselves on the
 * terminal's screen and keypad: they open the user-card slot, ask the card's
 * PSC (6 digits, shown as stars), work on the card and close the slot again.
 * A custodian key card keeps two 16-byte key parts, part 1 at address 224 and
 * part 2 at 240; the key they make is part 1 XOR part 2.
 *
 * Results: 0 on success, a negative SLE_ERR_* code on failure. */
#ifndef PAYTERM_PLATFORM_SLE4442_H
#define PAYTERM_PLATFORM_SLE4442_H

#ifdef __cplusplus
extern "C" {
#endif

#define SLE4442_SIZE 256
#define SLE4442_PART1_ADDRESS 224
#define SLE4442_PART2_ADDRESS 240
#define SLE4442_PART_LENGTH 16

#define SLE_OK 0
#define SLE_ERR_PARAM -1    /* a null pointer, an address range past the card, a part not 1 or 2 */
#define SLE_ERR_NOCARD -2   /* no SLE4442 card in the slot, or the slot cannot be opened */
#define SLE_ERR_NOT_OPEN -3 /* sle4442_open was not called on that slot */
#define SLE_ERR_READ -4     /* the card could not be read */
#define SLE_ERR_WRITE -5    /* the card could not be written */
#define SLE_ERR_PSC -6      /* wrong PSC: one try fewer */
#define SLE_ERR_LOCKED -7   /* no try left: the card is locked for good */
#define SLE_ERR_CANCEL -8   /* Esc or no key in time during the dialogue */
#define SLE_ERR_ENTRY -9    /* an entry that is not digits (PSC) or hexadecimal (key part) */
#define SLE_ERR_MISMATCH -10 /* the two entries of the new PSC differ */

/* Makes the SLE4442 card in the slot of `slot` ready to read. */
int sle4442_open(int slot);
/* Reads `length` bytes from `address` into `buffer`. */
int sle4442_read(int slot, int address, int length, unsigned char *buffer);
int sle4442_close(int slot);

/* Asks the PSC and key part `part` (1 or 2: 32 hexadecimal digits, shown as
 * stars) and writes the part onto the card. */
int sleCard_copykeytocard(unsigned char part);
/* Asks the PSC and reads both parts: their XOR, 16 bytes, into `key`. */
int sleCard_copykeyfromcard(unsigned char *key);
/* Asks the PSC, then the new PSC twice, and changes it on the card. */
int sleCard_changePassword(void);

#ifdef __cplusplus
}
#endif

#endif
