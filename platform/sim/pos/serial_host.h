// The serial line's host side: a pseudo-terminal whose master the simulator
// reads and writes and whose slave it holds open in raw mode for the kiosk.
// serial.cpp keeps the port's model and reaches the host only through these.
#ifndef PAYTERM_SIM_POS_SERIAL_HOST_H
#define PAYTERM_SIM_POS_SERIAL_HOST_H

#include <cstddef>
#include <string>

namespace sim {
namespace serialhost {

struct Line {
    int master = -1; // non-blocking, close-on-exec
    int slave = -1;  // held so the line never hangs up
    std::string path;
};

// A new pseudo-terminal, slave in raw mode at 115200 baud; false (`error`
// says why) when none can be made.
bool open_line(Line &line, std::string &error);
void close_line(Line &line);

// Reads what waits at the master (never waits): the count, 0 when nothing.
std::size_t read_waiting(const Line &line, unsigned char *buffer, std::size_t size);
// Writes what the line takes now (never waits): the count written.
std::size_t write_some(const Line &line, const unsigned char *data, std::size_t count);
// Waits at most `host_us` microseconds of host time for bytes at the master.
void wait_readable(const Line &line, long host_us);

// Writes the slave's path into `file` (a new file renamed into place);
// removes it.
bool write_path_file(const std::string &file, const std::string &path);
void remove_path_file(const std::string &file);

} // namespace serialhost
} // namespace sim

#endif
