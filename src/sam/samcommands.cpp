// The SAM and charge-card commands the purse card operations use, and the
// applet selection and serial number read.
#include "samcommands.h"

#include <cstring>

#include "errors.h"
#include "private/samexchange.h"
#include "singlesam.h"
#include "stringplus.h"
#include "wipe.h"

using samdetail::command;
using samdetail::exchange;
using samdetail::exchange_result;
using samdetail::FailureMap;
using samdetail::status_result;

namespace {

// Kept as bytes; the callers pass them as the 32-bit pointers the
// selection takes, which is only ever read byte by byte.
alignas(4) const uint8_t kPurseAppletBytes[] = {0xA0, 0x00, 0x00, 0x00, 0x01, 0x01};
// The newline and the zero byte at the end belong to the identifier: the comparison and the SELECT
// both use all 13 bytes.
alignas(4) const uint8_t kChargeAppletBytes[] = {'O', 'W', 'Y', 'X', 'M', 'H', 'S',
                                                 'S', 'F', 'E', 'V', '\n', 0x00};

// GET DATA reads the life-cycle data (tag 9F7F); the chip serial number is
// its bytes 15 to 18.
constexpr uint8_t kLifeCycleLength = 42;
constexpr uint32_t kSerialOffset = 15;

// Le and LeFlag stay 0 on this path, so a command that must set either builds its frame itself
// with command.
int send_with_data(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t *dataIn, uint8_t dataSize,
                   int ifd, uint8_t *dataOut, uint8_t returnDataSize, FailureMap fail) {
    APDU_SEND a = command(cla, ins, p1, p2, dataIn, dataSize);
    return exchange(a, ifd, dataOut, returnDataSize, fail);
}

} // namespace

namespace samdetail {

// The memset matters: Le and LeFlag must start at 0, because callers set them just where a command
// needs them. With null data and a size above 0, Lc keeps the size and the data bytes are zeros.
APDU_SEND command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t *data, uint8_t size) {
    APDU_SEND a;
    std::memset(&a, 0, sizeof a);
    a.CLA = cla;
    a.INS = ins;
    a.P1 = p1;
    a.P2 = p2;
    a.Lc = size;
    if (size > 0 && data != nullptr)
        std::memcpy(a.DataIn, data, size);
    return a;
}

int exchange_result(int rc, const APDU_RESP &) { return rc; }

// A frame refused before it was sent is no card's status.
int status_result(int rc, const APDU_RESP &resp) { return rc == EEr_InvalidFormat ? rc : get_error_sam(resp); }

// Sends a frame and settles its result. fail is asked only when the send returns non-zero, and out
// is written only on success, so an error leaves the caller's buffer as it was. With wanted 0 or a
// null out the reply data is dropped.
int exchange(APDU_SEND &a, int ifd, uint8_t *out, uint8_t wanted, FailureMap fail) {
    APDU_RESP resp;
    std::memset(&resp, 0, sizeof resp);
    int rc = send_apdu_sam_mod(a, &resp, ifd);
    // Done before the result is looked at, so success and failure both clear it. Build a new frame
    // to send again.
    purse::wipe(a.DataIn, sizeof a.DataIn);
    if (rc != 0) {
        // Must come before resp.DataOut is wiped, since the map may read the response for the
        // card's status.
        rc = fail(rc, resp);
    } else if (resp.LenOut < wanted) {
        // A longer reply passes and is cut: with 19 bytes wanted, a 42-byte reply gives its first
        // 19 and an 18-byte one fails.
        rc = kApduWrongStatus;
    } else if (wanted > 0 && out != nullptr) {
        std::memcpy(out, resp.DataOut, wanted);
    }
    purse::wipe(resp.DataOut, sizeof resp.DataOut);
    return rc;
}

} // namespace samdetail

// For reading byte by byte: 6 and 13 bytes are not whole 32-bit words, so reading the last word
// would run past the end.
const uint32_t *const kPurseSamApplet = reinterpret_cast<const uint32_t *>(kPurseAppletBytes);
const uint32_t *const kChargeCardApplet = reinterpret_cast<const uint32_t *>(kChargeAppletBytes);

// Compares the bytes behind appId, not the address. An identifier that does not begin with the 6
// purse bytes is compared over 13, so that many must be readable. Null ends in the refusal too.
int32_t smart_select_applet(uint32_t *appId, int samnumber) {
    // The selection takes no length: it knows the two applets by name.
    const uint8_t *id = reinterpret_cast<const uint8_t *>(appId);
    uint8_t length = 0;
    if (id != nullptr && std::memcmp(id, kPurseAppletBytes, sizeof kPurseAppletBytes) == 0)
        length = sizeof kPurseAppletBytes;
    else if (id != nullptr && std::memcmp(id, kChargeAppletBytes, sizeof kChargeAppletBytes) == 0)
        length = sizeof kChargeAppletBytes;
    else
        return EEr_InvalidFormat;
    return send_with_data(0x00, 0xA4, 0x04, 0x00, id, length, samnumber, nullptr, 0, exchange_result);
}

