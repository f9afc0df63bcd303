// Host calls of the simulated reader: pipes and the checks on them.
#include "magstripe_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace maghost {

bool make_pipe(int &read_end, int &write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
}

void raise(int write_end) {
    const char one = 1;
    // A full pipe is readable already; nothing else can fail here.
    (void)!::write(write_end, &one, 1);
}

void lower(int read_end) {
    char buf[64];
    while (::read(read_end, buf, sizeof buf) > 0) {
    }
}

bool still_open(int read_end, int write_end) {
    // Once the program has closed the last read end, the write end reports
    // an error.
    pollfd p{write_end, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & POLLERR) != 0)
        return false;
    struct stat r {}, w {};
    if (::fstat(read_end, &r) != 0 || ::fstat(write_end, &w) != 0)
        return false;
    return r.st_dev == w.st_dev && r.st_ino == w.st_ino;
}

void close_end(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace maghost
} // namespace sim
