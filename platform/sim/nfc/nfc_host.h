// The field's side on disk: the card's image file. nfc.cpp keeps the card
// in memory and reaches its file only through these calls.
#ifndef PAYTERM_SIM_NFC_HOST_H
#define PAYTERM_SIM_NFC_HOST_H

#include <string>

#include "sim/nfc.h"

namespace sim {
namespace nfchost {

// The image of the file at `path`; false (and `error` says why) when it
// cannot be read or is not an image.
bool load(const std::string &path, MifareImage &image, std::string &error);
// The whole image as a new file renamed over `path` (mode 0600).
bool save(const std::string &path, const MifareImage &image);

} // namespace nfchost
} // namespace sim

#endif
