// The e-purse's offline keys from a key card (the key-card store and the PIN
// pad key injector): the offline master key into master slot 4, then the
// working keys under it.
#ifndef PAYTERM_APP_KEYS_OFFLINEKEYS_H
#define PAYTERM_APP_KEYS_OFFLINEKEYS_H

#include <cstdint>

// The key card's applet identifier (9 bytes).
extern const uint8_t kKeyCardAid[9];

// Closes the operator charge card, waits for a key card (its applet
// selected; tried every 500 ms), loads the offline master key and then the
// working keys, each reported on the screen, closes the key-card slot and
// opens the purse SAM and the charge card again (tried for up to 20 s, its
// identity into ChargeTransaction::samID). The working keys' result; -40
// when no key card answered within 20 s (nothing written, the SAMs opened
// again all the same).
int32_t task_injectOfflineKeys();

#endif
