// The shape of a key-loading library as a program loading it sees it: the
// names it defines (nm -D --defined-only) and the libraries it needs
// (DT_NEEDED), each compared with a list checked in beside its tests.
// Sanitizer runtimes may join the needed list in sanitizer builds, and the
// compiler's unwinder library on targets whose exception tables call it
// (32-bit ARM): neither is counted.
#ifndef PAYTERM_TESTS_LIBRARY_SHAPE_H
#define PAYTERM_TESTS_LIBRARY_SHAPE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace shape {

inline std::vector<std::string> run(const std::string &command) {
    std::vector<std::string> lines;
    FILE *p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return lines;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    ::pclose(p);
    return lines;
}

// The list file: one name a line; blank lines and '#' comments skipped.
inline std::set<std::string> list(const std::string &path) {
    std::set<std::string> names;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            names.insert(line);
    return names;
}

// Names the library defines in its dynamic symbol table.
inline std::set<std::string> defined(const std::string &library) {
    std::set<std::string> names;
    for (const std::string &line : run("nm -D --defined-only '" + library + "'")) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name)
            names.insert(name);
    }
    return names;
}

inline bool compiler_runtime(const std::string &name) {
    for (const char *prefix : {"libasan.so", "libubsan.so", "libtsan.so", "libclang_rt.", "libgcc_s.so"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The DT_NEEDED entries of a library or program, the runtimes above left out.
inline std::set<std::string> needed(const std::string &object) {
    std::set<std::string> names;
    for (const std::string &line : run("readelf -d '" + object + "'")) {
        const auto open = line.find("(NEEDED)");
        const auto l = line.find('[');
        const auto r = line.find(']');
        if (open == std::string::npos || l == std::string::npos || r == std::string::npos || r < l)
            continue;
        const std::string name = line.substr(l + 1, r - l - 1);
        if (!compiler_runtime(name))
            names.insert(name);
    }
    return names;
}

} // namespace shape

#endif
