// The SLE4442 card as its library sees it: the card file's lines read into
// an image and written back, and the card's PSC rule. Private to
// platform/sim/sle4442.
#ifndef PAYTERM_SIM_SLE4442_INTERNAL_H
#define PAYTERM_SIM_SLE4442_INTERNAL_H

#include <cstdint>

#include "sim/iccard.h"
#include "sle4442.h"

namespace simsle {

extern const char kModel[];
constexpr int kTries = 3;

struct Image {
    uint8_t memory[SLE4442_SIZE];
    uint8_t psc[3];
    int counter;
    Image();
    ~Image(); // wiped
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
};

// False for lines that are not a whole image.
bool read_image(const sim::IccCardLines &lines, Image &image);
void write_memory(sim::IccCardLines &lines, const Image &image);

// The card compares a presented PSC only while a try is left: a wrong one
// costs a try (SLE_ERR_PSC), the right one gives all three back (SLE_OK);
// with none left it is SLE_ERR_LOCKED for good.
int present_psc(sim::IccCardLines &lines, const uint8_t psc[3]);

// The library's own calls beside the SDK's: a write needs the PSC presented
// since sle4442_open.
int verify_psc(int slot, const uint8_t psc[3]);
int write_bytes(int slot, int address, int length, const uint8_t *data);
int change_psc(int slot, const uint8_t psc[3]);

} // namespace simsle

#endif
