// The print engine's own state and helpers, shared by its two source files.
#ifndef PAYTERM_PRINTER_PRIVATE_NEWPRINTER_INTERNAL_H
#define PAYTERM_PRINTER_PRIVATE_NEWPRINTER_INTERNAL_H

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "newprinter.h"

namespace Dfb {

// The encoding a text operation takes: Windows-1256 and UTF-8 are reordered,
// the third is drawn as it is.
enum class TextCoding { Cp1256, Utf8, AsIs };

struct NewPrinter::Internal {
    static constexpr int kPageHeight = 1000;
    static constexpr int32_t kErrLogo = -2590;
    static constexpr int32_t kErrDevice = -2591;
    static constexpr int32_t kErrPage = -2594;
    static constexpr int32_t kErrGraphics = -2598;
    static constexpr const char *kCourierFont = "/home/user0/fonts/courbd.ttf";

    // The printout lock: every engine call, and a PrintJob for a whole
    // printout.
    static std::recursive_mutex &lock();
    struct Lock {
        Lock() { lock().lock(); }
        ~Lock() { lock().unlock(); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
    };

    static bool ready;   // page and start font made: drawing and hand-offs work
    static int width;    // W, the printer's dots a line
    static bool inverse; // the page was cleared black: white ink
    static int depth;    // PrintJob guards held
    static std::string fontDir;

    // ---- newprinter.cpp ----
    static void moveCursor(long rows);
    // Draw-record flags of a drawing at (x, y), w x h.
    static unsigned placeFlags(int x, int y, int w, int h);
    static void note(int op, int x, int y, int w, int h, int align, const char *logical,
                     const char *visual, unsigned flags);
    static void setInk();
    static void bar(int op, int x, int y, int w, int h);
    static int32_t fault(uint32_t word);
    // Reads the status until the printer is idle or at fault.
    static int32_t waitIdle();
    static std::string fontFile(const char *ttfPath);
    static void readFontDir();

    // ---- newprinter_text.cpp ----
    using Coding = TextCoding;
    // The formatted text, at most 254 bytes, cut at a whole character.
    static std::string format(const char *fmt, va_list ap, Coding coding, bool &cut);
    // How a text operation moves the cursor: one font height after a drawn
    // text (printerTXT), never (uPrinter), or always (uPrinterLn, printerEn).
    enum class Advance { WhenDrawn, Never, Always };
    static int line(DFBSurfaceTextFlags position, const char *fmt, va_list ap, Coding coding,
                    Advance advance);
    // Draws one line at the cursor; the cursor and the margin are the
    // caller's.
    static void drawLine(DFBSurfaceTextFlags position, const std::string &text, Coding coding,
                         bool cut);
};

} // namespace Dfb

#endif
