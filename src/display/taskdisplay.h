// Text output on the screen: printf-style lines at a column and row, reordered
// for right-to-left display or drawn as given, the scroll arrows of the status
// line, and the application version text.
#ifndef PAYTERM_DISPLAY_TASKDISPLAY_H
#define PAYTERM_DISPLAY_TASKDISPLAY_H

#include <stdint.h>

// Formats a Windows-1256 line (at most 254 bytes), reorders it right to left
// and draws it with bit 0 of `imode` set. A line the bidi layer refuses (over
// 128 bytes or 127 characters) is drawn as an empty text. Always 0.
int lcdDisplayPersian(int col, int row, uint32_t imode, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The same for a UTF-8 line (at most 511 bytes).
int uLcdDisplay(int col, int row, uint32_t imode, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

// Draws a catalogue text in the display direction: reordered as Windows-1256
// through lcdDisplayPersian while the display is right to left, otherwise
// byte for byte with `Mode` unchanged. `text` is data, never a format. Always 0.
int lcdDisplayMulLang(int Col, int Line, uint32_t Mode, const char *text);

// 1 switches both scroll arrows of the status line on, any other value off;
// then shows the screen.
void task_display_icon_updown(uint8_t mode);

// " V major.minor.patch": the switch messages take the numbers after the last blank.
const char *Display_getVersionString(void);

// Start-up hook of the display; nothing to prepare on this terminal.
void Display_init(void);

#endif
