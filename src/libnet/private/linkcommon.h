// What the network, TLS and modem links share: the reversal seam, the link
// settings, the screen indicator, the retry loop and the frame reader.
#ifndef LIBNET_PRIVATE_LINKCOMMON_H
#define LIBNET_PRIVATE_LINKCOMMON_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "linkhooks.h"
#include "netfunctions.h"

namespace libnet {

// The newest stored reversal as the links see it: noted before each attempt,
// and marked as sent (BRAND_NEW -> RESIDENT) once the link is up, just before
// the request is written. Backed by the reversal queue.
class ReversalMarker {
public:
    virtual ~ReversalMarker();
    virtual bool newestIsBrandNew() = 0;
    virtual void markNewestResident() = 0;
};

ReversalMarker &reversalMarker();
// Runs the first-write hook when one is set.
void beforeFirstWrite();

// Settings of the links (section "center" of the settings store), each with
// its built-in default when the store holds none.
uint32_t connectLimitMs(); // "connecttimeout", seconds, default 30
std::string pppUser();     // "gprsuser", default "jek"
std::string caFile();      // "cafile", default "ca.pem"

// Terminal milliseconds left of `limit` since the tick `start` (0 when passed).
uint32_t msLeft(uint32_t start, uint32_t limit);

// Clears the screen, shows message `number` at column 0, row 2, centred, and
// flips.
void showLinkMessage(int number);

// The retry loop of both pools around `attempt`: 3 tries when retryable;
// a try is repeated after -408 or -409, and after -410 when receive failures
// are retryable, at most once more after a -410; between tries message 122
// and the job's message are shown. The keypad is flushed at the end. The
// first `requestBytes` of the job's buffer are the request: an attempt leaves
// its reply (or nothing) there, so they are put back before a new attempt.
typedef int (*AttemptFn)(TransactionData *job);
int exchangeWithRetries(TransactionData *job, size_t requestBytes, AttemptFn attempt);

// Reads exactly `n` bytes within the terminal deadline (`start` + `limit`):
// 1 done, 0 nothing at all came in time, -1 failure, closed peer, or time-out
// after part of the bytes. Socket is polled; never reads past `n`.
int readExact(int sock, uint8_t *p, size_t n, uint32_t start, uint32_t limit, bool *anyRead);

// How a host writes the 2-byte length in front of its frames: the card host
// as a big-endian binary number, the e-purse switch (connection row 1) as
// four BCD digits.
enum class LengthForm { Binary, Bcd };
LengthForm lengthFormOf(int mode);

// Checks a reply's 2-byte length, read in the host's form: the whole frame's
// size, or 0 when it is malformed (not decimal digits where BCD is due, or
// shorter than the routing header) or does not fit `capacity`.
size_t replyFrameSize(const uint8_t *lengthBytes, size_t capacity, LengthForm form);

// One reply frame of the host of connection row `mode` into `buffer`
// (`*count` bytes of room); results as tcp_read.
int readReplyFrame(int sock, uint8_t *buffer, int *count, int mode);

} // namespace libnet

#endif
