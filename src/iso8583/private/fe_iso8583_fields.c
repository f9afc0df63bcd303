/*
 * Converts message fields between their in-memory values and the wire form. The dispatchers look
 * up a field's definition and call the packer or unpacker that fieldTypeArr holds for its type.
 * These handle the length prefix first, through VarLen_Put or VarLen_Get, then the body. They work
 * on a local copy of the position and store it back only on success, so after an error the
 * caller's pointer has not moved. Unpackers finish their checks on the input before they take
 * storage from the message, because static storage cannot be given back.
 */
#include "fe_iso8583_fields.h"

#include <stdbool.h>
#include <string.h>

/* Entries are placed by position, so their order must follow the type codes, and within an entry
   the unpacker comes first. A new type code needs its row at the matching index. */
const FE_ISO8583_TYPE fieldTypeArr[FE_ISO8583_FT_COUNT] = {
    {_unpack_iso_ASCHEX, _pack_iso_ASCHEX}, /* N */
    {_unpack_iso_BINARY, _pack_iso_BINARY}, /* NS */
    {_unpack_iso_ASCHEX, _pack_iso_ASCHEX}, /* XN */
    {_unpack_iso_ASCII, _pack_iso_ASCII},   /* A */
    {_unpack_iso_ASCII, _pack_iso_ASCII},   /* AN */
    {_unpack_iso_ASCII, _pack_iso_ASCII},   /* ANS */
    {_unpack_iso_ASCII, _pack_iso_ASCII},   /* ANSB */
    {_unpack_iso_ASCII, _pack_iso_ASCII},   /* ANP */
    {_unpack_iso_BINARY, _pack_iso_BINARY}, /* B */
    {_unpack_iso_Z, _pack_iso_Z},           /* Z */
    {_unpack_iso_BITMAP, _pack_iso_BITMAP}, /* BMP */
};

/* Nibble to character when numeric fields are unpacked. Nibbles 10 to 15 come out as the letters A
   to F and do not fail the field. */
