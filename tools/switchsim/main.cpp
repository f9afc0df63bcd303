// switchsim: a loopback payment switch for tests and for running the terminal
// on a PC. It answers on 127.0.0.1 only, records every request it received,
// follows a script of outcomes, and stops by itself after a bounded time or
// number of requests.
//
//   switchsim [--port N] [--port-file F] [--record F] [--script F]
//             [--max-seconds S] [--max-requests N]
//             [--master-key HEX] [--pin-key HEX] [--mac-key HEX] [--data-key HEX]
//             [--tid T] [--mid M] [--expect-pin P]
#include "switch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace switchsim;
using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point g_deadline;

int msLeft() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Reads exactly n bytes before the run's deadline; false on EOF or time-out.
bool readFull(int fd, uint8_t *p, size_t n) {
    while (n) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, msLeft()) <= 0) return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool writeAll(int fd, const uint8_t *p, size_t n) {
    while (n) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void drainUntilClosed(int fd) {
    uint8_t b[256];
    while (readFull(fd, b, 1)) {
    }
}

// Serves one connection; returns the number of requests it carried.
int serve(Switch &sw, int fd, int budget) {
    Outcome c = sw.onConnect();
    if (c.what == "drop") return 0;
    int served = 0;
    while (served < budget) {
        uint8_t len[2];
        if (!readFull(fd, len, 2)) break;
        size_t n = size_t(len[0]) << 8 | len[1];
        std::vector<uint8_t> frame(n);
        if (!readFull(fd, frame.data(), n)) break;
        ++served;
        Action a = sw.onRequest(frame.data(), n);
        const std::string &w = a.outcome.what;
        if (w == "noanswer") {
            drainUntilClosed(fd);
            break;
        }
        if (a.frame.empty()) break; // drop, or a request it could not read
        if (w == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(a.outcome.arg.c_str())));
        if (w == "split") {
            size_t half = a.frame.size() / 2;
            if (!writeAll(fd, a.frame.data(), half)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!writeAll(fd, a.frame.data() + half, a.frame.size() - half)) break;
        } else if (!writeAll(fd, a.frame.data(), a.frame.size())) {
            break;
        }
        if (w == "short" || w == "truncate") break;
    }
    return served;
}

bool key(const char *hexText, Bytes &out) {
    out = unhex(hexText);
    return out.size() == 16;
}

} // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    Config cfg;
    // Test keys; a run passes the same values the simulated PIN pad holds.
    key("0123456789ABCDEFFEDCBA9876543210", cfg.keys.master);
    key("89ABCDEF0123456776543210FEDCBA98", cfg.keys.pin);
    key("0F1E2D3C4B5A69788796A5B4C3D2E1F0", cfg.keys.mac);
    key("1122334455667788AABBCCDDEEFF0011", cfg.keys.data);
    int port = 0, maxSeconds = 120, maxRequests = 1000;
    std::string portFile, recordFile, scriptFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "switchsim: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        if (a == "--port") port = std::atoi(next());
        else if (a == "--port-file") portFile = next();
        else if (a == "--record") recordFile = next();
        else if (a == "--script") scriptFile = next();
        else if (a == "--max-seconds") maxSeconds = std::atoi(next());
        else if (a == "--max-requests") maxRequests = std::atoi(next());
        else if (a == "--master-key") ok = key(next(), cfg.keys.master);
        else if (a == "--pin-key") ok = key(next(), cfg.keys.pin);
        else if (a == "--mac-key") ok = key(next(), cfg.keys.mac);
        else if (a == "--data-key") ok = key(next(), cfg.keys.data);
        else if (a == "--tid") cfg.tid = next();
        else if (a == "--mid") cfg.mid = next();
        else if (a == "--expect-pin") cfg.expectPin = next();
        else {
            fprintf(stderr, "switchsim: unknown option %s\n", a.c_str());
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "switchsim: %s takes 32 hexadecimal characters\n", a.c_str());
            return 2;
        }
    }
    Switch sw(cfg);
    std::string why;
    if (!scriptFile.empty() && !sw.loadScript(scriptFile, &why)) {
        fprintf(stderr, "switchsim: %s\n", why.c_str());
        return 2;
    }
    FILE *record = recordFile.empty() ? nullptr : fopen(recordFile.c_str(), "a");
    sw.setRecord(record);

    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(port));
    socklen_t sl = sizeof sa;
    if (bind(ls, reinterpret_cast<sockaddr *>(&sa), sizeof sa) || listen(ls, 8) ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&sa), &sl)) {
        perror("switchsim: listen");
        return 1;
    }
    port = ntohs(sa.sin_port);
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        FILE *f = fopen(tmp.c_str(), "w");
        if (f) {
            fprintf(f, "%d\n", port);
            fclose(f);
            rename(tmp.c_str(), portFile.c_str());
        }
    }
    printf("switchsim listening 127.0.0.1:%d\n", port);
    fflush(stdout);

    g_deadline = Clock::now() + std::chrono::seconds(maxSeconds);
    int served = 0;
    while (served < maxRequests && msLeft() > 0) {
        pollfd pf{ls, POLLIN, 0};
        if (poll(&pf, 1, msLeft()) <= 0) continue;
        int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) continue;
        served += serve(sw, fd, maxRequests - served);
        close(fd);
    }
    close(ls);
    if (record) fclose(record);
    return 0;
}
