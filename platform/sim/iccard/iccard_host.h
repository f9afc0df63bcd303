// The slots' side on disk: card files. iccard.cpp keeps the cards in memory
// and reaches their files only through these calls.
#ifndef PAYTERM_SIM_ICCARD_HOST_H
#define PAYTERM_SIM_ICCARD_HOST_H

#include <string>

namespace sim {
namespace icchost {

// The text of card file `path`; false (and `error` says why) when it cannot
// be read or others than its owner may read it (card files hold keys).
bool read_card_file(const std::string &path, std::string &text, std::string &error);
// The whole text as a new file renamed over `path` (mode 0600).
bool write_card_file(const std::string &path, const std::string &text);

} // namespace icchost
} // namespace sim

#endif
