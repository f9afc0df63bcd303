// The print engine's text: lines in the three text encodings, paragraphs cut
// into centred lines, and bordered tables.
#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "newprinter.h"
#include "pos_printer.h"
#include "private/newprinter_internal.h"
#include "visualstring.h"

namespace Dfb {

namespace {

// One formatted line: 254 bytes and the terminator.
constexpr int kLineBuffer = 255;
constexpr size_t kVisualCapacity = 2000;
constexpr int kEnglishSize = 22;
constexpr long kOffBound = 1L << 24;

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Blanks as the paragraph cuts at them: ASCII white space, the byte read as
// unsigned so that no letter of another script counts.
bool blank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the UTF-8 sequence led by `lead`, 0 when it cannot lead one.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The text as well-formed UTF-8: a byte that does not start a complete,
// shortest sequence of a real character becomes '?'. DirectFB reads as many
// bytes as a lead byte announces, so nothing else is drawn.
std::string wellFormed(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t n = sequenceLength(lead);
        bool ok = n > 0 && i + n <= s.size();
        uint32_t cp = n == 1   ? lead
                      : n == 2 ? (lead & 0x1Fu)
                      : n == 3 ? (lead & 0x0Fu)
                               : (lead & 0x07u);
        for (size_t k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = continuation(c);
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (ok && ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

// How many leading bytes of `s` hold at most `maxBytes` bytes and `maxChars`
// characters and end at a character's end.
size_t fitting(const std::string &s, size_t maxBytes, size_t maxChars, bool utf8) {
    if (!utf8)
        return std::min({s.size(), maxBytes, maxChars});
    size_t bytes = 0, chars = 0;
    while (bytes < s.size() && chars < maxChars) {
        size_t next = bytes + 1;
        while (next < s.size() && continuation(static_cast<unsigned char>(s[next])))
            ++next;
        // A sequence cut short at the end is not a character to keep.
        const size_t wanted = sequenceLength(static_cast<unsigned char>(s[bytes]));
        if (next > maxBytes || (wanted > next - bytes && next == s.size()))
            break;
        bytes = next;
        ++chars;
    }
    return bytes;
}

std::string cp1256ToUtf8(const std::string &s) {
    if (s.empty())
        return s;
    std::vector<FriBidiChar> unicode(s.size() + 1);
    const FriBidiStrIndex n = fribidi_charset_to_unicode(
        FRIBIDI_CHAR_SET_CP1256, s.data(), static_cast<FriBidiStrIndex>(s.size()), unicode.data());
    std::vector<char> utf8(4 * s.size() + 1);
    const FriBidiStrIndex bytes =
        fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, unicode.data(), n, utf8.data());
    return wellFormed(
        std::string(utf8.data(), static_cast<size_t>(std::max<FriBidiStrIndex>(bytes, 0))));
}

using Coding = TextCoding;

// The visual form of one line; the text is cut to what the bidi layer takes
// first (at a whole character, flagged), so a long line prints its beginning
// rather than nothing. `text` is left as it was printed.
std::string visualize(std::string &text, Coding coding, bool &cut) {
    if (coding == Coding::AsIs || text.empty())
        return text;
    const size_t keep = fitting(text, BIDI_MAX_INPUT_BYTES, BIDI_MAX_CHARS, coding == Coding::Utf8);
    if (keep < text.size()) {
        text.resize(keep);
        cut = true;
    }
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = text.c_str();
    vs.inputLength = text.size();
    vs.inputCodePage = coding == Coding::Cp1256 ? EArabic1256 : EUtf8;
    std::vector<char> visual(kVisualCapacity, '\0');
    if (bidi_visualize_line(&vs, visual.data(), visual.size()) < 0)
        return coding == Coding::Cp1256 ? cp1256ToUtf8(text) : text;
    return wellFormed(visual.data());
}

long bounded(long v) {
    return std::max(-kOffBound, std::min(kOffBound, v));
}

// W x fraction as a whole number of dots, truncated, whatever the fraction.
int dots(int width, double fraction) {
    const double v = width * fraction;
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::max(-1.0e6, std::min(1.0e6, v)));
}

} // namespace

std::string NewPrinter::Internal::format(const char *fmt, va_list ap, Coding coding, bool &cut) {
    cut = false;
    if (fmt == nullptr)
        return "";
    char buf[kLineBuffer];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0)
        return "";
    std::string text(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
    if (n > kLineBuffer - 1) {
        cut = true;
        if (coding != Coding::Cp1256)
            text.resize(fitting(text, text.size(), text.size(), true));
    }
    return coding == Coding::Cp1256 ? text : wellFormed(text);
}

void NewPrinter::Internal::drawLine(DFBSurfaceTextFlags position, const std::string &text,
                                    Coding coding, bool cut) {
    if (!ready || ifont() == nullptr)
        return;
    std::string printed = text;
    const std::string visual = visualize(printed, coding, cut);
    const long margin = bounded(_horizontalMargin);
    long x = 0;
    int align = PRINTER_NOTE_LEFT;
    switch (position) {
    case DSTF_LEFT:
        x = margin + 2;
        break;
    case DSTF_CENTER:
        x = width / 2 + margin;
        align = PRINTER_NOTE_CENTER;
        break;
    case DSTF_RIGHT:
        x = width - margin;
        align = PRINTER_NOTE_RIGHT;
        break;
    default:
        return;
    }
    setInk();
    iprintSurface()->SetFont(iprintSurface, ifont);
    iprintSurface()->DrawString(iprintSurface, visual.c_str(), -1, static_cast<int>(x), iy,
                                static_cast<DFBSurfaceTextFlags>(DSTF_TOP | position));
    int w = 0;
    ifont()->GetStringWidth(ifont, visual.c_str(), -1, &w);
    const long left = align == PRINTER_NOTE_LEFT     ? x
                      : align == PRINTER_NOTE_CENTER ? x - w / 2
                                                     : x - w;
    const int h = getFontSize();
    const std::string logical = coding == Coding::Cp1256 ? cp1256ToUtf8(printed) : printed;
    note(PRINTER_NOTE_TEXT, static_cast<int>(left), iy, w, h, align, logical.c_str(),
         visual.c_str(),
         placeFlags(static_cast<int>(left), iy, w, h) | (cut ? PRINTER_NOTE_CUT : 0));
}

// ---- text lines ----

// One formatted line of any text operation: drawn when it is not empty (the
// margin then spent), the cursor moved as the operation moves it. printerEn
// draws in Courier and selects the font before again.
int NewPrinter::Internal::line(DFBSurfaceTextFlags position, const char *fmt, va_list ap,
                               Coding coding, Advance advance) {
    Lock lock;
    bool cut = false;
    const std::string text = format(fmt, ap, coding, cut);
    if (!ready || (text.empty() && advance == Advance::WhenDrawn))
        return 0;
    const FontStyle before = _fontStyle;
    const bool english = coding == Coding::AsIs;
    const bool switched = english && printerSetFont(FontStyle{kCourierFont, kEnglishSize}) == 0;
    if (!text.empty()) {
        drawLine(position, text, coding, cut);
        _horizontalMargin = 0;
    }
    if (advance != Advance::Never)
        moveCursor(getFontSize());
    if (english)
        _horizontalMargin = 0;
    if (switched)
        printerSetFont(before);
    return 0;
}

int NewPrinter::printerTXT(DFBSurfaceTextFlags position, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = Internal::line(position, format, ap, Internal::Coding::Cp1256,
                                 Internal::Advance::WhenDrawn);
    va_end(ap);
    return r;
}

int NewPrinter::uPrinter(DFBSurfaceTextFlags position, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r =
        Internal::line(position, format, ap, Internal::Coding::Utf8, Internal::Advance::Never);
    va_end(ap);
    return r;
}

int NewPrinter::uPrinterLn(DFBSurfaceTextFlags position, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r =
        Internal::line(position, format, ap, Internal::Coding::Utf8, Internal::Advance::Always);
    va_end(ap);
    return r;
}

int NewPrinter::printerEn(DFBSurfaceTextFlags position, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r =
        Internal::line(position, format, ap, Internal::Coding::AsIs, Internal::Advance::Always);
    va_end(ap);
    return r;
}

int NewPrinter::changeLan(const char *text, char *visual) {
    if (visual == nullptr)
        return -2;
    visual[0] = '\0';
    if (text == nullptr)
        return -2;
    bool cut = false;
    std::string logical = text;
    const std::string v = visualize(logical, Internal::Coding::Cp1256, cut);
    const size_t n = fitting(v, kVisualCapacity - 1, kVisualCapacity, true);
    std::memcpy(visual, v.data(), n);
    visual[n] = '\0';
    return 0;
}

int NewPrinter::getTextWidth(const char *text) {
    Internal::Lock lock;
    if (text == nullptr || ifont() == nullptr)
        return 0;
    bool cut = false;
    std::string logical = text;
    const std::string visual = visualize(logical, Internal::Coding::Cp1256, cut);
    int w = 0;
    ifont()->GetStringWidth(ifont, visual.c_str(), -1, &w);
    return w;
}

// ---- paragraphs ----

// The visual string of a right-to-left paragraph holds its logical beginning
// at the end, so lines are cut from the end: each line is an estimate of one
// paper width of bytes, moved to a blank where one follows, and always at
// least one whole character. A paragraph without a right-to-left letter reads
// from the start of its visual string, so its lines go on the paper in the
// other order.
int NewPrinter::printerWordWrap(const char *text) {
    Internal::Lock lock;
    if (!Internal::ready)
        return 0;
    // Lines are drawn on their baseline: the first one 30 rows below the
    // cursor, or its font's ascender when that is taller, so that its top
    // is never cut off the page.
    int ascender = 0;
    ifont()->GetAscender(ifont, &ascender);
    Internal::moveCursor(std::max(30, ascender));
    const long W = Internal::width;
    const int H = getFontSize();
    bool cut = false;
    std::string logical = text != nullptr ? text : "";
    const std::string visual = visualize(logical, Internal::Coding::Cp1256, cut);
    const std::string logicalUtf8 = cp1256ToUtf8(logical);
    const bool latinOnly = std::none_of(logical.begin(), logical.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
    });
    const long total = static_cast<long>(visual.size());
    int textWidth = 0;
    if (total > 0 && ifont()->GetStringWidth(ifont, visual.c_str(), -1, &textWidth) != DFB_OK)
        return -1;
    auto widthOf = [&](long from, long to) {
        int w = 0;
        ifont()->GetStringWidth(ifont, visual.data() + from, static_cast<int>(to - from), &w);
        return w;
    };
    // The lines as cut, and the baseline row each one takes.
    struct Part {
        long from, to;
    };
    std::vector<Part> parts;
    std::vector<int> rows;
    auto cutPart = [&](long from, long to) {
        parts.push_back(Part{from, to});
        rows.push_back(iy);
    };
    long end = total, k = 0, carry = 0;
    bool rest = total > 0;
    while (rest && k * W - carry < textWidth) {
        const long estimate = total - ((k + 1) * W - carry) * total / textWidth;
        if (estimate <= 0) {
            cutPart(0, end);
            rest = false;
            break;
        }
        long br = std::min(estimate, end);
        while (br > 0 && continuation(static_cast<unsigned char>(visual[static_cast<size_t>(br)])))
            --br;
        if (br >= end) {
            // Nothing left for this line: take the last whole character.
            br = end - 1;
            while (br > 0 &&
                   continuation(static_cast<unsigned char>(visual[static_cast<size_t>(br)])))
                --br;
        }
        if (br <= 0) {
            cutPart(0, end);
            rest = false;
            break;
        }
        auto nextBlank = [&](long from) {
            while (from < end &&
                   !blank(static_cast<unsigned char>(visual[static_cast<size_t>(from)])))
                ++from;
            return from;
        };
        long start = blank(static_cast<unsigned char>(visual[static_cast<size_t>(br)]))
                         ? br
                         : nextBlank(br + 1);
        if (start >= end) {
            start = br; // the line begins inside a word
        } else {
            // The estimate counts bytes, not dots: while the line is wider
            // than the paper, it starts at the next blank instead.
            for (long next = nextBlank(start + 1); widthOf(start, end) > W && next < end;
                 next = nextBlank(next + 1))
                start = next;
            carry += widthOf(br, start);
        }
        cutPart(start, end);
        end = start;
        Internal::moveCursor(H);
        ++k;
    }
    // What the width estimate left over is printed too, never dropped.
    if (rest && end > 0)
        cutPart(0, end);

