// Reading a host's reply frame off a socket: its 2-byte length in the host's
// form, then exactly the bytes it announces, within the reply waits.
#ifndef LIBNET_PRIVATE_FRAME_READER_H
#define LIBNET_PRIVATE_FRAME_READER_H

#include <cstddef>
#include <cstdint>

namespace libnet {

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
// (`*count` bytes of room), within two reply waits of 10 s: the frame's
// length with `*count` set to it, 0 (and `*count` 0) when nothing came, -1
// (and `*count` 0) for a failure, a malformed length or a cut frame.
int readReplyFrame(int sock, uint8_t *buffer, int *count, int mode);

} // namespace libnet

#endif
