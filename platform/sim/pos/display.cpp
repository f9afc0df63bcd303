// The simulated 128 x 64 screen: the SDK's lcd* functions, the text record of
// what each row shows, and the simulator's control of it.
//
// Drawing goes to a back buffer (pixels on the DirectFB surface, texts in
// g_back); lcdFlip copies both to what is shown. The screen is shared by the
// main thread and the ECR thread, and read by the control socket's thread, so
// one lock guards all of it.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>

#include "display_internal.h"
#include "pos_lcd.h"
#include "sim/core.h"
#include "sim/display.h"

namespace sim {
namespace {

const char kTerminalFontDir[] = "/home/user0/fonts/";
// The built-in face, taken from the font folder at the first drawing when no
// font has been set: the folder's phone face is DejaVu Sans Mono Bold.
const char kFallbackFontName[] = "LCDPHONE1.ttf";
const char kFallbackFontHost[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
constexpr int kFallbackSize = 14;
// Longest formatted text kept of one lcdDisplay call.
constexpr size_t kMaxText = 1024;
// Largest font size taken: far above any screen or receipt face, small enough
// that a glyph stays a small allocation.
constexpr int kMaxFontSize = 255;
constexpr int kFarOff = 4096;

struct Item {
    ScreenText t;
    int box_x = 0, box_y = 0, box_w = 0, box_h = 0; // the dots the drawing painted
};

struct CurrentFont {
    std::string name; // as the terminal named it; "" = fallback
    int size = kFallbackSize;
    lcdhost::Font *face = nullptr; // null until loaded
    bool tried = false;            // fallback load attempted
};

std::mutex g_mu;
std::condition_variable g_shown_cv;
std::vector<Item> g_back, g_shown;
// The rows of the screens shown, oldest first (the last kShownScreensKept).
constexpr std::size_t kShownScreensKept = 512;
std::deque<std::vector<std::string>> g_history;
std::vector<uint8_t> g_shown_dots(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
CurrentFont g_font;
std::array<int, kIconCount> g_icons{};
int g_light = 1;
int g_cursor_col = 0, g_cursor_row = 0;

int pitch_for(int size) {
    return size <= kSmallFontMax ? kSmallRowPitch : kRowPitch;
}

bool overlaps(const Item &a, int x, int y, int w, int h) {
    return a.box_x < x + w && x < a.box_x + a.box_w && a.box_y < y + h && y < a.box_y + a.box_h;
}

// Whatever a rectangle paints over is no longer readable on the screen.
void forget_under(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    g_back.erase(std::remove_if(g_back.begin(), g_back.end(),
                                [&](const Item &i) { return overlaps(i, x, y, w, h); }),
                 g_back.end());
}

// Clips a rectangle to the screen; false when nothing is left.
bool clip(int &x, int &y, int &w, int &h) {
    int x1 = std::min(x + w, kScreenWidth), y1 = std::min(y + h, kScreenHeight);
    x = std::max(x, 0);
    y = std::max(y, 0);
    w = x1 - x;
    h = y1 - y;
    return w > 0 && h > 0;
}

void clear_area(int x, int y, int w, int h) {
    if (!clip(x, y, w, h))
        return;
    lcdhost::canvas_fill(x, y, w, h, false);
    forget_under(x, y, w, h);
}

// The face to draw with; the fallback is loaded at the first need.
lcdhost::Font *face_locked() {
    if (g_font.face)
        return g_font.face;
    if (g_font.name.empty() && !g_font.tried) {
        g_font.tried = true;
        g_font.face = lcdhost::load_font(
            font_path(std::string(kTerminalFontDir) + kFallbackFontName), kFallbackSize);
        if (!g_font.face)
            g_font.face = lcdhost::load_font(kFallbackFontHost, kFallbackSize);
    }
    return g_font.face;
}

// Bytes that are not well-formed UTF-8 become '?', so neither the record nor
// the font engine (which trusts a lead byte's length) reads past the text.
std::string valid_utf8(const char *s, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                ok = false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
                   (cp >= 0xd800 && cp <= 0xdfff)))
            ok = false;
        if (ok) {
            out.append(s + i, len);
            i += len;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

int draw_text_locked(int col, int row, uint32_t mode, const std::string &text) {
    lcdhost::Font *face = face_locked();
    const int size = g_font.size;
    const int pitch = pitch_for(size);
    if (row < 0 || row >= kScreenHeight / pitch)
        return -1;
    int top = row * pitch;
    // The last rows of a tall font would hang below the glass; the line is
    // kept whole on the screen instead.
    if (top + size > kScreenHeight)
        top = std::max(0, kScreenHeight - size);
    const int width = lcdhost::text_width(face, text);
    // A column far off the glass places the text off it, without overflow.
    col = std::max(-kFarOff, std::min(col, kFarOff));
    int x = col;
    if (mode & 0x40)
        x = (kScreenWidth - width) / 2 + col;
    else if (mode & 0x200)
        x = kScreenWidth - col - width;
    const bool inverted = (mode & 0x10) != 0;

    Item item;
    item.t.col = col;
    item.t.row = row;
    item.t.mode = mode;
    item.t.x = x;
    item.t.y = top;
    item.t.width = width;
    item.t.height = size;
    item.t.screen_row = std::min(row * pitch / kRowPitch, kScreenRows - 1);
    item.t.text = text;
    item.t.font = g_font.name;
    item.t.size = size;
    // A highlighted line is a black band across the screen; a plain text
    // paints over its own box only, so texts side by side on a row stay.
    item.box_x = inverted ? 0 : x;
    item.box_w = inverted ? kScreenWidth : width;
    item.box_y = top;
    item.box_h = size;
    int bx = item.box_x, by = item.box_y, bw = item.box_w, bh = item.box_h;
    const bool on_glass = clip(bx, by, bw, bh);
    if (on_glass) {
        lcdhost::canvas_fill(bx, by, bw, bh, inverted);
        forget_under(bx, by, bw, bh);
    }
    lcdhost::canvas_text(face, x, top + lcdhost::baseline_offset(face, size), text, !inverted);
    // A text wholly off the glass cannot be read there.
    if (!text.empty() && (on_glass || width == 0))
        g_back.push_back(std::move(item));
    return 0;
}

bool load_locked(const char *path, int size, lcdhost::Font **out) {
    if (!path || !*path || size <= 0 || size > kMaxFontSize)
        return false;
    lcdhost::Font *f = lcdhost::load_font(font_path(path), size);
    if (!f)
        return false;
    if (out)
        *out = f;
    return true;
}

std::vector<std::string> rows_of(const std::vector<Item> &items) {
    std::vector<std::string> rows(kScreenRows);
    for (const Item &i : items) {
        std::string &r = rows[static_cast<size_t>(i.t.screen_row)];
        if (!r.empty())
            r.push_back(' ');
        r += i.t.text;
    }
    return rows;
}

bool holds_locked(const std::string &text) {
    for (const std::string &r : rows_of(g_shown))
        if (r.find(text) != std::string::npos)
            return true;
    return false;
}

// A waiter for a text is told at the flip that shows it, so a screen that is
// replaced before the waiter runs again still counts.
struct Waiter {
    const std::string *text;
    bool seen;
};
std::vector<Waiter *> g_waiters;

// ---- control socket commands ----

Reply cmd_screen(const Command &) {
    return Reply::success(screen_rows());
}

Reply cmd_png(const Command &c) {
    if (c.rest.empty())
        return Reply::failure("usage: png <path>");
    if (!save_screen_png(c.rest))
        return Reply::failure("cannot write " + c.rest);
    return Reply::success();
}

Reply cmd_wait(const Command &c) {
    // wait <ms> <text>: the text is everything after the time, blanks included.
    if (c.args.size() < 2)
        return Reply::failure("usage: wait <ms> <text>");
    char *end = nullptr;
    // 64 bits for the check: unsigned long is 32 bits on the terminal, where
    // a larger count would come back cut to its top value instead of refused.
    const unsigned long long ms = std::strtoull(c.args[0].c_str(), &end, 10);
    if (!end || *end || c.args[0].empty() || c.args[0][0] == '-' || ms > 0xffffffffULL)
        return Reply::failure("bad time: " + c.args[0]);
    std::string text = c.rest.substr(c.args[0].size());
    text.erase(0, text.find_first_not_of(' '));
    const bool ok = wait_screen_text(text, static_cast<uint32_t>(ms));
    return Reply::success({ok ? "ok" : "timeout"});
}

struct Registrar {
    Registrar() {
        register_command("screen", "screen: the shown rows as text lines", cmd_screen);
        register_command("png", "png <path>: save the shown screen as PNG", cmd_png);
        register_command("wait",
                         "wait <ms> <text>: wait until a shown row holds the text; ok or timeout",
                         cmd_wait);
    }
} g_registrar;

} // namespace

// ---- simulator control ----

std::string font_path(const std::string &terminal_path) {
    const size_t n = sizeof kTerminalFontDir - 1;
    if (terminal_path.compare(0, n, kTerminalFontDir) != 0)
        return terminal_path;
    std::string dir = setting("font_dir", kTerminalFontDir);
    if (dir.empty())
        dir = kTerminalFontDir;
    if (dir.back() != '/')
        dir.push_back('/');
    return dir + terminal_path.substr(n);
}

std::vector<ScreenText> screen_texts() {
    std::lock_guard<std::mutex> lock(g_mu);
    std::vector<ScreenText> out;
    out.reserve(g_shown.size());
    for (const Item &i : g_shown)
        out.push_back(i.t);
    return out;
}

std::vector<std::string> screen_rows() {
    std::lock_guard<std::mutex> lock(g_mu);
    return rows_of(g_shown);
}

bool screen_has_text(const std::string &text) {
    std::lock_guard<std::mutex> lock(g_mu);
    return holds_locked(text);
}

bool wait_screen_text(const std::string &text, uint32_t ms) {
    std::unique_lock<std::mutex> lock(g_mu);
    Waiter w{&text, false};
    g_waiters.push_back(&w);
    const bool ok = wait_for(g_shown_cv, lock, static_cast<int>(std::min<uint32_t>(ms, 0x7fffffff)),
                             [&] { return w.seen || holds_locked(text); });
    g_waiters.erase(std::find(g_waiters.begin(), g_waiters.end(), &w));
    return ok;
}

std::vector<uint8_t> screen_pixels() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_shown_dots;
}

bool screen_has_ink(int x0, int y0, int x1, int y1) {
    std::lock_guard<std::mutex> lock(g_mu);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kScreenWidth - 1);
    y1 = std::min(y1, kScreenHeight - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (g_shown_dots[static_cast<size_t>(y) * kScreenWidth + x])
                return true;
    return false;
}

bool save_screen_png(const std::string &path) {
    std::vector<uint8_t> gray;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        gray.resize(g_shown_dots.size());
        for (size_t i = 0; i < gray.size(); ++i)
            gray[i] = g_shown_dots[i] ? 0 : 0xff;
    }
    return lcdhost::png_write_gray(path, kScreenWidth, kScreenHeight, gray);
}

bool png_has_ink_in_rows(const std::string &path, int y0, int y1) {
    int w = 0, h = 0;
    std::vector<uint8_t> gray;
    if (!lcdhost::png_read_gray(path, w, h, gray))
        return false;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, h - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < w; ++x)
            if (gray[static_cast<size_t>(y) * w + x] < 0x80)
                return true;
    return false;
}

