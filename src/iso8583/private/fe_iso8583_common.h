/* Records of the ISO 8583 field engine, field storage and handler set-up. */
#ifndef FE_ISO8583_COMMON_H
#define FE_ISO8583_COMMON_H

#include <stdint.h>

#include "fe_mem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fields 0 (message type indicator) to 128; field 1 is the bitmap. */
#define FE_ISO8583_MAX_FIELDS 129

/* Field type codes, the index into fieldTypeArr. */
enum {
    FE_ISO8583_FT_N = 0,    /* numeric, BCD */
    FE_ISO8583_FT_NS = 1,   /* numeric and special, carried as raw bytes */
    FE_ISO8583_FT_XN = 2,   /* numeric with a sign position, BCD as N */
    FE_ISO8583_FT_A = 3,    /* alphabetic text */
    FE_ISO8583_FT_AN = 4,   /* alphanumeric text */
    FE_ISO8583_FT_ANS = 5,  /* alphanumeric and special text */
    FE_ISO8583_FT_ANSB = 6, /* text that may hold binary bytes */
    FE_ISO8583_FT_ANP = 7,  /* alphanumeric text with pad blanks */
    FE_ISO8583_FT_B = 8,    /* binary */
    FE_ISO8583_FT_Z = 9,    /* track 2, two characters a byte, "=" as 0xD */
    FE_ISO8583_FT_BMP = 10, /* bitmap, 8 or 16 bytes */
    FE_ISO8583_FT_COUNT = 11
};

/* Length prefix kinds. */
enum {
    FE_ISO8583_VL_FIXED = 0, /* no prefix; the definition's length */
    FE_ISO8583_VL_LL = 2,    /* one BCD byte, up to 99 */
    FE_ISO8583_VL_LLL = 3,   /* two BCD bytes, up to 999 */
    FE_ISO8583_VL_LLLL = 4   /* two BCD bytes, up to 9999 */
};

/* One field of a message. A field is present exactly when ptr is not null;
 * the value is followed by a NUL byte that len does not count. len counts
 * digits for numeric and track-2 fields, bytes otherwise. While a message is
 * being unpacked, len 1 with ptr null marks a field the bitmap announced and
 * that is not read yet. */
typedef struct FE_ISO8583_MSG_FIELD_S {
    uint16_t len;
    unsigned char *ptr;
} FE_ISO8583_MSG_FIELD;

/* One message. With a caller's static buffer sPtrNext / sPtrEnd are the free
 * window the values are taken from; both null in dynamic mode, where the
 * message owns one allocation per value until FE_ISO8583_MSG_Free. */
typedef struct FE_ISO8583_MSG_S {
    unsigned char *sPtrNext;
    unsigned char *sPtrEnd;
    FE_ISO8583_MSG_FIELD field[FE_ISO8583_MAX_FIELDS];
} FE_ISO8583_MSG;

/* The definition of one field: its type code, its fixed length or the
 * maximum of a variable field (digits for N, XN and Z, bytes otherwise), and
 * its length prefix kind. */
typedef struct FE_ISO8583_FIELD_DEF_S {
    uint8_t fieldType;
    uint16_t len;
    uint8_t varLen;
} FE_ISO8583_FIELD_DEF;

/* A definition table and its number of entries. */
typedef struct FE_ISO8583_HANDLER_S {
    const FE_ISO8583_FIELD_DEF *fieldArr;
    uint8_t fieldItems;
} FE_ISO8583_HANDLER;

/* Clears handler and stores the table and its count. FE_RESULT_ERROR for a
 * null handler. */
int FE_ISO8583_COMMON_SetHandler(const FE_ISO8583_FIELD_DEF *defs, uint8_t count,
                                 FE_ISO8583_HANDLER *handler);

/* Storage for a value of size bytes plus its NUL in field `field`: sets len
 * and ptr and returns the storage in *outPtr, terminated (zeroed as a whole
 * in dynamic mode; the caller fills the value). Dynamic mode replaces a
 * previous value (FE_RESULT_NOMEM leaves the field as it was); static mode
 * refuses a field that already has a value or a window too small
 * (FE_RESULT_ERROR). */
int _FE_ISO8583_MSG_AllocField(int field, uint16_t size, FE_ISO8583_MSG *msg,
                               unsigned char **outPtr);

/* Within the engine: mask[f / 64] bit f % 64 is set when field f is present.
 * Built without a branch per field, so that walking the present fields costs
 * one step per field present rather than one per field defined. */
void _FE_ISO8583_MSG_PresenceMask(const FE_ISO8583_MSG *msg, uint64_t mask[3]);

/* Index of the lowest set bit of a nonzero word. */
static inline int _FE_ISO8583_LowestBit(uint64_t w)
{
    return __builtin_ctzll(w);
}

#ifdef __cplusplus
}
#endif

#endif /* FE_ISO8583_COMMON_H */
