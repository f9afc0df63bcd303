// Slot power-up and close, and the entry points of start-up and key
// injection.
#include "singlesam.h"

#include <cstdio>

#include "errors.h"
#include "pos_iccard.h"
#include "pos_sys.h"
#include "samcommands.h"

namespace {

constexpr uint32_t kSlotFailureWaitMs = 10000;
constexpr uint32_t kAnswerToResetSize = 40;

// Blocks the caller for the full wait before the beep.
void slot_failed() {
    sysDelayMs(kSlotFailureWaitMs);
    beep(1000, 500);
}

// Opens a slot, reads the chip serial into `serial` and selects `applet`.
int open_card(int &ifd, const char *reader, char *serial, const uint32_t *applet) {
    // Checked first, so a null serial leaves the slot as it was.
    if (serial == nullptr)
        return EEr_InvalidPointer;
    if (SingleSam::smart_init(ifd, reader) != 0)
        return -1;
    // A failed serial read leaves the slot open and powered; the next smart_init or smart_close on
    // this handle closes it.
    const int rc = smart_get_serial(serial, ifd);
    if (rc != 0)
        return rc;
    // A card that refuses the SELECT is still taken: its commands fail later.
    smart_select_applet(const_cast<uint32_t *>(applet), ifd);
    return 0;
}

} // namespace

// Must start below 0: smart_init and smart_close take 0 or more as an open slot.
int SingleSam::ifd_sam1 = -1;
int SingleSam::ifd_sam3 = -1;
int SingleSam::ifd_smart_card = -1;

int32_t SingleSam::smart_init(int &ifd, const char *reader) {
    if (ifd >= 0) {
        iccard_power_down(ifd);
        iccard_close_cardslot(ifd);
        ifd = -1;
    }
    uint8_t atr[kAnswerToResetSize] = {0};
    ifd = iccard_open_cardslot(reader);
    if (ifd < 0) {
        slot_failed();
        std::printf("iccOpen error %d \n\r", ifd);
        // Replaces the platform's error, printed above, so that a closed slot has one value.
        ifd = -1;
        return -1;
    }
    const int present = iccard_check_card_in_slot(ifd);
    if (present != 0) {
        std::printf("Card is not is slot error %d \n\r", present);
        slot_failed();
        // The handle is kept, so the next smart_init closes the slot before opening it again.
        return -1;
    }
    // Carries the buffer's capacity, 40 bytes, into the call.
    uint32_t atrLength = sizeof atr;
    const int rc = iccard_power_up(ifd, 3, 1, &atrLength, atr);
    if (rc != 0) {
        std::printf("iccPowerUp error %d  , ifd is %d\n\r", rc, ifd);
        slot_failed();
        return -1;
    }
    return 0;
}

int32_t SingleSam::smart_close(int &ifd) {
    if (ifd >= 0) {
        iccard_power_down(ifd);
        iccard_close_cardslot(ifd);
    }
    ifd = -1;
    return 0;
}

SingleSam::SingleSam() {}

SingleSam::~SingleSam() {
    smart_close(ifd_sam1);
    smart_close(ifd_smart_card);
    smart_close(ifd_sam3);
    // The handles were set to -1 above, so this prints -1 three times.
    std::printf("slots closed: %d %d %d\n", ifd_sam1, ifd_smart_card, ifd_sam3);
}

// The serial goes into a local buffer and is dropped, yet a failure to read it still fails the
// start.
int epurse_sam_init() {
    char serial[9] = {0};
    return open_card(SingleSam::ifd_sam1, ICC_DEVICE_SAM1, serial, kPurseSamApplet);
}

int epurse_sam_charge_init(char *serial) {
    return open_card(SingleSam::ifd_smart_card, ICC_DEVICE_USER, serial, kChargeCardApplet);
}

// Mind the numbers: ifd_sam3 belongs to ICC_DEVICE_SAM2.
int epurse_sam_charge_licence(char *serial) {
    return open_card(SingleSam::ifd_sam3, ICC_DEVICE_SAM2, serial, kPurseSamApplet);
}

int epurse_sam_charge_uninit() {
    SingleSam::smart_close(SingleSam::ifd_smart_card);
    return 0;
}
