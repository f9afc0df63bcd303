// The core's calls into the host system (files and sockets), kept here so the
// rest of the core is plain logic.
#ifndef PAYTERM_SIM_CORE_HOST_H
#define PAYTERM_SIM_CORE_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::host {

// ---- files ----

// Creates `dir` and its missing parents with `mode`; true when it exists.
bool make_dirs(const std::string &dir, unsigned mode);
// The whole file; false when it cannot be read (missing included).
bool read_file(const std::string &path, std::string &out);
// Permission bits (mode & 0777) of an existing file.
bool file_mode(const std::string &path, unsigned &mode);
// Writes a new file beside `path`, syncs it and renames it over `path`.
bool replace_file(const std::string &path, const std::string &content, unsigned mode);
// Environment variable; empty when unset.
std::string env(const char *name);

// ---- clocks ----
int64_t monotonic_us();
int64_t realtime_us();

// ---- Unix-domain stream sockets ----

// A listening socket bound at `path` (mode 0600). A stale socket file left by
// a dead process is replaced; a live one makes it fail (`error` says why).
int listen_unix(const std::string &path, std::string &error);
// A connected client socket, or -1 (`error` says why).
int connect_unix(const std::string &path, std::string &error);
// Waits until `fd` is readable or `wake_fd` is; 1 fd readable, 0 woken or
// time-out, -1 error. `ms` < 0 waits without limit; a negative `wake_fd` is
// not watched.
int wait_readable(int fd, int wake_fd, int ms);
// A new connection (non-blocking listen socket), or -1.
int accept_client(int listen_fd);
// True when the peer runs as this process's user.
bool peer_is_same_user(int fd);
// Reads what is there (at most `len`); 0 at end, -1 error.
long read_some(int fd, char *buf, std::size_t len);
// Writes all of it, never raising SIGPIPE.
bool write_all(int fd, const std::string &data);
void close_fd(int fd);
void unlink_path(const std::string &path);

// A pipe used to wake a waiting thread: [0] read end, [1] write end.
bool make_wake_pipe(int fds[2]);
void wake(int write_fd);

} // namespace sim::host

#endif