// Whatever the exchange reports, a failure becomes kApduWrongStatus and serialno is left alone.
int smart_get_serial(char *serialno, int ifd) {
    if (serialno == nullptr)
        return EEr_InvalidPointer;
    APDU_SEND a = command(0x80, 0xCA, 0x9F, 0x7F);
    a.Le = kLifeCycleLength;
    uint8_t serial[kSerialOffset + 4];
    const int rc = exchange(a, ifd, serial, sizeof serial, exchange_result);
    if (rc != 0)
        return kApduWrongStatus;
    // Reply bytes 15, 16, 17 and 18 go to serialno offsets 0, 2, 4 and 6.
    for (int i = 0; i < 4; ++i)
        kx_itoXX(serial[kSerialOffset + static_cast<uint32_t>(i)], serialno + 2 * i);
    return 0;
}

// P1 is not the enumerator's value: Balance is 1 but goes out as P1 2, and Charge is 3 but goes
// out as P1 4.
int sam_v2_get_key(GetKeyType_SAM2 transType, uint8_t *serial, uint8_t dataSize, uint8_t *dataOut,
                   uint8_t returnDataSize) {
    uint8_t p1 = 0;
    int ifd = SingleSam::ifd_sam1;
    switch (transType) {
    case GetKeyType_SAM2_Buy:
        p1 = 1;
        break;
    // Same P1 as Buy; the slot tells the two apart.
    case GetKeyType_SAM2_OnBlock:
        p1 = 1;
        ifd = SingleSam::ifd_smart_card;
        break;
    case GetKeyType_SAM2_Balance:
        p1 = 2;
        break;
    case GetKeyType_SAM2_ChangePin:
        p1 = 3;
        break;
    case GetKeyType_SAM2_Charge:
        p1 = 4;
        ifd = SingleSam::ifd_smart_card;
        break;
    default:
        return EEr_InvalidArgument;
    }
    APDU_SEND a = command(0x80, 0x78, p1, 0x00, serial, dataSize);
    a.LeFlag = 1;
    a.Le = returnDataSize;
    return exchange(a, ifd, dataOut, returnDataSize, exchange_result);
}

int sam_buy_new(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize, bool pinValid) {
    return send_with_data(0x80, 0x79, pinValid ? 1 : 0, 0x00, dataIn, dataSize, SingleSam::ifd_sam1, dataOut,
                          returnDataSize, status_result);
}

int sam_balance_new(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return send_with_data(0x80, 0x82, 0x00, 0x00, dataIn, dataSize, SingleSam::ifd_sam1, dataOut, returnDataSize,
                          exchange_result);
}

int sam_change_pinNew(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return send_with_data(0x80, 0x85, 0x00, 0x00, dataIn, dataSize, SingleSam::ifd_sam1, dataOut, returnDataSize,
                          exchange_result);
}

int sam_charge_new(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return send_with_data(0x80, 0x88, 0x00, 0x00, dataIn, dataSize, SingleSam::ifd_smart_card, dataOut,
                          returnDataSize, status_result);
}

int sam_onblock(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return send_with_data(0x80, 0x49, 0x01, 0x00, dataIn, dataSize, SingleSam::ifd_smart_card, dataOut,
                          returnDataSize, status_result);
}

int get_charge_licence(uint8_t *dataIn, uint8_t dataInSize, uint8_t *dataOut, uint8_t returnDataSize) {
    // Needs its own frame because send_with_data leaves Le at 0.
    APDU_SEND a = command(0x80, 0x33, 0x00, 0x00, dataIn, dataInSize);
    a.Le = returnDataSize;
    return exchange(a, SingleSam::ifd_sam3, dataOut, returnDataSize, exchange_result);
}

// A failed SELECT does not stop the read: 80 89 then goes to whichever applet is selected, and its
// own result is what the caller gets.
int sam_charge_balance(uint8_t *dataOut, uint8_t returnDataSize) {
    smart_select_applet(const_cast<uint32_t *>(kPurseSamApplet), SingleSam::ifd_smart_card);
    APDU_SEND a = command(0x80, 0x89, 0x00, 0x00);
    return exchange(a, SingleSam::ifd_smart_card, dataOut, returnDataSize, exchange_result);
}
