/* The handle, the sequence counter, the frame and the exchange of one
 * command with the key device. */
#include "pos_mini.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "pos_mini_cmd.h"

/* Pause between sending a command and reading its reply, and between two
 * reads that found no report. */
#define POS_MINI_REPLY_PAUSE_MS 50
#define POS_MINI_POLL_MS 20
#define POS_MINI_HEADER 6

/* Shared by every handle of the process. */
static unsigned int g_m_CurPkgSeqNum = 0;

/* Milliseconds are split so that the nanosecond field stays below one second, as nanosleep
   requires: 50 ms becomes 0 s and 50,000,000 ns. */
static void pause_ms(unsigned ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    /* A signal can end nanosleep early; it then stores the time left in t, so the loop sleeps only
       for the remainder. */
    while (nanosleep(&t, &t) != 0) {
    }
}

/* The null test comes first so that the tag is read only through a real pointer. The exported
   functions that take a handle call this before touching its other fields. */
static int live(const pos_mini_handle_t *handle)
{
    return handle != NULL && handle->tag == POS_MINI_HANDLE_TAG;
}

/* The tag is set on a zeroed block before the node is opened, and a failed open releases the
   block, so a caller gets either a handle with an open descriptor or null. */
pos_mini_handle_t *pos_mini_open(void)
{
    pos_mini_handle_t *handle = calloc(1, sizeof *handle);
    if (handle == NULL)
        return NULL;
    handle->tag = POS_MINI_HANDLE_TAG;
    handle->fd = usb_hid_open(POS_MINI_VENDOR_ID, POS_MINI_PRODUCT_ID, handle->path, (int)sizeof handle->path);
    if (handle->fd < 0) {
        handle->tag = 0;
        free(handle);
        return NULL;
    }
    return handle;
}

void pos_mini_close(pos_mini_handle_t *handle)
{
    if (!live(handle))
        return;
    if (handle->fd >= 0)
        usb_hid_close(handle->fd);
    handle->tag = 0;
    handle->fd = -1;
    free(handle);
}

/* Asks the file system about the path kept since the open; nothing is sent to the device and the
   descriptor is not used. */
int pos_mini_check_exists(const pos_mini_handle_t *handle)
{
    if (!live(handle))
        return -1;
    return access(handle->path, R_OK) == 0 ? 0 : -1;
}

int pos_mini_SetPkgSeqNumZero(void)
{
    g_m_CurPkgSeqNum = 0;
    return 0;
}

uint8_t pos_mini_GetPkgSeqNum(void)
{
    /* The counter advances before it is read, so the first number after a reset is 1; 0 is left to
       the connect command, which sets it itself. Modulo 16 keeps the number within the frame's
       4-bit field. */
    g_m_CurPkgSeqNum = (g_m_CurPkgSeqNum + 1) % 16;
    return (uint8_t)g_m_CurPkgSeqNum;
}

static void put_crc(uint8_t *at, uint16_t crc)
{
    at[0] = (uint8_t)(crc >> 8);
    at[1] = (uint8_t)(crc & 0xFF);
}

static uint16_t get_crc(const uint8_t *at)
{
    return (uint16_t)((at[0] << 8) | at[1]);
}

int pos_mini_HidPkgCmd(const pos_mini_packet_t *request, uint8_t *frame, int *frameLength)
{
    if (frameLength != NULL)
        *frameLength = 0;
    if (request == NULL || frame == NULL || frameLength == NULL || request->payloadLength > POS_MINI_PAYLOAD_MAX)
        return -1;
    const int length = request->payloadLength;
    frame[0] = 0xFE;
    /* For a 300-byte payload (0x12C) and sequence 5 this byte is 0x15, and byte 3 carries the
       remaining 0x2C. */
    frame[1] = (uint8_t)((((length >> 8) & 0x0F) << 4) | (request->sequence & 0x0F));
    frame[2] = request->command;
    frame[3] = (uint8_t)(length & 0xFF);
    /* Must follow the four assignments above, since the CRC covers those bytes. */
    put_crc(frame + 4, cal_crc16(frame, 4));
    if (length == 0) {
        *frameLength = POS_MINI_HEADER;
        return 0;
    }
    memcpy(frame + POS_MINI_HEADER, request->payload, (size_t)length);
    put_crc(frame + POS_MINI_HEADER + length, cal_crc16(request->payload, length));
    *frameLength = length + POS_MINI_HEADER + 2;
    return 0;
}

