// tmssim: the loopback TMS for the simulated terminal's software update.
//
//   tmssim [--port N] [--port-file PATH] [--script WORD[,WORD...]]
//          [--name NAME] [--size BYTES | --package FILE] [--record PATH]
//          [--connections N] [--time-ms N]
//
// Listens on 127.0.0.1 (port 0: any free port, written to --port-file and
// printed as "listening PORT"), answers each connection with the next script
// word (package, none, silent, cut, digest; the last repeats), records each
// request in --record, and stops after --connections (default 10) or
// --time-ms (default 60000).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tmssim.h"

namespace {

int usage(const std::string &why) {
    std::cerr << "tmssim: " << why
              << "\nusage: tmssim [--port N] [--port-file PATH] [--script WORD[,WORD...]] [--name NAME]"
                 " [--size BYTES | --package FILE] [--record PATH] [--connections N] [--time-ms N]\n";
    return 2;
}

bool number(const std::string &text, long max, long *out) {
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    tmssim::Options opt;
    long port = 0, connections = 10, timeMs = 60000, size = 4096;
    std::string portFile, packageFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage("missing value after " + a);
        const std::string v = argv[++i];
        std::string why;
        if (a == "--port") {
            if (!number(v, 65535, &port))
                return usage("bad port " + v);
        } else if (a == "--port-file") {
            portFile = v;
        } else if (a == "--script") {
            if (!tmssim::parseScript(v, &opt.script, &why))
                return usage(why);
        } else if (a == "--name") {
            opt.packageName = v;
        } else if (a == "--size") {
            if (!number(v, 64L * 1024 * 1024, &size))
                return usage("bad size " + v);
        } else if (a == "--package") {
            packageFile = v;
        } else if (a == "--record") {
            opt.recordFile = v;
        } else if (a == "--connections") {
            if (!number(v, 100000, &connections) || connections == 0)
                return usage("bad connection count " + v);
        } else if (a == "--time-ms") {
            if (!number(v, 24L * 3600 * 1000, &timeMs) || timeMs == 0)
                return usage("bad time " + v);
        } else {
            return usage("unknown option " + a);
        }
    }
    if (!packageFile.empty()) {
        std::ifstream in(packageFile, std::ios::binary);
        if (!in)
            return usage("cannot read " + packageFile);
        std::ostringstream body;
        body << in.rdbuf();
        opt.packageBody = body.str();
    } else {
        // A package of the size asked for, the same on every run.
        opt.packageBody.resize(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < opt.packageBody.size(); ++i)
            opt.packageBody[i] = static_cast<char>('A' + i % 26);
    }
    tmssim::Server server(opt);
    std::string why;
    if (!server.listen(static_cast<int>(port), &why))
        return usage(why);
    if (!portFile.empty()) {
        std::ofstream out(portFile + ".tmp");
        out << server.port() << "\n";
        out.close();
        std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    std::cout << "listening " << server.port() << std::endl;
    const int served = server.run(static_cast<int>(connections), std::chrono::milliseconds(timeMs));
    std::cout << "served " << served << std::endl;
    return 0;
}
