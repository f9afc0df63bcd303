/* Terminal display: 128 x 64 dots, one bit a dot.
 *
 * Positions: a column is a dot column (0 to 127, from the left); a row is a
 * text row of the current font: 8 dots high for a font taller than 13 dots
 * (rows 0 to 7), 4 dots high for a small font of 13 dots or less (rows 0 to
 * 14), row 0 at the top.
 *
 * Mode word of lcdDisplay:
 *   0x40   centred across the screen (the column shifts it)
 *   0x100  left-aligned at the column
 *   0x200  right-aligned: the text ends `col` dots before the right edge
 *   0x10   inverted: the whole row band black, the text white
 *   bit 0  the text is already in visual order; kept with the text as given
 * With none of 0x40, 0x100, 0x200 the text starts at the column.
 *
 * Every drawing goes to a back buffer; lcdFlip shows it.
 * Results: 0 on success, a negative value on failure.
 */
#ifndef PAYTERM_POS_LCD_H
#define PAYTERM_POS_LCD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the back buffer (and its text) and the cursor. */
int lcdCls(void);

/* Formats the text (printf) and draws it in the current font, in the
 * character set the font was set with; the text is drawn as given. */
int lcdDisplay(int col, int row, uint32_t mode, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

/* Shows the back buffer. */
int lcdFlip(void);

/* Clears the text rows `from` to `to` (inclusive) of the current font. */
int lcdClrLine(int from, int to);

/* Clears a rectangle given in dots; the part off the screen is ignored. */
int lcdClrRect(int x, int y, int width, int height);

/* Places the cursor where keypad entry echoes its text. */
int lcdGoto(int col, int row);

/* Makes the TrueType file `path` the screen font at `size` dots high; only
 * "UTF-8" is offered as `charset`. A file that cannot be loaded leaves the
 * previous font (result -1). `style` and `flags` are not used. */
int lcdSetFont(const char *path, const char *charset, int style, int size, int flags);

/* Loads the TrueType file `path` at `size` dots, so a later lcdSetFont of
 * the same file and size is at hand. -1 when the file cannot be loaded. */
int dfb_create_font(const char *path, int size, int flags);

/* Status-line icons 0 to 15 (8 and 9 are the scroll arrows); state 0 off,
 * any other value on. */
int lcdSetIcon(int icon, int state);

/* Backlight: 0 off, 1 on, 2 dim, 3 bright (the alarm blinks between them). */
int lcdLight(int mode);

/* Draws an image file (JPEG) scaled to width x height dots with its top left
 * corner at the column and row; -1 when the file cannot be read (nothing is
 * drawn). */
int lcdDrawPicture(int col, int row, int width, int height, const char *path);

#ifdef __cplusplus
}
#endif

#endif