/* Scans for frames at any offset. A position that fails a check is skipped by one byte, while a
   valid frame is skipped whole, so its payload is not searched for another start. Each later valid
   frame overwrites the earlier one. */
int pos_mini_HidUnPkgCmd(pos_mini_packet_t *reply, const uint8_t *bytes, int count)
{
    if (reply == NULL || bytes == NULL || count <= 0)
        return -1;
    memset(reply, 0, sizeof *reply);
    int at = 0;
    /* A header takes 6 bytes, so fewer than that left over cannot hold a frame. */
    while (count - at > 5) {
        const uint8_t *f = bytes + at;
        const int length = ((f[1] >> 4) << 8) | f[3];
        /* The 12 length bits can express up to 4095, so the limit is tested here before the length
           is used to find the payload or copy it. */
        if (f[0] != 0xFE || get_crc(f + 4) != cal_crc16(f, 4) || length > POS_MINI_PAYLOAD_MAX) {
            ++at;
            continue;
        }
        int size = POS_MINI_HEADER;
        if (length > 0) {
            /* The payload and its CRC must lie within the bytes given. */
            size = POS_MINI_HEADER + length + 2;
            /* The size test has to stay first: it keeps both the CRC read and the CRC calculation
               inside the given bytes. */
            if (size > count - at || get_crc(f + POS_MINI_HEADER + length) != cal_crc16(f + POS_MINI_HEADER, length)) {
                ++at;
                continue;
            }
        }
        reply->command = f[2];
        reply->sequence = (uint8_t)(f[1] & 0x0F);
        /* Clears what a longer, earlier frame in the same bytes may have left behind the new
           payload. */
        memset(reply->payload, 0, sizeof reply->payload);
        memcpy(reply->payload, f + POS_MINI_HEADER, (size_t)length);
        reply->payloadLength = (uint16_t)length;
        at += size;
    }
    return 1;
}

int pos_mini_HidSendPkg(int fd, const uint8_t *bytes, int count)
{
    if (bytes == NULL || count <= 0)
        return -1;
    /* A 308-byte frame goes out as four reports of 64 bytes and one of 52. A negative result stops
       the loop, leaving the rest unsent. */
    for (int at = 0; at < count; at += POS_MINI_REPORT_SIZE) {
        const int n = count - at < POS_MINI_REPORT_SIZE ? count - at : POS_MINI_REPORT_SIZE;
        const int rc = usb_hid_send_output_report(fd, 0, bytes + at, n);
        if (rc < 0)
            return rc;
    }
    return 1;
}

int pos_mini_HidRecvPkg(int fd, uint8_t *out, int *countOut, uint32_t timeoutMs)
{
    if (out == NULL || countOut == NULL)
        return -1;
    *countOut = 0;
    uint8_t report[POS_MINI_REPORT_SIZE];
    const uint32_t start = sys_get_tick_count();
    int rc = 0;
    /* The test sits at the end, so at least one read is made even with a time-out of 0. */
    do {
        rc = usb_hid_read_input_report(fd, 0, report, (int)sizeof report);
        if (rc > 0) {
            memcpy(out, report, (size_t)rc);
            *countOut = rc;
            /* Reports can carry key bytes; explicit_bzero is used because a plain memset of a
               buffer about to go out of scope may be optimised away. */
            explicit_bzero(report, sizeof report);
            return rc;
        }
        if (rc == 0)
            pause_ms(POS_MINI_POLL_MS);
    } while (sys_get_tick_count() - start < timeoutMs);
    return rc;
}

int pos_mini_HidReceiveCmd(int fd, uint8_t sequence, pos_mini_packet_t *reply, uint32_t timeoutMs)
{
    if (reply == NULL)
        return -1;
    uint8_t report[POS_MINI_REPORT_SIZE];
    int count = 0;
    const uint32_t start = sys_get_tick_count();
    for (;;) {
        /* Each call gets the full time-out again, so a report with another sequence arriving late
           can stretch the total wait towards twice timeoutMs. */
        const int rc = pos_mini_HidRecvPkg(fd, report, &count, timeoutMs);
        /* More than 2 bytes guarantees that byte 1 is present. Its low nibble is the sequence, so
           a reply left over from another command is dropped and reading goes on. */
        if (rc > 2 && (report[1] & 0x0F) == (sequence & 0x0F))
            break;
        if (sys_get_tick_count() - start >= timeoutMs) {
            explicit_bzero(report, sizeof report);
            return 0;
        }
    }
    pos_mini_HidUnPkgCmd(reply, report, count);
    explicit_bzero(report, sizeof report);
    /* The unpacker returns 1 even when it finds no frame, so the command it cleared to 0 is what
       tells the two cases apart. */
    return reply->command != 0 ? 1 : 0;
}

