// Loading the factory key into an empty PIN pad: the one key kept outside the
// pad (setting psp / factory, 32 hexadecimal digits), written into a slot as
// its master, MAC and PIN key.
#ifndef PAYTERM_APP_KEYS_FACTORYKEY_H
#define PAYTERM_APP_KEYS_FACTORYKEY_H

#include <cstdint>

// Settings key of the factory key.
#define FACTORY_KEY_SECTION "psp"
#define FACTORY_KEY_NAME "factory"

// Closes the operator charge card (it shares the user-card slot with key
// cards), then writes the factory key into PIN pad slot `type` as master
// key, then MAC key, then PIN key, each acknowledged on the screen; closes
// the key-card slot and opens the charge card again, trying for up to 20 s
// (its identity then goes into ChargeTransaction::samID). 0 when all three were
// written; -20 (nothing written) when the setting is missing or is not 32
// hexadecimal digits; otherwise the PIN pad's code of the write that failed
// (the keys written before it stay). The key bytes are wiped after use and
// never shown or logged.
// A failed write leaves the key-card slot and the charge card as they are.
int32_t task_supGetFactoryKey(int32_t type);

// Opens the operator charge card again, trying until it opens or `waitMs`
// have passed (an empty slot costs its own wait per try); on success its
// identity goes into ChargeTransaction::samID, which otherwise keeps its
// value. True when it opened.
bool keys_reopenChargeCard(uint32_t waitMs);

#endif
