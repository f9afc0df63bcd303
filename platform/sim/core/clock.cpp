// The simulator's clocks: run-time clock (real, scaled or virtual) and the
// terminal's wall clock on top of it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host.h"
#include "sim/core.h"

namespace sim {
namespace {

constexpr int64_t kDefaultOffsetSeconds = 12600; // +03:30, Iran Standard Time

struct Clock {
    std::mutex mutex;
    bool virt = false;
    double scale = 1.0;
    int64_t host_base = 0;      // host monotonic time at the last rebase
    int64_t elapsed_base = 0;   // elapsed simulated time at the last rebase
    int64_t virt_elapsed = 0;   // elapsed time while the virtual clock runs
    int64_t runtime_offset = 0; // run-time clock = elapsed + this
    int64_t wall_base = 0;      // wall time = this + elapsed, unless real and unscaled

    Clock() {
        host_base = host::monotonic_us();
        runtime_offset = host_base; // like the device: time since the host started
        // A terminal that has just booted: its run-time clock starts here.
        const std::string start = host::env("PAYTERM_TICK_START_MS");
        if (!start.empty()) {
            char *end = nullptr;
            const unsigned long long ms = std::strtoull(start.c_str(), &end, 10);
            if (start[0] >= '0' && start[0] <= '9' && *end == '\0' && ms <= 0xFFFFFFFFull) {
                runtime_offset = static_cast<int64_t>(ms) * 1000;
            } else {
                std::fprintf(stderr, "sim: PAYTERM_TICK_START_MS=%s ignored\n", start.c_str());
            }
        }
        const std::string env = host::env("PAYTERM_TIME_SCALE");
        if (!env.empty()) {
            char *end = nullptr;
            const double v = std::strtod(env.c_str(), &end);
            if (end != env.c_str() && *end == '\0' && v > 0 && v <= 1000) {
                scale = v;
            } else {
                std::fprintf(stderr, "sim: PAYTERM_TIME_SCALE=%s ignored\n", env.c_str());
            }
        }
        wall_base = host::realtime_us();
    }

    bool plain() const { return !virt && scale == 1.0; }

    int64_t elapsed() const {
        if (virt) {
            return virt_elapsed;
        }
        const int64_t host_delta = host::monotonic_us() - host_base;
        return elapsed_base + static_cast<int64_t>(static_cast<double>(host_delta) / scale);
    }

    int64_t wall() const { return plain() ? host::realtime_us() : wall_base + elapsed(); }

    // Before a change of mode: the simulated clocks continue from where they
    // are now.
    void rebase() {
        const int64_t now_elapsed = elapsed();
        const int64_t now_wall = wall();
        elapsed_base = now_elapsed;
        virt_elapsed = now_elapsed;
        host_base = host::monotonic_us();
        wall_base = now_wall - now_elapsed;
    }
};

Clock &clock() {
    static Clock &c = *new Clock; // never destroyed: threads may read it while the process exits
    return c;
}

int64_t offset_seconds() {
    const std::string text = setting("clock_offset");
    if (text.empty()) {
        return kDefaultOffsetSeconds;
    }
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') {
        return kDefaultOffsetSeconds;
    }
    return v;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

void use_virtual_clock(bool on) {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.virt == on) {
        return;
    }
    c.rebase();
    c.virt = on;
}

bool virtual_clock() {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.virt;
}

void advance_clock(uint32_t ms) {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.virt) {
        c.virt_elapsed += static_cast<int64_t>(ms) * 1000;
    }
}

bool set_time_scale(double scale) {
    if (!(scale > 0 && scale <= 1000)) {
        return false;
    }
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.rebase();
    c.scale = scale;
    return true;
}

double time_scale() {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.scale;
}

uint64_t runtime_us() {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    return static_cast<uint64_t>(c.elapsed() + c.runtime_offset);
}

void set_tick_count(uint64_t ms) {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.runtime_offset = static_cast<int64_t>(ms * 1000) - c.elapsed();
}

int64_t utc_us() {
    Clock &c = clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.wall();
}

int64_t terminal_seconds() { return floor_div(utc_us(), 1000000) + offset_seconds(); }

bool set_terminal_seconds(int64_t seconds) {
    const int64_t offset = seconds - floor_div(utc_us(), 1000000);
    return set_setting("clock_offset", std::to_string(offset));
}

std::chrono::microseconds host_duration(uint32_t ms) {
    const double us = static_cast<double>(ms) * 1000.0 * time_scale();
    return std::chrono::microseconds(static_cast<int64_t>(std::ceil(us)));
}

uint32_t scale_ms(uint32_t ms) {
    if (ms == 0) {
        return 0;
    }
    const double scaled = std::ceil(static_cast<double>(ms) * time_scale());
    if (scaled < 1) {
        return 1;
    }
    if (scaled > 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(scaled);
}

void sleep_ms(uint32_t ms) {
    if (virtual_clock()) {
        advance_clock(ms);
        return;
    }
    std::this_thread::sleep_for(host_duration(ms));
}

} // namespace sim
