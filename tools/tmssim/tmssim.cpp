/*
 * Runs a scripted TCP server and the helpers that parse its script and hash its payload. A caller
 * builds a Server from Options, calls listen and then run, which accepts one connection at a time
 * and hands it to serve with the script entry for its turn. serve reads one request line, notes it
 * and sends the chosen reply. The stop flag is atomic and the record is behind a mutex, so another
 * thread can stop a run or read its record meanwhile.
 */
#include "tmssim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace tmssim {

namespace {

const std::size_t kMaxRequest = 255;
const int kSliceMs = 50;

// Caps each poll at 50 ms so the loops recheck stop_ often: 2000 ms left gives 50, 20 ms left
// gives 20, and a passed deadline gives 0, never a negative value, which poll would take as no
// timeout.
int msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count() < kSliceMs ? left.count() : kSliceMs);
}

bool sendAll(int fd, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, so done marks where the next call resumes.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool parseAnswer(const std::string &word, Answer *answer) {
    // The words come from answerName, so a new Answer needs an entry here as well as a case there.
    static const Answer kAll[] = {Answer::package, Answer::none, Answer::silent, Answer::cut, Answer::digest};
    for (Answer a : kAll) {
        if (word == answerName(a)) {
            *answer = a;
            return true;
        }
    }
    return false;
}

const char *answerName(Answer answer) {
    switch (answer) {
    case Answer::package: return "package";
    case Answer::none: return "none";
    case Answer::silent: return "silent";
    case Answer::cut: return "cut";
    case Answer::digest: return "digest";
    }
    return "?";
}

bool parseScript(const std::string &text, std::vector<Answer> *script, std::string *why) {
    script->clear();
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        // An empty word matches no answer, so "" and "none," are both refused. In the second case
        // script already holds none when false is returned.
        const std::string word = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        Answer a;
        if (!parseAnswer(word, &a)) {
            *why = "unknown answer \"" + word + "\" (package, none, silent, cut, digest)";
            return false;
        }
        script->push_back(a);
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
}

std::string sha256Hex(const std::string &data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_sha256(), nullptr);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        hex += b;
    }
    return hex;
}

Server::Server(Options opt) : opt_(std::move(opt)) {
    // run indexes with size() - 1, which would wrap around on an empty script.
    if (opt_.script.empty())
        opt_.script.push_back(Answer::package);
}

Server::~Server() {
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool Server::listen(int port, std::string *why) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *why = "no socket";
        return false;
    }
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof sa;
    // getsockname reads back the bound address, so with port 0 port_ gets the number the system
    // picked.
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        *why = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    port_ = ntohs(sa.sin_port);
    return true;
}

void Server::note(const std::string &line) {
    // The lock also covers the file, keeping its lines in the same order as record_.
    std::lock_guard<std::mutex> hold(lock_);
    record_.push_back(line);
    if (!opt_.recordFile.empty()) {
        std::ofstream out(opt_.recordFile, std::ios::app);
        out << line << '\n';
    }
}

std::vector<std::string> Server::record() {
    std::lock_guard<std::mutex> hold(lock_);
    return record_;
}

int Server::run(int maxConnections, std::chrono::milliseconds maxTime) {
    const auto deadline = std::chrono::steady_clock::now() + maxTime;
    int served = 0;
    while (!stop_ && served < maxConnections && std::chrono::steady_clock::now() < deadline) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, msUntil(deadline)) <= 0)
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::size_t turn = static_cast<std::size_t>(served);
        // With the script none,package, turn 0 gets none and turns 1, 2 and later get package. A
        // refused request uses up its turn too.
        serve(fd, opt_.script[turn < opt_.script.size() ? turn : opt_.script.size() - 1], deadline);
        close(fd);
        ++served;
    }
    return served;
}

void Server::serve(int fd, Answer answer, std::chrono::steady_clock::time_point deadline) {
    // The request line, within the run's time.
    std::string request;
    bool complete = false;
    // A line of 255 characters plus the newline still completes; a 256th character ends the loop
    // with complete false, so the request is refused.
    while (!complete && !stop_ && request.size() <= kMaxRequest && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, msUntil(deadline)) <= 0)
            continue;
        char c = 0;
        if (recv(fd, &c, 1, 0) != 1)
            break;
        if (c == '\n')
            complete = true;
        else
            request.push_back(c);
    }
    const std::string head = "TMS1 ";
    // The size test refuses a bare "TMS1 " with no id after it.
    if (!complete || request.compare(0, head.size(), head) != 0 || request.size() == head.size()) {
        note("request refused");
        return;
    }
    note("request tid=" + request.substr(head.size()) + " answer=" + answerName(answer));

    const std::string &body = opt_.packageBody;
    std::string digest = sha256Hex(body);
    const std::string announce = "PKG " + opt_.packageName + " " + std::to_string(body.size()) + " ";
    switch (answer) {
    case Answer::none: sendAll(fd, "NONE\n"); return;
    case Answer::package: sendAll(fd, announce + digest + "\n" + body); break;
    case Answer::digest:
        // Changing one digit guarantees a mismatch while the digest keeps its length and stays
        // valid hex.
        digest[0] = digest[0] == '0' ? '1' : '0';
        sendAll(fd, announce + digest + "\n" + body);
        break;
    // The announcement keeps the full size: a 5-byte body is announced as 5 but only 2 bytes
    // follow before run closes the connection.
    case Answer::cut: sendAll(fd, announce + digest + "\n" + body.substr(0, body.size() / 2)); return;
    case Answer::silent: break;
    }
    // Stays until the terminal leaves (or the run ends): a silent TMS
    // answers nothing, and a package is only done when the terminal closes.
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, msUntil(deadline)) <= 0)
            continue;
        char buf[256];
        // Further input is read and dropped; zero means the peer closed.
        if (recv(fd, buf, sizeof buf, 0) <= 0)
            return;
    }
}

} // namespace tmssim
