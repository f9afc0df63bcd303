/* The kernel side of /dev/usb/hiddevN inside the loading program: this
 * library is linked into it ahead of the C library, so the driver's open,
 * access, ioctl and close of a hiddev node land here and reach the simulated
 * devices; every other call, and every other path or descriptor, goes on to
 * the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "hiddev.h"

typedef int (*open_fn)(const char *, int, ...);
typedef int (*access_fn)(const char *, int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);

/* The next definition in the lookup order: the C library's (or a
 * sanitizer's, which forwards there). */
static void *next(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (f == NULL)
        errno = ENOSYS;
    return f;
}

static int open_any(const char *name, const char *path, int flags, mode_t mode)
{
    const int node = simhid_node_of(path);
    if (node >= 0)
        return simhid_open(node);
    if (node == -2) {
        errno = ENOENT;
        return -1;
    }
    open_fn real = (open_fn)next(name);
    return real != NULL ? real(path, flags, mode) : -1;
}

static mode_t mode_of(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return open_any("open", path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return open_any("open64", path, flags, mode);
}

int access(const char *path, int how)
{
    const int node = simhid_node_of(path);
    if (node >= 0)
        return simhid_probe(node);
    if (node == -2) {
        errno = ENOENT;
        return -1;
    }
    access_fn real = (access_fn)next("access");
    return real != NULL ? real(path, how) : -1;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (simhid_owns(fd))
        return simhid_ioctl(fd, request, arg);
    ioctl_fn real = (ioctl_fn)next("ioctl");
    return real != NULL ? real(fd, request, arg) : -1;
}

int close(int fd)
{
    if (simhid_owns(fd))
        simhid_forget(fd);
    close_fn real = (close_fn)next("close");
    return real != NULL ? real(fd) : -1;
}
