/*
 * Wraps Unix-domain stream sockets and a wake pipe for a server that waits for, accepts and talks
 * to local clients. Listening and connecting share one address builder, and listening also tries a
 * connection to learn whether an existing socket file still has a server behind it. A descriptor
 * that is returned belongs to the caller, who ends it with close_fd; the failure paths close what
 * they opened.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host.h"

namespace sim::host {
namespace {

bool make_address(const std::string &path, sockaddr_un &addr, std::string &error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero: on Linux sun_path holds 108 bytes, so 107
    // is the longest that passes.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        error = "socket path too long (at most " + std::to_string(sizeof addr.sun_path - 1) + " bytes): " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

int connect_unix(const std::string &path, std::string &error) {
    sockaddr_un addr;
    if (!make_address(path, addr, error)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        error = "cannot connect to " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int listen_unix(const std::string &path, std::string &error) {
    sockaddr_un addr;
    if (!make_address(path, addr, error)) {
        return -1;
    }
    struct stat st{};
    // lstat looks at the name itself, so a symbolic link counts as "not a socket" and is refused,
    // not followed or removed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return -1;
        }
        std::string ignored;
        // A connection that succeeds proves a live listener, whose file must stay. Otherwise the
        // file is removed, because bind fails with EADDRINUSE on a name that exists.
        const int probe = connect_unix(path, ignored);
        if (probe >= 0) {
            ::close(probe);
            error = "another simulator serves " + path;
            return -1;
        }
        ::unlink(path.c_str()); // left by a process that ended
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot bind " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Clients cannot connect before listen, so setting the mode first keeps the socket from being
    // reachable with wider permissions left by the umask.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

int wait_readable(int fd, int wake_fd, int ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int rc = ::poll(fds, 2, ms);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc < 0) {
            return -1;
        }
        // The wake end is checked first, so a wake wins even when fd is readable too. poll skips a
        // negative descriptor and leaves its revents 0, which is how a wake_fd of -1 goes
        // unwatched.
        if (rc == 0 || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return 0;
        }
        return 1;
    }
}

int accept_client(int listen_fd) {
    // On Linux the new socket does not inherit SOCK_NONBLOCK from the listening one. It blocks,
    // and so the send time-out below has an effect.
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A client that stops reading must not hold the control thread for long.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel recorded these credentials when the connection was made, so the peer's own
    // messages have no part in them. A failed query counts as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    return cred.uid == ::geteuid();
}

long read_some(int fd, char *buf, std::size_t len) {
    for (;;) {
        const ssize_t n = ::recv(fd, buf, len, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<long>(n);
    }
}

bool write_all(int fd, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // When a socket has a send time-out, as accept_client sets, a stalled peer makes send fail
        // with EAGAIN and the result is false. Part of the data may have gone out by then.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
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

void close_fd(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

void unlink_path(const std::string &path) { ::unlink(path.c_str()); }

bool make_wake_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void wake(int write_fd) {
    const char c = 1;
    ssize_t n;
    do {
        n = ::write(write_fd, &c, 1);
    } while (n < 0 && errno == EINTR);
}

} // namespace sim::host
