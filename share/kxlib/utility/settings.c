#include "settings.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "inibuffer.h"

/* The capacity field is 16 bits wide: the text never grows beyond it. */
#define KIniMaxCapacity 65535u
/* A file this short (or missing) is taken as no file: the default text is used. */
#define KIniMinFileBytes 8

static IniBuffer iIni;
static const char *iFileName;
static const char *iDefaultIni;
static TIniCommitHook iCommitHook;

void ini_set_commit_hook(TIniCommitHook hook)
{
    iCommitHook = hook;
}

static void commit_point(TIniCommitPoint point)
{
    if (iCommitHook)
        iCommitHook(point);
}

static void release_text(void)
{
    free(iIni.buffer);
    iIni.buffer = NULL;
}

int ini_uninit(void)
{
    release_text();
    iIni.capacity = 0;
    return 0;
}

int ini_init(unsigned short ini_capacity, const char *filename, const char *defaultIni)
{
    ini_uninit();
    iFileName = filename;
    iDefaultIni = defaultIni;
    if (ini_capacity < 64)
        return EEr_Ini_SmallCapacity;
    iIni.capacity = ini_capacity;
    return ini_reinit();
}

static long file_size(FILE *f)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return (long)st.st_size;
}

/* The file keeps keys and totals: readable and writable by its owner only,
 * also when an older build left it open to others. */
static void narrow_mode(FILE *f)
{
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        fchmod(fileno(f), st.st_mode & 0600) != 0)
        fprintf(stderr, "settings: the mode of %s could not be narrowed\n", iFileName);
}

int ini_reinit(void)
{
    if (iIni.capacity == 0)
        return EEr_Uninitialized;
    release_text();
    FILE *f = iFileName ? fopen(iFileName, "r") : NULL;
    if (f) {
        narrow_mode(f);
        long size = file_size(f);
        /* A file longer than the capacity makes the text grow to hold it, so
         * that a later commit never writes back only a part of it. One the
         * store can never hold is not opened at all: read in part, every
         * commit would destroy the rest. */
        if (size > (long)KIniMaxCapacity) {
            fclose(f);
            fprintf(stderr, "settings: %s holds %ld bytes, more than the %u the store can hold; not opened\n",
                    iFileName, size, KIniMaxCapacity);
            return EEr_Ini_SmallCapacity;
        }
        if (size > (long)iIni.capacity)
            iIni.capacity = (unsigned short)size;
    }
    iIni.buffer = (char *)calloc((size_t)iIni.capacity + 1, 1);
    if (!iIni.buffer) {
        if (f)
            fclose(f);
        return EEr_MemoryFailed;
    }
    size_t got = 0;
    if (f) {
        got = fread(iIni.buffer, 1, iIni.capacity, f);
        fclose(f);
        if (got > KIniMinFileBytes)
            return (int)got;
    }
    if (iDefaultIni) {
        memset(iIni.buffer, 0, (size_t)iIni.capacity + 1);
        size_t n = strnlen(iDefaultIni, iIni.capacity);
        memcpy(iIni.buffer, iDefaultIni, n);
        return (int)n;
    }
    return EEr_Ini_SourceNotFound;
}

const char *ini_get_buffer(void)
{
    return iIni.buffer;
}

static int write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

/* Makes the rename itself durable: the directory entry is on the disk too. */
static void sync_directory(const char *path)
{
    char dir[PATH_MAX];
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(dir, ".");
    } else if (slash == path) {
        strcpy(dir, "/");
    } else {
        size_t n = (size_t)(slash - path);
        if (n >= sizeof dir)
            return;
        memcpy(dir, path, n);
        dir[n] = '\0';
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int ini_commit(void)
{
    if (!iIni.buffer)
        return EEr_Uninitialized;
    if (!iFileName)
        return EEr_Ini_WriteFailed;
    char temp[PATH_MAX];
    if (snprintf(temp, sizeof temp, "%s.new", iFileName) >= (int)sizeof temp)
        return EEr_Ini_WriteFailed;

    /* The owner's bits of the old file, never more than 0600. */
    mode_t mode = 0600;
    struct stat st;
    if (stat(iFileName, &st) == 0 && (st.st_mode & 0600) != 0)
        mode = st.st_mode & 0600;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return EEr_Ini_WriteFailed;
    size_t len = strnlen(iIni.buffer, iIni.capacity);
    size_t half = len / 2;
    int failed = write_all(fd, iIni.buffer, half);
    commit_point(EIniCommit_HalfWritten);
    if (!failed)
        failed = write_all(fd, iIni.buffer + half, len - half);
    if (!failed)
        failed = fsync(fd);
    if (close(fd) != 0)
        failed = -1;
    if (failed) {
        unlink(temp);
        return EEr_Ini_WriteFailed;
    }
    commit_point(EIniCommit_Written);
    if (rename(temp, iFileName) != 0) {
        unlink(temp);
        return EEr_Ini_WriteFailed;
    }
    sync_directory(iFileName);
    commit_point(EIniCommit_Renamed);
    return 0;
}

/* Grows the text so that an edit of extra characters fits; 0, or -552 when
 * the store is at its largest already, -3 when memory runs out. */
static int grow(size_t extra)
{
    size_t len = strnlen(iIni.buffer, iIni.capacity);
    size_t want = (size_t)iIni.capacity * 2;
    if (want < len + extra + 64)
        want = len + extra + 64;
    if (want > KIniMaxCapacity)
        want = KIniMaxCapacity;
    if (want <= iIni.capacity)
        return EEr_Ini_SmallCapacity;
    char *bigger = (char *)realloc(iIni.buffer, want + 1);
    if (!bigger)
        return EEr_MemoryFailed;
    memset(bigger + iIni.capacity + 1, 0, want - iIni.capacity);
    iIni.buffer = bigger;
    iIni.capacity = (unsigned short)want;
    return 0;
}

int ini_get_int(const char *section, const char *name, int *value)
{
    return inibuf_get_int(&iIni, section, name, value);
}

int ini_get_float(const char *section, const char *name, float *value)
{
    return inibuf_get_float(&iIni, section, name, value);
}

int ini_get_string(const char *section, const char *name, char *value, unsigned char value_length)
{
    return inibuf_get_string(&iIni, section, name, value, value_length);
}

int ini_set_string(const char *section, const char *name, const char *value)
{
    for (;;) {
        int r = inibuf_set_string(&iIni, section, name, value);
        if (r != EEr_Ini_SmallCapacity)
            return r;
        /* Room for the value, a new key line and a new section header. */
        size_t extra = strlen(section) + strlen(name) + strlen(value) + 40;
        int g = grow(extra);
        if (g < 0)
            return g;
    }
}

int ini_set_int(const char *section, const char *name, int value)
{
    char work[16];
    snprintf(work, sizeof work, "%d", value);
    return ini_set_string(section, name, work);
}

int ini_set_float(const char *section, const char *name, float value)
{
    char work[16];
    snprintf(work, sizeof work, "%g", (double)value);
    return ini_set_string(section, name, work);
}

int ini_delete_key(const char *section, const char *name)
{
    return inibuf_delete_key(&iIni, section, name);
}

int ini_delete_section(const char *section)
{
    return inibuf_delete_section(&iIni, section);
}
