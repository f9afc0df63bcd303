// The switch simulator's listener: plain TCP, TLS, or the modem stand-in's
// line, all on 127.0.0.1, framed as 2-byte big-endian length + routing header
// + message. (The modem stand-in carries each modem frame, which has no length
// of its own, behind the same 2-byte length, so the modem side answers the
// same frames.) One connection at a time; a run is bounded in time and in
// requests and can be stopped from another thread.
#ifndef SWITCHSIM_SERVER_H
#define SWITCHSIM_SERVER_H

#include "switch.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace switchsim {

struct ServerOptions {
    // TLS when certFile is set. caFile: client certificates are asked for and
    // checked against it (a client without one is refused).
    std::string certFile, keyFile, caFile;
    int tlsMinVersion = 0;    // 0: the library's default; e.g. TLS1_VERSION
    int tlsMaxVersion = 0;    // 0: no bound
    int securityLevel = -1;   // -1: the library's default; 0 lets TLS 1.0 through
    int backlog = 8;
    double timeScale = 1.0;   // scripted delays last this fraction of their ms
};

class Server {
public:
    // The switch may be shared by several servers (one lock between them).
    Server(Switch &sw, std::mutex &switchLock, ServerOptions opt);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port). False with a reason.
    bool listen(int port, std::string *why);
    int port() const { return port_; }

    // Serves connections until `maxRequests` requests were answered, `maxTime`
    // passed or stop() was called. Returns the number of requests served.
    int run(int maxRequests, std::chrono::milliseconds maxTime);
    void stop() { stop_ = true; }

    // Subject of the last client certificate seen ("" none).
    std::string lastClientSubject();

private:
    struct Conn;
    int serve(Conn &c, int budget);
    bool tlsAccept(Conn &c);
    void sleepScaled(int ms);

    Switch &sw_;
    std::mutex &swLock_;
    ServerOptions opt_;
    SSL_CTX *ctx_ = nullptr;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point deadline_;
    std::mutex subjectLock_;
    std::string subject_;
};

} // namespace switchsim

#endif
