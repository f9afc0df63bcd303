/* Packers and unpackers of each field type, and the length prefixes. Every
 * packer writes at *ioPtr and never at or past `end`; every unpacker reads at
 * *ioPtr and never at or past `end`; both advance *ioPtr past what they
 * wrote or read. */
#ifndef FE_ISO8583_FIELDS_H
#define FE_ISO8583_FIELDS_H

#include "fe_iso8583_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Track-2 values are packed in a work area of this many bytes (60
 * characters); longer values are refused. */
#define FE_ISO8583_Z_WORK_BYTES 30

typedef int (*FE_ISO8583_PACK_FUNC)(int field, const FE_ISO8583_MSG *msg,
                                    const FE_ISO8583_FIELD_DEF *def, unsigned char **ioPtr,
                                    const unsigned char *end);
typedef int (*FE_ISO8583_UNPACK_FUNC)(int field, FE_ISO8583_MSG *msg,
                                      const FE_ISO8583_FIELD_DEF *def,
                                      const unsigned char **ioPtr, const unsigned char *end);

/* The packer pair of one field type. */
typedef struct FE_ISO8583_TYPE_S {
    FE_ISO8583_UNPACK_FUNC unpackFunc;
    FE_ISO8583_PACK_FUNC packFunc;
} FE_ISO8583_TYPE;

/* One entry per type code, indexed by the code. */
extern const FE_ISO8583_TYPE fieldTypeArr[FE_ISO8583_FT_COUNT];

/* Look the field's type up in the handler and run its packer / unpacker.
 * FE_RESULT_ERROR for a field without a definition or an unknown type. */
int _FE_ISO8583_FIELD_Pack(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_HANDLER *handler,
                           unsigned char **ioPtr, const unsigned char *end);
int _FE_ISO8583_FIELD_Unpack(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_HANDLER *handler,
                             const unsigned char **ioPtr, const unsigned char *end);

/* N and XN: decimal digits, BCD two a byte, right-aligned in a fixed field.
 * Packing refuses any other character. */
int _pack_iso_ASCHEX(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end);
int _unpack_iso_ASCHEX(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end);
/* A to ANP: bytes as they are, a fixed field blank-padded on the right. */
int _pack_iso_ASCII(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                    unsigned char **ioPtr, const unsigned char *end);
int _unpack_iso_ASCII(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                      const unsigned char **ioPtr, const unsigned char *end);
/* NS and B: bytes as they are, a fixed field zero-padded on the right. */
int _pack_iso_BINARY(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end);
int _unpack_iso_BINARY(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end);
/* Z: digits and "=", two a byte, the prefix counting characters. */
int _pack_iso_Z(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                unsigned char **ioPtr, const unsigned char *end);
int _unpack_iso_Z(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                  const unsigned char **ioPtr, const unsigned char *end);
/* BMP: the primary block, and the secondary one when a field from 66 to 128
 * is present. Unpacking stores the blocks as the field's value and marks the
 * announced fields (len 1, ptr null). */
int _pack_iso_BITMAP(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end);
int _unpack_iso_BITMAP(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end);

/* Writes the length prefix of `kind` for a value of actualLen. On entry
 * *ioReqLen is the definition's length; on return the length the value must
 * fill (the definition's for a fixed field, actualLen for a variable one).
 * FE_RESULT_ERROR for an unknown kind, a value longer than the definition's
 * maximum or than the prefix can count, or no room for the prefix. */
int VarLen_Put(uint8_t kind, uint16_t actualLen, uint16_t *ioReqLen, unsigned char **ioPtr,
               const unsigned char *end);

/* Reads the length prefix of `kind` into *outLen (maxLen for a fixed field).
 * FE_RESULT_ERROR for an unknown kind, a prefix past `end`, a nibble that is
 * not a decimal digit, or a length above maxLen. */
int VarLen_Get(const unsigned char **ioPtr, const unsigned char *end, uint8_t kind,
               uint16_t maxLen, uint16_t *outLen);

/* Within the engine: the bitmap of the present fields given as a presence
 * mask (_FE_ISO8583_MSG_PresenceMask); FE_RESULT_ERROR when field 65 is
 * present or the bitmap does not fit. */
int _FE_ISO8583_BITMAP_PackMask(const uint64_t present[3], unsigned char **ioPtr,
                                const unsigned char *end);

/* Within the engine: the fields that `blockCount` 8-byte bitmap blocks at
 * `blocks` announce, as a mask like the presence mask. */
void _FE_ISO8583_BITMAP_Marks(const unsigned char *blocks, size_t blockCount, uint64_t marked[3]);

/* Packs the two track-2 characters from[0], from[1] into *out: a digit is its
 * nibble, "=" is 0xD, the terminating NUL is 0. Any other character leaves
 * *out 0 and gives FE_RESULT_ERROR. */
int vyt_helper_XXtoZ(const char *from, unsigned char *out);

#ifdef __cplusplus
}
#endif

#endif /* FE_ISO8583_FIELDS_H */
