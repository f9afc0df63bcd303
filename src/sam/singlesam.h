// The three contact slots of the e-purse and the entry points that open
// and close them.
//
//   SingleSam::ifd_sam1        "/dev/samcard1"  purse SAM
//   SingleSam::ifd_sam3        "/dev/samcard2"  charge-authorisation (licence) SAM
//   SingleSam::ifd_smart_card  "/dev/usercard"  operator charge card
//
// "/dev/usercard" is also the key cards' slot: close the charge card
// (epurse_sam_charge_uninit) before a key card is read there, and open it
// again afterwards.
#ifndef PAYTERM_SAM_SINGLESAM_H
#define PAYTERM_SAM_SINGLESAM_H

#include <cstdint>

class SingleSam {
public:
    // Platform slot handles; -1 while a slot is closed.
    static int ifd_sam1;
    static int ifd_sam3;
    static int ifd_smart_card;

    // Opens and powers up the slot of device node reader into ifd (a slot
    // still open in ifd is closed first). 0, or -1 after a 10-second wait
    // and a beep when the slot cannot be opened, holds no card (the slot
    // then stays open) or does not power up.
    static int32_t smart_init(int &ifd, const char *reader);
    // Powers down and closes the slot, sets ifd to -1; 0.
    static int32_t smart_close(int &ifd);

    SingleSam();
    // Closes the purse SAM, the charge card and the licence SAM slots. (No
    // object is ever made; the handles are used directly.)
    ~SingleSam();
};

extern "C" {
// Opens the purse SAM slot, reads its serial and selects its applet (whose
// result is ignored); 0 or the failure.
int epurse_sam_init();
// The same for the charge card; its serial (8 hexadecimal characters) into
// serial (9 bytes, zeroed by the caller).
int epurse_sam_charge_init(char *serial);
// The same for the licence SAM.
int epurse_sam_charge_licence(char *serial);
// Powers down and closes the charge-card slot; 0.
int epurse_sam_charge_uninit();
}

#endif
