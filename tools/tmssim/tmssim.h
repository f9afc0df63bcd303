// The loopback TMS the simulated TMS service downloads from: one connection
// at a time on 127.0.0.1, each answered by the next word of a script (the
// last word repeats). A run is bounded in connections and in time, can be
// stopped from another thread, and records every request.
//
// The exchange: the terminal sends "TMS1 <terminal id>\n"; the TMS answers
//   package  "PKG <name> <size> <sha-256 hex>\n" and the bytes
//   none     "NONE\n" (nothing new)
//   silent   nothing; the connection stays open until the terminal leaves
//   cut      the announcement and half the bytes, then it hangs up
//   digest   the announcement with a wrong digest and all the bytes
#ifndef TMSSIM_TMSSIM_H
#define TMSSIM_TMSSIM_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tmssim {

enum class Answer { package, none, silent, cut, digest };

// "package" ... "digest"; false for any other word.
bool parseAnswer(const std::string &word, Answer *answer);
const char *answerName(Answer answer);
// A comma-separated script ("none,package"); false (and `why`) for an empty
// one or an unknown word.
bool parseScript(const std::string &text, std::vector<Answer> *script, std::string *why);

std::string sha256Hex(const std::string &data);

struct Options {
    std::vector<Answer> script{Answer::package};
    std::string packageName = "payterm-update.pkg";
    std::string packageBody;
    std::string recordFile; // also appended to, when set
};

class Server {
  public:
    explicit Server(Options opt);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port). False with a reason.
    bool listen(int port, std::string *why);
    int port() const { return port_; }

    // Serves until `maxConnections` were answered, `maxTime` passed or stop()
    // was called. Returns the number of connections served.
    int run(int maxConnections, std::chrono::milliseconds maxTime);
    void stop() { stop_ = true; }

    // One line a connection: "request tid=<id> answer=<word>", or
    // "request refused" for a request it does not understand.
    std::vector<std::string> record();

  private:
    void serve(int fd, Answer answer, std::chrono::steady_clock::time_point deadline);
    void note(const std::string &line);

    Options opt_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> record_;
};

} // namespace tmssim

#endif
