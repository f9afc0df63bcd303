/* libtallow: the external key device driven directly over its USB HID
 * nodes. A command goes out as one frame in 64-byte output reports and its
 * reply comes back in one input report:
 *
 *   0      0xFE
 *   1      high nibble: bits 8-11 of the payload length; low nibble: sequence
 *   2      command (the reply's has bit 0x80 set)
 *   3      bits 0-7 of the payload length
 *   4      CRC-16/XMODEM of bytes 0-3, high byte first
 *   6      payload (at most 504 bytes; in a reply byte 0 is the status)
 *   6 + n  CRC-16/XMODEM of the payload, high byte first; absent when n is 0
 *
 * Command results: POS_MINI_OK, POS_MINI_BAD_ARGUMENT (nothing exchanged) or
 * POS_MINI_NO_REPLY (no valid reply within the tries, or a status the command
 * does not accept). The process that loads the library provides the platform
 * clock `getruntime`. */
#ifndef TALLOW_POS_MINI_H
#define TALLOW_POS_MINI_H

#include <stdint.h>

#include "crc16.h"
#include "sys-utility.h"
#include "usbhid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define POS_MINI_OK 0
#define POS_MINI_BAD_ARGUMENT 2
#define POS_MINI_NO_REPLY 3

#define POS_MINI_VENDOR_ID 0x0483
#define POS_MINI_PRODUCT_ID 0x5750

#define POS_MINI_PAYLOAD_MAX 504
#define POS_MINI_FRAME_MAX (POS_MINI_PAYLOAD_MAX + 8)
#define POS_MINI_REPORT_SIZE 64
#define POS_MINI_DEFAULT_TIMEOUT_MS 500
#define POS_MINI_HANDLE_TAG 264u

/* A device opened by pos_mini_open. */
typedef struct {
    unsigned int tag; /* POS_MINI_HANDLE_TAG while the handle is live */
    int fd;
    char path[256];   /* the device node, zero-terminated */
} pos_mini_handle_t;

/* One command or reply. */
typedef struct {
    uint8_t command;
    uint8_t sequence; /* 0 to 15 */
    uint8_t payload[POS_MINI_PAYLOAD_MAX];
    uint16_t payloadLength;
    uint32_t timeoutMs; /* reply time-out; 0 means 500 */
} pos_mini_packet_t;

/* ---- handle ---- */

/* Scans the nodes for the device and opens it: a new handle, or null. */
pos_mini_handle_t *pos_mini_open(void);
/* Closes the device and releases a handle made by pos_mini_open; a null
 * handle or one without the tag is left alone. */
void pos_mini_close(pos_mini_handle_t *handle);
/* 0 when the handle's node is readable, else -1. */
int pos_mini_check_exists(const pos_mini_handle_t *handle);

/* ---- sequence numbers (one counter per process) ---- */

int pos_mini_SetPkgSeqNumZero(void);
/* The next number: 1, 2, ..., 15, 0, 1, ... */
uint8_t pos_mini_GetPkgSeqNum(void);

/* ---- framing and exchange ---- */

/* Builds the frame of `request` into `frame` (POS_MINI_FRAME_MAX bytes): 0,
 * or -1 for a null argument or a payload above 504 bytes (the length out is
 * then 0). */
int pos_mini_HidPkgCmd(const pos_mini_packet_t *request, uint8_t *frame, int *frameLength);
/* Clears `reply` and fills it from the last whole frame found in the bytes:
 * 1 (its command stays 0 when none was found), or -1 for a null argument or
 * no bytes. */
int pos_mini_HidUnPkgCmd(pos_mini_packet_t *reply, const uint8_t *bytes, int count);
/* Sends the bytes as 64-byte output reports (the last one shorter): 1, -1 for
 * no bytes, or the transport's negative result. */
int pos_mini_HidSendPkg(int fd, const uint8_t *bytes, int count);
/* One input report into `out` (64 bytes) within `timeoutMs`: its length, or
 * the last read's result when the time ran out. */
int pos_mini_HidRecvPkg(int fd, uint8_t *out, int *countOut, uint32_t timeoutMs);
/* The reply carrying `sequence`: 1 when a frame was found in it, else 0 (also
 * after the time-out); -1 for a null packet. */
int pos_mini_HidReceiveCmd(int fd, uint8_t sequence, pos_mini_packet_t *reply, uint32_t timeoutMs);
/* Sends `request` and reads its reply, at most `tries` times (0 means 5): 1
 * on a valid reply, 0 after the last try, -1 for a null packet. */
int pos_mini_HidProcessCmd(int fd, pos_mini_packet_t *request, pos_mini_packet_t *reply, int tries);

/* ---- device commands ---- */

/* 0x01: restarts the numbering; status 1 gives the device text in `out`. */
int pos_mini_connect(pos_mini_handle_t *handle, char *out, int outSize);
/* 0x07 */
int pos_mini_set_sn(pos_mini_handle_t *handle, const char *serial);
/* 0x08 */
int pos_mini_get_sn(pos_mini_handle_t *handle, char *out, int outSize);
/* 0x0F: index 1 to 10; result 0 whatever the status, `out` set only from a
 * status-0 reply that carries it. */
int pos_mini_IfMainKeyExit(pos_mini_handle_t *handle, int index, uint8_t *out);
/* 0x10: index 1 to 10; the check value bytes into `out` (no terminator). */
int pos_mini_gettReqMainKvc(pos_mini_handle_t *handle, uint8_t *out, int outSize, int index);
/* 0x11 */
int pos_mini_Clear_MainKey(pos_mini_handle_t *handle);
/* 0x12: the key and its 4-byte check value. */
int pos_mini_InjectMainKey(pos_mini_handle_t *handle, const uint8_t *key, int keyLength, const uint8_t *kvc,
                           int index);
/* 0x27: the chip code as upper-case hexadecimal and the text after it. */
int pos_mini_get_secure_sn(pos_mini_handle_t *handle, char *hexOut, int hexOutSize, char *textOut,
                           int textOutSize);
/* 0x2B: the bytes the hexadecimal text encodes. */
int pos_mini_set_secure_sn(pos_mini_handle_t *handle, const char *hex);
/* 0x2C: the bytes the two hexadecimal texts encode. */
int pos_mini_download_tmk(pos_mini_handle_t *handle, const char *hexA, const char *hexB);
/* 0x31: the four parameters and the key. */
int pos_mini_InjectTwoKEY(pos_mini_handle_t *handle, uint8_t first, uint8_t second, uint8_t third,
                          uint8_t fourth, const uint8_t *key, int keyLength);

#ifdef __cplusplus
}
#endif

#endif
