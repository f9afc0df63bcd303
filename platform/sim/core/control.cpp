// The control socket: a registry of commands and the thread that serves them,
// one client at a time, one command a line.
#include <cstdio>
#include <map>
#include <thread>

#include "host.h"
#include "sim/core.h"

namespace sim {
namespace {

// A command line longer than this is refused and the client dropped: nothing
// a test sends comes near it.
constexpr std::size_t kMaxLine = 8192;
// A client that sends nothing for this long (host time) is dropped, so one
// forgotten connection cannot lock the others out.
constexpr int kIdleMs = 60000;

// The command's name is the map key. The help text may be empty, in which case command_help shows
// the name instead.
struct Entry {
    std::string help;
    CommandHandler handler;
};

// The mutex guards commands, which static initializers fill and the control thread reads. The map
// is ordered, so help lists the commands by name.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry> commands;
};

// Built on first use, so a static initializer in another source file can register its command
// whatever the order in which the files are initialized.
Registry &registry() {
    static Registry &r = *new Registry; // never destroyed: the control thread reads it during exit
    return r;
}

// Runs of blanks count as one separator and never give an empty word: "a  b " gives "a" and "b",
// and blank text gives an empty list.
std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto first = text.find_first_not_of(" \t", pos);
        if (first == std::string::npos) {
            break;
        }
        auto last = text.find_first_of(" \t", first);
        if (last == std::string::npos) {
            last = text.size();
        }
        words.push_back(text.substr(first, last - first));
        pos = last;
    }
    return words;
}

// A line break inside a reply would upset the line count the client relies on, so each one becomes
// a space.
std::string one_line(std::string text) {
    for (char &c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// The count in the first line tells the client how many lines to read: ping answers "OK
// 1\npong\n", and a success without lines is "OK 0\n". An error is always a single line.
std::string format(const Reply &reply) {
    if (!reply.ok) {
        return "ERR " + one_line(reply.error.empty() ? std::string("failed") : reply.error) + "\n";
    }
    std::string out = "OK " + std::to_string(reply.lines.size()) + "\n";
    for (const auto &line : reply.lines) {
        out += one_line(line) + "\n";
    }
    return out;
}

// A joinable thread_ is the sign that the server runs; start, stop and running all judge by it
// under mutex_.
class Server {
public:
    ~Server() { stop(); }

    bool start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable()) {
            return true;
        }
        // Kept so that stop removes the very file that was bound here.
        path_ = control_socket_path();
        std::string error;
        listen_fd_ = host::listen_unix(path_, error);
        if (listen_fd_ < 0) {
            std::fprintf(stderr, "sim: control socket: %s\n", error.c_str());
            return false;
        }
        if (!host::make_wake_pipe(wake_)) {
            std::fprintf(stderr, "sim: control socket: no wake pipe\n");
            host::close_fd(listen_fd_);
            host::unlink_path(path_);
            listen_fd_ = -1;
            return false;
        }
        // Started last: the thread reads listen_fd_ and wake_ without the mutex, so both must be
        // set before it exists.
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    // Holds mutex_ while it waits for the thread, so a command handler must not call
    // start_control, stop_control or control_running. A command still running delays the stop
    // until it returns.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            return;
        }
        host::wake(wake_[1]);
        thread_.join();
        // Closed only after the join, as the thread may be polling these descriptors until then.
        host::close_fd(listen_fd_);
        host::close_fd(wake_[0]);
        host::close_fd(wake_[1]);
        host::unlink_path(path_);
        listen_fd_ = wake_[0] = wake_[1] = -1;
    }

    bool running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_.joinable();
    }

private:
    void serve() {
        for (;;) {
            const int ready = host::wait_readable(listen_fd_, wake_[0], -1);
            if (ready <= 0) {
                return; // stopped (or the poll itself failed)
            }
            const int client = host::accept_client(listen_fd_);
            if (client < 0) {
                continue;
            }
            bool stopped = false;
            // A client run by another user is closed without an answer.
            if (host::peer_is_same_user(client)) {
                stopped = talk(client);
            }
            host::close_fd(client);
            if (stopped) {
                return;
            }
        }
    }

    // Serves one client until it leaves; true when the server was stopped.
    bool talk(int client) {
        // Bytes received but not yet ended by a newline. A read may bring part of a line or
        // several: after "ping\nhe", ping is answered and "he" waits for the rest.
        std::string pending;
        char buf[1024];
        for (;;) {
            const int ready = host::wait_readable(client, wake_[0], kIdleMs);
            if (ready < 0) {
                return false;
            }
            if (ready == 0) {
                // Woken by stop, or the client went quiet.
                return host::wait_readable(wake_[0], -1, 0) == 1;
            }
            const long n = host::read_some(client, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!host::write_all(client, format(run_command(line)))) {
                    return false;
                }
            }
            // Checked after the complete lines are taken out, so many short lines sent together do
            // not count towards the limit.
            if (pending.size() > kMaxLine) {
                host::write_all(client, format(Reply::failure("line too long")));
                return false;
            }
        }
    }

    std::mutex mutex_;
    std::thread thread_;
    std::string path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
};

Server &server() {
    // Destroyed at exit, which stops the thread and removes the socket file;
    // what the commands touch stays alive until the thread has ended.
    static Server s;
    return s;
}

// The variable exists only so that its initializer registers these commands before main.
const bool builtins = [] {
    register_command("ping", "ping: answers pong", [](const Command &) { return Reply::success({"pong"}); });
    register_command("help", "help: lists the commands", [](const Command &) {
        return Reply::success(command_help());
    });
    return true;
}();

} // namespace

Reply Reply::success(std::vector<std::string> lines) {
    Reply r;
    r.lines = std::move(lines);
    return r;
}

Reply Reply::failure(std::string message) {
    Reply r;
    r.ok = false;
    r.error = std::move(message);
    return r;
}

// Names with blanks are refused because run_command cuts the name at the first blank and could
// never find them. The first registration of a name stays; a second one returns false.
bool register_command(const std::string &name, const std::string &help, CommandHandler handler) {
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos || !handler) {
        return false;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.commands.emplace(name, Entry{help, std::move(handler)}).second;
}

// "tick  5 " gives the name "tick", the rest "5" and one argument "5". The rest keeps its inner
// spacing for handlers that want the text whole.
Reply run_command(const std::string &line) {
    Command cmd;
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return Reply::failure("empty command");
    }
    auto end = line.find_first_of(" \t", first);
    if (end == std::string::npos) {
        end = line.size();
    }
    cmd.name = line.substr(first, end - first);
    const auto rest_first = line.find_first_not_of(" \t", end);
    if (rest_first != std::string::npos) {
        const auto rest_last = line.find_last_not_of(" \t");
        cmd.rest = line.substr(rest_first, rest_last - rest_first + 1);
    }
    cmd.args = split(cmd.rest);
    CommandHandler handler;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.commands.find(cmd.name);
        if (it == r.commands.end()) {
            return Reply::failure("unknown command: " + cmd.name);
        }
        // Copied so that it can be called once the lock is gone. The help command takes the same
        // mutex itself and would deadlock if called under it.
        handler = it->second.handler;
    }
    // Run outside the registry's lock: a command may wait a while.
    return handler(cmd);
}

std::vector<std::string> command_help() {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> lines;
    for (const auto &kv : r.commands) {
        lines.push_back(kv.second.help.empty() ? kv.first : kv.second.help);
    }
    return lines;
}

bool start_control() { return server().start(); }

void stop_control() { server().stop(); }

bool control_running() { return server().running(); }

std::string control_socket_path() { return state_path("control.sock"); }

} // namespace sim
