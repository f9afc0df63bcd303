// The print engine: set-up, hand-off and status polling, logos, fonts,
// cursor and rules. Text, paragraphs and tables are in newprinter_text.cpp.
#include "newprinter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "pos_lcd.h"
#include "pos_printer.h"
#include "pos_sys.h"
#include "private/newprinter_internal.h"
#include "settings.h"

namespace Dfb {

AutoDFB<IDirectFB> NewPrinter::idfb;
AutoDFB<IDirectFBSurface> NewPrinter::iprintSurface;
AutoDFB<IDirectFBFont> NewPrinter::ifont;
std::vector<FontStyle> NewPrinter::fontStyleBackup;
FontStyle NewPrinter::_fontStyle = {nullptr, 0};
int NewPrinter::_horizontalMargin = 0;
int NewPrinter::iy = 20;
int NewPrinter::ifd = -1;

namespace {

const char kDevice[] = "/dev/printer0";
constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK; // 2049
constexpr int kFirstRow = 20;
constexpr int kRuleWidth = 380;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kPollLimitMs = 10000;
constexpr int kLogoRows = 200;
// Larger logos are refused rather than decoded: the printer shows 200 rows
// of at most the paper's width anyway.
constexpr int kLogoMaxSide = 4096;
// The cursor is kept far inside int so that adding a gap never overflows.
constexpr long kCursorBound = 1L << 24;

const char kTerminalFontDir[] = "/home/user0/fonts/";
const char kStartFont[] = "/home/user0/fonts/PYekan.ttf";
const char kTitrFont[] = "/home/user0/fonts/TitrBd.ttf";

} // namespace

// ---- internal state ----

std::recursive_mutex &NewPrinter::Internal::lock() {
    // Built on first use, which C++ makes thread-safe. It is recursive because public methods call
    // each other while holding it, as switchToEnglish does with pushStyle and printerSetFont, and
    // because a PrintJob holds it across a whole printout.
    static std::recursive_mutex m;
    return m;
}

bool NewPrinter::Internal::ready = false;
int NewPrinter::Internal::width = 0;
bool NewPrinter::Internal::inverse = false;
int NewPrinter::Internal::depth = 0;
std::string NewPrinter::Internal::fontDir = kTerminalFontDir;

// The cursor may go negative or past the page's end; printerStart brings it into range when it
// hands off. From 100, a move of -150 gives -50.
void NewPrinter::Internal::moveCursor(long rows) {
    iy = static_cast<int>(
        std::max(-kCursorBound, std::min(kCursorBound, static_cast<long>(iy) + rows)));
}

// Only reports where a box leaves the page; nothing is clipped here. With a paper width of 384, a
// box at x 10 that is 380 wide ends at 390 and gets PRINTER_NOTE_WIDE, while the same box at x 0
// does not.
unsigned NewPrinter::Internal::placeFlags(int x, int y, int w, int h) {
    unsigned flags = 0;
    if (static_cast<long>(y) + h > kPageHeight || y < 0)
        flags |= PRINTER_NOTE_BELOW;
    if (x < 0 || static_cast<long>(x) + w > width)
        flags |= PRINTER_NOTE_WIDE;
    if (inverse)
        flags |= PRINTER_NOTE_INVERSE;
    return flags;
}

void NewPrinter::Internal::note(int op, int x, int y, int w, int h, int align, const char *logical,
                                const char *visual, unsigned flags) {
    if (printer_note == nullptr || ifd < 0)
        return;
    printer_note_entry e{};
    e.op = op;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    e.font = op == PRINTER_NOTE_TEXT ? _fontStyle.ttfPath : nullptr;
    e.size = op == PRINTER_NOTE_TEXT ? _fontStyle.size : 0;
    e.align = align;
    e.logical = logical;
    e.visual = visual;
    e.flags = flags;
    printer_note(ifd, &e);
}

void NewPrinter::Internal::setInk() {
    const u8 v = inverse ? 0xff : 0x00;
    iprintSurface()->SetColor(iprintSurface, v, v, v, 0xff);
}

void NewPrinter::Internal::bar(int op, int x, int y, int w, int h) {
    if (w > 0 && h > 0) {
        setInk();
        iprintSurface()->SetDrawingFlags(iprintSurface, DSDRAW_NOFX);
        iprintSurface()->FillRectangle(iprintSurface, x, y, w, h);
    }
    note(op, x, y, w, h, PRINTER_NOTE_LEFT, nullptr, nullptr, placeFlags(x, y, w, h));
}

// Turns a status word into a negative result, 4 becoming -4, and puts the cursor at row 0, since
// the rows of the failed hand-off are given up.
int32_t NewPrinter::Internal::fault(uint32_t word) {
    iy = 0;
    // Minus the word; a word past 2^31 does not fit and gives the lowest code.
    const long long code = -static_cast<long long>(word);
    return code < INT32_MIN ? INT32_MIN : static_cast<int32_t>(code);
}

// printerStart and printerLogo end here with the print lock held, so a busy printer can block
// other threads for about 10 s. Success leaves the cursor alone: printerStart resets it,
// printerLogo keeps it.
int32_t NewPrinter::Internal::waitIdle() {
    const uint32_t start = sysGetTimerCount();
    for (;;) {
        printer_status_t st{};
        if (printer_get_status(ifd, &st) < 0) {
            iy = 0;
            return kErrDevice;
        }
        const uint32_t word = st.status;
        // The order of the tests matters when several bits are set: heat is reported on the
        // display even if paper is missing too. The returned code is built from the whole word, so
        // callers see the bits combined, not one cause.
        if (word & PRINTER_STATUS_HIGH_TEMP) {
            lcdDisplay(0, 2, 0x40, "%s", "printer tempreture high");
            lcdFlip();
            return fault(word);
        }
        if (word & PRINTER_STATUS_NO_PAPER)
            return fault(word);
        if (word & PRINTER_STATUS_FORCE_FEED) {
            lcdDisplay(0, 2, 0x40, "%s", "printer force feed paper");
            lcdFlip();
            return fault(word);
        }
        if (word == 0)
            return 0;
        // Busy (or a bit this terminal does not know): a printer that never
        // gets ready is a fault, not a hang.
        if (sysGetTimerCount() - start >= kPollLimitMs)
            return fault(word);
        sysDelayMs(kPollMs);
    }
}

// Paths in the code name the terminal's own font folder; that prefix is exchanged for the
// configured folder. With fontDir "/opt/f/", "/home/user0/fonts/PYekan.ttf" becomes
// "/opt/f/PYekan.ttf"; a path outside the folder stays as it is.
std::string NewPrinter::Internal::fontFile(const char *ttfPath) {
    const size_t n = sizeof kTerminalFontDir - 1;
    if (std::strncmp(ttfPath, kTerminalFontDir, n) != 0)
        return ttfPath;
    return fontDir + (ttfPath + n);
}

void NewPrinter::Internal::readFontDir() {
    char dir[201] = {};
    fontDir = kTerminalFontDir;
    if (ini_get_string("device", "fontdir", dir, sizeof dir - 1) > 0 && dir[0] != '\0') {
        fontDir = dir;
        if (fontDir.back() != '/')
            fontDir.push_back('/');
    }
}

// ---- the class's shape ----

NewPrinter::NewPrinter() {
    ifd = -1;
    iy = kFirstRow;
}

NewPrinter::~NewPrinter() {
    printer_close(ifd);
    ifd = -1;
}

// ---- set-up and hand-off ----

int32_t NewPrinter::initialize() {
    Internal::Lock lock;
    // Cleared first and set again only after the device, page and font are there, so a failed
    // repeat of initialize leaves printing off rather than running on a half-built state.
    Internal::ready = false;
    IDirectFB *d = nullptr;
    if (DirectFBCreate(&d) != DFB_OK || d == nullptr) {
        std::printf("\ndirectfb init failed");
        std::fflush(stdout);
        return Internal::kErrGraphics;
    }
    idfb.attach(d);
    if (ifd >= 0) {
        printer_close(ifd);
        ifd = -1;
    }
    ifd = printer_open(kDevice, kOpenFlags);
    if (ifd < 0) {
        std::printf("\n Can not open printer");
        std::fflush(stdout);
        return Internal::kErrDevice;
    }
    printer_param_t param{};
    if (printer_get_param(ifd, &param) < 0 || param.ro_width <= 0) {
        std::printf("\n Can not read the printer's parameters");
        std::fflush(stdout);
        return Internal::kErrDevice;
    }
    Internal::width = param.ro_width;
    DFBSurfaceDescription desc{};
    desc.flags =
        static_cast<DFBSurfaceDescriptionFlags>(DSDESC_CAPS | DSDESC_WIDTH | DSDESC_HEIGHT);
    desc.caps = DSCAPS_NONE;
    desc.width = Internal::width;
    desc.height = Internal::kPageHeight;
    iprintSurface.reset();
    if (idfb()->CreateSurface(idfb, &desc, iprintSurface.address()) != DFB_OK) {
        iprintSurface.reset();
        std::printf("\nCreate Surface Failed");
        std::fflush(stdout);
        return Internal::kErrPage;
    }
    // Has to come before the font is loaded, because createFont builds the file path from fontDir.
    Internal::readFontDir();
    // Without its start font every receipt would come out blank: the
    // printer is not ready.
    if (printerSetFont(FontStyle{kStartFont, 24}) != 0) {
        std::printf("\n Can not load the printer font");
        std::fflush(stdout);
        return Internal::kErrPage;
    }
    // Has to be set before printerInit, which does nothing while ready is false and would leave
    // the new page uncleared.
    Internal::ready = true;
    printerInit(0);
    iy = kFirstRow;
    _horizontalMargin = 0;
    return 0;
}

int32_t NewPrinter::printerStart() {
    Internal::Lock lock;
    if (!Internal::ready)
        return Internal::kErrPage;
    // Only the rows down to the cursor are printed. A cursor of -50 hands over 0 rows, one past
    // the page's end hands over the full page height.
    const int rows = std::max(0, std::min(iy, static_cast<int>(Internal::kPageHeight)));
    if (print_surface(ifd, iprintSurface, rows) < 0) {
        iy = 0;
        return Internal::kErrDevice;
    }
    const int32_t result = Internal::waitIdle();
    // The next block starts at the top. The pixels are not cleared here; printerInit does that.
    iy = 0;
    return result;
}

int32_t NewPrinter::printerLogo(const char *path) {
    Internal::Lock lock;
    if (!Internal::ready)
        return Internal::kErrPage;
    AutoDFB<IDirectFBImageProvider> provider;
    if (path == nullptr || idfb()->CreateImageProvider(idfb, path, provider.address()) != DFB_OK) {
        provider.reset();
        return Internal::kErrLogo;
    }
    DFBSurfaceDescription image{};
    if (provider()->GetSurfaceDescription(provider, &image) != DFB_OK || image.width <= 0 ||
        image.height <= 0 || image.width > kLogoMaxSide || image.height > kLogoMaxSide)
        return Internal::kErrLogo;
    image.flags =
        static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    image.pixelformat = DSPF_ARGB;
    AutoDFB<IDirectFBSurface> picture;
    if (idfb()->CreateSurface(idfb, &image, picture.address()) != DFB_OK) {
        picture.reset();
        return Internal::kErrLogo;
    }
    if (provider()->RenderTo(provider, picture, nullptr) != DFB_OK)
        return Internal::kErrLogo;
    // The printer reads exactly the rows handed, so they are paper of their
    // own: white, the paper's width, 200 rows, the image at the top left.
    DFBSurfaceDescription paperDesc{};
    paperDesc.flags =
        static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    paperDesc.width = Internal::width;
    paperDesc.height = kLogoRows;
    paperDesc.pixelformat = DSPF_ARGB;
    AutoDFB<IDirectFBSurface> paper;
    if (idfb()->CreateSurface(idfb, &paperDesc, paper.address()) != DFB_OK) {
        paper.reset();
        return Internal::kErrLogo;
    }
    paper()->Clear(paper, 0xff, 0xff, 0xff, 0xff);
    paper()->SetBlittingFlags(paper, DSBLIT_NOFX);
    // An image larger than the paper is cut at its edges and a smaller one leaves white beside and
    // below it. On a width of 384, a 500 by 300 logo keeps its top left 384 by 200 and is noted as
    // both wide and cut.
    paper()->Blit(paper, picture, nullptr, 0, 0);
    // Releases the decoded image before the hand-off and its wait; at 4096 by 4096 ARGB pixels of
    // 4 bytes it can take 64 MiB.
    picture.reset();
    provider.reset();
    if (print_surface(ifd, paper, kLogoRows) < 0) {
        iy = 0;
        return Internal::kErrDevice;
    }
    const int w = std::min(image.width, Internal::width), h = std::min(image.height, kLogoRows);
    unsigned flags = image.width > Internal::width ? PRINTER_NOTE_WIDE : 0;
    if (image.height > kLogoRows)
        flags |= PRINTER_NOTE_CUT;
    Internal::note(PRINTER_NOTE_LOGO, 0, 0, w, h, PRINTER_NOTE_LEFT, path, nullptr, flags);
    return Internal::waitIdle();
}

int NewPrinter::printerStatus() {
    Internal::Lock lock;
    printer_status_t st{};
    if (ifd < 0 || printer_get_status(ifd, &st) < 0)
        return -1;
    // Only missing paper or an unreadable device gives -1; a busy or overheated printer still
    // gives 0. print_last_unsuccessful relies on this to notice new paper.
    return (st.status & PRINTER_STATUS_NO_PAPER) ? -1 : 0;
}

void NewPrinter::printerInit(int mode) {
    Internal::Lock lock;
    // Modes other than 0 and 1 are ignored. The cursor stays where it is, so rows drawn but not
    // handed off are lost while their height still counts in the next printerStart.
    if (!Internal::ready || (mode != 0 && mode != 1))
        return;
    Internal::inverse = mode == 1;
    const u8 v = Internal::inverse ? 0x00 : 0xff;
    iprintSurface()->Clear(iprintSurface, v, v, v, 0xff);
    Internal::note(PRINTER_NOTE_CLEAR, 0, 0, 0, 0, PRINTER_NOTE_LEFT, nullptr, nullptr,
                   Internal::inverse ? PRINTER_NOTE_INVERSE : 0);
}

void NewPrinter::resetOnNewPaper() {
    Internal::Lock lock;
    iy = 0;
}

int NewPrinter::getScreenWidth() {
    Internal::Lock lock;
    return Internal::width;
}

int NewPrinter::getCursor() {
    Internal::Lock lock;
    return iy;
}

int NewPrinter::getPageHeight() {
    return Internal::kPageHeight;
}

// ---- cursor and geometry ----

void NewPrinter::printerGap(int pixels) {
    Internal::Lock lock;
    Internal::moveCursor(pixels);
}

void NewPrinter::printerGoUp() {
    Internal::Lock lock;
    Internal::moveCursor(-getFontSize());
}

void NewPrinter::horizontalMargin(int pixels) {
    Internal::Lock lock;
    _horizontalMargin = pixels;
}

int NewPrinter::getFontSize() {
    Internal::Lock lock;
    int h = 0;
    if (ifont() == nullptr || ifont()->GetHeight(ifont, &h) != DFB_OK)
        return 0;
    return h;
}

int NewPrinter::printerLine(int thickness, int margin) {
    Internal::Lock lock;
    if (!Internal::ready)
        return 0;
    // Negative arguments choose the defaults, 4 rows thick with a margin of 5. With both defaults
    // and the cursor at 100, the rule lies at 105 and the cursor ends at 114: margin, rule,
    // margin.
    const int t = thickness < 0 ? 4 : std::min(thickness, Internal::kPageHeight);
    const int m = margin < 0 ? 5 : std::min(margin, Internal::kPageHeight);
    Internal::moveCursor(m);
    Internal::bar(PRINTER_NOTE_RULE, 0, iy, kRuleWidth, t);
    Internal::moveCursor(static_cast<long>(m) + t);
    return 0;
}

int NewPrinter::printerVerticalLine(int x, int height, int thickness) {
    Internal::Lock lock;
    if (!Internal::ready)
        return 0;
    const int t = thickness < 0 ? 4 : thickness;
    Internal::bar(PRINTER_NOTE_VLINE, x, iy, t, height);
    return 0;
}

// ---- fonts ----

IDirectFBFont *NewPrinter::createFont(FontStyle style) {
    Internal::Lock lock;
    // A null result covers bad arguments, a DirectFB not yet set up and a font that will not load.
    // Otherwise the caller owns the font and has to release it or hand it on, as printerSetFont
    // does to ifont.
    if (idfb() == nullptr || style.ttfPath == nullptr || style.size <= 0)
        return nullptr;
    DFBFontDescription desc{};
    desc.flags = DFDESC_HEIGHT;
    desc.height = style.size;
    IDirectFBFont *font = nullptr;
    const std::string file = Internal::fontFile(style.ttfPath);
    if (idfb()->CreateFont(idfb, file.c_str(), &desc, &font) != DFB_OK)
        return nullptr;
    return font;
}

int NewPrinter::printerSetFont(FontStyle style) {
    Internal::Lock lock;
    IDirectFBFont *font = createFont(style);
    if (font == nullptr) {
        std::printf("\n printer font %s %d not loaded; the font before stays",
                    style.ttfPath ? style.ttfPath : "(none)", style.size);
        std::fflush(stdout);
        return -1;
    }
    // Reached only with a loaded font, so ifont and _fontStyle change together. The style keeps
    // the path as given, not the file it resolved to, which lets switchBack load it again through
    // fontFile.
    ifont.attach(font);
    _fontStyle = style;
    return 0;
}

void NewPrinter::setFontSize(int size, bool bold) {
    (void)bold;
    Internal::Lock lock;
    std::printf("\n################################################# : %s ", kTitrFont);
    std::fflush(stdout);
    printerSetFont(FontStyle{kTitrFont, size});
}

void NewPrinter::pushStyle() {
    Internal::Lock lock;
    fontStyleBackup.push_back(_fontStyle);
}

void NewPrinter::switchBack() {
    Internal::Lock lock;
    if (fontStyleBackup.empty())
        return;
    const FontStyle style = fontStyleBackup.back();
    fontStyleBackup.pop_back();
    // A style saved before any font was loaded has a null path; it is taken off the stack without
    // changing the font.
    if (style.ttfPath != nullptr)
        printerSetFont(style);
}

void NewPrinter::popStyle() {
    switchBack();
}

void NewPrinter::switchToEnglish(int size) {
    Internal::Lock lock;
    pushStyle();
    printerSetFont(FontStyle{Internal::kCourierFont, size});
}

void NewPrinter::switchToEnglish() {
    switchToEnglish(22);
}

// ---- the printout guard ----

PrintJob::PrintJob() {
    // Locked by hand because the lock has to last as long as the object. A recursive mutex belongs
    // to its thread, so the job must be destroyed on the thread that made it.
    NewPrinter::Internal::lock().lock();
    ++NewPrinter::Internal::depth;
}

PrintJob::~PrintJob() {
    // Only the outermost job notes the end of the printout: a band inside a receipt takes depth
    // from 2 to 1 and notes nothing. The note is made while the lock is still held.
    if (--NewPrinter::Internal::depth == 0)
        NewPrinter::Internal::note(PRINTER_NOTE_END, 0, 0, 0, 0, PRINTER_NOTE_LEFT, nullptr,
                                   nullptr, 0);
    NewPrinter::Internal::lock().unlock();
}

} // namespace Dfb
