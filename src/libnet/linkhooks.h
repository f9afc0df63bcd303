// Seams of the host links: how the links reach the stored reversal, and a
// fault-injection point for crash tests.
#ifndef LIBNET_LINKHOOKS_H
#define LIBNET_LINKHOOKS_H

namespace libnet {

// The newest stored reversal as the links see it: noted before each attempt,
// and marked as sent (BRAND_NEW -> RESIDENT) once the link is up, just before
// the request is written.
class ReversalMarker {
public:
    virtual ~ReversalMarker();
    virtual bool newestIsBrandNew() = 0;
    virtual void markNewestResident() = 0;
};

// Null puts back the reversal queue's own marker.
void setReversalMarker(ReversalMarker *marker);

namespace testing {

// Called on the worker just before the first byte of a request is handed to
// the link (TCP, TLS or modem). A crash test ends the process there.
typedef void (*FirstWriteHook)();
void setFirstWriteHook(FirstWriteHook hook);

} // namespace testing
} // namespace libnet

#endif
