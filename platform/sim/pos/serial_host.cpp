// Host calls of the simulated serial line: the pseudo-terminal and the file
// that names it.
#include "serial_host.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {
namespace serialhost {

// Makes a pseudo-terminal pair and moves bytes through its master end. open_line fills the Line
// that the read, write and wait calls then take; close_line sets its descriptors back to -1, which
// those calls treat as a closed line. Reads and writes return short counts instead of blocking,
// and wait_readable is where a caller gives up time. The slave's path is handed on through a file
// that is written under another name and then renamed.
bool open_line(Line &line, std::string &error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128] = {0};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw mode keeps the terminal layer from echoing, joining bytes into lines or translating
    // carriage returns, which would corrupt binary traffic.
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    line.master = master;
    line.slave = slave;
    line.path = name;
    return true;
}

void close_line(Line &line) {
    if (line.master >= 0)
        ::close(line.master);
    if (line.slave >= 0)
        ::close(line.slave);
    // With both descriptors back at -1, a second close_line does nothing.
    line = Line{};
}

std::size_t read_waiting(const Line &line, unsigned char *buffer, std::size_t size) {
    if (line.master < 0 || size == 0)
        return 0;
    const ssize_t n = ::read(line.master, buffer, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t write_some(const Line &line, const unsigned char *data, std::size_t count) {
    std::size_t done = 0;
    while (line.master >= 0 && done < count) {
        const ssize_t n = ::write(line.master, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // the line's queue is full (EAGAIN) or it failed
    }
    return done;
}

void wait_readable(const Line &line, long host_us) {
    if (host_us <= 0)
        return;
    if (line.master < 0) {
        ::usleep(static_cast<useconds_t>(host_us));
        return;
    }
    pollfd p{line.master, POLLIN, 0};
    // Rounds up to whole milliseconds: 200 us gives 1 and 1500 us gives 2. Rounding down would
    // turn short waits into a poll that returns at once.
    const int ms = static_cast<int>((host_us + 999) / 1000);
    ::poll(&p, 1, ms);
}

bool write_path_file(const std::string &file, const std::string &path) {
    const std::string temp = file + ".new";
    FILE *f = std::fopen(temp.c_str(), "w");
    if (f == nullptr)
        return false;
    const bool ok = std::fprintf(f, "%s\n", path.c_str()) > 0;
    // fclose flushes the buffer, so a full disk may show up here and not in fprintf.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

void remove_path_file(const std::string &file) { std::remove(file.c_str()); }

} // namespace serialhost
} // namespace sim
