/*
 * Builds, splits and checks frame text held in a ModBusPacket or in a plain string. mbio_make
 * reads the record's addresses and random byte, so they must be set before the call, and
 * mbio_parse fills the same fields back from the text. Parsing and checking share check_form, and
 * the data readers take their length from mbio_data_size.
 */
#include "modbusio.h"

#include <string.h>

#include "errors.h"
#include "modbusio_crc8.h"
#include "stringplus.h"

/* Offsets inside the frame text. */
#define KPosLength 5
#define KPosData 7
#define KFrameOverhead 13

int mbio_reset(ModBusPacket *p)
{
    if (!p)
        return EEr_InvalidPointer;
    memset(p, 0, sizeof *p);
    return 0;
}

static int is_address(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static unsigned char seed_crc(const char *IV)
{
    return crc8(IV, strlen(IV));
}

int mbio_make(const char *cmd, const char *data, const char *IV, ModBusPacket *p)
{
    if (!p || !cmd)
        return EEr_InvalidPointer;
    if (strnlen(cmd, 2) < 2 || !is_address(p->sender) || !is_address(p->receiver))
        return EEr_InvalidFormat;
    char *area = p->frame + KPosData;
    const char *text = data ? data : "";
    int in_place = (text == area);
    /* In place, the scan stops at the 262 bytes left in the record. Elsewhere it stops at 256
       characters, enough to tell that the data is too long. */
    size_t L;
    if (in_place)
        L = strnlen(area, sizeof p->frame - KPosData);
    else
        L = strnlen(text, KModBusMaxData + 1);
    if (L > KModBusMaxData)
        return EEr_ModBus_LargeData;

    char copy[KModBusMaxData + 1];
    if (!in_place) {
        /* The data may lie elsewhere inside this record: keep it aside before
         * the frame is cleared. */
        memcpy(copy, text, L);
        memset(p->frame, 0, sizeof p->frame);
    }
    p->frame[0] = KACK;
    p->frame[1] = p->receiver;
    p->frame[2] = p->sender;
    p->frame[3] = cmd[0];
    p->frame[4] = cmd[1];
    p->cmd[0] = cmd[0];
    p->cmd[1] = cmd[1];
    p->cmd[2] = '\0';
    kx_itoXX((unsigned char)L, p->frame + KPosLength);
    if (!in_place && L > 0)
        memcpy(area, copy, L);

    /* Without a seed text the CRC continues from the value already in p->crc, so the caller must
       set it before each call. */
    if (IV)
        p->crc = seed_crc(IV);
    /* Six header characters (two addresses, command, length) plus the data: with L = 3, frame[1]
       to frame[9]. */
    p->crc = crc8i(p->frame + 1, 6 + L, p->crc);

    char *tail = area + L;
    kx_itoXX(p->rnd, tail);
    kx_itoXX(p->crc, tail + 2);
    tail[4] = '\r';
    tail[5] = '\n';
    tail[6] = '\0';
    return 0;
}

/* The form tests shared by parsing and checking; n is the text's length. */
static int check_form(const char *frame, size_t n)
{
    /* The lower bound must come before the field tests, which index back from n and read the
       length field. A 16-character text passes only with length field 03. */
    if (n > KModBusMaxFrame)
        return EEr_ModBus_LargeData;
    if (n < KFrameOverhead)
        return EEr_SmallBuffer;
    unsigned char L;
    if (frame[0] != KACK || frame[n - 2] != '\r' || frame[n - 1] != '\n' ||
        kx_XXtoi(frame + KPosLength, &L) != 0 || n != (size_t)L + KFrameOverhead)
        return EEr_InvalidFormat;
    return 0;
}

int mbio_parse(ModBusPacket *p)
{
    if (!p)
        return EEr_InvalidPointer;
    size_t n = strnlen(p->frame, sizeof p->frame);
    int r = check_form(p->frame, n);
    if (r < 0)
        return r;
    /* Both fields are decoded into locals first, so a bad one leaves the record as it was. With n
       = 16 they start at 10 and 12. */
    unsigned char rnd, crc;
    if (kx_XXtoi(p->frame + n - 6, &rnd) != 0 || kx_XXtoi(p->frame + n - 4, &crc) != 0)
        return EEr_ModBus_InvalidHex;
    p->receiver = p->frame[1];
    p->sender = p->frame[2];
    p->cmd[0] = p->frame[3];
    p->cmd[1] = p->frame[4];
    p->cmd[2] = '\0';
    p->rnd = rnd;
    p->crc = crc;
    return 0;
}

int mbio_verify(const char *frame, const char *IV)
{
    if (!frame)
        return EEr_InvalidPointer;
    /* One byte beyond the longest frame tells a frame that is too long. */
    size_t n = strnlen(frame, KModBusMaxFrame + 1);
    int r = check_form(frame, n);
    if (r < 0 || !IV)
        return r;
    unsigned char got;
    /* Leaves out the ':' and the six characters after the data: 16 - 7 = 9, the span mbio_make
       summed for L = 3. */
    unsigned char want = crc8i(frame + 1, n - 7, seed_crc(IV));
    if (kx_XXtoi(frame + n - 4, &got) != 0 || got != want)
        return EEr_ModBus_CRC;
    return 0;
}

int mbio_data_size(const char *frame)
{
    if (!frame)
        return EEr_InvalidPointer;
    size_t n = strnlen(frame, KModBusMaxFrame + 1);
    if (frame[0] != KACK || n < KFrameOverhead)
        return EEr_InvalidFormat;
    unsigned char L;
    if (kx_XXtoi(frame + KPosLength, &L) != 0)
        return EEr_ModBus_InvalidHex;
    /* A length field that claims more data than the text holds would send a
     * copy past its end. */
    if ((size_t)L + KFrameOverhead > n)
        return EEr_InvalidFormat;
    return L;
}

const char *mbio_data_pointer(const char *frame)
{
    if (!frame || frame[0] != KACK || strnlen(frame, KFrameOverhead) < KFrameOverhead)
        return NULL;
    return frame + KPosData;
}

/* Gives the address mbio_make compares with its data argument to detect building in place. */
char *mbio_data_reference(char *frame)
{
    return frame ? frame + KPosData : NULL;
}

const char *mbio_data_pointer_end(const char *frame)
{
    int L = mbio_data_size(frame);
    if (L < 0)
        return NULL;
    /* With L = 0 this is the length field's second digit, one before the data area. */
    return frame + KPosData + L - 1;
}

int mbio_data_copy(const char *frame, char *des, unsigned short max_len)
{
    if (!des)
        return EEr_InvalidPointer;
    int L = mbio_data_size(frame);
    if (L < 0)
        return L;
    /* Room for the terminator is needed too: 255 characters take a max_len of 256. */
    if ((unsigned)L >= max_len)
        return EEr_SmallBuffer;
    memcpy(des, frame + KPosData, (size_t)L);
    des[L] = '\0';
    return L;
}