int icon_state(int icon) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (icon < 0 || icon >= kIconCount)
        return -1;
    return g_icons[static_cast<size_t>(icon)];
}

int light_mode() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_light;
}

int cursor_col() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_cursor_col;
}

int cursor_row() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_cursor_row;
}

std::string current_font() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_font.name;
}

int current_font_size() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_font.size;
}

std::vector<std::vector<std::string>> shown_screens() {
    std::lock_guard<std::mutex> lock(g_mu);
    return std::vector<std::vector<std::string>>(g_history.begin(), g_history.end());
}

void clear_shown_screens() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_history.clear();
}

void reset_display() {
    std::lock_guard<std::mutex> lock(g_mu);
    lcdhost::canvas_fill(0, 0, kScreenWidth, kScreenHeight, false);
    g_back.clear();
    g_shown.clear();
    g_history.clear();
    std::fill(g_shown_dots.begin(), g_shown_dots.end(), 0);
    g_font = CurrentFont{};
    g_icons.fill(0);
    g_light = 1;
    g_cursor_col = g_cursor_row = 0;
}

} // namespace sim

// ---- the SDK functions ----

using sim::g_mu;

extern "C" int lcdCls(void) {
    std::lock_guard<std::mutex> lock(g_mu);
    sim::lcdhost::canvas_fill(0, 0, sim::kScreenWidth, sim::kScreenHeight, false);
    sim::g_back.clear();
    sim::g_cursor_col = sim::g_cursor_row = 0;
    return 0;
}

