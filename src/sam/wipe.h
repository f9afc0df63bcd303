// Wiping of card keys, PINs and the buffers that carried them. A plain
// memset of a buffer about to die may be dropped by the optimiser.
#ifndef PAYTERM_SAM_WIPE_H
#define PAYTERM_SAM_WIPE_H

#include <cstddef>

namespace purse {

void wipe(void *data, std::size_t length);

} // namespace purse

#endif
