/* fsynccount: a library preloaded into a process (LD_PRELOAD) that counts the
 * calls that force data to the disk (fsync, fdatasync, syncfs, sync) and notes
 * what each one synced: one line "CALL PATH" per call in the file named by
 * FSYNCCOUNT_LOG (appended; nothing noted without it). The process may read
 * its own count through fsynccount_total() (found with dlsym), so a
 * benchmark can count the syncs of one operation. The calls go on to the C
 * library as they were made. Test equipment, never part of the terminal. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_long total;

long fsynccount_total(void) { return atomic_load(&total); }

static void note(const char *call, int fd) {
    atomic_fetch_add(&total, 1);
    const char *log = getenv("FSYNCCOUNT_LOG");
    if (log == NULL || log[0] == '\0')
        return;
    char link[64], path[512];
    ssize_t n = -1;
    if (fd >= 0) {
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        n = readlink(link, path, sizeof path - 1);
    }
    if (n < 0)
        n = (ssize_t)snprintf(path, sizeof path, "%s", fd >= 0 ? "?" : "-");
    path[n] = '\0';
    char line[600];
    const int len = snprintf(line, sizeof line, "%s %s\n", call, path);
    /* One write of the whole line: lines of several threads never mix. */
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
        if (write(out, line, (size_t)len) < 0) {
            /* the count stands even when the note cannot be written */
        }
        close(out);
    }
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

int fsync(int fd) {
    note("fsync", fd);
    return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
    note("fdatasync", fd);
    return NEXT("fdatasync", int (*)(int))(fd);
}

int syncfs(int fd) {
    note("syncfs", fd);
    return NEXT("syncfs", int (*)(int))(fd);
}

void sync(void) {
    note("sync", -1);
    NEXT("sync", void (*)(void))();
}
