/* The field definition table of ISO 8583:1993 as the switches use it. */
#ifndef FE_ISO8583_DEFS_1993_H
#define FE_ISO8583_DEFS_1993_H

#include "fe_iso8583_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One definition per field 0 to 128. */
extern const FE_ISO8583_FIELD_DEF _iso8583_1993_fields[FE_ISO8583_MAX_FIELDS];

/* Fills handler with _iso8583_1993_fields and its 129 entries. */
int FE_ISO8583_DEFS_1993_GetHandler(FE_ISO8583_HANDLER *handler);

#ifdef __cplusplus
}
#endif

#endif /* FE_ISO8583_DEFS_1993_H */
