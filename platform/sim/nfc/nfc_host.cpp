// The card image file: read whole, written whole as a new file renamed into
// place, so a reader never meets half an image.
#include "nfc_host.h"

#include "sim/core.h"

namespace sim {
namespace nfchost {

bool load(const std::string &path, MifareImage &image, std::string &error) {
    std::string text;
    unsigned mode = 0;
    if (!read_private_file(path, text, mode)) {
        error = "cannot read " + path;
        return false;
    }
    return mifare_image_parse(text, image, error);
}

bool save(const std::string &path, const MifareImage &image) {
    return replace_private_file(path, mifare_image_text(image));
}

} // namespace nfchost

bool mifare_image_load(const std::string &path, MifareImage &image, std::string &error) {
    return nfchost::load(path, image, error);
}

bool mifare_image_save(const std::string &path, const MifareImage &image) { return nfchost::save(path, image); }

} // namespace sim
