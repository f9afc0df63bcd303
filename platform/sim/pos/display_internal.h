// The display's host side: rendering on a DirectFB surface (dfb_display.cpp)
// and PNG files (png_io.cpp). The screen logic in display.cpp reaches the host
// libraries only through these calls, always under its own lock.
#ifndef PAYTERM_SIM_POS_DISPLAY_INTERNAL_H
#define PAYTERM_SIM_POS_DISPLAY_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

struct _IDirectFBSurface;

namespace sim {
namespace lcdhost {

// A loaded TrueType face at one size; owned by the cache, lives for the run.
struct Font;

// Loads `file` (a host path) at `size` dots, or finds it already loaded.
// Null when the file cannot be loaded or DirectFB is not there.
Font *load_font(const std::string &file, int size);

// Dots from the top of a `size`-high text box down to the baseline, so that
// the face's ascent and descent share the box in their own proportion.
int baseline_offset(Font *font, int size);

// Advance width of a UTF-8 text in dots (0 without a font).
int text_width(Font *font, const std::string &utf8);

// The back buffer, kScreenWidth x kScreenHeight. False when it cannot be had
// (no DirectFB); every drawing call below then does nothing.
bool canvas_ready();
// Paints a rectangle with ink (black) or paper (white); clipped to the screen.
void canvas_fill(int x, int y, int width, int height, bool ink);
// Draws the text with its baseline at (x, baseline).
void canvas_text(Font *font, int x, int baseline, const std::string &utf8, bool ink);
// Renders an image file scaled into the rectangle. False when the file cannot
// be decoded; nothing is drawn then.
bool canvas_picture(const std::string &file, int x, int y, int width, int height);
// The back buffer as dots, row by row; 1 = ink.
std::vector<uint8_t> canvas_dots();

// The dots of an ARGB surface, width x height, row by row; 1 = ink, where
// the luminance is below half (the LCD and thermal paper alike). False when
// the surface cannot be read (`dots` then all paper).
bool argb_dots(_IDirectFBSurface *surface, int width, int height, std::vector<uint8_t> &dots);

// 8-bit grey PNG (0 black). Written to a side file and renamed over `path`,
// so a reader never meets half a picture.
bool png_write_gray(const std::string &path, int width, int height,
                    const std::vector<uint8_t> &gray);
// Reads any PNG as 8-bit grey; false on a missing or malformed file.
bool png_read_gray(const std::string &path, int &width, int &height, std::vector<uint8_t> &gray);

} // namespace lcdhost
} // namespace sim

#endif
