// Packing, exchange and status words of the SAM and smart-card commands.
#include "apdu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "lerrors.h"
#include "pos_iccard.h"
#include "pos_sys.h"
#include "wipe.h"

namespace {

// Purse-SAM status words and their purse codes. The second byte is the
// SAM's own number, written here as it is sent (0x10, not 10).
struct StatusRow {
    uint8_t sw1;
    uint8_t sw2;
    int result;
};

const StatusRow kStatusRows[] = {
    {0x69, 0x01, purse::EEr_ServiceNotValid},         // service not valid
    {0x69, 0x02, purse::EEr_CARD_EXPIRATIONDATE},     // card expired
    {0x69, 0x03, purse::EEr_CardBlock},               // card blocked
    {0x69, 0x04, purse::EEr_PinNeeded},               // PIN needed
    {0x69, 0x05, purse::EEr_Over_DailyAmount},        // daily amount exceeded
    {0x69, 0x06, purse::EEr_MojodiNakafi},            // balance not sufficient
    {0x69, 0x07, purse::EEr_PinNeeded},               // PIN needed
    {0x69, 0x08, purse::EEr_Over_DailyAmount},        // daily amount exceeded
    {0x69, 0x09, purse::EEr_PIN_NOT_SATISFIED},       // PIN condition not satisfied
    {0x69, 0x10, purse::EEr_ActivatedBefore},         // activated before
    {0x69, 0x11, purse::EEr_CARD_DEACTIVE},           // card not active
    {0x69, 0x12, purse::EEr_ONLINE_ERROR1},           // must go online
    {0x69, 0x13, purse::EEr_ONLINE_ERROR2},           // must go online
    {0x69, 0x14, purse::EEr_ONLINE_ERROR3},           // must go online
    {0x69, 0x15, purse::EEr_OverCardChargeBalance},   // above the charge card's credit
    {0x69, 0x16, purse::EEr_ChargeLicence},           // charge licence refused
    {0x98, 0x40, purse::EEr_INCORRECT_TRIES_REMANING}, // wrong PIN, tries remain
};

} // namespace

uint32_t ApduSendToChar(APDU_SEND apdu_send, uint8_t *dest) {
    dest[0] = apdu_send.CLA;
    dest[1] = apdu_send.INS;
    dest[2] = apdu_send.P1;
    dest[3] = apdu_send.P2;
    dest[4] = apdu_send.Lc;
    std::memcpy(dest + 5, apdu_send.DataIn, apdu_send.Lc);
    // One zero byte sits between the data and LeFlag.
    dest[5 + apdu_send.Lc] = 0x00;
    dest[6 + apdu_send.Lc] = apdu_send.LeFlag;
    dest[7 + apdu_send.Lc] = apdu_send.Le;
    const uint32_t length = static_cast<uint32_t>(apdu_send.Lc) + 8;
    purse::wipe(apdu_send.DataIn, sizeof apdu_send.DataIn);
    return length;
}

void CharToApduResp(APDU_RESP *apdu_resp, uint8_t *source, uint32_t apdu_len) {
    if (apdu_len < 2) {
        apdu_resp->LenOut = 0;
        apdu_resp->SWA = 0;
        apdu_resp->SWB = 0;
        return;
    }
    uint32_t data = apdu_len - 2;
    if (data > sizeof apdu_resp->DataOut)
        data = sizeof apdu_resp->DataOut;
    apdu_resp->LenOut = data;
    std::memcpy(apdu_resp->DataOut, source, data);
    apdu_resp->SWA = source[apdu_len - 2];
    apdu_resp->SWB = source[apdu_len - 1];
}

void CharToApduSend(uint8_t *, APDU_SEND *) {}

void ApduRespToChar(APDU_RESP, uint8_t *) {}

int send_apdu_sam_mod(APDU_SEND sam_send, APDU_RESP *sam_resp, int ifd) {
    uint8_t tx[kApduBufferSize];
    uint8_t rx[kApduBufferSize];
    std::memset(tx, 0, sizeof tx);
    std::memset(rx, 0, sizeof rx);
    sam_resp->LenOut = 0;
    if (sam_send.Lc > kApduMaxData) {
        std::printf("\r\napdu of %u data bytes is too long, not sent\r\n", static_cast<unsigned>(sam_send.Lc));
        purse::wipe(sam_send.DataIn, sizeof sam_send.DataIn);
        sam_resp->SWA = 0;
        sam_resp->SWB = 0;
        return EEr_InvalidFormat;
    }
    const uint32_t length = ApduSendToChar(sam_send, tx);
    purse::wipe(sam_send.DataIn, sizeof sam_send.DataIn);
    uint32_t received = sizeof rx;
    const uint32_t start = sysGetTimerCount();
    const int rc = iccard_exchange_apdu(ifd, length, tx, &received, rx);
    const uint32_t took = sysGetTimerCount() - start;
    if (rc != 0)
        received = 0;
    CharToApduResp(sam_resp, rx, received);
    // The frames carry card PINs and the replies card keys.
    purse::wipe(tx, sizeof tx);
    purse::wipe(rx, sizeof rx);
    std::printf("\r\napdu slot %d, %u ms, sent %u, received %u\r\n", ifd, took, length, received);
    if (rc != 0) {
        const int err = errno;
        std::printf("\r\niccExchangeFailed, %d %d\r\n", rc, err);
        std::printf("%s\r\n", std::strerror(err));
        return rc;
    }
    if (sam_resp->SWA == 0x90 && sam_resp->SWB == 0x00)
        return 0;
    std::printf("\r\napduExchange response error,SWA = %x,SWB = %x", sam_resp->SWA, sam_resp->SWB);
    return kApduWrongStatus;
}

int get_error_sam(APDU_RESP sam_resp) {
    int result = EEr_OperationFailed;
    for (const StatusRow &row : kStatusRows)
        if (row.sw1 == sam_resp.SWA && row.sw2 == sam_resp.SWB)
            result = row.result;
    purse::wipe(sam_resp.DataOut, sizeof sam_resp.DataOut);
    return result;
}