static const char kHexUpper[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

/* Bit order reversed within a byte: the bitmap counts from the most
 * significant bit, the presence masks from the least. */
static const unsigned char kRev8[256] = {
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0,
    0x08, 0x88, 0x48, 0xC8, 0x28, 0xA8, 0x68, 0xE8, 0x18, 0x98, 0x58, 0xD8, 0x38, 0xB8, 0x78, 0xF8,
    0x04, 0x84, 0x44, 0xC4, 0x24, 0xA4, 0x64, 0xE4, 0x14, 0x94, 0x54, 0xD4, 0x34, 0xB4, 0x74, 0xF4,
    0x0C, 0x8C, 0x4C, 0xCC, 0x2C, 0xAC, 0x6C, 0xEC, 0x1C, 0x9C, 0x5C, 0xDC, 0x3C, 0xBC, 0x7C, 0xFC,
    0x02, 0x82, 0x42, 0xC2, 0x22, 0xA2, 0x62, 0xE2, 0x12, 0x92, 0x52, 0xD2, 0x32, 0xB2, 0x72, 0xF2,
    0x0A, 0x8A, 0x4A, 0xCA, 0x2A, 0xAA, 0x6A, 0xEA, 0x1A, 0x9A, 0x5A, 0xDA, 0x3A, 0xBA, 0x7A, 0xFA,
    0x06, 0x86, 0x46, 0xC6, 0x26, 0xA6, 0x66, 0xE6, 0x16, 0x96, 0x56, 0xD6, 0x36, 0xB6, 0x76, 0xF6,
    0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0x6E, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E, 0xBE, 0x7E, 0xFE,
    0x01, 0x81, 0x41, 0xC1, 0x21, 0xA1, 0x61, 0xE1, 0x11, 0x91, 0x51, 0xD1, 0x31, 0xB1, 0x71, 0xF1,
    0x09, 0x89, 0x49, 0xC9, 0x29, 0xA9, 0x69, 0xE9, 0x19, 0x99, 0x59, 0xD9, 0x39, 0xB9, 0x79, 0xF9,
    0x05, 0x85, 0x45, 0xC5, 0x25, 0xA5, 0x65, 0xE5, 0x15, 0x95, 0x55, 0xD5, 0x35, 0xB5, 0x75, 0xF5,
    0x0D, 0x8D, 0x4D, 0xCD, 0x2D, 0xAD, 0x6D, 0xED, 0x1D, 0x9D, 0x5D, 0xDD, 0x3D, 0xBD, 0x7D, 0xFD,
    0x03, 0x83, 0x43, 0xC3, 0x23, 0xA3, 0x63, 0xE3, 0x13, 0x93, 0x53, 0xD3, 0x33, 0xB3, 0x73, 0xF3,
    0x0B, 0x8B, 0x4B, 0xCB, 0x2B, 0xAB, 0x6B, 0xEB, 0x1B, 0x9B, 0x5B, 0xDB, 0x3B, 0xBB, 0x7B, 0xFB,
    0x07, 0x87, 0x47, 0xC7, 0x27, 0xA7, 0x67, 0xE7, 0x17, 0x97, 0x57, 0xD7, 0x37, 0xB7, 0x77, 0xF7,
    0x0F, 0x8F, 0x4F, 0xCF, 0x2F, 0xAF, 0x6F, 0xEF, 0x1F, 0x9F, 0x5F, 0xDF, 0x3F, 0xBF, 0x7F, 0xFF,
};

/* Bytes left before end. A position at or past end gives 0, since a negative difference turned
   into size_t would look like a huge amount of room. */
static size_t room(const unsigned char *p, const unsigned char *end)
{
    return p < end ? (size_t)(end - p) : 0;
}

/* ---- Length prefixes ---- */

int VarLen_Put(uint8_t kind, uint16_t actualLen, uint16_t *ioReqLen, unsigned char **ioPtr,
               const unsigned char *end)
{
    /* The prefix is written first and *ioPtr moved behind it, so the caller's own room check
       afterwards covers the body alone. */
    if (ioReqLen == NULL || ioPtr == NULL || *ioPtr == NULL)
        return FE_RESULT_ERROR;
    unsigned n = actualLen;
    unsigned char *p = *ioPtr;
    switch (kind) {
    /* Nothing is written and *ioReqLen keeps the definition's length. The value's length is not
       compared here, which is why the packers test n > req themselves or, for track 2, demand an
       exact length. */
    case FE_ISO8583_VL_FIXED:
        return FE_RESULT_OK;
    case FE_ISO8583_VL_LL:
        if (n > 99 || n > *ioReqLen || room(p, end) < 1)
            return FE_RESULT_ERROR;
        /* One BCD byte, tens in the high nibble: 37 becomes 0x37. */
        p[0] = (unsigned char)(((n / 10) << 4) | (n % 10));
        *ioPtr = p + 1;
        break;
    case FE_ISO8583_VL_LLL:
        if (n > 999 || n > *ioReqLen || room(p, end) < 2)
            return FE_RESULT_ERROR;
        /* Three digits in two bytes leave the top nibble zero: 123 becomes 0x01 0x23. n / 100 is
           at most 9 here, so it fits the low nibble. */
        p[0] = (unsigned char)(n / 100);
        p[1] = (unsigned char)((((n / 10) % 10) << 4) | (n % 10));
        *ioPtr = p + 2;
        break;
    case FE_ISO8583_VL_LLLL:
        if (n > 9999 || n > *ioReqLen || room(p, end) < 2)
            return FE_RESULT_ERROR;
        /* Four digits fill both bytes: 1234 becomes 0x12 0x34. */
        p[0] = (unsigned char)(((n / 1000) << 4) | ((n / 100) % 10));
        p[1] = (unsigned char)((((n / 10) % 10) << 4) | (n % 10));
        *ioPtr = p + 2;
        break;
    default:
        return FE_RESULT_ERROR;
    }
    *ioReqLen = actualLen;
    return FE_RESULT_OK;
}

int VarLen_Get(const unsigned char **ioPtr, const unsigned char *end, uint8_t kind,
               uint16_t maxLen, uint16_t *outLen)
{
    if (ioPtr == NULL || *ioPtr == NULL || outLen == NULL)
        return FE_RESULT_ERROR;
    size_t bytes;
    switch (kind) {
    case FE_ISO8583_VL_FIXED:
        *outLen = maxLen;
        /* No prefix to consume, so *ioPtr stays and the body starts right there. */
        return FE_RESULT_OK;
    case FE_ISO8583_VL_LL:
        bytes = 1;
        break;
    case FE_ISO8583_VL_LLL:
    /* Both kinds take two bytes and are decoded alike; what keeps an LLL length within three
       digits is the comparison with maxLen, not the kind. */
    case FE_ISO8583_VL_LLLL:
        bytes = 2;
        break;
    default:
        return FE_RESULT_ERROR;
    }
    const unsigned char *p = *ioPtr;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;
    unsigned value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned hi = p[i] >> 4, lo = p[i] & 0x0F;
        if (hi > 9 || lo > 9)
            return FE_RESULT_ERROR;
        /* Each byte adds two decimal digits: 0x01 0x23 gives 1, then 1 * 100 + 23 = 123. */
        value = value * 100 + hi * 10 + lo;
    }
    /* A length above the definition's maximum is never written by a packer;
     * taking it would misread every field behind it. */
    if (value > maxLen)
        return FE_RESULT_ERROR;
    *outLen = (uint16_t)value;
    *ioPtr = p + bytes;
    return FE_RESULT_OK;
}

