// DirectFB side of the simulated display: the process's one IDirectFB, the
// font cache and the back-buffer surface. Callers (display.cpp) hold the
// display lock around every call except dfb().
#include <directfb.h>

#include <map>
#include <utility>

#include "display_internal.h"
#include "sim/display.h"

namespace sim {
namespace {

IDirectFB *create_dfb() {
    // DirectFB parses the command line it is given; a fixed one keeps the
    // terminal's own arguments out of it and stops it reading /proc itself
    // (which it reports on stdout).
    static char name[] = "payterm";
    static char *args[] = {name, nullptr};
    int argc = 1;
    char **argv = args;
    if (DirectFBInit(&argc, &argv) != DFB_OK)
        return nullptr;
    // Headless: no frame buffer, no console, and the terminal's own signal
    // handling stays as it is.
    DirectFBSetOption("system", "dummy");
    DirectFBSetOption("no-vt", nullptr);
    DirectFBSetOption("no-vt-switch", nullptr);
    DirectFBSetOption("no-sighandler", nullptr);
    DirectFBSetOption("no-core-sighandler", nullptr);
    DirectFBSetOption("no-cursor", nullptr);
    DirectFBSetOption("no-deinit-check", nullptr);
    DirectFBSetOption("no-banner", nullptr);
    DirectFBSetOption("quiet", nullptr);
    // Software drawing only. Debian's armhf DirectFB carries the OMAP graphics
    // driver, whose probe reads the absent OMAP hardware even on the dummy
    // system and crashes the process.
    DirectFBSetOption("disable-module", "omap");
    IDirectFB *instance = nullptr;
    if (DirectFBCreate(&instance) != DFB_OK)
        return nullptr;
    // Kept for the whole run: the print engine takes the same instance (DirectFB
    // hands out one per process) and releases its own reference at exit.
    return instance;
}

} // namespace

_IDirectFB *dfb() {
    static IDirectFB *const instance = create_dfb();
    return instance;
}

namespace lcdhost {

struct Font {
    IDirectFBFont *face = nullptr;
    int ascender = 0;
    int descender = 0; // negative below the baseline, as DirectFB gives it
};

namespace {

std::map<std::pair<std::string, int>, Font> &font_cache() {
    static auto *cache = new std::map<std::pair<std::string, int>, Font>();
    return *cache;
}

IDirectFBSurface *g_canvas = nullptr;
bool g_canvas_tried = false;

void set_colour(bool ink) {
    const u8 v = ink ? 0 : 0xff;
    g_canvas->SetColor(g_canvas, v, v, v, 0xff);
}

} // namespace

Font *load_font(const std::string &file, int size) {
    if (size <= 0 || file.empty())
        return nullptr;
    auto key = std::make_pair(file, size);
    auto &cache = font_cache();
    auto it = cache.find(key);
    if (it != cache.end())
        return &it->second;
    IDirectFB *d = dfb();
    if (!d)
        return nullptr;
    DFBFontDescription desc{};
    desc.flags = static_cast<DFBFontDescriptionFlags>(DFDESC_HEIGHT | DFDESC_ATTRIBUTES);
    desc.height = size;
    // One bit a dot: glyphs without grey edges, as the LCD shows them.
    desc.attributes = DFFA_MONOCHROME;
    IDirectFBFont *face = nullptr;
    if (d->CreateFont(d, file.c_str(), &desc, &face) != DFB_OK || !face)
        return nullptr;
    Font f;
    f.face = face;
    face->GetAscender(face, &f.ascender);
    face->GetDescender(face, &f.descender);
    // A failed load is not kept: the file may turn up later.
    return &cache.emplace(key, f).first->second;
}

int baseline_offset(Font *font, int size) {
    if (!font)
        return size;
    const int span = font->ascender - font->descender;
    if (span <= 0)
        return size;
    return (size * font->ascender + span / 2) / span;
}

int text_width(Font *font, const std::string &utf8) {
    if (!font || utf8.empty())
        return 0;
    int w = 0;
    if (font->face->GetStringWidth(font->face, utf8.c_str(), static_cast<int>(utf8.size()), &w) !=
        DFB_OK)
        return 0;
    return w;
}

bool canvas_ready() {
    if (g_canvas)
        return true;
    if (g_canvas_tried)
        return false;
    g_canvas_tried = true;
    IDirectFB *d = dfb();
    if (!d)
        return false;
    DFBSurfaceDescription desc{};
    desc.flags =
        static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    desc.width = kScreenWidth;
    desc.height = kScreenHeight;
    desc.pixelformat = DSPF_ARGB;
    if (d->CreateSurface(d, &desc, &g_canvas) != DFB_OK) {
        g_canvas = nullptr;
        return false;
    }
    g_canvas->Clear(g_canvas, 0xff, 0xff, 0xff, 0xff);
    return true;
}

void canvas_fill(int x, int y, int width, int height, bool ink) {
    if (!canvas_ready() || width <= 0 || height <= 0)
        return;
    g_canvas->SetDrawingFlags(g_canvas, DSDRAW_NOFX);
    set_colour(ink);
    g_canvas->FillRectangle(g_canvas, x, y, width, height);
}

void canvas_text(Font *font, int x, int baseline, const std::string &utf8, bool ink) {
    if (!font || utf8.empty() || !canvas_ready())
        return;
    set_colour(ink);
    g_canvas->SetFont(g_canvas, font->face);
    g_canvas->DrawString(g_canvas, utf8.c_str(), static_cast<int>(utf8.size()), x, baseline,
                         DSTF_LEFT);
}

bool canvas_picture(const std::string &file, int x, int y, int width, int height) {
    if (!canvas_ready() || width <= 0 || height <= 0)
        return false;
    IDirectFB *d = dfb();
    IDirectFBImageProvider *provider = nullptr;
    if (d->CreateImageProvider(d, file.c_str(), &provider) != DFB_OK || !provider)
        return false;
    DFBRectangle dest{x, y, width, height};
    const DFBResult r = provider->RenderTo(provider, g_canvas, &dest);
    provider->Release(provider);
    return r == DFB_OK;
}

bool argb_dots(_IDirectFBSurface *surface, int width, int height, std::vector<uint8_t> &dots) {
    dots.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    void *data = nullptr;
    int pitch = 0;
    if (surface == nullptr || surface->Lock(surface, DSLF_READ, &data, &pitch) != DFB_OK)
        return false;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(data) + y * pitch);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Luminance below half is a dark dot.
            dots[static_cast<size_t>(y) * width + x] = (r * 299 + g * 587 + b * 114) < 128000 ? 1 : 0;
        }
    }
    surface->Unlock(surface);
    return true;
}

std::vector<uint8_t> canvas_dots() {
    std::vector<uint8_t> dots;
    argb_dots(canvas_ready() ? g_canvas : nullptr, kScreenWidth, kScreenHeight, dots);
    return dots;
}

} // namespace lcdhost
} // namespace sim
