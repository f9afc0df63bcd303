// The magnetic-stripe reader and the swipe entry at the idle screen, the
// module's start-up, and the helpers the transaction entry uses.
#ifndef PAYTERM_APP_TRANSACTION_MAGNETICCARD_H
#define PAYTERM_APP_TRANSACTION_MAGNETICCARD_H

#include <cstdint>

// Name of the reader device.
#define MAGCARD_DEVICE "/dev/magcard0"
// Longest track 2 a card can have (its field in the request record); a
// longer one is not a card.
constexpr int kTrack2MaxLength = 37;
// A track 2 of this many characters or fewer is not a card.
constexpr int kTrack2MinLength = 19;

// Opens the reader and makes the request records and the module's buffers.
// 0; -3 at the first allocation that failed (what was made stays). A reader
// that cannot be opened is reported and start-up goes on: every poll then
// finds no card.
int taskMagneticCard_init();

// Waits at most 200 ms for a swiped card and reads its record. 0 when a card
// was read and its track 2 kept in tr2; -100 otherwise (no card, a short
// read, a track 2 of 19 characters or fewer, or of more than 37). Track
// contents never reach the diagnostics.
int helper_readMagneticCard();

// The main loop's reader poll: a swiped card runs the transaction driver,
// which asks the kind and its data. -128 when no card was waiting or a flow
// ran to its end; -40 when `cleaner` is true and a card was read and dropped
// (nothing else happens); the flow's negative result when it failed.
int taskMagneticCard_checkCardSwiped(bool cleaner);

// The Customer entry of the main menu: the pending reversals and advices
// are sent, the daily logon checked, the transaction and its data asked,
// then the swipe (20 s) and the driver. 0 when the driver ran (only the
// reader is reset; the link stays as the transaction left it); -40 when a
// pending reversal or advice could not be sent (its message shown) or the
// daily logon is missing; the entry's result (-125 for the swipe wait); the
// driver's negative result.
int taskMagneticCard_CustomerMenu();

// Before a purchase, bill payment or top-up is entered: 0 when the printer
// is ready (nothing shown); otherwise "No paper" until it is ready, for at
// most 20 s from the start or the operator's last key; -50 on Esc or when
// the printer is still not ready then.
int helper_checkPrinterPaper();

// Changes packet's message type to its reversal type: true when it did.
bool convertPacketMessageTypeToReversal();

// Opens the reader again, closing the descriptor held first, so that
// reopening after every flow never piles up descriptors.
void taskMagneticCard_reopenReader();

#endif
