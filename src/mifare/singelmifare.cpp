/*
 * Opens and closes the shared reader handle, folding any failed open into a handle of -1.
 */
#include "singelmifare.h"

#include "pos_nfc.h"

int SingelMifare::ifd = -1;

int32_t SingelMifare::initialize() {
    ifd = mif_open(NFC_DEVICE);
    if (ifd < 0) {
        ifd = -1;
        return -1;
    }
    return 0;
}

int32_t SingelMifare::close() {
    if (ifd >= 0) {
        mif_close(ifd);
        ifd = -1;
    }
    return 0;
}
