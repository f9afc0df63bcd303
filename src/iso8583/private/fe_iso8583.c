/*
 * Holds an ISO 8583 message as a table of field values and converts it to and from wire bytes.
 * Setters reserve storage through a shared allocation helper and copy the caller's data in, and
 * getters return pointers to the stored values. Pack and Unpack walk bit masks of field numbers
 * and dispatch through fieldTypeArr, with one cursor advancing towards a fixed end. A message must
 * be initialised before use and must be empty before Unpack.
 */
#include "fe_iso8583.h"

#include <string.h>

#include "fe_iso8583_fields.h"
#include "fe_str.h"

static bool valid_field(int field)
{
    return field >= 0 && field < FE_ISO8583_MAX_FIELDS;
}

/* The mode is not stored separately: a message counts as static while either window pointer is
   set. A window used up to its last byte therefore still counts as static. */
static bool is_static(const FE_ISO8583_MSG *msg)
{
    return msg->sPtrNext != NULL || msg->sPtrEnd != NULL;
}

int FE_ISO8583_MSG_Init(unsigned char *staticBuf, uint16_t staticBufSize, FE_ISO8583_MSG *msg)
{
    if (msg == NULL)
        return FE_RESULT_ERROR;
    /* Old field pointers are overwritten, not freed, so a message holding allocated values has to
       go through FE_ISO8583_MSG_Free first. */
    memset(msg, 0, sizeof(*msg));
    if (staticBuf != NULL) {
        msg->sPtrNext = staticBuf;
        msg->sPtrEnd = staticBuf + staticBufSize;
    }
    return FE_RESULT_OK;
}

int FE_ISO8583_MSG_Free(FE_ISO8583_MSG *msg)
{
    if (msg == NULL)
        return FE_RESULT_ERROR;
    /* In static mode the values lie inside the caller's buffer and must not reach FE_MEM_free. */
    if (!is_static(msg))
        for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f)
            FE_MEM_free(msg->field[f].ptr);
    memset(msg, 0, sizeof(*msg));
    return FE_RESULT_OK;
}

int FE_ISO8583_MSG_SetField_Str(int field, const char *text, FE_ISO8583_MSG *msg)
{
    size_t n = FE_STR_StrLen(text);
    /* Must come before the cast: a length of 65536 would narrow to 0 and store an empty value
       instead of failing. */
    if (n > 0xFFFF)
        return FE_RESULT_ERROR;
    return FE_ISO8583_MSG_SetField_Bin(field, text, (uint16_t)n, msg);
}

int FE_ISO8583_MSG_SetField_Bin(int field, const void *data, uint16_t dataLen,
                                FE_ISO8583_MSG *msg)
{
    if (msg == NULL || !valid_field(field) || (data == NULL && dataLen != 0))
        return FE_RESULT_ERROR;
    unsigned char *out;
    int rc = _FE_ISO8583_MSG_AllocField(field, dataLen, msg, &out);
    if (rc != FE_RESULT_OK)
        return rc;
    /* A zero length may come with null data, which memcpy must not be given. */
    if (dataLen)
        memcpy(out, data, dataLen);
    return FE_RESULT_OK;
}

bool FE_ISO8583_MSG_HaveField(int field, const FE_ISO8583_MSG *msg)
{
    /* Presence depends on the pointer, not the length, so a zero-length value can still be
       present. */
    return msg != NULL && valid_field(field) && msg->field[field].ptr != NULL;
}

/* The result points at the message's own storage, not a copy. The caller must not free it, and in
   dynamic mode it dangles once the message is freed. */
int FE_ISO8583_MSG_GetField_Str(int field, const FE_ISO8583_MSG *msg, char **outPtr)
{
    if (outPtr == NULL)
        return FE_RESULT_ERROR;
    *outPtr = NULL;
    if (!FE_ISO8583_MSG_HaveField(field, msg))
        return FE_RESULT_ERROR;
    *outPtr = (char *)msg->field[field].ptr;
    return FE_RESULT_OK;
}

