// The simulated terminal's core: its state folder and settings, its clocks,
// the control socket and the sound and light records. Every simulated device
// library builds on it; in-process tests drive the simulator through it.
#ifndef PAYTERM_SIM_CORE_H
#define PAYTERM_SIM_CORE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// ---- state folder and settings ----

// The folder holding the simulator's state: $PAYTERM_SIM_DIR, else "sim" in
// the working directory. Created (mode 0700) on first use.
std::string state_dir();
// `name` inside the state folder (the folder is created first).
std::string state_path(const std::string &name);
// Points the simulator at another state folder (tests); the settings are read
// again from there.
void set_state_dir(const std::string &dir);

// Settings: the file "settings" in the state folder, one "key=value" a line
// ('#' starts a comment line). Keys in use:
//   serial        terminal serial number (default "1A2B3C4D")
//   clock_offset  seconds the terminal clock is ahead of UTC (default 12600)
// A missing key reads as `fallback`.
std::string setting(const std::string &key, const std::string &fallback = "");
// Stores a setting: the file is rewritten whole and renamed over the old one,
// so a power cut leaves the old or the new file. False when the key is empty
// or holds '=' or a line break, when the value holds a line break, or when the
// file cannot be written.
bool set_setting(const std::string &key, const std::string &value);
// Forgets what was read, so the next read sees the file as it is now.
void reload_settings();

// ---- files of the simulated devices (card images, card files) ----

// Resolves `name`, a relative path inside the state folder, into `path`.
// False (and `error` says why) for an empty name, an absolute path or one
// with a ".." part, so a command cannot reach outside the folder.
bool state_file(const std::string &name, std::string &path, std::string &error);
// Reads the whole file and its permission bits (mode & 0777); false when it
// cannot be read.
bool read_private_file(const std::string &path, std::string &content, unsigned &mode);
// Writes `content` as a new file beside `path` (mode 0600), syncs it and
// renames it over `path`, so a reader sees the old or the new file whole.
bool replace_private_file(const std::string &path, const std::string &content);

// ---- clocks ----
//
// The run-time clock counts from the start of the process. Real by default;
// two ways to make long waits short:
//  - the virtual clock (single-threaded unit tests): time stands still except
//    when a wait (sysDelayMs, kbGetKeyMs with no key, sleep_ms, wait_for)
//    advances it, at once, by the whole wait; a kbhit that finds no key
//    counts as a wait of 1 ms, so polling loops reach their limits;
//  - the time scale (tests with threads, sockets or a second process): real
//    time, but every wait lasts `scale` times as long and the clocks run
//    1/`scale` times as fast. Set by $PAYTERM_TIME_SCALE (e.g. "0.01") or
//    set_time_scale; 1 by default.
// The terminal clock (wall time) moves with the run-time clock whenever either
// is in use; otherwise it is the host's UTC. It is always that plus the
// setting clock_offset.

void use_virtual_clock(bool on);
bool virtual_clock();
// Moves the virtual clock forward (no effect on a real clock).
void advance_clock(uint32_t ms);

// 0 < scale <= 1000; other values are ignored (false).
bool set_time_scale(double scale);
double time_scale();

// Run-time clock in microseconds. It starts at the host's uptime, as a
// terminal's counts from its boot; $PAYTERM_TICK_START_MS makes it start at
// that many milliseconds instead (a terminal that has just booted).
uint64_t runtime_us();
// Test hook: the run-time clock jumps so that it reads `ms` milliseconds now
// (e.g. just below 2^32 to see the tick wrap). The wall time does not jump.
void set_tick_count(uint64_t ms);

// Host UTC as the terminal sees it (moved with the simulated clocks), in
// microseconds since 1970.
int64_t utc_us();
// Terminal clock: utc_us() / 1e6 + clock_offset.
int64_t terminal_seconds();
// Moves the terminal clock so it reads `seconds` now (stores clock_offset).
bool set_terminal_seconds(int64_t seconds);

// Waits `ms` milliseconds of terminal time.
void sleep_ms(uint32_t ms);
// Host-call limit for `ms` terminal milliseconds (see sysScaleMs).
uint32_t scale_ms(uint32_t ms);
// How long a wait of `ms` terminal milliseconds lasts on the host.
std::chrono::microseconds host_duration(uint32_t ms);

// Waits on `cv` until `ready()` holds or `ms` terminal milliseconds passed;
// the result is ready(). Under the virtual clock, when not ready, the clock
// advances by `ms` at once (nothing else runs that could make it ready).
// `ms` < 0 waits without limit.
template <class Ready>
bool wait_for(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, int ms, Ready ready) {
    if (ready()) {
        return true;
    }
    if (ms < 0) {
        cv.wait(lock, ready);
        return true;
    }
    if (virtual_clock()) {
        advance_clock(static_cast<uint32_t>(ms));
        return ready();
    }
    return cv.wait_for(lock, host_duration(static_cast<uint32_t>(ms)), ready);
}

// ---- control socket ----
//
// A Unix-domain socket "control.sock" in the state folder. A client sends one
// command a line: a name and arguments separated by blanks. The reply is
//   "OK <n>" and n lines of data, or
//   "ERR <message>"
// Only processes of the same user may connect. Devices add their commands at
// static initialisation with register_command.

struct Command {
    std::string name;
    std::vector<std::string> args; // the blank-separated words after the name
    std::string rest;              // the text after the name, trimmed
};

struct Reply {
    bool ok = true;
    std::string error;              // when !ok; one line
    std::vector<std::string> lines; // data; a line break inside a line becomes a blank

    static Reply success(std::vector<std::string> lines = {});
    static Reply failure(std::string message);
};

using CommandHandler = std::function<Reply(const Command &)>;

// Adds a command; false when the name is empty, holds a blank or is taken.
bool register_command(const std::string &name, const std::string &help, CommandHandler handler);
// Runs one command line as the socket would (tests, and the socket itself).
Reply run_command(const std::string &line);
// Names and help texts of the commands, sorted by name.
std::vector<std::string> command_help();

// Starts the control socket's thread (again after stop_control). False when
// the socket cannot be made, or another live simulator already serves this
// state folder. Already running: true.
bool start_control();
// Closes the socket and joins its thread; a command running finishes first.
void stop_control();
bool control_running();
std::string control_socket_path();

// ---- sound and lights (silent; counted) ----

struct SoundCounts {
    unsigned beep = 0;    // beep(freq, ms)
    unsigned sysBeep = 0; // sysBeep()
    unsigned sysBeef = 0; // sysBeef(tone, ms)
    unsigned total() const { return beep + sysBeep + sysBeef; }
};
SoundCounts sound_counts();
void reset_sound_counts();
// Used by the sound functions.
void count_beep();
void count_sysBeep();
void count_sysBeef();

// Brightness last set for the named light; -1 when never set.
int led_brightness(const std::string &name);
void set_led_brightness(const std::string &name, int brightness);
void reset_leds();

} // namespace sim

#endif
