// The card host's master key from the manager's key card: an SLE4442 memory
// card in the user-card slot whose bytes 32 to 223 carry, as Base64 text,
// the 40-byte key block: the card password (its four characters as two
// hexadecimal digits each) and the master key (32 hexadecimal digits),
// triple-DES ECB enciphered under the key-card key (a protected setting).
#ifndef PAYTERM_APP_KEYS_KEYCARD_H
#define PAYTERM_APP_KEYS_KEYCARD_H

#include <cstdint>

// PIN pad master slot the key card loads (the card host's master key).
constexpr uint32_t kKeyCardMasterSlot = 2;

// Asks for the key card and its 4-digit password and writes the master key
// into master slot 2. 0 when written; the platform's code when the card
// could not be opened; the password entry's code when it was left (-5 Esc,
// -125 time-out); -40 for a failed read or close, a wrong password, no
// usable key-card key, a key block shorter than 40 bytes or key text that is
// not 32 hexadecimal digits (nothing written then); the PIN pad's code when
// the write failed (the old key stays). The card is closed on every way out
// once it was opened. The password, the key-card key, the key block in both
// forms and the key bytes are wiped on every way out and never shown or
// logged.
int taskMagneticCard_ped_plain();

// The load as the menus run it: a failure is shown as "ناموفق!" on a cleared
// screen; either way a beep and a 2.5 s pause follow, then the keypad is
// flushed. The load's result.
int keycard_loadReported();

#endif
