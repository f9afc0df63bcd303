/* The ':'-framed serial packet of the kiosk link.
 *
 * A frame with L data characters (0 to 255) is 13 + L characters:
 *   ':'  receiver  sender  command(2)  L(2 hex)  data(L)  random(2 hex)
 *   CRC-8(2 hex)  CR LF
 * The CRC covers the receiver through the end of the data (not the random
 * byte) and starts from the CRC-8 of the link's seed text. Address characters
 * are digits or letters. Every check is bounded by the text's real length. */
#ifndef KXLIB_MODBUSIO_H
#define KXLIB_MODBUSIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KACK ':'
#define KTRM "\r\n"
#define KModBusMaxData 255
#define KModBusMaxFrame 268 /* 13 + 255 */

typedef struct _ModBusPacket_ {
    char sender;
    char receiver;
    unsigned char rnd;
    unsigned char crc;
    char cmd[3];
    char frame[KModBusMaxFrame + 1];
} ModBusPacket;

/* The record's bytes are the same on every target: four single bytes, the
 * command and the frame text, with no padding. */
#ifdef __cplusplus
#define KXLIB_MODBUS_LAYOUT(cond, what) static_assert(cond, what)
#else
#define KXLIB_MODBUS_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
KXLIB_MODBUS_LAYOUT(offsetof(ModBusPacket, sender) == 0, "sender at 0");
KXLIB_MODBUS_LAYOUT(offsetof(ModBusPacket, receiver) == 1, "receiver at 1");
KXLIB_MODBUS_LAYOUT(offsetof(ModBusPacket, rnd) == 2, "rnd at 2");
KXLIB_MODBUS_LAYOUT(offsetof(ModBusPacket, crc) == 3, "crc at 3");
KXLIB_MODBUS_LAYOUT(offsetof(ModBusPacket, cmd) == 4, "cmd at 4");
KXLIB_MODBUS_LAYOUT(offsetof(ModBusPacket, frame) == 7, "frame at 7");
KXLIB_MODBUS_LAYOUT(sizeof(ModBusPacket) == 7 + KModBusMaxFrame + 1, "ModBusPacket is 276 bytes");
#undef KXLIB_MODBUS_LAYOUT

/* Clears every field; 0; -2 null. */
int mbio_reset(ModBusPacket *p);
/* Builds p's frame from its addresses and random byte, two characters of cmd
 * and the data text (which may be p's own data area, built in place). 0;
 * -2 when p or cmd is null; -20 for a short command or an address that is not
 * a digit or letter; -530 for 256 data characters or more. Nothing is written
 * when a check fails. */
int mbio_make(const char *cmd, const char *data, const char *IV, ModBusPacket *p);
/* Splits p's frame into addresses, command, random byte and CRC (the CRC is
 * not tested). 0; -530 longer than 268; -10 12 characters or fewer; -20 no
 * ':', no CR LF or a length field that disagrees with the length; -533 a
 * random or CRC field that is not hexadecimal. Fields are set only on 0. */
int mbio_parse(ModBusPacket *p);
/* The form checks of mbio_parse and, with a seed text, the CRC (-532). */
int mbio_verify(const char *frame, const char *IV);
/* The data length L; -2 null; -20 not a frame (no ':', 12 characters or
 * fewer, or a length that runs past the text); -533 not hexadecimal. */
int mbio_data_size(const char *frame);
/* frame + 7 when the text starts with ':' and is longer than 12 characters. */
const char *mbio_data_pointer(const char *frame);
/* frame + 7, for building data in place; null for null. */
char *mbio_data_reference(char *frame);
/* The last data character; null when the text is not a frame. */
const char *mbio_data_pointer_end(const char *frame);
/* Copies the L data characters and a terminator; L; -10 when L >= max_len. */
int mbio_data_copy(const char *frame, char *des, unsigned short max_len);

#ifdef __cplusplus
}
#endif

#endif
