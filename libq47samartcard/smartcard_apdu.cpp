// The key card's slot and transport: "/dev/usercard" opened and powered,
// one command frame out and its reply split into data and status. Both
// buffers are zeroed before each exchange and wiped after it, since they
// carry PINs and keys. Diagnostics give lengths and status words only.
#include <stdio.h>
#include <string.h>

#include "pos_iccard.h"
#include "pos_sys.h"
#include "smartcard_internal.h"

namespace {

// The one slot handle; -1 while the slot is closed.
int ifd_smart = -1;

constexpr int kAtrBuffer = 40;
constexpr int kVoltage = 3; // 5 V
constexpr int kMode = 0;

} // namespace

extern "C" {

int _ApduSendToChar(const APDU_SEND *send, uint8_t *frame, uint32_t *length) {
    // An Lc byte never reaches past DataIn or the transmit buffer.
    static_assert(255 <= sizeof send->DataIn && 255 + 8 <= kTransmitBuffer, "frame bounds");
    if (send == nullptr || frame == nullptr || length == nullptr)
        return kInvalidFormat;
    frame[0] = send->CLA;
    frame[1] = send->INS;
    frame[2] = send->P1;
    frame[3] = send->P2;
    frame[4] = send->Lc;
    memcpy(frame + 5, send->DataIn, send->Lc);
    frame[5 + send->Lc] = 0x00; // the zero byte before LeFlag belongs to the frame
    frame[6 + send->Lc] = send->LeFlag;
    frame[7 + send->Lc] = send->Le;
    *length = send->Lc + 8u;
    return 0;
}

int _CharToApduResp(const uint8_t *reply, uint32_t length, APDU_RESP *resp) {
    if (reply == nullptr || resp == nullptr || length < 2 || length - 2 > sizeof resp->DataOut)
        return kInvalidFormat;
    memset(resp, 0, sizeof *resp);
    resp->LenOut = length - 2;
    memcpy(resp->DataOut, reply, resp->LenOut);
    resp->SWA = reply[length - 2];
    resp->SWB = reply[length - 1];
    return 0;
}

int _send_apdu_sam_mod(const APDU_SEND *send, APDU_RESP *resp) {
    if (send == nullptr || resp == nullptr)
        return kInvalidFormat;
    uint8_t tx[kTransmitBuffer];
    uint8_t rx[kReceiveBuffer];
    memset(tx, 0, sizeof tx);
    memset(rx, 0, sizeof rx);
    memset(resp, 0, sizeof *resp);
    uint32_t txLength = 0;
    int rc = _ApduSendToChar(send, tx, &txLength);
    if (rc == 0) {
        uint32_t rxLength = sizeof rx;
        rc = iccard_exchange_apdu(ifd_smart, txLength, tx, &rxLength, rx);
        printf("key card: sent %u bytes, answer %u bytes, result %d\r\n", txLength, rc == 0 ? rxLength : 0u, rc);
        if (rc == 0)
            rc = _CharToApduResp(rx, rxLength, resp);
        if (rc == 0) {
            printf("key card: status %02X %02X\r\n", resp->SWA, resp->SWB);
            if (resp->SWA != 0x90 || resp->SWB != 0x00)
                rc = kStatusNotOk;
        }
        fflush(stdout);
    }
    explicit_bzero(tx, sizeof tx);
    explicit_bzero(rx, sizeof rx);
    return rc;
}

int _smart_init(void) {
    if (ifd_smart >= 0) {
        iccard_power_down(ifd_smart);
        iccard_close_cardslot(ifd_smart);
        ifd_smart = -1;
    }
    const int handle = iccard_open_cardslot(ICC_DEVICE_USER);
    if (handle < 0) {
        sysDelayMs(3000);
        printf("iccOpen error \n\r");
        fflush(stdout);
        beep(1000, 500);
        return -1;
    }
    ifd_smart = handle;
    if (iccard_check_card_in_slot(ifd_smart) != 0) {
        printf("Card is not in slot error \n\r");
        fflush(stdout);
        sysDelayMs(3000);
        return -1; // the slot stays open; the next opening closes it first
    }
    uint8_t atr[kAtrBuffer];
    uint32_t atrLength = sizeof atr;
    const int rc = iccard_power_up(ifd_smart, kVoltage, kMode, &atrLength, atr);
    if (rc != 0) {
        printf("iccPowerUp error %d \n\r", rc);
        fflush(stdout);
        sysDelayMs(10000);
        beep(1000, 500);
        return -1;
    }
    return 0;
}

int _smart_close(void) {
    if (ifd_smart < 0)
        return 0;
    iccard_power_down(ifd_smart);
    const int rc = iccard_close_cardslot(ifd_smart);
    ifd_smart = -1;
    return rc;
}

int _smart_select_applet(const uint8_t *aid) {
    if (aid == nullptr)
        return kInvalidFormat;
    APDU_SEND send;
    APDU_RESP resp;
    memset(&send, 0, sizeof send);
    send.CLA = 0x00;
    send.INS = 0xA4;
    send.P1 = 0x04;
    send.P2 = 0x00;
    send.Lc = 9;
    memcpy(send.DataIn, aid, 9);
    const int rc = _send_apdu_sam_mod(&send, &resp);
    explicit_bzero(&resp, sizeof resp);
    return rc;
}

int _smart_card_init(const uint8_t *aid) {
    const int rc = _smart_init();
    if (rc != 0) {
        printf("\r\n open samart card failed error number is:%d\r\n", rc);
        fflush(stdout);
        return -1;
    }
    return _smart_select_applet(aid);
}

} // extern "C"
