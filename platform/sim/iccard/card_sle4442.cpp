// The SLE4442 memory card in a contact slot: 256 bytes behind a 3-byte PSC
// with an error counter. It speaks no command frames (every one is answered
// 6E 00); the SLE4442 library reads and writes its card file through
// sim::icc_use_memory_card.
//
// Card file lines:
//   model sle4442
//   memory HEX512   the 256 bytes
//   psc HEX6        the programmable security code
//   counter N       tries left, 0 to 3 (0: locked for good)
#include "iccard_models.h"

namespace simicc {
namespace {

bool hex_of_size(const std::string &value, std::size_t digits) {
    return value.size() == digits && value.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}
bool valid_memory(const std::string &value) { return hex_of_size(value, 512); }
bool valid_psc(const std::string &value) { return hex_of_size(value, 6); }
bool valid_counter(const std::string &value) { return value.size() == 1 && value[0] >= '0' && value[0] <= '3'; }

Response answer(CardState &, const Apdu &) { return status(kSwClaUnknown); }

} // namespace

extern const CardModel kSle4442Model;
const CardModel kSle4442Model = {
    "sle4442",
    {0xA2, 0x13, 0x10, 0x91}, // the synchronous card's answer to reset
    {{"memory", true, valid_memory, "256 bytes in hexadecimal"},
     {"psc", true, valid_psc, "3 bytes in hexadecimal"},
     {"counter", true, valid_counter, "0 to 3"}},
    answer,
};

} // namespace simicc
