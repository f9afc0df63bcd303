// The print engine: every printout of the terminal is drawn here on one
// off-screen DirectFB page (the printer's width x 1000 rows) with TrueType
// fonts and bidi-reordered text, and handed to the thermal printer block by
// block; logos go to the printer straight from their image file.
//
// A printout is a series of blocks: printerInit (clear the page), drawing
// that moves the cursor down, printerStart (hand rows 0 to cursor-1 to the
// printer). A block ends before row 1000; a longer printout hands its page
// off in several blocks (getCursor and getPageHeight tell where it stands).
//
// Threads: the engine's state (cursor, margin, fonts) is one for the whole
// process. Every engine call takes the printout lock, and a printout holds it
// from its first block to its last through a Dfb::PrintJob, so two printouts
// never interleave. Every printout function makes one:
//
//     Dfb::PrintJob job;          // the printout begins
//     NewPrinter::printerInit(0);
//     NewPrinter::printerTXT(DSTF_CENTER, "%s", title);
//     if (NewPrinter::printerStart() != 0) return -40;
//     ...                         // ends when `job` goes out of scope
//
// Guards nest: a printout made of other printout functions (a receipt calling
// the merchant block and the footer) holds its own guard around them and
// stays one printout.
//
// Text arguments are printf formats: pass a fixed format and data only
// through conversions ("%s", "%d"), never a text as the format.
#ifndef PAYTERM_PRINTER_NEWPRINTER_H
#define PAYTERM_PRINTER_NEWPRINTER_H

#include <directfb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Dfb {

// Owning holder of one DirectFB interface (IDirectFB, IDirectFBSurface,
// IDirectFBFont, IDirectFBImageProvider): releases it when reset, replaced or
// destroyed.
template <class T> class AutoDFB {
  public:
    AutoDFB() : p_(nullptr) {}
    explicit AutoDFB(T *p) : p_(p) {}
    ~AutoDFB() { reset(); }
    AutoDFB(const AutoDFB &) = delete;
    AutoDFB &operator=(const AutoDFB &) = delete;

    // For the out-parameter of a DirectFB create call; release first.
    T **address() { return &p_; }
    T *operator()() const { return p_; }
    operator T *() const { return p_; }
    void reset() {
        if (p_ != nullptr) {
            p_->Release(p_);
            p_ = nullptr;
        }
    }
    void attach(T *p) {
        reset();
        p_ = p;
    }

  private:
    T *p_;
};

// A font selection: a TrueType file and a height in pixels. The engine keeps
// the pointer, so `ttfPath` must point to text that lives for the whole run.
// Paths under "/home/user0/fonts/" are read from the folder of the setting
// [device] fontdir (by default that folder).
struct FontStyle {
    const char *ttfPath;
    int size;
};

class NewPrinter {
  public:
    // Layout of uPrinterTable. Fractions of the printer width per column
    // (empty: equal columns; missing ones count 1/columns); rule thickness
    // and the space above and below each rule in pixels (-1: 1 and 4); per
    // row, a rule above it and below it (empty: above the first row, below
    // the first and the last; missing values count false).
    struct TableOptions {
        std::vector<double> columns;
        int thickness;
        int margin;
        std::vector<bool> rowTopBorders;
        std::vector<bool> rowBottomBorders;
        TableOptions() : thickness(-1), margin(-1) {}
    };

    // No instance is ever made: every member is static. These exist for the
    // class's shape only (the destructor closes the printer device).
    NewPrinter();
    virtual ~NewPrinter();

    // ---- set-up and hand-off ----

    // Opens the graphics, the printer ("/dev/printer0"), the page and the
    // start font (PYekan 24); the cursor starts at row 20. 0, or -2598
    // (graphics), -2591 (printer device or its parameters), -2594 (page or
    // start font). Until it succeeds, drawing does nothing and hand-offs
    // return -2594. May be called again (the printer is reopened).
    static int32_t initialize();
    // Prints rows 0 to cursor-1 (at most the page height), waits until the
    // printer is idle (10 ms between status reads, at most 10 s of terminal
    // time) and puts the cursor at row 0. 0; minus the status word when the
    // printer is hot ("printer tempreture high" on the screen), out of paper,
    // forced to feed ("printer force feed paper") or still busy after 10 s;
    // -2591 when the printer refuses the block; the cursor is 0 after a fault
    // too.
    static int32_t printerStart();
    // Prints the top 200 rows of an image file at once, on white, cut at the
    // paper's width (the page and the cursor are not used). 0, -2590 when the
    // image cannot be read or made ready, else as printerStart.
    static int32_t printerLogo(const char *path);
    // -1 when the printer reports no paper or cannot be asked, else 0.
    static int printerStatus();
    // Clears the page: 0 white page and black ink, 1 black page and white ink
    // (an inverse band); other modes change nothing. The cursor stays.
    static void printerInit(int mode);
    static void resetOnNewPaper();
    // The printer width W in dots (0 before initialize).
    static int getScreenWidth();
    // The cursor row, and the page height (1000 rows).
    static int getCursor();
    static int getPageHeight();

