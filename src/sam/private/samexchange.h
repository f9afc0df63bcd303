// The building blocks of the command functions, shared by the command
// modules of this library only.
#ifndef PAYTERM_SAM_PRIVATE_SAMEXCHANGE_H
#define PAYTERM_SAM_PRIVATE_SAMEXCHANGE_H

#include <cstdint>

#include "apdu.h"

namespace samdetail {

// An all-zero command with its header and data (size bytes, at most what the
// record holds).
APDU_SEND command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t *data = nullptr,
                  uint8_t size = 0);

// What a command returns for a reply that did not end in 90 00.
using FailureMap = int (*)(int rc, const APDU_RESP &resp);
int exchange_result(int rc, const APDU_RESP &resp); // the exchange's own result
int status_result(int rc, const APDU_RESP &resp);   // get_error_sam

// The exchange and the copy of `wanted` reply bytes into out: 0, fail's
// result, or -500 for a 90 00 reply shorter than wanted. The command's data
// and the reply are wiped afterwards.
int exchange(APDU_SEND &a, int ifd, uint8_t *out, uint8_t wanted, FailureMap fail = exchange_result);

} // namespace samdetail

#endif
