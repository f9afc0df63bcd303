/* Terminal keypad.
 *
 * Keys arrive in order. A key code is 16 bits wide: digits are their ASCII
 * codes '0' to '9', and the keys below. kbGetKey and kbGetKeyMs take the
 * oldest key waiting; kbFlush drops the keys already pressed.
 */
#ifndef PAYTERM_POS_KB_H
#define PAYTERM_POS_KB_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_ENTER 13
#define KEY_CANCEL 27       /* Esc */
#define KEY_BACKSPACE 8
#define KEY_UP 0xF002
#define KEY_DOWN 0xF003
#define KEY_ALPHA 0xF201    /* letter step: next letter of the last key */
#define KEY_MENU 0xF204

/* 1 when a key is waiting, else 0. */
int kbhit(void);

/* Waits for a key without limit and returns its code. */
int kbGetKey(void);

/* Waits at most `ms` milliseconds for a key: its code, or 0 when none came
 * (`ms` of 0 or less only looks). */
int kbGetKeyMs(int ms);

/* Drops every key already pressed. */
void kbFlush(void);

/* Keypad firmware option of the terminal maker; the simulator keeps the value
 * and nothing depends on it. Returns 0. */
int kbSetSlipFW(int mode);

/* Line entry at the cursor (lcdGoto), echoed on the screen as it is typed.
 * `buffer` holds the current text (at most `max` characters, terminated),
 * which the entry edits in place; it must hold `max` + 1 bytes.
 * Keys: a character key appends when fewer than `max` are there; back (8)
 * removes the last; the letter step (KEY_ALPHA) turns the last character into
 * the next one on its key; Enter ends when at least `min` are there (else a
 * beep); Esc cancels.
 * Mode bits:
 *   KB_STR_ALPHA  the letter step also reaches letters (2 ABC, 3 DEF, ...);
 *                 without it only '.' (on key 1). The terminal's string
 *                 entries pass mode 181, which holds it.
 *   KB_STR_MASK   echo '*' for each character (PINs, passwords)
 * Other bits are accepted and have no effect.
 * `timeout_ms`: the entry ends when no key came for that long (0 waits
 * without limit).
 * Result: the number of characters entered (>= 0), -2 after the time-out,
 * -1 when cancelled, -3 for bad arguments (a null buffer, min > max, a
 * negative value, or a current text longer than `max`). Only Enter changes
 * the buffer. */
#define KB_STR_MASK 0x08
#define KB_STR_ALPHA 0x20
int kbGetString(unsigned int mode, int min, int max, int timeout_ms, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