    // ---- cursor and geometry ----

    static void printerGap(int pixels);
    // Cursor up by the font height: the next text lands on the line just
    // drawn (a label and its value on one line).
    static void printerGoUp();
    // Shifts the next non-empty text of printerTXT, uPrinter or printerEn.
    static void horizontalMargin(int pixels);
    static int getFontSize();
    // Width in dots of a Windows-1256 text as printerTXT would draw it in the
    // current font (0 without a font).
    static int getTextWidth(const char *text);
    // A bar 380 dots wide and `thickness` rows high (negative: 4) with
    // `margin` rows (negative: 5) above and below; the cursor moves past it.
    static int printerLine(int thickness, int margin);
    // A bar `thickness` dots wide (negative: 4) and `height` rows high from
    // (x, cursor) down; the cursor stays.
    static int printerVerticalLine(int x, int height, int thickness);

    // ---- text ----
    //
    // A line is at most 254 bytes after formatting and, when it is reordered,
    // at most 128 bytes and 127 characters: a longer one is cut at a whole
    // character and printed (the draw record flags it). Every line is
    // reordered with a right-to-left base direction, Latin lines too.

    // Windows-1256 text at the cursor; the cursor moves one font height. An
    // empty text draws nothing and does not move.
    static int printerTXT(DFBSurfaceTextFlags position, const char *format, ...)
        __attribute__((format(printf, 2, 3)));
    // UTF-8 text at the cursor; the cursor stays (several on one line).
    static int uPrinter(DFBSurfaceTextFlags position, const char *format, ...)
        __attribute__((format(printf, 2, 3)));
    // uPrinter, then the cursor moves one font height (also for "").
    static int uPrinterLn(DFBSurfaceTextFlags position, const char *format, ...)
        __attribute__((format(printf, 2, 3)));
    // Latin text drawn as it is in Courier bold 22 (then the font before).
    static int printerEn(DFBSurfaceTextFlags position, const char *format, ...)
        __attribute__((format(printf, 2, 3)));
    // One Windows-1256 text in visual UTF-8 into `visual` (2000 bytes).
    static int changeLan(const char *text, char *visual);
    // A Windows-1256 paragraph centred over as many lines as it needs, cut
    // at blanks where it can. 0, or -1 when its width cannot be measured.
    static int printerWordWrap(const char *text);
    // A bordered table of UTF-8 cells, each centred in its column; the first
    // row fixes the number of columns.
    static int uPrinterTable(const std::vector<std::vector<std::string>> &rows,
                             const TableOptions &options);
    static int uPrinterTable(const std::vector<std::vector<std::string>> &rows);

    // ---- fonts ----

    // A new font of the style, or null when the file cannot be loaded.
    static IDirectFBFont *createFont(FontStyle style);
    // Selects the style. 0, or -1 when its font cannot be loaded (the font
    // before stays selected).
    static int printerSetFont(FontStyle style);
    // TitrBd at `size` pixels (the bool is not used).
    static void setFontSize(int size, bool bold);
    static void pushStyle();
    // Selects the style on top of the stack and pops it; nothing on an empty
    // stack. popStyle does the same.
    static void switchBack();
    static void popStyle();
    // Pushes the current style and selects Courier bold (22 by default).
    static void switchToEnglish(int size);
    static void switchToEnglish();

  private:
    struct Internal;
    friend struct Internal;
    friend class PrintJob;

    static AutoDFB<IDirectFB> idfb;
    static AutoDFB<IDirectFBSurface> iprintSurface;
    static AutoDFB<IDirectFBFont> ifont;
    static std::vector<FontStyle> fontStyleBackup;
    static FontStyle _fontStyle;
    static int _horizontalMargin;
    static int iy;
    static int ifd;
};

// Holds the printout lock for one printout. The outermost guard of a thread
// ends the printout when it goes out of scope (the draw record closes it);
// inner guards only hold the lock.
class PrintJob {
  public:
    PrintJob();
    ~PrintJob();
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;
};

} // namespace Dfb

#endif
