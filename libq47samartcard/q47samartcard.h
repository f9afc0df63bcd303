/* libq47samartcard: the key card ("master card"), a contact smart card in
 * the user-card slot that keeps the terminal's master, MAC and PIN keys, an
 * offline key-encryption key and a block of enciphered working keys, each
 * behind its card PIN. The library opens the slot, selects the key applet,
 * asks the card PINs on the terminal's own screen and keypad (shown as stars),
 * has the card verify them, and reads or writes keys. It keeps no key and
 * stores nothing.
 *
 * Every export verifies its PIN before its key access; the card counts wrong
 * PINs and blocks, so no verification is ever repeated here. */
#ifndef Q47SAMARTCARD_H
#define Q47SAMARTCARD_H

#include <stdint.h>

/* Results of the exported functions. */
#define KC_OK 0
#define KC_ERR_PIN_REFUSED -3000  /* the card refused the PIN (VERIFY failed for any reason) */
#define KC_ERR_ENTRY -2999        /* PIN or key entry failed or was abandoned */
#define KC_ERR_PIN_MISMATCH -2998 /* the two entries of the new PIN differ */
#define KC_ERR_PIN_CHANGE -2997   /* the card refused the PIN change */
#define KC_ERR_KEY -2996          /* reading or writing a key on the card failed */
#define KC_ERR_INIT -2995         /* cardInit failed (slot, card or SELECT) */
#define KC_ERR_UNINIT -2994       /* cardUninit failed (the slot's close reported an error) */
#define KC_CANCELED -50           /* Esc at one of the library's menus */

/* Key types. */
#define KC_KEY_MASTER 1
#define KC_KEY_MAC 2
#define KC_KEY_PIN 3

#define KC_AID_LENGTH 9
#define KC_OFFLINE_KEY_LENGTH 16
#define KC_KEY_BLOCK_LENGTH 250
#define KC_KEY_BLOCKS 4
#define KC_ENCRYPTED_KEYS_LENGTH (KC_KEY_BLOCK_LENGTH * KC_KEY_BLOCKS)

#ifdef __cplusplus
extern "C" {
#endif

/* Opens and powers the user-card slot and selects the applet whose 9-byte
 * identifier `aid` points to. */
int cardInit(const uint8_t *aid);
/* Powers the slot down and closes it (0 also when it was closed). */
int cardUninit(void);

/* Asks the read PIN, then reads the key of `type` (KC_KEY_*), `len` bytes,
 * into `dst`; another type reads nothing and gives 0 after the PIN check. */
int getKeyFromCard(uint8_t *dst, uint8_t len, int type);
/* Asks PIN1 (8 digits), then reads the 16-byte offline key-encryption key. */
int _get_masterkey_from_card(uint8_t *dst);
/* Asks PIN2 (4 digits), then reads the four enciphered key blocks: 1000
 * bytes in block order. */
int _get_encryptedkeys_from_card(uint8_t *dst);

/* Asks the write PIN and a 16-byte key in two parts of 32 hexadecimal
 * digits, and writes it as key `type`. */
int injectKeytocard(int type);
/* Change the read PIN or the write PIN: old PIN, new PIN twice. */
int changePasswordRead(void);
int changePasswordWrite(void);
/* A four-item menu: the PIN changes and the three key writes. */
int cardMenu(void);

#ifdef __cplusplus
}

/* A two-item menu leading to the two PIN changes. */
int changePassword();
#endif

#endif
