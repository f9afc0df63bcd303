/* Allocation of the ISO 8583 field engine, and the result codes every module
 * of the engine returns. */
#ifndef FE_MEM_H
#define FE_MEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the field engine. */
enum {
    FE_RESULT_OK = 0,       /* success */
    FE_RESULT_ERROR = 1,    /* any format or use error */
    FE_RESULT_NOMEM = 1000  /* an allocation failed */
};

/* A zeroed allocation of count * size bytes into *outPtr. An empty request
 * (count or size 0) gives a null result and success; a failed allocation, or
 * a product that does not fit size_t, gives FE_RESULT_NOMEM and a null
 * result. outPtr null: FE_RESULT_ERROR. */
int FE_MEM_callocWithInit(size_t count, size_t size, void **outPtr);

/* FE_MEM_callocWithInit(1, size, outPtr). */
int FE_MEM_malloc(size_t size, void **outPtr);

/* Releases what FE_MEM_malloc / FE_MEM_callocWithInit and the duplicating
 * string helpers returned; null is ignored. */
void FE_MEM_free(void *ptr);

#ifdef __cplusplus
}
#endif

#endif /* FE_MEM_H */
