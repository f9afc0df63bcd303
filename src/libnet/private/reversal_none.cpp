// Builds without the reversal queue: there is never a stored reversal to mark.
#include "linkcommon.h"

namespace libnet {
namespace {

class NoQueue : public ReversalMarker {
public:
    bool newestIsBrandNew() override { return false; }
    void markNewestResident() override {}
};

} // namespace

ReversalMarker &queueReversalMarker() {
    static NoQueue marker;
    return marker;
}

} // namespace libnet
