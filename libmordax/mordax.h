/* libmordax: keys from the key card (libq47samartcard) into the terminal's
 * PIN pad. Every function returns 0, or the first non-zero code of the
 * key-card or PIN-pad call that failed, unchanged. */
#ifndef MORDAX_H
#define MORDAX_H

#ifdef __cplusplus
extern "C" {
#endif

/* The card's offline master key into PIN-pad master slot 4. */
int inject_offline_master(void);
/* The card's block of enciphered working keys, deciphered under master slot
 * 4: 18 PIN keys and 18 MAC keys at indexes 4 to 21, then 4 reserve keys at
 * indexes 21 to 24 of both kinds (index 21 ends with reserve key 0). */
int inject_offline_keys(void);
/* The card's master key into master slot `key`. */
int injectMasterToPOS(int key);
/* The card's PIN (MAC) key, enciphered under the card's master key, as the
 * PIN (MAC) key `key` under master slot `key`. */
int injectPinToPOS(int key);
int injectMacToPOS(int key);
/* Master, PIN and MAC key together. */
int injectAllKeyToPOS(int key);

#ifdef __cplusplus
}
#endif

#endif
