// logonfix: gives a working folder the state a registration and a daily
// logon against the switch simulator leave (see logonfix.h):
//
//   logonfix --dir DIR --port N [--master-key HEX]
//
// DIR is the terminal's working folder (its simulator state in DIR/sim
// unless PAYTERM_SIM_DIR names another); the working files are made from
// the initial copies there when missing. The switch simulator must answer
// on 127.0.0.1:N. Exit code 0, 1 when the folder could not be set up or the
// switch refused, 2 for a wrong call.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "logonfix.h"
#include "sim/core.h"

int main(int argc, char **argv) {
    std::string dir;
    logonfix::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "logonfix: %s needs a value\n", a.c_str());
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--dir")
            dir = v;
        else if (a == "--port")
            options.port = std::atoi(v.c_str());
        else if (a == "--master-key")
            options.masterKey = v;
        else {
            std::fprintf(stderr, "logonfix: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (dir.empty() || options.port <= 0) {
        std::fprintf(stderr, "usage: logonfix --dir DIR --port N [--master-key HEX]\n");
        return 2;
    }
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "logonfix: cannot enter %s\n", dir.c_str());
        return 1;
    }
    if (std::getenv("PAYTERM_SIM_DIR") == nullptr)
        sim::set_state_dir(dir + "/sim");
    std::string why;
    if (!logonfix::prepareFolder(&why) || !logonfix::logOn(options, &why)) {
        std::fprintf(stderr, "logonfix: %s\n", why.c_str());
        return 1;
    }
    std::printf("logonfix: registered and logged on against 127.0.0.1:%d\n", options.port);
    return 0;
}
