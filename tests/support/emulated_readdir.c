/* Loaded into every program the cross build's tests run under qemu-user.
 *
 * qemu-user runs a 32-bit ARM program on the build machine's 64-bit kernel,
 * which gives the program 64-bit directory positions (ext4 hash cookies). A
 * 32-bit kernel, or a 64-bit kernel serving a real 32-bit process, gives 32-bit
 * ones. Libraries built without large-file support (DirectFB, which finds its
 * system, font and picture modules by listing a folder) then get EOVERFLOW from
 * readdir_r and see an empty folder. Here readdir and readdir_r read through
 * readdir64 and keep the low half of the position, as the device's kernel would
 * hand it over; no caller of the old calls uses the position for seekdir.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

static void narrow(const struct dirent64 *wide, struct dirent *out) {
    out->d_ino = (ino_t)wide->d_ino;
    out->d_off = (off_t)wide->d_off;
    out->d_reclen = sizeof *out;
    out->d_type = wide->d_type;
    strncpy(out->d_name, wide->d_name, sizeof out->d_name - 1);
    out->d_name[sizeof out->d_name - 1] = '\0';
}

struct dirent *readdir(DIR *dir) {
    static __thread struct dirent entry;
    const struct dirent64 *wide = readdir64(dir);
    if (wide == NULL)
        return NULL;
    narrow(wide, &entry);
    return &entry;
}

int readdir_r(DIR *dir, struct dirent *entry, struct dirent **result) {
    const struct dirent64 *wide = readdir64(dir);
    if (wide == NULL) {
        *result = NULL;
        return 0;
    }
    narrow(wide, entry);
    *result = entry;
    return 0;
}

/* Programs this one starts (a shell for the build machine's openssl, another
 * emulated program) get the shim again from QEMU_SET_ENV when they run under
 * qemu; a native program must not be handed an ARM library to preload. */
__attribute__((constructor)) static void drop_from_environment(void) { unsetenv("LD_PRELOAD"); }