extern "C" int lcdDisplay(int col, int row, uint32_t mode, const char *fmt, ...) {
    if (!fmt)
        return -1;
    char buf[sim::kMaxText];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return -1;
    const size_t len = std::min(static_cast<size_t>(n), sizeof buf - 1);
    const std::string text = sim::valid_utf8(buf, len);
    std::lock_guard<std::mutex> lock(g_mu);
    return sim::draw_text_locked(col, row, mode, text);
}

extern "C" int lcdFlip(void) {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        sim::g_shown_dots = sim::lcdhost::canvas_dots();
        sim::g_shown = sim::g_back;
        std::stable_sort(sim::g_shown.begin(), sim::g_shown.end(),
                         [](const sim::Item &a, const sim::Item &b) {
                             if (a.t.screen_row != b.t.screen_row)
                                 return a.t.screen_row < b.t.screen_row;
                             return a.t.x < b.t.x;
                         });
        for (sim::Waiter *w : sim::g_waiters)
            if (!w->seen && sim::holds_locked(*w->text))
                w->seen = true;
        if (sim::g_history.size() >= sim::kShownScreensKept)
            sim::g_history.pop_front();
        sim::g_history.push_back(sim::rows_of(sim::g_shown));
    }
    sim::g_shown_cv.notify_all();
    return 0;
}

