// The TMS service's host side: the socket to the TMS and the files under the
// state folder. tms.cpp keeps the service's logic and reaches the host only
// through these calls.
#ifndef PAYTERM_SIM_TMS_HOST_H
#define PAYTERM_SIM_TMS_HOST_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim {
namespace tmshost {

// Sends all of `data` within the socket's own send limit.
bool send_all(int sock, const std::string &data);
// Reads one line ending in '\n' (not kept) of at most `max` bytes: 1 read,
// 0 the TMS closed first, -1 no answer within the socket's limit or an error,
// -2 longer than `max`.
int read_line(int sock, std::string &line, std::size_t max);
// Reads what comes, at most `len` bytes: the count, 0 at the end, -1 on a
// time-out or an error.
long read_some(int sock, char *buf, std::size_t len);

// Files: a package is written to `path` + ".part" and renamed when kept.
bool make_dir(const std::string &dir);
bool append_line(const std::string &path, const std::string &line);
std::vector<std::string> read_lines(const std::string &path);
// Opens `path` for writing (mode 0600, truncated): a handle, or -1.
int create_file(const std::string &path);
bool write_file(int fd, const char *data, std::size_t len);
bool close_file(int fd);
bool rename_file(const std::string &from, const std::string &to);
void remove_file(const std::string &path);
// Names of the files in `dir` ending in `suffix`.
std::vector<std::string> files_ending(const std::string &dir, const std::string &suffix);

} // namespace tmshost
} // namespace sim

#endif
