// PNG files of the simulator (screens, and any PNG a test inspects), through
// libpng's simplified API.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "display_internal.h"

namespace sim {
namespace lcdhost {

namespace {
// Larger than any screen or printout the simulator makes; a file claiming
// more is refused rather than allocated.
constexpr unsigned long kMaxDots = 64ul * 1024 * 1024;
} // namespace

bool png_write_gray(const std::string &path, int width, int height,
                    const std::vector<uint8_t> &gray) {
    if (path.empty() || width <= 0 || height <= 0 ||
        gray.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    const std::string side = path + ".part";
    if (!png_image_write_to_file(&image, side.c_str(), 0, gray.data(), width, nullptr)) {
        png_image_free(&image);
        std::remove(side.c_str());
        return false;
    }
    if (std::rename(side.c_str(), path.c_str()) != 0) {
        std::remove(side.c_str());
        return false;
    }
    return true;
}

bool png_read_gray(const std::string &path, int &width, int &height, std::vector<uint8_t> &gray) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    if (image.width == 0 || image.height == 0 ||
        static_cast<unsigned long>(image.width) * image.height > kMaxDots) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
    // A transparent pixel reads as white paper.
    png_color background{0xff, 0xff, 0xff};
    if (!png_image_finish_read(&image, &background, buf.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    gray.swap(buf);
    return true;
}

} // namespace lcdhost
} // namespace sim
