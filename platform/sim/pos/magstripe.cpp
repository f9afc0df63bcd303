// The magnetic-stripe reader: a queue of swiped cards, each one 768-byte
// track record, and the descriptors the program reads them through. A
// descriptor is readable exactly while the queue holds a card.
#include "pos_mag.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "magstripe_host.h"
#include "sim/core.h"
#include "sim/magstripe.h"

// Queues swiped cards and hands them out one per read, oldest first. Swipes add a card and wake
// waiting readers; magstripe_read_timeout takes the front card. One Reader holds the shared state
// under its mutex, and code that changes the queue or opens a descriptor calls signal before
// unlocking, so that what the program polls agrees with the queue.
static_assert(sizeof(magcard_info) == 256, "a track is 256 bytes");
static_assert(sizeof(user_magcard_info) == 768, "a record is 768 bytes");

namespace {

struct Card {
    user_magcard_info record;
    int bytes; // the read gives this many bytes of the record
};

// The program gets read_end and closes it itself; write_end stays here, and prune closes it once
// the pair is no longer open.
struct Descriptor {
    int read_end;
    int write_end;
};

// The member functions take no lock themselves; callers hold the mutex around them.
struct Reader {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Card> queue;
    std::vector<Descriptor> open;
    std::size_t opens = 0;
    std::size_t resets = 0;

    // Forgets the descriptors the program has closed.
    void prune() {
        for (auto it = open.begin(); it != open.end();) {
            if (sim::maghost::still_open(it->read_end, it->write_end)) {
                ++it;
            } else {
                // erase returns the next element, so the iterator is advanced only in the other
                // branch.
                sim::maghost::close_end(it->write_end);
                it = open.erase(it);
            }
        }
    }
    // Each open descriptor readable or not, as the queue now is.
    void signal() {
        // The system can give a closed number to another file, so closed pairs are dropped before
        // any end is touched.
        prune();
        // All descriptors share the one queue: a read through one that takes the last card lowers
        // every other as well.
        for (const Descriptor &d : open) {
            if (queue.empty())
                sim::maghost::lower(d.read_end);
            else
                sim::maghost::raise(d.write_end);
        }
    }
    bool known(int fd) {
        prune();
        for (const Descriptor &d : open)
            if (d.read_end == fd)
                return true;
        return false;
    }
};

Reader &reader() {
    static Reader &r = *new Reader; // never destroyed: the control thread may use it at exit
    return r;
}

// An empty text marks the track with status -1 and size 0. The copy does not check the length;
// mag_swipe refuses texts over kMagTrackMax beforehand.
void fill_track(magcard_info &t, int number, const std::string &text) {
    t.trackno = number;
    t.status = text.empty() ? -1 : 0;
    t.size = static_cast<int>(text.size());
    std::memset(t.data, 0, sizeof t.data);
    std::memcpy(t.data, text.data(), text.size()); // up to the whole field, unterminated
}

} // namespace

namespace sim {

bool mag_swipe(const Swipe &swipe) {
    if (swipe.track1.size() > kMagTrackMax || swipe.track2.size() > kMagTrackMax ||
        swipe.track3.size() > kMagTrackMax)
        return false;
    Reader &r = reader();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.queue.size() >= kMagQueueMax)
            return false;
        Card card{};
        fill_track(card.record.track[0], 1, swipe.track1);
        fill_track(card.record.track[1], 2, swipe.track2);
        fill_track(card.record.track[2], 3, swipe.track3);
        // A short read cuts only the count; the queued record still holds all three tracks.
        card.bytes = swipe.short_read ? sim::kMagShortRead : static_cast<int>(sizeof card.record);
        r.queue.push_back(card);
        r.signal();
    }
    // Notified after the unlock, so a woken reader need not wait for this thread to release the
    // mutex.
    r.arrived.notify_all();
    return true;
}

// Queues raw bytes as they are. Input beyond 768 bytes is cut off, and a shorter one sets the
// read's result: 100 bytes in give 100 bytes out.
bool mag_swipe_record(const void *record, std::size_t bytes) {
    Reader &r = reader();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.queue.size() >= kMagQueueMax || record == nullptr)
            return false;
        Card card{};
        card.bytes = static_cast<int>(bytes < sizeof card.record ? bytes : sizeof card.record);
        std::memcpy(&card.record, record, static_cast<std::size_t>(card.bytes));
        r.queue.push_back(card);
        r.signal();
    }
    r.arrived.notify_all();
    return true;
}

std::size_t mag_queued() {
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.queue.size();
}

std::size_t mag_open_descriptors() {
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Without this, descriptors closed since the last call would still be counted.
    r.prune();
    return r.open.size();
}

std::size_t mag_opens() {
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.opens;
}

std::size_t mag_resets() {
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.resets;
}

void reset_magstripe() {
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queue.clear();
    r.opens = 0;
    r.resets = 0;
    // Open descriptors survive the reset and turn unreadable, as the queue is now empty.
    r.signal();
}

} // namespace sim

extern "C" {

int magstripe_open(const char *path, int bufsize) {
    (void)bufsize;
    if (path == nullptr || std::strcmp(path, "/dev/magcard0") != 0)
        return -1;
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    Descriptor d{};
    if (!sim::maghost::make_pipe(d.read_end, d.write_end))
        return -1;
    r.open.push_back(d);
    ++r.opens;
    // A card swiped before the open is still queued, so the new descriptor may be readable at
    // once.
    r.signal();
    return d.read_end;
}

// Gives -1 for a null `info` or an unknown descriptor, 0 when no card comes in time, otherwise the
// bytes copied. A negative timeout counts as zero.
int magstripe_read_timeout(int fd, user_magcard_info *info, int timeout_ms) {
    if (info == nullptr)
        return -1;
    Reader &r = reader();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!r.known(fd))
        return -1;
    const int wait = timeout_ms < 0 ? 0 : timeout_ms;
    // The condition is on the queue, not the wake-up: when one card wakes two readers, the second
    // finds the queue empty again.
    if (!sim::wait_for(r.arrived, lock, wait, [&r] { return !r.queue.empty(); }))
        return 0;
    const Card card = r.queue.front();
    r.queue.pop_front();
    r.signal();
    // Only the card's own byte count is written; after a short read the rest of `info` keeps its
    // old content.
    std::memcpy(info, &card.record, static_cast<std::size_t>(card.bytes));
    return card.bytes;
}

// Drops cards swiped but not yet read; the descriptors stay open.
int magReset(void) {
    Reader &r = reader();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queue.clear();
    ++r.resets;
    r.signal();
    return 0;
}

} // extern "C"
