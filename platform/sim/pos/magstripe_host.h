// The reader's host side: one pipe per open descriptor, its read end the
// descriptor the program selects on. magstripe.cpp keeps the card queue and
// reaches the host only through these calls.
#ifndef PAYTERM_SIM_POS_MAGSTRIPE_HOST_H
#define PAYTERM_SIM_POS_MAGSTRIPE_HOST_H

namespace sim {
namespace maghost {

// A new pipe, both ends close-on-exec and non-blocking: false when none can
// be made.
bool make_pipe(int &read_end, int &write_end);
// Makes the read end readable (one byte in the pipe).
void raise(int write_end);
// Empties the pipe through its read end.
void lower(int read_end);
// True while the program still holds the read end of this pipe as `read_end`
// (not closed, and the number not reused for another file).
bool still_open(int read_end, int write_end);
void close_end(int fd);

} // namespace maghost
} // namespace sim

#endif
