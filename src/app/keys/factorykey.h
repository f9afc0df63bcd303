// Loading the factory key into an empty PIN pad: the one key kept outside the
// pad (setting psp / factory, 32 hexadecimal digits), written into a slot as
// its master, MAC and PIN key.
#ifndef PAYTERM_APP_KEYS_FACTORYKEY_H
#define PAYTERM_APP_KEYS_FACTORYKEY_H

#include <cstdint>

// Settings key of the factory key.
#define FACTORY_KEY_SECTION "psp"
#define FACTORY_KEY_NAME "factory"

// Writes the factory key into PIN pad slot `type` as master key, then MAC
// key, then PIN key, each acknowledged on the screen. 0 when all three were
// written; -20 (nothing written) when the setting is missing or is not 32
// hexadecimal digits; otherwise the PIN pad's code of the write that failed
// (the keys written before it stay). The key bytes are wiped after use and
// never shown or logged.
int32_t task_supGetFactoryKey(int32_t type);

#endif
