// The frame-building members of the two store-and-forward queues: each stored
// row goes out as the frame the adapter builds for it, MAC'ed and complete.
#include "advice.h"
#include "melvopsp.h"
#include "reversal.h"

int Reversal::make_packet(unsigned char *frame) {
    melvoPSP psp;
    return psp.fillReversalData(frame, this);
}

int Advice::make_packet(unsigned char *frame) {
    melvoPSP psp;
    return psp.fillAdviceData(frame, this);
}
