// What the fuzz targets share: a folder in memory for the files their
// readers need per input (the database, the settings, the batch-upload
// file), so that a disk write and its flush do not set the pace; and the
// layers' diagnostics kept off the fuzzer's output.
#ifndef TESTS_SUPPORT_FUZZWORK_H
#define TESTS_SUPPORT_FUZZWORK_H

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzwork {

namespace detail {
inline std::string &folder() {
    static std::string path;
    return path;
}
inline int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    return std::remove(path);
}
inline void removeFolder() {
    if (!folder().empty())
        nftw(folder().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
} // namespace detail

// Moves into a fresh folder under /dev/shm (removed at exit), with the
// simulator's state folder in it; stays in the working directory when there
// is no such file system.
inline void enterMemoryFolder() {
    char name[] = "/dev/shm/payterm-fuzz-XXXXXX";
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(name) != nullptr && chdir(name) == 0) {
        detail::folder() = name;
        std::atexit(detail::removeFolder);
    }
    mkdir("sim", 0700);
}

inline void quiet() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::perror("stdout");
}

} // namespace fuzzwork

#endif
