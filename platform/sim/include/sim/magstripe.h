// Control of the simulated magnetic-stripe reader, for in-process tests and
// the control socket.
//
// A swipe queues one track record; the reader holds at most kMagQueueMax.
// Every descriptor magstripe_open gave and the program has not closed is
// readable while the queue holds a card.
#ifndef PAYTERM_SIM_MAGSTRIPE_H
#define PAYTERM_SIM_MAGSTRIPE_H

#include <cstddef>
#include <string>

namespace sim {

constexpr std::size_t kMagQueueMax = 4;
// Characters a track's field holds; a track of this length fills it with no
// terminator.
constexpr std::size_t kMagTrackMax = 244;
// Bytes a short read gives: the reader lost the end of the record.
constexpr int kMagShortRead = 512;

struct Swipe {
    std::string track1, track2, track3; // empty: nothing on that track
    bool short_read = false;           // the read gives kMagShortRead bytes
};

// Queues a swipe. False (nothing queued) when the queue is full or a track
// is longer than kMagTrackMax.
bool mag_swipe(const Swipe &swipe);

// Queues a record as a faulty reader or card might give it, byte for byte
// (fuzz targets): the first `bytes` bytes (at most 768) are the read, the
// rest of the record zeros. False when the queue is full.
bool mag_swipe_record(const void *record, std::size_t bytes);

// Cards waiting.
std::size_t mag_queued();
// Descriptors open on the reader (closed ones are forgotten when counted).
std::size_t mag_open_descriptors();
// Calls of magstripe_open and of magReset so far.
std::size_t mag_opens();
std::size_t mag_resets();

// Empties the queue and forgets the counts (descriptors stay open).
void reset_magstripe();

} // namespace sim

#endif
