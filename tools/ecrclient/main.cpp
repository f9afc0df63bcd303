// ecrclient: sends one request to the terminal's ECR server as a cash
// register would and prints what comes back: the echo of the request, the
// reply, and the reply's items one per line.
//
//   ecrclient [--host H] --port N [options] pay AMOUNT
//   ecrclient [--host H] --port N [options] toll AMOUNT TOLL PLATE SYSTEM
//   ecrclient [--host H] --port N [options] raw TEXT
//
// Options: --split N MS   send the first N bytes, wait MS ms, then the rest
//          --half-close   close the sending side after the request
//          --silent S     stay silent S seconds after connecting first
//          --wait S       wait at most S seconds for the reply (180)
// Exit status: 0 a reply came, 1 none came, 2 no connection.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: ecrclient [--host H] --port N [--split N MS] [--half-close] [--silent S] [--wait S]\n"
                 "                 pay AMOUNT | toll AMOUNT TOLL PLATE SYSTEM | raw TEXT\n");
    std::exit(2);
}

std::string item(const char *tag, const std::string &value) {
    char head[8];
    std::snprintf(head, sizeof head, "%s%03u", tag, static_cast<unsigned>(value.size() % 1000));
    return head + value;
}

std::string request(const char *kind, const std::string &items) {
    char head[8];
    std::snprintf(head, sizeof head, "%s%03u", kind, static_cast<unsigned>(items.size() % 1000));
    return head + items;
}

int connectTo(const std::string &host, const std::string &port) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

bool sendAll(int fd, const std::string &data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything the server sends until it closes, or the wait is over.
std::string readAll(int fd, int waitSeconds) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    char buf[1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool digits(const std::string &s, std::size_t at, std::size_t n) {
    if (at + n > s.size())
        return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The reply's items, one per line: its length prefix (when it has one),
// then tag, length and value.
void printItems(const std::string &reply) {
    std::size_t at = 0;
    if (digits(reply, 0, 4)) {
        std::printf("  length %s (body %zu)\n", reply.substr(0, 4).c_str(), reply.size() - 4);
        at = 4;
    }
    while (at + 5 <= reply.size() && digits(reply, at + 2, 3)) {
        const std::size_t n = static_cast<std::size_t>(std::atoi(reply.substr(at + 2, 3).c_str()));
        if (at + 5 + n > reply.size())
            break;
        std::printf("  %s %s\n", reply.substr(at, 2).c_str(), reply.substr(at + 5, n).c_str());
        at += 5 + n;
    }
    if (at < reply.size())
        std::printf("  rest %s\n", reply.substr(at).c_str());
}

} // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string host = "127.0.0.1", port;
    long splitAt = -1, splitMs = 0, silent = 0, wait = 180;
    bool halfClose = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string o = argv[i];
        auto next = [&]() -> const char * {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (o == "--host")
            host = next();
        else if (o == "--port")
            port = next();
        else if (o == "--split") {
            splitAt = std::atol(next());
            splitMs = std::atol(next());
        } else if (o == "--half-close")
            halfClose = true;
        else if (o == "--silent")
            silent = std::atol(next());
        else if (o == "--wait")
            wait = std::atol(next());
        else
            usage();
    }
    if (port.empty() || i >= argc)
        usage();
    const std::string what = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);
    std::string req;
    if (what == "pay" && args.size() == 1)
        req = request("RQ", item("AM", args[0]));
    else if (what == "toll" && args.size() == 4)
        req = request("HW", item("AM", args[0]) + item("TN", args[1]) + item("PN", args[2]) + item("SN", args[3]));
    else if (what == "raw" && args.size() == 1)
        req = args[0];
    else
        usage();

    const int fd = connectTo(host, port);
    if (fd < 0) {
        std::fprintf(stderr, "ecrclient: no connection to %s:%s\n", host.c_str(), port.c_str());
        return 2;
    }
    if (silent > 0)
        std::this_thread::sleep_for(std::chrono::seconds(silent));
    std::printf("sent: %s\n", req.c_str());
    bool sent;
    if (splitAt >= 0 && static_cast<std::size_t>(splitAt) < req.size()) {
        sent = sendAll(fd, req.substr(0, static_cast<std::size_t>(splitAt)));
        std::this_thread::sleep_for(std::chrono::milliseconds(splitMs));
        sent = sent && sendAll(fd, req.substr(static_cast<std::size_t>(splitAt)));
    } else {
        sent = sendAll(fd, req);
    }
    if (!sent)
        std::printf("the request could not be sent whole\n");
    if (halfClose)
        shutdown(fd, SHUT_WR);

    const std::string got = readAll(fd, static_cast<int>(wait));
    close(fd);
    // The server echoes the request up to its first zero byte.
    const std::string expected = req.substr(0, req.find('\0'));
    std::string echo, reply;
    if (got.compare(0, expected.size(), expected) == 0) {
        echo = expected;
        reply = got.substr(expected.size());
    } else {
        reply = got;
    }
    std::printf("echo: %s\n", echo.c_str());
    std::printf("reply: %s\n", reply.c_str());
    if (reply.empty())
        return 1;
    printItems(reply);
    return 0;
}
