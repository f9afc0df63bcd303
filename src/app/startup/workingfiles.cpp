// The working files of a first start.
#include "workingfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Gives the program its working files at a first start by copying the initial ones.
// startup_prepareWorkingFile copies only when nothing bears the name yet; copyFile writes to a
// temporary file, syncs it and renames it over the destination, so an interrupted copy does not
// leave a partial file under the final name. The two global hooks let tests watch the copy's steps
// or make a write fail; while null they do nothing.
startup::testing::CopyHook g_copyHook = nullptr;
startup::testing::WriteFault g_writeFault = nullptr;

void point(const char *name) {
    if (g_copyHook != nullptr)
        g_copyHook(name);
}

bool writeAll(int fd, const char *data, std::size_t count) {
    while (count > 0) {
        if (g_writeFault != nullptr) {
            if (const int error = g_writeFault()) {
                errno = error;
                return false;
            }
        }
        // write may take fewer bytes than asked: after 600 of 1024, the loop goes on with the last
        // 424. An interrupted call is repeated, and a result of 0 counts as failure so the loop
        // cannot spin.
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder holding `path` synced, so that the rename survives a power cut.
void syncFolder(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    // The slash is kept so that /data.db gives the root folder and not an empty name; without a
    // slash the current folder is synced.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool checkFileExists(const char *name) {
    if (name == nullptr)
        return false;
    std::ifstream in(name);
    return in.good();
}

bool copyFile(const char *source, const char *destination) {
    std::printf("going to copy file..\n");
    if (source == nullptr || destination == nullptr)
        return false;
    const std::string target = destination;
    const std::string temporary = target + ".new";
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    // Truncation drops what an interrupted copy left behind under the temporary name.
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0)
        std::printf("-- failed to open src\n");
    if (out < 0) {
        std::printf("-- failed to open dst\n");
        if (in >= 0)
            ::close(in);
        std::fflush(stdout);
        return false;
    }
    bool ok = true;
    if (in >= 0) {
        std::printf("buffer opened!\n");
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                std::printf("-- failed to read src: %s\n", std::strerror(errno));
                ok = false;
                break;
            }
            std::printf("read %d bytes\n", static_cast<int>(n));
            if (n == 0)
                break;
            if (!writeAll(out, buffer, static_cast<std::size_t>(n))) {
                std::printf("-- failed to write dst: %s\n", std::strerror(errno));
                ok = false;
                break;
            }
            point("chunk-written");
        }
        ::close(in);
    }
    // The data must reach the disk before the rename, or a power cut could leave the final name on
    // an incomplete file.
    if (ok && ::fsync(out) != 0) {
        std::printf("-- failed to sync dst: %s\n", std::strerror(errno));
        ok = false;
    }
    if (::close(out) != 0)
        ok = false;
    if (ok) {
        point("before-rename");
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
        if (ok)
            syncFolder(target);
    }
    if (!ok)
        ::unlink(temporary.c_str());
    std::fflush(stdout);
    return ok;
}

bool startup_prepareWorkingFile(const char *name, const char *initial) {
    struct stat st;
    // lstat sees a dangling link as existing, so it is reported and left in place instead of being
    // replaced by a copy.
    if (::lstat(name, &st) == 0) {
        if (checkFileExists(name))
            return true;
        std::printf("%s exists but cannot be opened; it is left as it is\n", name);
        std::fflush(stdout);
        return false;
    }
    // Only a name known to be absent leads to a copy; on another error, such as a denied folder, a
    // file may still be there.
    if (errno != ENOENT) {
        std::printf("%s cannot be looked at: %s; it is left as it is\n", name, std::strerror(errno));
        std::fflush(stdout);
        return false;
    }
    return copyFile(initial, name);
}

namespace startup {
namespace testing {

void setCopyHook(CopyHook hook) { g_copyHook = hook; }
void setWriteFault(WriteFault fault) { g_writeFault = fault; }

} // namespace testing
} // namespace startup
