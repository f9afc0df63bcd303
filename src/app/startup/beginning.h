// The start-up routine: database and settings, languages and screen, the
// hosts' links, the card reader, the printer, the PIN pad and the runtime
// flags, in that order. Runs once on the main thread before the main loop.
#ifndef PAYTERM_APP_STARTUP_BEGINNING_H
#define PAYTERM_APP_STARTUP_BEGINNING_H

#include <cstdint>

// The PIN pad slot of the stored-data key (passwords, card numbers).
constexpr int32_t kStoredDataKeySlot = 3;

// Runs the start-up routine. It does not return while the factory key
// loading fails (the failure is shown, and it tries again 2 s later), nor
// after a printer fault (start-up stops at the printer-fault message).
void task_beginning();

// The printer-fault message, then nothing more for ever.
[[noreturn]] void startup_haltOnPrinterFault();

// One encryption under the stored-data key: true when the PIN pad holds it.
bool startup_pinPadHasKey();

// The factory key loading of an empty PIN pad, repeated (failure shown, 2 s,
// again) until it succeeds; then the stored passwords go back to their
// defaults.
void startup_loadFactoryKey();

// The runtime flags of a start: the screen changed, the reader may be
// polled, and the main loop polls it when psp / config is exactly "yes".
void startup_setRuntimeFlags();

#endif
