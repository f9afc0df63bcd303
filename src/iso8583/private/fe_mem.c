/*
 * Zero-filled heap allocation reported through result codes, so the null pointer of an empty
 * request can be told from that of a failed allocation.
 */
#include "fe_mem.h"

#include <stdint.h>
#include <stdlib.h>

int FE_MEM_callocWithInit(size_t count, size_t size, void **outPtr)
{
    if (outPtr == NULL)
        return FE_RESULT_ERROR;
    *outPtr = NULL;
    if (count == 0 || size == 0)
        return FE_RESULT_OK;
    /* Dividing tests the product without forming count * size, which could wrap. */
    if (count > SIZE_MAX / size)
        return FE_RESULT_NOMEM;
    void *p = calloc(count, size);
    if (p == NULL)
        return FE_RESULT_NOMEM;
    *outPtr = p;
    return FE_RESULT_OK;
}

int FE_MEM_malloc(size_t size, void **outPtr)
{
    return FE_MEM_callocWithInit(1, size, outPtr);
}

void FE_MEM_free(void *ptr)
{
    free(ptr);
}