/* ---- Dispatch ---- */

static const FE_ISO8583_FIELD_DEF *lookup(int field, const FE_ISO8583_HANDLER *handler)
{
    /* The index is checked against the message's field array as well as the table's count, because
       fieldItems can hold up to 255 while a message has 129 fields. */
    if (handler == NULL || handler->fieldArr == NULL || field < 0 ||
        field >= FE_ISO8583_MAX_FIELDS || field >= handler->fieldItems)
        return NULL;
    const FE_ISO8583_FIELD_DEF *def = &handler->fieldArr[field];
    /* The type code indexes fieldTypeArr in the dispatchers, so a code outside that array is
       treated like a missing definition. */
    return def->fieldType < FE_ISO8583_FT_COUNT ? def : NULL;
}

int _FE_ISO8583_FIELD_Pack(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_HANDLER *handler,
                           unsigned char **ioPtr, const unsigned char *end)
{
    const FE_ISO8583_FIELD_DEF *def = lookup(field, handler);
    if (def == NULL || msg == NULL || ioPtr == NULL || *ioPtr == NULL)
        return FE_RESULT_ERROR;
    /* The packers use msg, def and *ioPtr without testing them for null; the checks above are what
       they rely on. */
    return fieldTypeArr[def->fieldType].packFunc(field, msg, def, ioPtr, end);
}

int _FE_ISO8583_FIELD_Unpack(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_HANDLER *handler,
                             const unsigned char **ioPtr, const unsigned char *end)
{
    const FE_ISO8583_FIELD_DEF *def = lookup(field, handler);
    if (def == NULL || msg == NULL || ioPtr == NULL || *ioPtr == NULL)
        return FE_RESULT_ERROR;
    return fieldTypeArr[def->fieldType].unpackFunc(field, msg, def, ioPtr, end);
}

/* The present value of a field the packers read; null when absent. */
static const FE_ISO8583_MSG_FIELD *value_of(int field, const FE_ISO8583_MSG *msg)
{
    /* Presence depends on ptr and not on len: an announced but unread field has len 1 and no
       value, while an empty value has len 0 and still packs. */
    const FE_ISO8583_MSG_FIELD *f = &msg->field[field];
    return f->ptr != NULL ? f : NULL;
}

/* ---- N, XN ---- */

