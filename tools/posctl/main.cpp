// posctl: drives a running simulated terminal from a shell or a test.
//   posctl [--dir SIMDIR] COMMAND [ARG...]
// Examples: posctl key 13; posctl keys 1 2 enter; posctl digits 1234;
// posctl screen; posctl wait TEXT MS; posctl png PATH; posctl printer list;
// posctl printer text N; posctl help.
// Prints the reply's lines; exit code 0 when the command succeeded, 1 when
// the simulator refused it (or a wait ran out), 2 when no simulator answered
// or the call was wrong.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "client.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: posctl [--dir SIMDIR] COMMAND [ARG...]\n"
                         "       posctl help   lists the simulator's commands\n");
    return 2;
}

// The simulator runs in its own folder: a relative file name given here means
// one relative to where posctl runs.
std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        return path;
    }
    return std::string(cwd) + "/" + path;
}

bool all_digits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

int main(int argc, char **argv) {
    std::string dir = posctl::default_dir();
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--dir") == 0) {
        if (i + 1 >= argc) {
            return usage();
        }
        dir = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        return usage();
    }
    const std::string name = argv[i];
    std::vector<std::string> args(argv + i + 1, argv + argc);
    if (name == "png" && !args.empty()) {
        args[0] = absolute(args[0]);
    }
    // "wait TEXT MS" here; the simulator takes the time first ("wait MS
    // TEXT"), so its text may hold blanks. A form already starting with the
    // time passes as it is.
    if (name == "wait" && args.size() >= 2 && all_digits(args.back())) {
        args.insert(args.begin(), args.back());
        args.pop_back();
    }
    std::string line = name;
    for (const auto &a : args) {
        line += " " + a;
    }
    posctl::Client client;
    std::string error;
    posctl::Result result;
    if (!client.connect(dir, error) || !client.command(line, result, error)) {
        std::fprintf(stderr, "posctl: %s\n", error.c_str());
        return 2;
    }
    if (!result.ok) {
        std::fprintf(stderr, "posctl: %s\n", result.error.c_str());
        return 1;
    }
    for (const auto &l : result.lines) {
        std::printf("%s\n", l.c_str());
    }
    const bool waited = name == "wait" || (name == "printer" && !args.empty() && args[0] == "wait");
    if (waited && result.lines.size() == 1 && result.lines[0] == "timeout") {
        return 1;
    }
    return 0;
}