int FE_ISO8583_MSG_GetField_Bin(int field, const FE_ISO8583_MSG *msg, unsigned char **outPtr,
                                uint16_t *outLen)
{
    /* Outputs are reset before the checks so that a failed call leaves no stale length or pointer.
       outLen is optional, outPtr is not. */
    if (outLen != NULL)
        *outLen = 0;
    if (outPtr == NULL)
        return FE_RESULT_ERROR;
    *outPtr = NULL;
    if (!FE_ISO8583_MSG_HaveField(field, msg))
        return FE_RESULT_ERROR;
    *outPtr = msg->field[field].ptr;
    if (outLen != NULL)
        *outLen = msg->field[field].len;
    return FE_RESULT_OK;
}

/* Caps the handler's count so that loops over its definitions stay within the message's field
   table and the three-word masks. */
static int item_count(const FE_ISO8583_HANDLER *handler)
{
    return handler->fieldItems < FE_ISO8583_MAX_FIELDS ? handler->fieldItems
                                                       : FE_ISO8583_MAX_FIELDS;
}

int FE_ISO8583_MSG_Pack(const FE_ISO8583_HANDLER *handler, const FE_ISO8583_MSG *msg,
                        unsigned char *outBuf, size_t outBufSize, uint16_t *outLen)
{
    if (outLen != NULL)
        *outLen = 0;
    if (handler == NULL || handler->fieldArr == NULL || msg == NULL || outBuf == NULL ||
        outLen == NULL)
        return FE_RESULT_ERROR;
    int items = item_count(handler);
    /* One bit per field number: field 70 is bit 6 of word 1, and field 128 is bit 0 of word 2. */
    uint64_t present[3];
    _FE_ISO8583_MSG_PresenceMask(msg, present);
    /* A present field without a definition would be announced by the bitmap
     * but never written. */
    for (int f = items; f < FE_ISO8583_MAX_FIELDS; ++f)
        if (present[f / 64] & ((uint64_t)1 << (f % 64)))
            return FE_RESULT_ERROR;
    /* The bitmap is packed whether or not it is set. */
    uint64_t todo[3] = {present[0], present[1], present[2]};
    /* For the full built-in table the bitmap is taken to be field 1, without a scan. Moving the
       bitmap in that table means changing this bit too. */
    if (handler->fieldArr == _iso8583_1993_fields && items == FE_ISO8583_MAX_FIELDS)
        todo[0] |= (uint64_t)1 << 1;
    else
        for (int f = 0; f < items; ++f)
            todo[f / 64] |= (uint64_t)(handler->fieldArr[f].fieldType == FE_ISO8583_FT_BMP)
                            << (f % 64);

    /* Capping the end at 65535 bytes keeps the final cast to uint16_t exact, even when the buffer
       is larger. */
    const unsigned char *end = outBuf + (outBufSize < 0xFFFF ? outBufSize : 0xFFFF);
    unsigned char *p = outBuf;
    for (int w = 0; w < 3; ++w)
        for (uint64_t bits = todo[w]; bits != 0; bits &= bits - 1) {
            /* Clearing the lowest set bit on each pass gives ascending field order, which the wire
               format needs. */
            int f = w * 64 + _FE_ISO8583_LowestBit(bits);
            const FE_ISO8583_FIELD_DEF *def = &handler->fieldArr[f];
            int rc;
            /* The bitmap is built from the presence mask, so it needs no stored value. For other
               types the bound check guards the index into fieldTypeArr. */
            if (def->fieldType == FE_ISO8583_FT_BMP)
                rc = _FE_ISO8583_BITMAP_PackMask(present, &p, end);
            else if (def->fieldType < FE_ISO8583_FT_COUNT)
                rc = fieldTypeArr[def->fieldType].packFunc(f, msg, def, &p, end);
            else
                rc = FE_RESULT_ERROR;
            if (rc != FE_RESULT_OK)
                return rc;
        }
    *outLen = (uint16_t)(p - outBuf);
    return FE_RESULT_OK;
}

