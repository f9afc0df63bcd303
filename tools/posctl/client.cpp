/*
 * Talks to the simulator over a Unix stream socket, one command at a time and blocking until the
 * reply is complete. connect opens the socket, command sends a line and reads the head and the
 * counted data lines through read_line, which cuts them out of pending_, the buffer that lives
 * across calls. When command fails during an exchange, part of a reply may still be unread, so
 * connect again before the next command.
 */
#include "client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace posctl {
namespace {

// No reply line comes near this; a longer one means a broken peer.
constexpr std::size_t kMaxLine = 1 << 20;
// More data lines than this in one reply means a broken peer.
constexpr unsigned long kMaxLines = 100000;

} // namespace

std::string default_dir() {
    const char *dir = std::getenv("PAYTERM_SIM_DIR");
    return (dir != nullptr && dir[0] != '\0') ? std::string(dir) : std::string("sim");
}

std::string socket_path(const std::string &sim_dir) { return sim_dir + "/control.sock"; }

Client::~Client() { close(); }

void Client::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Bytes left from this connection would otherwise be read as the start of a reply on the next
    // one.
    pending_.clear();
}

bool Client::connect(const std::string &sim_dir, std::string &error) {
    close();
    const std::string path = socket_path(sim_dir);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, as the copy below includes the closing NUL: with Linux's
    // 108-byte sun_path, 107 characters is the longest path.
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // The text is built before close(), which may change errno.
        error = "no simulator at " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

bool Client::read_line(std::string &line, std::string &error) {
    for (;;) {
        // The buffer is searched before the socket is read, so when "OK 2", "a" and "b" arrive in
        // one recv, the next two calls return without waiting.
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        // Reached only when no line feed is buffered, so pending_ never grows past kMaxLine plus
        // one 4096-byte read.
        if (pending_.size() > kMaxLine) {
            error = "reply line too long";
            return false;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n == 0 ? "the simulator closed the connection" : std::string("recv: ") + std::strerror(errno);
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

bool Client::command(const std::string &line, Result &result, std::string &error) {
    result = Result{};
    if (fd_ < 0) {
        error = "not connected";
        return false;
    }
    // An inner line break would make two commands, and the second reply would be taken for that of
    // the next call.
    if (line.find_first_of("\r\n") != std::string::npos) {
        error = "a command is one line";
        return false;
    }
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
        // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    std::string head;
    if (!read_line(head, error)) {
        return false;
    }
    if (head.rfind("ERR", 0) == 0) {
        result.ok = false;
        // "ERR busy" gives "busy"; a bare "ERR" gives an empty message.
        result.error = head.size() > 4 ? head.substr(4) : std::string();
        return true;
    }
    if (head.rfind("OK ", 0) != 0) {
        error = "malformed reply: " + head;
        return false;
    }
    char *end = nullptr;
    const unsigned long count = std::strtoul(head.c_str() + 3, &end, 10);
    // Refuses a count with no digits or with anything after them, such as "OK 3x". "OK -1" wraps
    // to a huge value in strtoul and fails the limit.
    if (end == head.c_str() + 3 || *end != '\0' || count > kMaxLines) {
        error = "malformed reply: " + head;
        return false;
    }
    // If a read fails midway, ok is still false although lines holds what came before.
    for (unsigned long i = 0; i < count; ++i) {
        std::string data;
        if (!read_line(data, error)) {
            return false;
        }
        result.lines.push_back(std::move(data));
    }
    result.ok = true;
    return true;
}

} // namespace posctl
