/*
 * Wraps the socket and file calls of the host so that interrupted and partial transfers are
 * handled in one place. Sends and writes loop until all bytes are gone, while a read hands back
 * whatever has arrived. The functions share no state: descriptors belong to the caller, who must
 * pass one from create_file to close_file.
 */
#include "tms_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace sim {
namespace tmshost {

bool send_all(int sock, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE could end the process.
        const ssize_t n = send(sock, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

long read_some(int sock, char *buf, std::size_t len) {
    for (;;) {
        const ssize_t n = recv(sock, buf, len, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

int read_line(int sock, std::string &line, std::size_t max) {
    line.clear();
    for (;;) {
        char c = 0;
        // One byte at a time, so nothing behind the '\n' is taken: the package's bytes may follow
        // at once and belong to the next read_some.
        const long n = read_some(sock, &c, 1);
        if (n <= 0) {
            return n == 0 ? 0 : -1;
        }
        if (c == '\n') {
            return 1;
        }
        // Tested after the newline, so a line of exactly `max` bytes is still accepted.
        if (line.size() >= max) {
            return -2;
        }
        line.push_back(c);
    }
}

bool make_dir(const std::string &dir) { return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST; }

bool append_line(const std::string &path, const std::string &line) {
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
    return static_cast<bool>(out.flush());
}

std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

int create_file(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

bool write_file(int fd, const char *data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool close_file(int fd) {
    // A failed fsync does not skip the close, so the handle is released either way; both must
    // succeed for true.
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

bool rename_file(const std::string &from, const std::string &to) { return rename(from.c_str(), to.c_str()) == 0; }

void remove_file(const std::string &path) { unlink(path.c_str()); }

std::vector<std::string> files_ending(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            // The strict comparison leaves out a file whose whole name is the suffix, and it keeps
            // the unsigned subtraction from wrapping on shorter names.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

} // namespace tmshost
} // namespace sim
