/*
 * Runs an attempt function until it succeeds, fails for good or runs out of tries, restoring the
 * request from a private copy before each new try.
 */
#include "retry_loop.h"

#include <cstring>
#include <vector>

#include "errors.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"

namespace libnet {

int exchangeWithRetries(TransactionData *job, size_t requestBytes, AttemptFn attempt) {
    int tries = job->isRetryable ? 3 : 1;
    int result = EEr_NET_Connect;
    const std::vector<uint8_t> request(job->data, job->data + requestBytes);
    for (bool first = true;; first = false) {
        --tries;
        if (!first) {
            std::memcpy(job->data, request.data(), request.size());
        }
        result = attempt(job);
        const bool again = result == EEr_NET_Connect || result == EEr_NET_Send ||
                           (result == EEr_NET_Receive && job->isReceiveRetryable);
        if (!again || tries <= 0) {
            break;
        }
        // The next pass lowers this to 0, so just one more attempt can follow. A receive failure
        // on the first of three tries thus allows two attempts in all.
        if (result == EEr_NET_Receive) {
            tries = 1;
        }
        lcdCls();
        show_message(0, 2, 0x40, EMessage_khataertebat);
        if (job->message >= 0) {
            show_message(0, 2, 0x40, static_cast<uint8_t>(job->message));
        }
        lcdFlip();
    }
    kbFlush();
    return result;
}

} // namespace libnet
