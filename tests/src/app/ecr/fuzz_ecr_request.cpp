// Fuzz target: any bytes as a cash register's request. The parse never
// reads past the bytes (they sit in a buffer of exactly their size), and a
// request it takes as well formed carries an amount of at most 12 digits and
// items no longer than the request.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ecrpayment.h"
#include "ecrserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    const EcrRequest r = ecr_parseRequest(exact.empty() ? nullptr : exact.data(), exact.size());
    if (r.kind == EcrRequest::unknown && size >= 2 &&
        (std::memcmp(data, "RQ", 2) == 0 || std::memcmp(data, "HW", 2) == 0))
        std::abort();
    if (r.kind != EcrRequest::unknown && r.form == EcrRequest::wellFormed) {
        if (r.amount.size() > kPaymentAmountDigits)
            std::abort();
        for (char c : r.amount)
            if (c < '0' || c > '9')
                std::abort();
        if (r.tollName.size() + r.plateNo.size() + r.systemName.size() + r.amount.size() > size)
            std::abort();
    }
    return 0;
}
