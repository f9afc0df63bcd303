// The retry loop both pools run around one attempt of an exchange.
#ifndef LIBNET_PRIVATE_RETRY_LOOP_H
#define LIBNET_PRIVATE_RETRY_LOOP_H

#include <cstddef>

#include "netfunctions.h"

namespace libnet {

// 3 tries when retryable; a try is repeated after -408 or -409, and after
// -410 when receive failures are retryable, at most once more after a -410;
// between tries message 122 and the job's message are shown. The keypad is
// flushed at the end. The first `requestBytes` of the job's buffer are the
// request: an attempt leaves its reply (or nothing) there, so they are put
// back before a new attempt.
typedef int (*AttemptFn)(TransactionData *job);
int exchangeWithRetries(TransactionData *job, size_t requestBytes, AttemptFn attempt);

} // namespace libnet

#endif
