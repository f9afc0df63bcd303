/*
 * Wraps POSIX file calls and the system clocks so that callers see plain bools, strings and
 * microsecond counts. The functions keep no state between calls. A file is read whole into a
 * string and replaced whole through a temporary and a rename, so a reader opening the path finds
 * either the old content or the new.
 */
#include "host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim::host {

bool make_dirs(const std::string &dir, unsigned mode) {
    if (dir.empty()) {
        return false;
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // Parents come first because mkdir makes one level only: for "a/b/c" the recursion reaches
        // "a", then "a", "a/b" and "a/b/c" are made in turn. A slash at index 0 ends it, since the
        // root needs no making.
        if (!make_dirs(dir.substr(0, slash), mode)) {
            return false;
        }
    }
    // EEXIST covers another process making the folder between the stat and the mkdir; the second
    // stat then rules out a plain file of that name.
    if (::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST) {
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool read_file(const std::string &path, std::string &out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool file_mode(const std::string &path, unsigned &mode) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    mode = static_cast<unsigned>(st.st_mode) & 0777u;
    return true;
}

bool replace_file(const std::string &path, const std::string &content, unsigned mode) {
    // The temporary name carries the process id, so two processes writing the
    // same file never share a half-written temporary.
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The sync precedes the rename, so that the path does not come to name a file whose content
    // has not reached the disk.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
    }
    return ok;
}

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

int64_t monotonic_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are cut to whole microseconds: 2 s and 3,500 ns give 2,000,003.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t realtime_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace sim::host