    Internal::setInk();
    iprintSurface()->SetFont(iprintSurface, ifont);
    for (size_t n = 0; n < parts.size(); ++n) {
        const Part &part = latinOnly ? parts[parts.size() - 1 - n] : parts[n];
        const int baseline = rows[n];
        iprintSurface()->DrawString(iprintSurface, visual.data() + part.from,
                                    static_cast<int>(part.to - part.from), static_cast<int>(W / 2),
                                    baseline, DSTF_CENTER);
        const int w = widthOf(part.from, part.to);
        const std::string line =
            visual.substr(static_cast<size_t>(part.from), static_cast<size_t>(part.to - part.from));
        const int x = static_cast<int>(W / 2 - w / 2), y = baseline - ascender;
        // The top line carries the text.
        Internal::note(PRINTER_NOTE_TEXT, x, y, w, H, PRINTER_NOTE_CENTER,
                       n == 0 ? logicalUtf8.c_str() : "", line.c_str(),
                       Internal::placeFlags(x, y, w, H) | (cut ? PRINTER_NOTE_CUT : 0));
    }
    Internal::moveCursor(20);
    return 0;
}

// ---- tables ----

int NewPrinter::uPrinterTable(const std::vector<std::vector<std::string>> &rows,
                              const TableOptions &options) {
    Internal::Lock lock;
    if (!Internal::ready || rows.empty() || rows[0].empty())
        return 0;
    const int t = std::max(options.thickness, 1);
    const int m = options.margin > 0 ? options.margin : 4;
    const size_t C = rows[0].size();
    const size_t R = rows.size();
    const int W = getScreenWidth();
    const long H = getFontSize();
    std::vector<double> columns(C, 1.0 / static_cast<double>(C));
    for (size_t c = 0; c < C && c < options.columns.size(); ++c)
        columns[c] = options.columns[c];
    std::vector<bool> bottom = options.rowBottomBorders, top = options.rowTopBorders;
    if (bottom.empty()) {
        // Under the header row and under the last row (one row: two values).
        bottom.assign(std::max<size_t>(R, 2), false);
        bottom.front() = true;
        bottom.back() = true;
    }
    if (top.empty()) {
        top.assign(R, false);
        top[0] = true;
    }
    auto topAt = [&](size_t i) { return i < top.size() && top[i]; };
    auto bottomAt = [&](size_t i) { return i < bottom.size() && bottom[i]; };

    long T = H * static_cast<long>(R);
    for (size_t i = 1; i < R; ++i)
        if (topAt(i) || bottomAt(i - 1))
            T += 2L * m + t;
    if (topAt(0))
        T += m;
    if (bottomAt(R - 1))
        T += static_cast<long>(m) + t;
    const int height = static_cast<int>(bounded(T));

    if (topAt(0)) {
        printerLine(t, m);
        printerGap(-m);
    }
    printerVerticalLine(0, height, t);
    int x = 0;
    for (size_t c = 0; c < C; ++c) {
        x = static_cast<int>(bounded(static_cast<long>(x) + dots(W, columns[c])));
        // The border at the paper's right edge is drawn just inside it.
        printerVerticalLine(c + 1 == C && x + t > W && x <= W ? W - t : x, height, t);
    }
    printerGap(m);
    for (size_t r = 0; r < R; ++r) {
        int left = 0;
        for (size_t c = 0; c < C; ++c) {
            const int right =
                static_cast<int>(bounded(static_cast<long>(left) + dots(W, columns[c])));
            horizontalMargin(
                static_cast<int>(bounded((static_cast<long>(left) + right) / 2 - W / 2)));
            const std::string &cell = c < rows[r].size() ? rows[r][c] : std::string();
            uPrinter(DSTF_CENTER, "%s", cell.c_str());
            left = right;
        }
        // An empty last cell leaves its margin set; it must not reach the
        // caller's next text.
        horizontalMargin(0);
        uPrinterLn(DSTF_CENTER, "%s", "");
        if (bottomAt(r) || (r + 1 < R && topAt(r + 1)))
            printerLine(t, m);
    }
    return 0;
}

int NewPrinter::uPrinterTable(const std::vector<std::vector<std::string>> &rows) {
    return uPrinterTable(rows, TableOptions());
}

} // namespace Dfb