/* Sends one command; the request's time-out of 0 becomes the default. */
static int pos_mini_HidSendCmd(int fd, pos_mini_packet_t *request)
{
    /* The default is written into the request itself because pos_mini_HidProcessCmd passes the
       same field to the receive step afterwards. */
    if (request->timeoutMs == 0)
        request->timeoutMs = POS_MINI_DEFAULT_TIMEOUT_MS;
    uint8_t frame[POS_MINI_FRAME_MAX];
    int length = 0;
    int rc = pos_mini_HidPkgCmd(request, frame, &length);
    if (rc == 0)
        rc = pos_mini_HidSendPkg(fd, frame, length);
    explicit_bzero(frame, sizeof frame);
    return rc;
}

/* Every try resends the same request with the same sequence number. The reply is meaningful only
   when the result is 1, since a rejected one can remain in it. */
int pos_mini_HidProcessCmd(int fd, pos_mini_packet_t *request, pos_mini_packet_t *reply, int tries)
{
    if (request == NULL || reply == NULL)
        return -1;
    if (tries <= 0)
        tries = 5;
    memset(reply, 0, sizeof *reply);
    for (int t = 0; t < tries; ++t) {
        /* Success is 1 here, from the report sender; a framing or transport error uses up a try
           without waiting for a reply. */
        if (pos_mini_HidSendCmd(fd, request) != 1)
            continue;
        pause_ms(POS_MINI_REPLY_PAUSE_MS);
        /* Sequence and command are checked again on the unpacked frame, because the receive step
           looked only at the report's second byte. Command 0x12, for example, must be answered by
           0x92. */
        if (pos_mini_HidReceiveCmd(fd, request->sequence, reply, request->timeoutMs) == 1 &&
            reply->sequence == request->sequence && reply->command == (request->command | 0x80))
            return 1;
    }
    return 0;
}

/* ---- device commands: the handle's descriptor to the command function ---- */

int pos_mini_connect(pos_mini_handle_t *handle, char *out, int outSize)
{
    /* The descriptor is read only once the handle has passed the check; otherwise nothing is
       exchanged. The wrappers below follow the same pattern. */
    return live(handle) ? DeviceConnect(handle->fd, out, outSize) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_set_sn(pos_mini_handle_t *handle, const char *serial)
{
    return live(handle) ? DeviceSetSN(handle->fd, serial) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_get_sn(pos_mini_handle_t *handle, char *out, int outSize)
{
    return live(handle) ? DeviceGetSN(handle->fd, out, outSize) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_IfMainKeyExit(pos_mini_handle_t *handle, int index, uint8_t *out)
{
    return live(handle) ? DeviceisIfMainKeyExit(handle->fd, index, out) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_gettReqMainKvc(pos_mini_handle_t *handle, uint8_t *out, int outSize, int index)
{
    return live(handle) ? DevicegettReqMainKvc(handle->fd, out, outSize, index) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_Clear_MainKey(pos_mini_handle_t *handle)
{
    return live(handle) ? DeviceClearMainKey(handle->fd) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_InjectMainKey(pos_mini_handle_t *handle, const uint8_t *key, int keyLength, const uint8_t *kvc,
                           int index)
{
    return live(handle) ? DevicetInjectMainKey(handle->fd, key, keyLength, kvc, index) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_get_secure_sn(pos_mini_handle_t *handle, char *hexOut, int hexOutSize, char *textOut,
                           int textOutSize)
{
    return live(handle) ? DeviceGetChipeCode(handle->fd, hexOut, hexOutSize, textOut, textOutSize)
                        : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_set_secure_sn(pos_mini_handle_t *handle, const char *hex)
{
    return live(handle) ? DeviceSetChipeCode(handle->fd, hex) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_download_tmk(pos_mini_handle_t *handle, const char *hexA, const char *hexB)
{
    return live(handle) ? DeviceSetTMK(handle->fd, hexA, hexB) : POS_MINI_BAD_ARGUMENT;
}

int pos_mini_InjectTwoKEY(pos_mini_handle_t *handle, uint8_t first, uint8_t second, uint8_t third,
                          uint8_t fourth, const uint8_t *key, int keyLength)
{
    return live(handle) ? DeviceSetTwoKey(handle->fd, first, second, third, fourth, key, keyLength)
                        : POS_MINI_BAD_ARGUMENT;
}
