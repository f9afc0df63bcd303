// The keypad dialogues the settings entries share: the string entry, the
// digit editor, the arrow-key toggle, titles and the warning beep.
#ifndef PAYTERM_APP_SETTINGS_PRIVATE_DIALOGUES_H
#define PAYTERM_APP_SETTINGS_PRIVATE_DIALOGUES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace settings {

// Every string entry's mode: letters reachable with the letter step.
constexpr unsigned kStringMode = 181;
// Without a key for this long a dialogue gives up (-125).
constexpr uint32_t kIdleLimitMs = 20000;
// A key is waited for this long at a time.
constexpr int kKeyWaitMs = 100;

void beep();

// Clears the screen, writes `text` at column 0, line 2, mode 65 and shows it.
void title(const char *text);
// The same in the screen language: `english` on an English screen, the
// UTF-8 `other` on every other one.
void titleForLanguage(const char *english, const char *other);

// The platform's line entry at column 0, line 4, starting from `current`
// (cut to `max` characters when it is longer, so the entry can start). The
// text entered goes to `out` (max + 1 bytes) only on Enter. The entry's
// result: the length entered, -2 after 20 s, another negative value on Esc.
int stringEntry(const char *current, int min, int max, char *out, unsigned mode = kStringMode);
// -125 for the entry's time-out, -50 for another negative result, else 0.
int32_t stringEntryResult(int result);

// True for four decimal numbers 0-255 joined by dots and nothing else.
bool isDottedAddress(const char *text);

// Zeroes memory that held a secret (a store the compiler keeps).
void wipe(void *p, std::size_t n);

// Copies `text` into a field of `size` bytes, zero-filled, terminated.
void copyToField(char *field, std::size_t size, const std::string &text);

// A digit editor: the text is drawn at column 0 on `row` (rows row and
// row + 1 cleared first), "null" in mode 65 when it is empty and
// `nullWhenEmpty` is set; keys are read 100 ms at a time and the dialogue
// ends after 20 s without an accepted key (-125) or on Esc (-50).
struct DigitEditor {
    std::string text;        // starts as the current value, ends as the entry
    std::size_t maxDigits = 4;
    int row = 4;
    bool nullWhenEmpty = false;
    bool noLeadingZero = false; // a first digit "0" beeps
    bool backClearsAll = false; // back empties the whole text
    bool pollKeys = false;      // keys read only when one is waiting
    bool drawFirst = true;      // draw the text before the first key
    // Called on Enter: true ends the dialogue with 0; false beeps and goes
    // on. Unset: Enter needs at least one digit.
    std::function<bool(const std::string &)> acceptEnter;

    int32_t run();
    void draw() const;
};

// Up and down change `value` through `step`; Enter keeps it (0), Esc -50,
// 20 s without an arrow key -125. The value is drawn with `label` at
// column 0, line 2, mode 257, under the help lines at lines 4 and 6.
int32_t arrowChoice(int &value, const std::function<void(int &, bool up)> &step,
                    const std::function<std::string(int)> &label, const char *help1, const char *help2);

// Writes a settings key and commits the file; false (a diagnostic printed)
// when either failed.
bool storeSetting(const char *section, const char *key, const char *value);
bool storeSetting(const char *section, const char *key, int value);

} // namespace settings

#endif
