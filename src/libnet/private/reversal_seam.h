// The links' seam to the reversal queue: the newest stored reversal is noted
// before each attempt and marked as sent (BRAND_NEW -> RESIDENT) once the
// link is up, just before the request is written; the crash tests' hook runs
// at that same point.
#ifndef LIBNET_PRIVATE_REVERSAL_SEAM_H
#define LIBNET_PRIVATE_REVERSAL_SEAM_H

#include "linkhooks.h"

namespace libnet {

class ReversalMarker {
public:
    virtual ~ReversalMarker();
    virtual bool newestIsBrandNew() = 0;
    virtual void markNewestResident() = 0;
};

// Backed by the reversal queue (reversal_queue.cpp).
ReversalMarker &reversalMarker();
// Runs the first-write hook when one is set.
void beforeFirstWrite();

} // namespace libnet

#endif