extern "C" int lcdClrLine(int from, int to) {
    if (from > to)
        return -1;
    std::lock_guard<std::mutex> lock(g_mu);
    const int pitch = sim::pitch_for(sim::g_font.size);
    const long y0 = static_cast<long>(from) * pitch;
    const long y1 = (static_cast<long>(to) + 1) * pitch;
    const int top = static_cast<int>(std::max(0L, std::min<long>(y0, sim::kScreenHeight)));
    const int bottom = static_cast<int>(std::max(0L, std::min<long>(y1, sim::kScreenHeight)));
    sim::clear_area(0, top, sim::kScreenWidth, bottom - top);
    return 0;
}

extern "C" int lcdClrRect(int x, int y, int width, int height) {
    if (width < 0 || height < 0)
        return -1;
    // Far-off values cannot overflow the clip arithmetic.
    auto bound = [](int v) { return std::max(-100000, std::min(v, 100000)); };
    std::lock_guard<std::mutex> lock(g_mu);
    sim::clear_area(bound(x), bound(y), bound(width), bound(height));
    return 0;
}

extern "C" int lcdGoto(int col, int row) {
    if (col < 0 || row < 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_mu);
    sim::g_cursor_col = col;
    sim::g_cursor_row = row;
    return 0;
}

extern "C" int lcdSetFont(const char *path, const char *charset, int style, int size, int flags) {
    (void)style;
    (void)flags;
    // The screen draws UTF-8 only; a text in another set would come out wrong.
    if (charset && strcasecmp(charset, "UTF-8") != 0 && strcasecmp(charset, "UTF8") != 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_mu);
    sim::lcdhost::Font *f = nullptr;
    if (!sim::load_locked(path, size, &f))
        return -1;
    sim::g_font.name = path;
    sim::g_font.size = size;
    sim::g_font.face = f;
    return 0;
}

extern "C" int dfb_create_font(const char *path, int size, int flags) {
    (void)flags;
    std::lock_guard<std::mutex> lock(g_mu);
    return sim::load_locked(path, size, nullptr) ? 0 : -1;
}

extern "C" int lcdSetIcon(int icon, int state) {
    if (icon < 0 || icon >= sim::kIconCount)
        return -1;
    std::lock_guard<std::mutex> lock(g_mu);
    sim::g_icons[static_cast<size_t>(icon)] = state ? 1 : 0;
    return 0;
}

extern "C" int lcdLight(int mode) {
    if (mode < 0 || mode > 3)
        return -1;
    std::lock_guard<std::mutex> lock(g_mu);
    sim::g_light = mode;
    return 0;
}

extern "C" int lcdDrawPicture(int col, int row, int width, int height, const char *path) {
    if (!path || !*path || width <= 0 || height <= 0 || col < 0 || row < 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_mu);
    const long top = static_cast<long>(row) * sim::pitch_for(sim::g_font.size);
    if (col >= sim::kScreenWidth || top >= sim::kScreenHeight)
        return -1;
    int x = col, y = static_cast<int>(top), w = std::min(width, 4 * sim::kScreenWidth),
        h = std::min(height, 4 * sim::kScreenHeight);
    if (!sim::lcdhost::canvas_picture(path, x, y, w, h))
        return -1;
    if (sim::clip(x, y, w, h))
        sim::forget_under(x, y, w, h);
    return 0;
}
