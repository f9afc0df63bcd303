// libq47: custodian key parts onto SLE4442 key cards, and the master key
// those cards make into the external key device.
#ifndef Q47_KEYINJECTION_H
#define Q47_KEYINJECTION_H

#include <stdint.h>

#include "rezorar.h"

enum Errors {
    EEr_CopyKeyFromCard = -5100,     // the key could not be read from the card
    EEr_KeyInjectionCanceled = -5099 // Esc at a menu or while waiting for the device
};

#ifdef __cplusplus
extern "C" {
#endif

// The two-line message of a result code, with a beep and a 2-second pause;
// an empty screen for a code it has no message for.
void show_error(int32_t errorNumber);

// The key-card menu: write custodian part 1 (then the menu again), part 2,
// or change the card's PSC. 0 after part 2 or the PSC change, the card
// library's code when one of them failed, -5099 on Esc.
int32_t injectKeyToCard(void);

// The card's master key (read once per process and kept) into the device as
// master key 1. 0, -5100, -50 on Esc while waiting for the device, or the
// device library's code.
int32_t injectMasterTorezoRAR(void);

// The same with the master key also handed over as the PIN and the MAC key;
// -5099 on Esc while waiting for the device.
int32_t injectAllKeyTorezoRAR(void);

#ifdef __cplusplus
}
#endif

#endif
