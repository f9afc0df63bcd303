#include "frameutil.h"

#include <cstring>

#include "batchcontrol.h"
#include "errors.h"
#include "isohelper.h"

namespace purse {
namespace offsw {

namespace {
const uint32_t kHeader = 7;
const uint32_t kMac = 8;
} // namespace

int32_t buildFrame(const FE_ISO8583_MSG &msg, uint8_t *buffer, uint32_t capacity,
                   uint32_t keyIndex) {
    FE_ISO8583_HANDLER handler;
    FE_ISO8583_DEFS_1993_GetHandler(&handler);
    uint16_t packed = 0;
    if (capacity <= kHeader ||
        FE_ISO8583_MSG_Pack(&handler, &msg, buffer + kHeader, capacity - kHeader, &packed) !=
            FE_RESULT_OK ||
        packed < kMac)
        return EEr_InvalidFormat;
    if (ISOHelper::iso8583_make_header(packed, buffer) != ESuccess)
        return EEr_InvalidFormat;
    char mac[8];
    // A request whose MAC could not be computed is not sent at all, as on the
    // card switch: nothing of it is left to go out, and since the trace
    // number steps only once a reply has come, it stays where it was.
    if (ISOHelper::iso8583_make_mac(buffer + kHeader, mac, packed - kMac, keyIndex) != ESuccess) {
        std::memset(buffer, 0, kHeader + packed);
        return EEr_OperationFailed;
    }
    std::memcpy(buffer + kHeader + packed - kMac, mac, kMac);
    return packed;
}

void stepStan() {
    TotalCltr totals;
    totals.stan = totals.stan >= 999999 ? 1 : totals.stan + 1;
    totals.updateStan();
}

int32_t checkReplyMac(uint8_t *frame, uint32_t frameLength, uint32_t keyIndex) {
    if (frameLength < kHeader + kMac + 1)
        return EEr_InvalidFormat;
    char received[kMac];
    std::memcpy(received, frame + frameLength - kMac, kMac);
    std::memset(frame + frameLength - kMac, 0, kMac);
    if (ISOHelper::iso8583_verify(frame + kHeader, frameLength - kHeader - kMac, received,
                                  keyIndex) != ESuccess)
        return EEr_ISO8583_MacNotVerified;
    return ESuccess;
}

int responseCode(const char *field39) {
    int v = 0;
    for (const char *p = field39; p != nullptr && *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + (*p - '0');
    return v;
}

} // namespace offsw
} // namespace purse