int _pack_iso_ASCHEX(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end)
{
    const FE_ISO8583_MSG_FIELD *f = value_of(field, msg);
    if (f == NULL)
        return FE_RESULT_ERROR;
    const unsigned char *v = f->ptr;
    uint16_t n = f->len;
    uint16_t req = def->len;
    unsigned char *p = *ioPtr;
    /* For a variable field req becomes n, so no alignment bytes arise later. For a fixed field req
       stays the definition's length and n > req catches a value that is too long. */
    if (VarLen_Put(def->varLen, n, &req, &p, end) != FE_RESULT_OK || n > req)
        return FE_RESULT_ERROR;
    /* Two digits a byte, rounded up, so an odd count takes a whole extra nibble. */
    size_t bytes = ((size_t)req + 1) / 2;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;

    /* Right alignment: leading bytes the value does not reach are 0x00, and an
     * odd value starts with a zero pad nibble. Only decimal digits are
     * numeric; anything else fails the field (the output stays partly
     * written, as after any packing error). */
    size_t lead = bytes - ((size_t)n + 1) / 2;
    /* Example: "123" in a fixed field of 6 digits has bytes 3 and lead 3 - 2 = 1, and is written
       as 0x00 0x01 0x23. */
    unsigned char *q = p;
    if (lead)
        memset(q, 0, lead);
    q += lead;
    const unsigned char *c = v, *ce = v + n;
    if (n & 1u) {
        /* The subtraction is unsigned, so a character below "0" wraps to a large number and the
           single test d > 9 refuses both sides of the digit range. */
        unsigned d = (unsigned)*c++ - '0';
        if (d > 9)
            return FE_RESULT_ERROR;
        *q++ = (unsigned char)d;
    }
    /* An even number of digits is left here, since the odd one went out above, so c[1] is always
       within the value. */
    for (; c < ce; c += 2) {
        unsigned hi = (unsigned)c[0] - '0', lo = (unsigned)c[1] - '0';
        if (hi > 9 || lo > 9)
            return FE_RESULT_ERROR;
        *q++ = (unsigned char)(hi << 4 | lo);
    }
    *ioPtr = p + bytes;
    return FE_RESULT_OK;
}

