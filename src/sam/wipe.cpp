/*
 * Writes zeros through a volatile pointer, so the compiler must keep each store.
 */
#include "wipe.h"

namespace purse {

void wipe(void *data, std::size_t length) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (length-- > 0)
        *p++ = 0;
}

} // namespace purse
