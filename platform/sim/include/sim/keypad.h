// The simulated keypad, for in-process tests, the control socket and the
// devices that read keys themselves (PIN entry).
//
// Two sources of keys:
//  - pressed keys (press_key): there now, like a finger on the key; a flush
//    drops them;
//  - scripted keys (script_key, the control socket's key commands): each is
//    pressed when its turn comes, that is when a read finds no pressed key
//    waiting and the one before it has been read. A flush therefore never
//    eats a scripted key, and "flush, then read" takes the next one.
// All of it is safe to use from several threads; a reader waiting for a key
// wakes as soon as one arrives.
#ifndef PAYTERM_SIM_KEYPAD_H
#define PAYTERM_SIM_KEYPAD_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// Appends keys to the script.
void script_key(int code);
void script_keys(const std::vector<int> &codes);
// Appends the ASCII code of each character ("1234" -> '1' '2' '3' '4').
void script_digits(const std::string &digits);
// A key pressed now.
void press_key(int code);
// Drops every pressed and scripted key.
void clear_keys();
// Scripted keys not read yet.
std::size_t scripted_keys_left();
// Keys read so far (a test can check that a dialogue read what it was given).
std::size_t keys_read();

// A key name or number as the control socket takes it: a decimal or 0x-hex
// code, or one of enter, esc, back, up, down, alpha, menu, or a single
// character ("5" is '5'). -1 when it is none of these.
int key_code(const std::string &name);

// The keypad as the terminal reads it (kbhit, kbGetKey, kbGetKeyMs, kbFlush).
bool keypad_waiting();
// The oldest key, waiting at most `ms` terminal milliseconds (negative: no
// limit); 0 when none came.
int keypad_read(int ms);
void keypad_flush();

// kbSetSlipFW's last value (0 at start).
int keypad_slip_fw();
void set_keypad_slip_fw(int mode);

} // namespace sim

#endif