int _unpack_iso_ASCHEX(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end)
{
    const unsigned char *p = *ioPtr;
    uint16_t n;
    if (VarLen_Get(&p, end, def->varLen, def->len, &n) != FE_RESULT_OK)
        return FE_RESULT_ERROR;
    /* For a fixed field n is the definition's length, so leading zeros become part of the value:
       "123" packed into 6 digits reads back as "000123". */
    size_t bytes = ((size_t)n + 1) / 2;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;
    unsigned char *out;
    /* Taken only once the whole body is known to lie before end; nothing after this point can
       fail. */
    int rc = _FE_ISO8583_MSG_AllocField(field, n, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    const unsigned char *q = p, *qe = p + bytes;
    /* With an odd count the first byte carries a single digit in its low nibble: 0x01 0x23 with n
       3 gives "123". Starting with a full pair would write one character too many. */
    if (n & 1u)
        *out++ = (unsigned char)kHexUpper[*q++ & 0x0F]; /* the pad nibble is not part of it */
    /* The remaining bytes give two characters each, so together with the odd digit exactly n are
       written and the NUL set by the allocator stays in place. */
    for (; q < qe; ++q, out += 2) {
        out[0] = (unsigned char)kHexUpper[*q >> 4];
        out[1] = (unsigned char)kHexUpper[*q & 0x0F];
    }
    *ioPtr = qe;
    return FE_RESULT_OK;
}

/* ---- Text and binary ---- */

static int pack_padded(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       unsigned char **ioPtr, const unsigned char *end, unsigned char filler)
{
    /* Shared by the text and binary packers, which differ only in the filler byte. */
    const FE_ISO8583_MSG_FIELD *f = value_of(field, msg);
    if (f == NULL)
        return FE_RESULT_ERROR;
    uint16_t n = f->len;
    uint16_t req = def->len;
    unsigned char *p = *ioPtr;
    if (VarLen_Put(def->varLen, n, &req, &p, end) != FE_RESULT_OK || n > req)
        return FE_RESULT_ERROR;
    if (room(p, end) < req)
        return FE_RESULT_ERROR;
    if (n)
        memcpy(p, f->ptr, n);
    /* Only a fixed field can have req above n: "AB" in a field of 8 is followed by six fillers. A
       variable field has req equal to n after VarLen_Put. */
    if (req > n)
        memset(p + n, filler, (size_t)(req - n));
    *ioPtr = p + req;
    return FE_RESULT_OK;
}

static int unpack_bytes(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                        const unsigned char **ioPtr, const unsigned char *end)
{
    const unsigned char *p = *ioPtr;
    uint16_t n;
    /* The order matters: VarLen_Get sets n and moves p past the prefix, and only then does the
       room test apply to the body. */
    if (VarLen_Get(&p, end, def->varLen, def->len, &n) != FE_RESULT_OK || room(p, end) < n)
        return FE_RESULT_ERROR;
    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, n, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    /* The bytes are copied as they stand, so the padding of a fixed field stays in the value and
       counts in its len. */
    if (n)
        memcpy(out, p, n);
    *ioPtr = p + n;
    return FE_RESULT_OK;
}

int _pack_iso_ASCII(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                    unsigned char **ioPtr, const unsigned char *end)
{
    return pack_padded(field, msg, def, ioPtr, end, ' ');
}

int _unpack_iso_ASCII(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                      const unsigned char **ioPtr, const unsigned char *end)
{
    /* Trailing blanks are kept; a caller that wants the bare text has to trim them. */
    return unpack_bytes(field, msg, def, ioPtr, end);
}

int _pack_iso_BINARY(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end)
{
    return pack_padded(field, msg, def, ioPtr, end, 0x00);
}

int _unpack_iso_BINARY(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end)
{
    return unpack_bytes(field, msg, def, ioPtr, end);
}

/* ---- Z (track 2) ---- */

/* Nibble -> character of a track-2 value; 0 marks a nibble that is not one. */
static const char kZChar[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                '8', '9', 0,   0,   0,   '=', 0,   0};

static bool z_nibble(char c, unsigned char *out)
{
    /* Going through unsigned char keeps a character above 127 from being sign-extended. Characters
       below "0" wrap to large values and fail d <= 9. */
    unsigned d = (unsigned)(unsigned char)c - '0';
    if (d <= 9) {
        *out = (unsigned char)d;
        return true;
    }
    if (c == '=') {
        *out = 0x0D;
        return true;
    }
    return false;
}

int vyt_helper_XXtoZ(const char *from, unsigned char *out)
{
    if (from == NULL || out == NULL)
        return FE_RESULT_ERROR;
    *out = 0;
    /* lo stays 0 when the second character is the NUL, so a lone "5" gives 0x50. */
    unsigned char hi = 0, lo = 0;
    if (from[0] == '\0')
        return FE_RESULT_OK;
    /* from[1] is read only after from[0] proved not to be the terminator, so a one-character
       string is not read past its NUL. */
    if (!z_nibble(from[0], &hi) || (from[1] != '\0' && !z_nibble(from[1], &lo)))
        return FE_RESULT_ERROR;
    *out = (unsigned char)((hi << 4) | lo);
    return FE_RESULT_OK;
}

int _pack_iso_Z(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                unsigned char **ioPtr, const unsigned char *end)
{
    const FE_ISO8583_MSG_FIELD *f = value_of(field, msg);
    if (f == NULL)
        return FE_RESULT_ERROR;
    const char *v = (const char *)f->ptr;
    uint16_t n = f->len;
    /* A fixed field must be filled exactly: a shorter value could not be read
     * back, since the reader takes the definition's count of characters. */
    if (n > 2 * FE_ISO8583_Z_WORK_BYTES || (def->varLen == FE_ISO8583_VL_FIXED && n != def->len))
        return FE_RESULT_ERROR;

    /* The nibbles are built here first, so a bad character is found before the prefix or any other
       byte reaches the output. The length check above keeps n within the 60 characters this area
       holds. */
    unsigned char work[FE_ISO8583_Z_WORK_BYTES];
    size_t bytes = ((size_t)n + 1) / 2;
    unsigned char hi, lo;
    /* Handles whole pairs only; i + 1 < n stops before a last single character and also covers n
       0. */
    for (uint16_t i = 0; i + 1 < n; i += 2) {
        if (!z_nibble(v[i], &hi) || !z_nibble(v[i + 1], &lo))
            return FE_RESULT_ERROR;
        work[i / 2] = (unsigned char)(hi << 4 | lo);
    }
    /* Unlike N fields, track 2 is left-aligned: the odd character takes the high nibble and the
       low one is a zero pad. "12=" becomes 0x12 0xD0. */
    if (n & 1u) {
        if (!z_nibble(v[n - 1], &hi))
            return FE_RESULT_ERROR;
        work[n / 2] = (unsigned char)(hi << 4);
    }

    uint16_t req = def->len;
    unsigned char *p = *ioPtr;
    /* Here bytes is the body size and n the character count, so the prefix for "12=" says 3
       although two bytes follow. */
    if (VarLen_Put(def->varLen, n, &req, &p, end) != FE_RESULT_OK || n > req ||
        room(p, end) < bytes)
        return FE_RESULT_ERROR;
    if (bytes)
        memcpy(p, work, bytes);
    *ioPtr = p + bytes;
    return FE_RESULT_OK;
}

int _unpack_iso_Z(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                  const unsigned char **ioPtr, const unsigned char *end)
{
    const unsigned char *p = *ioPtr;
    uint16_t n;
    if (VarLen_Get(&p, end, def->varLen, def->len, &n) != FE_RESULT_OK)
        return FE_RESULT_ERROR;
    /* whole counts the bytes with two characters; with an odd n one more byte follows, which bytes
       includes and whole does not. */
    size_t bytes = ((size_t)n + 1) / 2, whole = n / 2;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;
    /* Only digits and the separator are track-2 characters; the pad nibble of
     * an odd count is not read. Checked before any storage is taken. */
    for (size_t k = 0; k < whole; ++k)
        if (kZChar[p[k] >> 4] == 0 || kZChar[p[k] & 0x0F] == 0)
            return FE_RESULT_ERROR;
    /* Only the high nibble is tested, matching the packer, which puts the last odd character
       there. */
    if ((n & 1u) && kZChar[p[whole] >> 4] == 0)
        return FE_RESULT_ERROR;
    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, n, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    /* The same nibbles were checked above, so no lookup yields the 0 marker and the value holds no
       early NUL. */
    for (size_t k = 0; k < whole; ++k, out += 2) {
        out[0] = (unsigned char)kZChar[p[k] >> 4];
        out[1] = (unsigned char)kZChar[p[k] & 0x0F];
    }
    if (n & 1u)
        *out = (unsigned char)kZChar[p[whole] >> 4];
    *ioPtr = p + bytes;
    return FE_RESULT_OK;
}

/* ---- Bitmap ---- */

#define BITMAP_BLOCK 8
#define FIELD_NOT_CARRIED 65 /* its bit would announce a third block */

int _FE_ISO8583_BITMAP_PackMask(const uint64_t present[3], unsigned char **ioPtr,
                                const unsigned char *end)
{
    /* The bitmap has no position for field 65: sending its bytes would shift
     * every field behind it at the receiver. */
    if (present[1] & ((uint64_t)1 << (FIELD_NOT_CARRIED - 64)))
        return FE_RESULT_ERROR;
    /* Bit k of q0 / q1 is field k + 1 / k + 65, the bitmap's own numbering;
     * fields 0 and 1 have no bit. */
    uint64_t q0 = ((present[0] & ~(uint64_t)3) >> 1) | (present[1] << 63);
    /* Field 128 sits alone in present[2] and lands in bit 63, the last bit of the secondary block.
       Masking out fields 0 and 1 above matters because field 1 would otherwise land in bit 0, the
       announcing bit. */
    uint64_t q1 = (present[1] >> 1) | (present[2] << 63);
    /* Must be decided before that bit is set, and from q1 alone: fields up to 64 fit the primary
       block. */
    bool secondary = q1 != 0;
    if (secondary)
        q0 |= 1; /* the first bit announces the secondary block */
    size_t size = secondary ? 2 * BITMAP_BLOCK : BITMAP_BLOCK;
    unsigned char *p = *ioPtr;
    if (room(p, end) < size)
        return FE_RESULT_ERROR;
    /* Takes the words from their low byte up and reverses each byte. Field 2 alone gives q0 = 2
       and a first byte of 0x40. With field 70 added, q0 = 3 gives 0xC0 and q1 = 0x20 gives 0x04 as
       the first secondary byte. */
    for (int i = 0; i < BITMAP_BLOCK; ++i)
        p[i] = kRev8[(q0 >> (8 * i)) & 0xFF];
    if (secondary)
        for (int i = 0; i < BITMAP_BLOCK; ++i)
            p[BITMAP_BLOCK + i] = kRev8[(q1 >> (8 * i)) & 0xFF];
    *ioPtr = p + size;
    return FE_RESULT_OK;
}

void _FE_ISO8583_BITMAP_Marks(const unsigned char *blocks, size_t blockCount, uint64_t marked[3])
{
    /* Fields 2-64 from the primary block, 66-128 from the secondary one; the
     * first bit of each block only announces the next block. */
    uint64_t r0 = 0, r1 = 0; /* bit k: field k + 1 / k + 65 */
    /* The reverse of the packing step: a first byte of 0x40 turns into 0x02, so bit 1 of r0 stands
       for field 2. Blocks beyond the second are not read. */
    if (blockCount >= 1)
        for (int i = 0; i < BITMAP_BLOCK; ++i)
            r0 |= (uint64_t)kRev8[blocks[i]] << (8 * i);
    if (blockCount >= 2)
        for (int i = 0; i < BITMAP_BLOCK; ++i)
            r1 |= (uint64_t)kRev8[blocks[BITMAP_BLOCK + i]] << (8 * i);
    /* The announcing bits must go before the shift, or they would be marked as fields 1 and 65. */
    r0 &= ~(uint64_t)1;
    r1 &= ~(uint64_t)1;
    /* Moves from the bitmap's numbering to mask[f / 64] bit f % 64, one place up. Bit 63 of each
       word crosses into the next: field 64 becomes bit 0 of marked[1], field 128 bit 0 of
       marked[2]. */
    marked[0] = r0 << 1;
    marked[1] = (r0 >> 63) | (r1 << 1);
    marked[2] = r1 >> 63;
}

int _pack_iso_BITMAP(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end)
{
    (void)field;
    (void)def;
    uint64_t present[3];
    /* The bitmap is computed from the fields present now. A bitmap value stored in the message,
       for instance by an earlier unpack, is not used. */
    _FE_ISO8583_MSG_PresenceMask(msg, present);
    return _FE_ISO8583_BITMAP_PackMask(present, ioPtr, end);
}

int _unpack_iso_BITMAP(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end)
{
    (void)def;
    /* p stays at the first block for the copy and the marks, while q walks ahead to find where the
       bitmap ends. */
    const unsigned char *p = *ioPtr;
    size_t blocks = 0;
    const unsigned char *q = p;
    /* The bitmap's length is found by following the first bit of each block, not from the
       definition. Each block must lie wholly before end before its bytes are read. */
    for (;;) {
        if (room(q, end) < BITMAP_BLOCK)
            return FE_RESULT_ERROR;
        /* Reached from the third block on. Such a block passes only if it announces no field; its
           first bit may still call for another block. */
        if (blocks >= 2) {
            /* A third block would announce fields above 128. */
            if ((q[0] & 0x7F) != 0)
                return FE_RESULT_ERROR;
            for (int i = 1; i < BITMAP_BLOCK; ++i)
                if (q[i] != 0)
                    return FE_RESULT_ERROR;
        }
        ++blocks;
        bool more = (q[0] & 0x80) != 0;
        q += BITMAP_BLOCK;
        if (!more)
            break;
    }
    size_t size = blocks * BITMAP_BLOCK;
    /* The field length is 16 bits wide; without this test the cast below would cut 65536 down to
       0. */
    if (size > 0xFFFF)
        return FE_RESULT_ERROR;

    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, (uint16_t)size, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    memcpy(out, p, size);

    /* Mark the announced fields that are still absent. */
    uint64_t marked[3];
    _FE_ISO8583_BITMAP_Marks(p, blocks, marked);
    /* Visits just the set bits: each round takes the lowest one and bits &= bits - 1 clears it. In
       word 2 only bit 0 can be set, so the index ends at 128. */
    for (int w = 0; w < 3; ++w)
        for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
            FE_ISO8583_MSG_FIELD *mf = &msg->field[w * 64 + _FE_ISO8583_LowestBit(bits)];
            /* A field that already has a value keeps its real len; overwriting it with 1 would cut
               the value short. */
            if (mf->ptr == NULL)
                mf->len = 1;
        }
    *ioPtr = q;
    return FE_RESULT_OK;
}
