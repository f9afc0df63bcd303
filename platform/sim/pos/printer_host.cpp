// DirectFB and file side of the simulated printer.
#include <directfb.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "display_internal.h"
#include "printer_host.h"
#include "sim/display.h"

namespace sim {
namespace printerhost {

namespace {

// Keeps printouts as numbered files and converts surfaces and PNG images to one byte per dot.
// numbered() and number_of() are two halves of one naming rule: what save_printout() writes,
// for_each_printout() must recognise again when the highest number is sought or the files are
// removed, so change them together. Dots use 1 for ink while gray uses 0 for black, so both PNG
// functions invert. No state is held here between calls.
std::string numbered(const std::string &dir, int number, const char *ext) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.%s", number, ext);
    return dir + name;
}

// NNNN of "NNNN.png" or "NNNN.txt"; 0 for any other name.
int number_of(const std::string &name) {
    // The first non-digit must sit exactly where the four-character extension starts. "0012.png"
    // has it at 4 = 8 - 4 and passes; "0012.txt.part" has it at 4, not 9, so a side file is never
    // taken for a printout.
    if (name.size() < 8 || name.find_first_not_of("0123456789") != name.size() - 4)
        return 0;
    const std::string ext = name.substr(name.size() - 4);
    if (ext != ".png" && ext != ".txt")
        return 0;
    return std::atoi(name.substr(0, name.size() - 4).c_str());
}

// Runs once per file, so a printout with both PNG and record is visited twice with the same
// number. A directory that cannot be opened counts as empty.
template <class F> void for_each_printout(const std::string &dir, F f) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        const int n = number_of(e->d_name);
        if (n > 0)
            f(dir + "/" + e->d_name, n);
    }
    closedir(d);
}

bool write_text(const std::string &path, const std::vector<std::string> &lines) {
    const std::string side = path + ".part";
    {
        // The inner block closes the stream before the rename, and the flush brings a failed write
        // to light while the file at path is still untouched.
        std::ofstream out(side, std::ios::trunc);
        for (const std::string &l : lines)
            out << l << '\n';
        if (!out.flush())
            return false;
    }
    if (std::rename(side.c_str(), path.c_str()) != 0) {
        std::remove(side.c_str());
        return false;
    }
    return true;
}

} // namespace

int surface_height(_IDirectFBSurface *surface) {
    if (surface == nullptr)
        return -1;
    int w = 0, h = 0;
    if (surface->GetSize(surface, &w, &h) != DFB_OK)
        return -1;
    return h;
}

bool read_rows(_IDirectFBSurface *surface, int width, int rows, std::vector<uint8_t> &dots) {
    // Sized and zeroed before anything can fail; the max keeps a negative row count from becoming
    // a huge size_t.
    dots.assign(static_cast<size_t>(width) * static_cast<size_t>(std::max(rows, 0)), 0);
    if (rows <= 0)
        return true;
    IDirectFB *d = dfb();
    int sw = 0, sh = 0;
    if (d == nullptr || surface == nullptr || surface->GetSize(surface, &sw, &sh) != DFB_OK)
        return false;
    // The caller's surface may have any pixel format: it is copied onto paper
    // of our own (ARGB, white) and read from there.
    DFBSurfaceDescription desc{};
    desc.flags =
        static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    desc.width = width;
    desc.height = rows;
    desc.pixelformat = DSPF_ARGB;
    IDirectFBSurface *paper = nullptr;
    if (d->CreateSurface(d, &desc, &paper) != DFB_OK || paper == nullptr)
        return false;
    // White goes down first because the blit may not cover the paper: with a 300-dot surface on
    // 384-dot paper, columns 300 to 383 keep this colour and read as no ink.
    paper->Clear(paper, 0xff, 0xff, 0xff, 0xff);
    paper->SetBlittingFlags(paper, DSBLIT_NOFX);
    DFBRectangle from{0, 0, std::min(sw, width), std::min(sh, rows)};
    bool ok = paper->Blit(paper, surface, &from, 0, 0) == DFB_OK;
    // Failure is carried in ok instead of returning early, so the paper surface is released either
    // way.
    ok = ok && lcdhost::argb_dots(paper, width, rows, dots);
    paper->Release(paper);
    return ok;
}

bool save_printout(const std::string &dir, int number, int width, int rows,
                   const std::vector<uint8_t> &dots, const std::vector<std::string> &record,
                   bool withPng, std::string &png, std::string &txt) {
    png.clear();
    txt.clear();
    // The result is ignored since the directory usually exists already; if it could not be made,
    // the writes below fail and report it.
    mkdir(dir.c_str(), 0700);
    bool ok = true;
    if (withPng && rows > 0 && width > 0) {
        const std::string path = numbered(dir, number, "png");
        if (write_png_dots(path, width, rows, dots))
            png = path;
        else
            ok = false;
    }
    // The record is written even when the PNG failed, so a false result can still come with txt
    // set.
    const std::string path = numbered(dir, number, "txt");
    if (write_text(path, record))
        txt = path;
    else
        ok = false;
    return ok;
}

bool read_record(const std::string &dir, int number, std::vector<std::string> &lines) {
    std::ifstream in(numbered(dir, number, "txt"));
    if (!in)
        return false;
    lines.clear();
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return true;
}

int highest_printout(const std::string &dir) {
    int highest = 0;
    for_each_printout(dir, [&](const std::string &, int n) { highest = std::max(highest, n); });
    return highest;
}

void remove_printouts(const std::string &dir) {
    for_each_printout(dir, [](const std::string &path, int) { std::remove(path.c_str()); });
}

bool read_png_dots(const std::string &path, int &width, int &height, std::vector<uint8_t> &dots) {
    std::vector<uint8_t> gray;
    if (!lcdhost::png_read_gray(path, width, height, gray))
        return false;
    dots.resize(gray.size());
    // Splits gray at the middle: 0x7f becomes ink, 0x80 paper. Values written by write_png_dots()
    // are only 0 or 0xff, so they survive the round trip.
    for (size_t i = 0; i < gray.size(); ++i)
        dots[i] = gray[i] < 0x80 ? 1 : 0;
    return true;
}

bool write_png_dots(const std::string &path, int width, int height,
                    const std::vector<uint8_t> &dots) {
    std::vector<uint8_t> gray(dots.size());
    for (size_t i = 0; i < dots.size(); ++i)
        gray[i] = dots[i] ? 0 : 0xff;
    return lcdhost::png_write_gray(path, width, height, gray);
}

} // namespace printerhost
} // namespace sim
