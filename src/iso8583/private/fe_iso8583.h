/* ISO 8583 field engine: a field-level message, packed into bytes and
 * unpacked from them. Results: FE_RESULT_OK (0), FE_RESULT_ERROR (1) for any
 * format or use error, FE_RESULT_NOMEM (1000) when an allocation fails.
 *
 * Wire form: numeric fields BCD two digits a byte, right-aligned; length
 * prefixes BCD; track 2 two characters a byte with "=" as 0xD; text
 * blank-padded, binary zero-padded; a primary and, when a field from 66 to
 * 128 is present, a secondary bitmap of 8 bytes each. */
#ifndef FE_ISO8583_H
#define FE_ISO8583_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "fe_iso8583_common.h"
#include "fe_iso8583_defs_1993.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the whole message. With a static buffer (staticBuf not null; at most
 * 65535 bytes) the values are taken from it and nothing is allocated;
 * otherwise dynamic mode. */
int FE_ISO8583_MSG_Init(unsigned char *staticBuf, uint16_t staticBufSize, FE_ISO8583_MSG *msg);

/* Frees every value in dynamic mode and clears the message in both modes (a
 * static message is then in dynamic mode until initialised again). */
int FE_ISO8583_MSG_Free(FE_ISO8583_MSG *msg);

/* Sets a field to a NUL-terminated text (null reads as empty). Texts longer
 * than 65535 characters are refused. */
int FE_ISO8583_MSG_SetField_Str(int field, const char *text, FE_ISO8583_MSG *msg);

/* Sets a field to dataLen bytes, stored with a NUL behind them. FE_RESULT_ERROR
 * for a field outside 0-128 or null data with a length; in static mode also
 * for a field already set or a window too small. Dynamic mode replaces a
 * previous value. */
int FE_ISO8583_MSG_SetField_Bin(int field, const void *data, uint16_t dataLen,
                                FE_ISO8583_MSG *msg);

/* True when msg is not null, field is within 0-128 and the field is present. */
bool FE_ISO8583_MSG_HaveField(int field, const FE_ISO8583_MSG *msg);

/* *outPtr = the value (null first); FE_RESULT_OK when present, FE_RESULT_ERROR
 * when absent, msg null or field outside 0-128. */
int FE_ISO8583_MSG_GetField_Str(int field, const FE_ISO8583_MSG *msg, char **outPtr);

/* As the text form, and *outLen = the length (0 when absent). */
int FE_ISO8583_MSG_GetField_Bin(int field, const FE_ISO8583_MSG *msg, unsigned char **outPtr,
                                uint16_t *outLen);

/* Packs the message into outBuf, which holds outBufSize bytes (a message is at
 * most 65535 bytes): every present field in ascending order and the bitmap
 * always. *outLen = the bytes written on success, 0 otherwise. Refuses a value
 * longer than its field's maximum, a non-digit in a numeric field, a track-2
 * value that does not fit, field 65 (the bitmap cannot announce it), a present
 * field the handler does not define, and output that does not fit; nothing is
 * written at or past outBuf + outBufSize. */
int FE_ISO8583_MSG_Pack(const FE_ISO8583_HANDLER *handler, const FE_ISO8583_MSG *msg,
                        unsigned char *outBuf, size_t outBufSize, uint16_t *outLen);

/* Unpacks inLen bytes into an initialised, empty message: the MTI, the bitmap,
 * then every field the bitmap marks. FE_RESULT_ERROR when the input ends
 * before any of them, a length prefix is not decimal or exceeds its field's
 * maximum, a value runs past the input, the bitmap announces a field above
 * 128, or bytes are left over; the fields read until then stay present.
 * Nothing at or past inBuf + inLen is read. */
int FE_ISO8583_MSG_Unpack(const FE_ISO8583_HANDLER *handler, const unsigned char *inBuf,
                          uint16_t inLen, FE_ISO8583_MSG *msg);

/* Diagnostic listing of the present fields on stream (standard output when
 * null), eol ("\n" when null) ending each line. The values of fields 2, 35,
 * 36, 45, 52, 62 and 63 (card number, track data, PIN block, keys) are never
 * printed. */
int FE_ISO8583_MSG_Dump(FILE *stream, const char *eol, const FE_ISO8583_HANDLER *handler,
                        const FE_ISO8583_MSG *msg);

#ifdef __cplusplus
}
#endif

#endif /* FE_ISO8583_H */
