#include "fe_iso8583_fields.h"

#include <stdbool.h>
#include <string.h>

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

static const char kHexUpper[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

static size_t room(const unsigned char *p, const unsigned char *end)
{
    return p < end ? (size_t)(end - p) : 0;
}

/* ---- Length prefixes ---- */

int VarLen_Put(uint8_t kind, uint16_t actualLen, uint16_t *ioReqLen, unsigned char **ioPtr,
               const unsigned char *end)
{
    if (ioReqLen == NULL || ioPtr == NULL || *ioPtr == NULL)
        return FE_RESULT_ERROR;
    unsigned n = actualLen;
    unsigned char *p = *ioPtr;
    switch (kind) {
    case FE_ISO8583_VL_FIXED:
        return FE_RESULT_OK;
    case FE_ISO8583_VL_LL:
        if (n > 99 || n > *ioReqLen || room(p, end) < 1)
            return FE_RESULT_ERROR;
        p[0] = (unsigned char)(((n / 10) << 4) | (n % 10));
        *ioPtr = p + 1;
        break;
    case FE_ISO8583_VL_LLL:
        if (n > 999 || n > *ioReqLen || room(p, end) < 2)
            return FE_RESULT_ERROR;
        p[0] = (unsigned char)(n / 100);
        p[1] = (unsigned char)((((n / 10) % 10) << 4) | (n % 10));
        *ioPtr = p + 2;
        break;
    case FE_ISO8583_VL_LLLL:
        if (n > 9999 || n > *ioReqLen || room(p, end) < 2)
            return FE_RESULT_ERROR;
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
        return FE_RESULT_OK;
    case FE_ISO8583_VL_LL:
        bytes = 1;
        break;
    case FE_ISO8583_VL_LLL:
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
    if (handler == NULL || handler->fieldArr == NULL || field < 0 ||
        field >= FE_ISO8583_MAX_FIELDS || field >= handler->fieldItems)
        return NULL;
    const FE_ISO8583_FIELD_DEF *def = &handler->fieldArr[field];
    return def->fieldType < FE_ISO8583_FT_COUNT ? def : NULL;
}

int _FE_ISO8583_FIELD_Pack(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_HANDLER *handler,
                           unsigned char **ioPtr, const unsigned char *end)
{
    const FE_ISO8583_FIELD_DEF *def = lookup(field, handler);
    if (def == NULL || msg == NULL || ioPtr == NULL || *ioPtr == NULL)
        return FE_RESULT_ERROR;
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
    for (uint16_t i = 0; i < n; ++i)
        if (v[i] < '0' || v[i] > '9')
            return FE_RESULT_ERROR;

    uint16_t req = def->len;
    unsigned char *p = *ioPtr;
    if (VarLen_Put(def->varLen, n, &req, &p, end) != FE_RESULT_OK || n > req)
        return FE_RESULT_ERROR;
    size_t bytes = ((size_t)req + 1) / 2;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;

    /* Right alignment: leading bytes the value does not reach stay 0x00, and an
     * odd value starts with a zero pad nibble. */
    memset(p, 0, bytes);
    unsigned char *q = p + bytes - ((size_t)n + 1) / 2;
    uint16_t i = 0;
    if (n & 1u)
        *q++ = (unsigned char)(v[i++] - '0');
    for (; i < n; i += 2)
        *q++ = (unsigned char)(((v[i] - '0') << 4) | (v[i + 1] - '0'));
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
    size_t bytes = ((size_t)n + 1) / 2;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;
    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, n, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    const unsigned char *q = p;
    uint16_t k = 0;
    if (n & 1u)
        out[k++] = (unsigned char)kHexUpper[*q++ & 0x0F]; /* the pad nibble is not part of it */
    for (; k < n; ++q) {
        out[k++] = (unsigned char)kHexUpper[*q >> 4];
        out[k++] = (unsigned char)kHexUpper[*q & 0x0F];
    }
    *ioPtr = p + bytes;
    return FE_RESULT_OK;
}

/* ---- Text and binary ---- */

static int pack_padded(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       unsigned char **ioPtr, const unsigned char *end, unsigned char filler)
{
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
    if (VarLen_Get(&p, end, def->varLen, def->len, &n) != FE_RESULT_OK || room(p, end) < n)
        return FE_RESULT_ERROR;
    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, n, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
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

static bool z_nibble(char c, unsigned char *out)
{
    if (c >= '0' && c <= '9') {
        *out = (unsigned char)(c - '0');
        return true;
    }
    if (c == '=') {
        *out = 0x0D;
        return true;
    }
    if (c == '\0') {
        *out = 0;
        return true;
    }
    return false;
}

int vyt_helper_XXtoZ(const char *from, unsigned char *out)
{
    if (from == NULL || out == NULL)
        return FE_RESULT_ERROR;
    unsigned char hi, lo = 0;
    *out = 0;
    if (!z_nibble(from[0], &hi) || (from[0] != '\0' && !z_nibble(from[1], &lo)))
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

    unsigned char work[FE_ISO8583_Z_WORK_BYTES];
    size_t bytes = ((size_t)n + 1) / 2;
    for (uint16_t i = 0; i < n; i += 2) {
        char pair[2] = {v[i], i + 1 < n ? v[i + 1] : '\0'};
        if (pair[0] == '\0' || (i + 1 < n && pair[1] == '\0') ||
            vyt_helper_XXtoZ(pair, &work[i / 2]) != FE_RESULT_OK)
            return FE_RESULT_ERROR;
    }

    uint16_t req = def->len;
    unsigned char *p = *ioPtr;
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
    size_t bytes = ((size_t)n + 1) / 2;
    if (room(p, end) < bytes)
        return FE_RESULT_ERROR;
    /* Only digits and the separator are track-2 characters; the pad nibble of
     * an odd count is not read. */
    for (uint16_t k = 0; k < n; ++k) {
        unsigned nib = (k & 1u) ? (p[k / 2] & 0x0F) : (p[k / 2] >> 4);
        if (nib > 9 && nib != 0x0D)
            return FE_RESULT_ERROR;
    }
    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, n, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    for (uint16_t k = 0; k < n; ++k) {
        unsigned nib = (k & 1u) ? (p[k / 2] & 0x0F) : (p[k / 2] >> 4);
        out[k] = (unsigned char)(nib == 0x0D ? '=' : '0' + nib);
    }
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
    uint64_t words[3] = {present[0] & ~(uint64_t)3, present[1], present[2]}; /* 0, 1 have no bit */
    unsigned char bm[2 * BITMAP_BLOCK] = {0};
    for (int w = 0; w < 3; ++w)
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            int bit = w * 64 + _FE_ISO8583_LowestBit(bits) - 1; /* field k is bit k, from 1 */
            bm[bit / 8] |= (unsigned char)(0x80u >> (bit % 8));
        }
    bool secondary = ((words[1] & ~(uint64_t)1) | words[2]) != 0; /* field 64 is primary */
    if (secondary)
        bm[0] |= 0x80;
    size_t size = secondary ? 2 * BITMAP_BLOCK : BITMAP_BLOCK;
    unsigned char *p = *ioPtr;
    if (room(p, end) < size)
        return FE_RESULT_ERROR;
    memcpy(p, bm, size);
    *ioPtr = p + size;
    return FE_RESULT_OK;
}

void _FE_ISO8583_BITMAP_Marks(const unsigned char *blocks, size_t blockCount, uint64_t marked[3])
{
    /* Fields 2-64 from the primary block, 66-128 from the secondary one; the
     * first bit of each block only announces the next block. */
    marked[0] = marked[1] = marked[2] = 0;
    for (size_t b = 0; b < blockCount && b < 2; ++b)
        for (int i = 0; i < BITMAP_BLOCK; ++i)
            for (unsigned bits = blocks[b * BITMAP_BLOCK + i]; bits != 0; bits &= bits - 1) {
                int k = __builtin_ctz(bits); /* bit within the byte, 0 = last */
                int field = (int)b * 64 + i * 8 + (7 - k) + 1; /* the first bit counts as 1 */
                if (field % 64 != 1)
                    marked[field / 64] |= (uint64_t)1 << (field % 64);
            }
}

int _pack_iso_BITMAP(int field, const FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                     unsigned char **ioPtr, const unsigned char *end)
{
    (void)field;
    (void)def;
    uint64_t present[3];
    _FE_ISO8583_MSG_PresenceMask(msg, present);
    return _FE_ISO8583_BITMAP_PackMask(present, ioPtr, end);
}

int _unpack_iso_BITMAP(int field, FE_ISO8583_MSG *msg, const FE_ISO8583_FIELD_DEF *def,
                       const unsigned char **ioPtr, const unsigned char *end)
{
    (void)def;
    const unsigned char *p = *ioPtr;
    size_t blocks = 0;
    const unsigned char *q = p;
    for (;;) {
        if (room(q, end) < BITMAP_BLOCK)
            return FE_RESULT_ERROR;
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
    for (int w = 0; w < 3; ++w)
        for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
            FE_ISO8583_MSG_FIELD *mf = &msg->field[w * 64 + _FE_ISO8583_LowestBit(bits)];
            if (mf->ptr == NULL)
                mf->len = 1;
        }
    *ioPtr = q;
    return FE_RESULT_OK;
}
