/* The key device's commands. Each fills a cleared request, takes the next
 * sequence number (connect restarts the numbering at 0), exchanges it with 3
 * tries and reads its reply's status (payload byte 0). Requests and replies
 * can carry keys: both are wiped before returning, on every path. */
#include "pos_mini_cmd.h"

#include <string.h>

#include "pos_mini.h"

#define TRIES 3
#define MAIN_KEY_FIRST 1
#define MAIN_KEY_LAST 10

typedef struct {
    pos_mini_packet_t request;
    pos_mini_packet_t reply;
} exchange_t;

static void begin(exchange_t *x, uint8_t command)
{
    memset(x, 0, sizeof *x);
    x->request.command = command;
    x->request.sequence = pos_mini_GetPkgSeqNum();
}

static int put(exchange_t *x, const void *bytes, int count)
{
    if (count < 0 || count > POS_MINI_PAYLOAD_MAX - x->request.payloadLength)
        return 0;
    if (count > 0)
        memcpy(x->request.payload + x->request.payloadLength, bytes, (size_t)count);
    x->request.payloadLength = (uint16_t)(x->request.payloadLength + count);
    return 1;
}

static int put_byte(exchange_t *x, uint8_t b)
{
    return put(x, &b, 1);
}

/* 1 when the text is pairs of hexadecimal digits only (an empty text
 * included), so that it converts whole. */
static int whole_hex(const char *hex)
{
    size_t n = 0;
    for (; hex[n] != '\0'; ++n) {
        const char c = hex[n];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return 0;
    }
    return n % 2 == 0;
}

/* The bytes a whole hexadecimal text encodes, appended: 0 when they do not
 * fit the payload. */
static int put_hex(exchange_t *x, const char *hex)
{
    const size_t bytes = strlen(hex) / 2;
    const int room = POS_MINI_PAYLOAD_MAX - x->request.payloadLength;
    if (bytes > (size_t)room)
        return 0;
    if (bytes > 0)
        hex2bin(hex, x->request.payload + x->request.payloadLength, room);
    x->request.payloadLength = (uint16_t)(x->request.payloadLength + bytes);
    return 1;
}

/* 1 when a valid reply came. */
static int run(int fd, exchange_t *x)
{
    return pos_mini_HidProcessCmd(fd, &x->request, &x->reply, TRIES) == 1;
}

/* A reply's status byte is only there when its payload is not empty. */
static int status_is(const exchange_t *x, uint8_t status)
{
    return x->reply.payloadLength >= 1 && x->reply.payload[0] == status;
}

static int finish(exchange_t *x, int result)
{
    explicit_bzero(x, sizeof *x);
    return result;
}

/* Exchanges and maps the status: 0 for status 0, else 3. */
static int status_only(int fd, exchange_t *x)
{
    const int ok = run(fd, x) && status_is(x, 0);
    return finish(x, ok ? POS_MINI_OK : POS_MINI_NO_REPLY);
}

/* The payload after the status as a terminated text: 1 when it fits. */
static int copy_text(const exchange_t *x, int from, char *out, int outSize)
{
    const int n = x->reply.payloadLength - from;
    if (n < 0 || n >= outSize)
        return 0;
    memcpy(out, x->reply.payload + from, (size_t)n);
    out[n] = '\0';
    return 1;
}

int DeviceConnect(int fd, char *out, int outSize)
{
    if (out == NULL || outSize <= 0)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    memset(&x, 0, sizeof x);
    pos_mini_SetPkgSeqNumZero();
    x.request.command = POS_MINI_CMD_CONNECT;
    x.request.sequence = 0;
    if (!run(fd, &x) || x.reply.payloadLength < 1 || x.reply.payload[0] == 0)
        return finish(&x, POS_MINI_NO_REPLY);
    if (x.reply.payload[0] == 1 && !copy_text(&x, 1, out, outSize))
        return finish(&x, POS_MINI_NO_REPLY);
    return finish(&x, POS_MINI_OK);
}

int DeviceSetSN(int fd, const char *serial)
{
    if (serial == NULL)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_SET_SN);
    if (!put(&x, serial, (int)strnlen(serial, POS_MINI_PAYLOAD_MAX + 1)))
        return finish(&x, POS_MINI_NO_REPLY); /* longer than a frame carries: nothing sent */
    return status_only(fd, &x);
}

int DeviceGetSN(int fd, char *out, int outSize)
{
    if (out == NULL || outSize <= 0)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_GET_SN);
    if (!run(fd, &x) || !status_is(&x, 0) || !copy_text(&x, 1, out, outSize))
        return finish(&x, POS_MINI_NO_REPLY);
    return finish(&x, POS_MINI_OK);
}

