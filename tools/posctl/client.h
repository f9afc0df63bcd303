// Client of the simulated terminal's control socket ("control.sock" in the
// simulator's state folder): one command a line; the reply is "OK <n>" and n
// lines, or "ERR <message>".
#ifndef PAYTERM_POSCTL_CLIENT_H
#define PAYTERM_POSCTL_CLIENT_H

#include <string>
#include <vector>

namespace posctl {

struct Result {
    bool ok = false;
    std::string error;              // the simulator's message when !ok
    std::vector<std::string> lines; // data when ok
};

// $PAYTERM_SIM_DIR, else "sim".
std::string default_dir();
std::string socket_path(const std::string &sim_dir);

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // False with `error` set when no simulator answers at `sim_dir`.
    bool connect(const std::string &sim_dir, std::string &error);
    // Sends one command and reads its reply. False with `error` set when the
    // connection failed or the reply was malformed (the command's own failure
    // is a Result with ok false, and true here).
    bool command(const std::string &line, Result &result, std::string &error);
    void close();

private:
    bool read_line(std::string &line, std::string &error);

    int fd_ = -1;
    std::string pending_;
};

} // namespace posctl

#endif
