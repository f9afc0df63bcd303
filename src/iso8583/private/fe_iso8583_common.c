/*
 * Binds a definition table to a handler and manages the value storage of a message. Unpackers
 * obtain room for each value through the allocator, which takes it either from the message's
 * static window or from the heap. The presence mask then reports which fields hold a value, judged
 * by the pointer alone, so a zero-length value counts as present.
 */
#include "fe_iso8583_common.h"

#include <string.h>

int FE_ISO8583_COMMON_SetHandler(const FE_ISO8583_FIELD_DEF *defs, uint8_t count,
                                 FE_ISO8583_HANDLER *handler)
{
    if (handler == NULL)
        return FE_RESULT_ERROR;
    memset(handler, 0, sizeof(*handler));
    handler->fieldArr = defs;
    handler->fieldItems = count;
    return FE_RESULT_OK;
}

int _FE_ISO8583_MSG_AllocField(int field, uint16_t size, FE_ISO8583_MSG *msg,
                               unsigned char **outPtr)
{
    if (outPtr != NULL)
        *outPtr = NULL;
    if (msg == NULL || outPtr == NULL || field < 0 || field >= FE_ISO8583_MAX_FIELDS)
        return FE_RESULT_ERROR;
    FE_ISO8583_MSG_FIELD *f = &msg->field[field];
    /* Widened before adding the NUL, so a size of 65535 gives 65536 and not a wrapped 0. */
    size_t need = (size_t)size + 1;

    /* One non-null window pointer is enough to select static mode; a half-set window is then
       refused below. */
    if (msg->sPtrNext != NULL || msg->sPtrEnd != NULL) {
        /* Static mode: values are never freed, so a field takes its storage
         * once. */
        if (f->ptr != NULL || msg->sPtrNext == NULL || msg->sPtrEnd == NULL ||
            (size_t)(msg->sPtrEnd - msg->sPtrNext) < need)
            return FE_RESULT_ERROR;
        unsigned char *p = msg->sPtrNext;
        msg->sPtrNext += need;
        p[size] = 0; /* every caller fills the value itself */
        f->len = size;
        f->ptr = p;
        *outPtr = p;
        return FE_RESULT_OK;
    }

    void *p = NULL;
    int rc = FE_MEM_malloc(need, &p);
    if (rc != FE_RESULT_OK)
        return rc;
    /* The old value is released only after the new allocation succeeded, so a failed one leaves
       the field intact. */
    FE_MEM_free(f->ptr);
    f->len = size;
    f->ptr = (unsigned char *)p;
    *outPtr = (unsigned char *)p;
    return FE_RESULT_OK;
}

void _FE_ISO8583_MSG_PresenceMask(const FE_ISO8583_MSG *msg, uint64_t mask[3])
{
    const FE_ISO8583_MSG_FIELD *fl = msg->field;
    uint64_t lo = 0, hi = 0;
    /* Unrolled, each step is a compare and an OR with a constant shift. */
#pragma GCC unroll 64
    for (int f = 0; f < 64; ++f)
        lo |= (uint64_t)(fl[f].ptr != NULL) << f;
#pragma GCC unroll 64
    for (int f = 0; f < 64; ++f)
        hi |= (uint64_t)(fl[64 + f].ptr != NULL) << f;
    mask[0] = lo;
    mask[1] = hi;
    mask[2] = (uint64_t)(fl[128].ptr != NULL);
}
