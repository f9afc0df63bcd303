// Card files: read whole, refused when they are open to other users, and
// written whole as a new file renamed into place.
#include "iccard_host.h"

#include "sim/core.h"

namespace sim {
namespace icchost {

bool read_card_file(const std::string &path, std::string &text, std::string &error) {
    unsigned mode = 0;
    if (!read_private_file(path, text, mode)) {
        error = "cannot read " + path;
        return false;
    }
    if ((mode & 077u) != 0) {
        error = path + " holds keys and must be mode 0600";
        return false;
    }
    return true;
}

bool write_card_file(const std::string &path, const std::string &text) { return replace_private_file(path, text); }

} // namespace icchost
} // namespace sim
