// Fuzz target: any bytes as the card reader's record (track numbers, states,
// sizes and texts a faulty reader or card might give, short reads too). The
// reader never reads past the record, and what it keeps as track 2 is always
// a terminated text of 20 to 37 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cardmodule.h"
#include "magneticcard.h"
#include "sim/core.h"
#include "sim/magstripe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        sim::use_virtual_clock(true);
        return taskMagneticCard_init() == 0;
    }();
    if (!ready)
        std::abort();
    sim::reset_magstripe();
    std::memset(tr2, 0, kTrack2BufferSize);
    if (!sim::mag_swipe_record(data, size))
        std::abort();
    if (helper_readMagneticCard() == 0) {
        const std::size_t n = strnlen(tr2, kTrack2BufferSize);
        if (n <= static_cast<std::size_t>(kTrack2MinLength) || n > static_cast<std::size_t>(kTrack2MaxLength))
            std::abort();
    }
    return 0;
}
