// Makes the terminal's logo pictures: small grey JPEG files of the sizes the
// screens and the printer draw them at, so the start-up, bank, brand and idle
// screens and the receipts have something to show in the build and its
// tests. Each picture is a thin frame with an emblem of its own (a different
// number of bars), so a test can tell that a picture was drawn and which one.
//
//   logogen <output folder>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

struct Logo {
    const char *file;
    int width;
    int height;
    int bars; // the emblem: this many dark bars in the middle
};

const Logo kLogos[] = {
    {"orvex_en.jpg", 128, 48, 1}, // start-up, English display
    {"orvex1.jpg", 128, 48, 2},   // start-up, other languages
    {"orvex.jpg", 127, 64, 3},    // idle screen
    {"zelmar.jpg", 128, 64, 4},   // bank logo
    {"vomb.jpg", 128, 64, 5},     // brand logo
    {"shaparak_prn.jpg", 256, 120, 6}, // card-payment receipts (printer)
};

// The purse printouts' pictures: the service's logo at the head and the
// brand before the footer (a JPEG under its own ".ovi" name).
const Logo kPurseLogos[] = {
    {"zelmar2.jpg", 256, 96, 7},
    {"zuzav2.ovi", 256, 64, 8},
};

std::vector<unsigned char> draw(const Logo &logo) {
    std::vector<unsigned char> grey(static_cast<size_t>(logo.width) * logo.height, 255);
    auto ink = [&](int x, int y) { grey[static_cast<size_t>(y) * logo.width + x] = 0; };
    for (int x = 0; x < logo.width; ++x) {
        ink(x, 0);
        ink(x, logo.height - 1);
    }
    for (int y = 0; y < logo.height; ++y) {
        ink(0, y);
        ink(logo.width - 1, y);
    }
    // Bars of 4 dots with 4-dot gaps, centred, a third of the height tall.
    const int span = logo.bars * 8 - 4;
    const int left = (logo.width - span) / 2;
    const int top = logo.height / 3, bottom = 2 * logo.height / 3;
    for (int b = 0; b < logo.bars; ++b)
        for (int x = left + 8 * b; x < left + 8 * b + 4; ++x)
            for (int y = top; y < bottom; ++y)
                ink(x, y);
    return grey;
}

bool write(const std::string &path, const Logo &logo) {
    FILE *out = std::fopen((path + ".tmp").c_str(), "wb");
    if (out == nullptr)
        return false;
    std::vector<unsigned char> grey = draw(logo);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(logo.width);
    c.image_height = static_cast<JDIMENSION>(logo.height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &grey[static_cast<size_t>(c.next_scanline) * logo.width];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const bool ok = std::fclose(out) == 0;
    return ok && std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: logogen <output folder>\n");
        return 2;
    }
    std::vector<Logo> logos(std::begin(kLogos), std::end(kLogos));
    logos.insert(logos.end(), std::begin(kPurseLogos), std::end(kPurseLogos));
    for (const Logo &logo : logos) {
        const std::string path = std::string(argv[1]) + "/" + logo.file;
        if (!write(path, logo)) {
            std::fprintf(stderr, "logogen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
