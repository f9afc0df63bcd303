// The printer's host side: reading a DirectFB surface as dots and keeping
// printouts as files. The roll, the status sequence and the draw record in
// printer.cpp reach the host only through these calls.
#ifndef PAYTERM_SIM_POS_PRINTER_HOST_H
#define PAYTERM_SIM_POS_PRINTER_HOST_H

#include <cstdint>
#include <string>
#include <vector>

struct _IDirectFBSurface;

namespace sim {
namespace printerhost {

// The surface's height in rows; -1 when it cannot be asked.
int surface_height(_IDirectFBSurface *surface);

// Rows 0 to rows-1 of the surface as `width` dots each (1 = ink); a surface
// narrower than the paper leaves paper at the right, a wider one is cut at
// the paper's edge. False when the surface cannot be read.
bool read_rows(_IDirectFBSurface *surface, int width, int rows, std::vector<uint8_t> &dots);

// Writes <dir>/NNNN.png (only when rows > 0 and `withPng`) and
// <dir>/NNNN.txt, each through a side file renamed into place; sets the paths
// written ("" for a PNG not written). False when a file cannot be written.
bool save_printout(const std::string &dir, int number, int width, int rows,
                   const std::vector<uint8_t> &dots, const std::vector<std::string> &record,
                   bool withPng, std::string &png, std::string &txt);

// The lines of <dir>/NNNN.txt; false when it cannot be read.
bool read_record(const std::string &dir, int number, std::vector<std::string> &lines);

// The highest NNNN of the printouts kept in `dir`; 0 when there is none.
int highest_printout(const std::string &dir);

// Removes the printouts kept in `dir`.
void remove_printouts(const std::string &dir);

// PNG files as dots (1 = dark), through the display's PNG code.
bool read_png_dots(const std::string &path, int &width, int &height, std::vector<uint8_t> &dots);
bool write_png_dots(const std::string &path, int width, int height,
                    const std::vector<uint8_t> &dots);

} // namespace printerhost
} // namespace sim

#endif
