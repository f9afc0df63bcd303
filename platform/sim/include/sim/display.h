// Simulator control of the display, for in-process tests and the control
// socket. What is shown is what the last lcdFlip showed: nothing drawn after
// it is visible here until the next lcdFlip.
#ifndef PAYTERM_SIM_DISPLAY_H
#define PAYTERM_SIM_DISPLAY_H

#include <cstdint>
#include <string>
#include <vector>

struct _IDirectFB;

namespace sim {

constexpr int kScreenWidth = 128;
constexpr int kScreenHeight = 64;
// Text rows as the screen record reads them: rows of the normal font.
constexpr int kScreenRows = 8;
constexpr int kRowPitch = 8;      // dots a row of a font taller than kSmallFontMax
constexpr int kSmallRowPitch = 4; // dots a row of a small font
constexpr int kSmallFontMax = 13; // largest size that counts as a small font
constexpr int kIconCount = 16;

// The one DirectFB main interface of the process, created on first use:
// headless (dummy system), no virtual terminal, no signal handlers, quiet.
// Null when DirectFB cannot start. Safe to call from any thread.
_IDirectFB *dfb();

// Where a font file named by the terminal really is: the prefix
// "/home/user0/fonts/" is replaced by the simulator setting "font_dir"
// (default the same folder); other paths are returned unchanged.
std::string font_path(const std::string &terminal_path);

// One drawn text as it is shown.
struct ScreenText {
    int col = 0;        // as given to lcdDisplay
    int row = 0;        // as given, in rows of the font it was drawn with
    uint32_t mode = 0;  // as given (bit 0 included)
    int x = 0, y = 0;   // top left dot of the text
    int width = 0;      // dots
    int height = 0;     // dots (the font's line height)
    int screen_row = 0; // 0 to kScreenRows-1: the normal-font row it lands on
    std::string text;   // UTF-8
    std::string font;   // the font file as the terminal named it
    int size = 0;       // the font size
};

// The texts shown, left to right within each row, rows top to bottom.
std::vector<ScreenText> screen_texts();

// kScreenRows lines: the texts of each row joined by one blank, left to right.
// A small-font row r lands on line r / 2.
std::vector<std::string> screen_rows();

// The rows (as screen_rows) of every screen shown since the display was reset
// or the list cleared, oldest first; the last 512 are kept.
std::vector<std::vector<std::string>> shown_screens();
void clear_shown_screens();
// True when some shown row holds `text`.
bool screen_has_text(const std::string &text);

// Waits until a shown row holds `text`, at most `ms` milliseconds of terminal
// time (shortened by the simulator's time scale). True when it came, also when
// a later flip replaced it before the waiter woke.
bool wait_screen_text(const std::string &text, uint32_t ms);

// The shown dots, kScreenWidth x kScreenHeight, row by row; 1 = ink.
std::vector<uint8_t> screen_pixels();

// True when any shown dot in the rectangle (inclusive corners) is ink.
bool screen_has_ink(int x0, int y0, int x1, int y1);

// Saves the shown screen as a grey PNG (ink black on white).
bool save_screen_png(const std::string &path);

// True when the PNG at `path` has a dark pixel in pixel rows y0 to y1
// (inclusive). False when the file cannot be read. Works on any PNG (screens
// and printouts).
bool png_has_ink_in_rows(const std::string &path, int y0, int y1);

// Icon states as lcdSetIcon left them (0 off, 1 on); -1 for an unknown icon.
int icon_state(int icon);
// The last lcdLight mode (1 at start).
int light_mode();
// The cursor as lcdGoto left it.
int cursor_col();
int cursor_row();

// The current screen font as the terminal named it ("" for the built-in
// fallback) and its size.
std::string current_font();
int current_font_size();

// Back to the start: empty screen, fallback font, icons off, light on.
void reset_display();

} // namespace sim

#endif
