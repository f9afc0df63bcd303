// The links' view of the reversal queue: the newest row, marked RESIDENT once
// its request is about to leave on a connected link.
#include "reversal_seam.h"
#include "reversal.h"

namespace libnet {
namespace {

class Queue : public ReversalMarker {
public:
    bool newestIsBrandNew() override {
        Reversal newest;
        return newest.uid != 0 && newest.isValid == Reversal::BRAND_NEW;
    }
    void markNewestResident() override {
        Reversal newest;
        if (newest.uid != 0 && newest.isValid == Reversal::BRAND_NEW) {
            newest.updateValidness(Reversal::RESIDENT);
        }
    }
};

} // namespace

ReversalMarker &queueReversalMarker() {
    static Queue marker;
    return marker;
}

} // namespace libnet