int DeviceisIfMainKeyExit(int fd, int index, uint8_t *out)
{
    if (out == NULL || index < MAIN_KEY_FIRST || index > MAIN_KEY_LAST)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_MAIN_KEY_EXISTS);
    put_byte(&x, 1);
    put_byte(&x, (uint8_t)index);
    if (!run(fd, &x))
        return finish(&x, POS_MINI_NO_REPLY);
    /* Payload: status, 1, index, the answer. */
    if (status_is(&x, 0) && x.reply.payloadLength >= 4)
        *out = x.reply.payload[3];
    return finish(&x, POS_MINI_OK);
}

int DevicegettReqMainKvc(int fd, uint8_t *out, int outSize, int index)
{
    if (out == NULL || outSize < 0 || index < MAIN_KEY_FIRST || index > MAIN_KEY_LAST)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_MAIN_KEY_KVC);
    put_byte(&x, 1);
    put_byte(&x, (uint8_t)index);
    /* Payload: status, 1, index, the check value. */
    if (!run(fd, &x) || !status_is(&x, 0) || x.reply.payloadLength < 3 || x.reply.payloadLength > outSize + 3)
        return finish(&x, POS_MINI_NO_REPLY);
    memcpy(out, x.reply.payload + 3, (size_t)(x.reply.payloadLength - 3));
    return finish(&x, POS_MINI_OK);
}

int DeviceClearMainKey(int fd)
{
    exchange_t x;
    begin(&x, POS_MINI_CMD_CLEAR_MAIN_KEY);
    put_byte(&x, 1);
    put_byte(&x, 1);
    return status_only(fd, &x);
}

int DevicetInjectMainKey(int fd, const uint8_t *key, int keyLength, const uint8_t *kvc, int index)
{
    if (key == NULL || kvc == NULL || keyLength < 0)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_INJECT_MAIN_KEY);
    put_byte(&x, 1);
    put_byte(&x, (uint8_t)index);
    if (!put(&x, key, keyLength) || !put(&x, kvc, 4))
        return finish(&x, POS_MINI_NO_REPLY);
    return status_only(fd, &x);
}

int DeviceGetChipeCode(int fd, char *hexOut, int hexOutSize, char *textOut, int textOutSize)
{
    if (hexOut == NULL || textOut == NULL || hexOutSize <= 0 || textOutSize <= 0)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_GET_CHIP_CODE);
    if (!run(fd, &x) || !status_is(&x, 0) || x.reply.payloadLength < 2)
        return finish(&x, POS_MINI_NO_REPLY);
    /* Payload: status, n, n chip-code bytes, the text. Both outputs are
     * checked before either is written. */
    const int n = x.reply.payload[1];
    const int text = x.reply.payloadLength - 2 - n;
    if (text < 0 || 2 * n >= hexOutSize || text >= textOutSize)
        return finish(&x, POS_MINI_NO_REPLY);
    bin2hex(x.reply.payload + 2, n, hexOut);
    copy_text(&x, 2 + n, textOut, textOutSize);
    return finish(&x, POS_MINI_OK);
}

int DeviceSetChipeCode(int fd, const char *hex)
{
    if (hex == NULL || !whole_hex(hex))
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_SET_CHIP_CODE);
    if (!put_hex(&x, hex))
        return finish(&x, POS_MINI_NO_REPLY); /* longer than a frame carries: nothing sent */
    return status_only(fd, &x);
}

int DeviceSetTMK(int fd, const char *hexA, const char *hexB)
{
    if (hexA == NULL || hexB == NULL || !whole_hex(hexA) || !whole_hex(hexB))
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_SET_TMK);
    put_byte(&x, 1);
    if (!put_hex(&x, hexA) || !put_hex(&x, hexB))
        return finish(&x, POS_MINI_NO_REPLY); /* longer than a frame carries: nothing sent */
    return status_only(fd, &x);
}

int DeviceSetTwoKey(int fd, uint8_t first, uint8_t second, uint8_t third, uint8_t fourth, const uint8_t *key,
                    int keyLength)
{
    if (key == NULL || keyLength < 0)
        return POS_MINI_BAD_ARGUMENT;
    exchange_t x;
    begin(&x, POS_MINI_CMD_SET_TWO_KEY);
    put_byte(&x, second);
    put_byte(&x, first);
    put_byte(&x, fourth);
    put_byte(&x, third);
    if (!put(&x, key, keyLength))
        return finish(&x, POS_MINI_NO_REPLY);
    return status_only(fd, &x);
}
