// The e-purse switch's listener: plain TCP on 127.0.0.1, frames read by the
// e-purse header's BCD length (4 digits: header and message), one
// connection and one frame at a time, each answered in one write. A run is
// bounded in requests and time and can be stopped from another thread.
#ifndef SWITCHSIM_EPURSE_SERVER_H
#define SWITCHSIM_EPURSE_SERVER_H

#include "epurse.h"

#include <atomic>
#include <chrono>
#include <string>

namespace switchsim {
namespace epurse {

class Server {
  public:
    // modemLine: the modem stand-in's line (each frame behind a 2-byte
    // big-endian length, without the BCD length) instead of TCP.
    explicit Server(Switch &sw, bool modemLine = false) : sw_(sw), modemLine_(modemLine) {}
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port). False with a reason.
    bool listen(int port, std::string *why);
    int port() const { return port_; }

    // Serves until `maxRequests` requests were answered, `maxTime` passed or
    // stop() was called; the number of requests answered.
    int run(int maxRequests, std::chrono::milliseconds maxTime);
    void stop() { stop_ = true; }

  private:
    Switch &sw_;
    bool modemLine_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
};

} // namespace epurse
} // namespace switchsim

#endif
