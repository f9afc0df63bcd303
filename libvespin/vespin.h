/* libvespin: keys from the key card (libq47samartcard) into the external
 * key device. Each function reads the keys it needs from the card first,
 * then waits for the device (Esc cancels), injects and closes the device.
 * Results: 0, the key-card code when reading the card failed, -50 when the
 * operator cancelled (-5099 for all keys), or the key device's code. */
#ifndef VESPIN_H
#define VESPIN_H

#ifdef __cplusplus
extern "C" {
#endif

int injectMasterTorezoRAR(void);
int injectPinTorezoRAR(void);
int injectMacTorezoRAR(void);
int injectAllKeyTorezoRAR(void);

#ifdef __cplusplus
}
#endif

#endif