int FE_ISO8583_MSG_Unpack(const FE_ISO8583_HANDLER *handler, const unsigned char *inBuf,
                          uint16_t inLen, FE_ISO8583_MSG *msg)
{
    if (handler == NULL || handler->fieldArr == NULL || msg == NULL || inBuf == NULL)
        return FE_RESULT_ERROR;
    /* ORs the pointers together so that a single test after the loop finds any present field. */
    uintptr_t any = 0;
#pragma GCC unroll 129
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f)
        any |= (uintptr_t)msg->field[f].ptr;
    if (any != 0)
        return FE_RESULT_ERROR; /* the message must be empty */

    const unsigned char *p = inBuf;
    const unsigned char *end = inBuf + inLen;
    int items = item_count(handler);

    /* The fields up to and including the bitmap come in order. */
    int bitmap = -1;
    /* These fields are read unconditionally, since nothing has yet said which ones are present. */
    for (int f = 0; f < items; ++f) {
        int rc = _FE_ISO8583_FIELD_Unpack(f, msg, handler, &p, end);
        if (rc != FE_RESULT_OK)
            return rc;
        if (handler->fieldArr[f].fieldType == FE_ISO8583_FT_BMP) {
            bitmap = f;
            break;
        }
    }
    if (bitmap < 0)
        return FE_RESULT_ERROR;

    /* Then every marked field; one the input does not hold is an error, not a
     * field left out. */
    const FE_ISO8583_MSG_FIELD *bm = &msg->field[bitmap];
    uint64_t marked[3];
    /* The length in bytes becomes a count of 8-byte bitmaps: 8 gives 1, 16 gives 2. */
    _FE_ISO8583_BITMAP_Marks(bm->ptr, bm->len / 8, marked);
    /* With the bitmap at field 1, this clears bits 0 and 1. A mark left on bit 1 would make the
       loop below unpack the bitmap a second time. */
    for (int f = 0; f <= bitmap; ++f) /* the fields up to the bitmap are read */
        marked[f / 64] &= ~((uint64_t)1 << (f % 64));
    for (int w = 0; w < 3; ++w)
        for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
            int f = w * 64 + _FE_ISO8583_LowestBit(bits);
            /* The mask has room for numbers beyond the handler's table, so this test must precede
               the fieldArr access. */
            if (f >= items)
                return FE_RESULT_ERROR; /* announced, but not defined */
            const FE_ISO8583_FIELD_DEF *def = &handler->fieldArr[f];
            int rc = def->fieldType < FE_ISO8583_FT_COUNT
                         ? fieldTypeArr[def->fieldType].unpackFunc(f, msg, def, &p, end)
                         : FE_RESULT_ERROR;
            if (rc != FE_RESULT_OK)
                return rc;
        }
    /* After a failure the message may hold fields, so it must be freed, and in static mode
       initialised again, before another Unpack accepts it. */
    return p == end ? FE_RESULT_OK : FE_RESULT_ERROR;
}

/* Matching is by field number alone, whatever the handler defines. The dump still prints the
   number of a hidden field, so its presence shows. */
static bool hidden_in_dump(int field)
{
    switch (field) {
    case 2:  /* card number */
    case 35: /* track 2 */
    case 36: /* track 3 */
    case 45: /* track 1 */
    case 52: /* PIN block */
    case 62: /* working keys */
    case 63: /* key and card payloads */
        return true;
    default:
        return false;
    }
}

/* Explicit ranges keep the dump independent of the locale, unlike isalnum. */
static bool is_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int FE_ISO8583_MSG_Dump(FILE *stream, const char *eol, const FE_ISO8583_HANDLER *handler,
                        const FE_ISO8583_MSG *msg)
{
    (void)handler;
    if (msg == NULL)
        return FE_RESULT_ERROR;
    if (stream == NULL)
        stream = stdout;
    if (eol == NULL)
        eol = "\n";
    fprintf(stream, "%s--------------- ISO8583 MSG DUMP ---------------%s", eol, eol);
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f) {
        const FE_ISO8583_MSG_FIELD *mf = &msg->field[f];
        if (mf->ptr == NULL)
            continue;
        fprintf(stream, "[%03d] ", f);
        if (!hidden_in_dump(f))
            for (uint16_t i = 0; i < mf->len; ++i) {
                /* Other bytes appear as hex in parentheses, so "A 1" prints as A(20)1. Parentheses
                   in the data are escaped too, which keeps the output unambiguous, and a line
                   break in a value cannot split the listing. */
                unsigned char c = mf->ptr[i];
                if (is_alnum(c))
                    fputc(c, stream);
                else
                    fprintf(stream, "(%02x)", c);
            }
        fputs(eol, stream);
    }
    fprintf(stream, "------------------------------------------------%s%s", eol, eol);
    return FE_RESULT_OK;
}
