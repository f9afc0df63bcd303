// Small keypad dialogues of the application: the number editor of numeric
// settings, the new-password dialogue with its confirmation, and the restart
// of the screen turn-off timer that every operator activity performs.
//
// Time limits are measured on the platform tick and restart with every
// accepted key. Keys are read 100 ms at a time after a flush, and only the
// low 8 bits of a key code name the key.
#ifndef PAYTERM_APP_ENTRY_ENTRY_H
#define PAYTERM_APP_ENTRY_ENTRY_H

#include <cstdint>

// Edits a number of at most 6 digits on row 4, starting from the decimal
// text of `initialValue` (empty for a value above 999999, which the editor
// cannot show whole). Returns the number entered (0 to 999999), -50 on Esc,
// -125 after 20 s without an accepted key. A seventh digit, a leading "0" on
// an empty text and Enter on an empty text are refused with a beep. A caller
// that stores the result in a smaller field refuses a value that does not
// fit it.
int32_t getUint32(uint32_t initialValue);

// Asks the new password twice ("New password", "Repeat new password") into
// the two buffers (5 bytes each). 0 when both entries were confirmed and are
// equal ("Operation success" is shown); otherwise "Invalid password" and -40.
// Nothing is stored: the caller decides.
int32_t task_askChangePassword(char *passwd1, char *passwd2);

// The same without the success message, for a caller that stores the new
// password first and then reports whether it was stored.
int32_t task_readNewPassword(char *passwd1, char *passwd2);

// Restarts the screen turn-off timer: the current tick goes into the runtime
// record, and is returned.
uint32_t task_resetTurnoffTimer();

#endif
