// Serial port 0, the kiosk line: the port's state, its receive buffer, the
// far end of the tests in the process (chunks due at a terminal time, a
// record of what was written) and the armed send failures. The
// pseudo-terminal itself is behind serial_host.h.
#include "pos_port.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "serial_host.h"
#include "sim/core.h"
#include "sim/serial.h"

namespace {

constexpr const char *kSettings = "115200,8,n,1";
constexpr std::size_t kRecordMax = 64 * 1024;
// Slice of a real-time wait, so a chunk the far end queues meanwhile is seen.
constexpr uint32_t kSliceMs = 5;

struct Chunk {
    uint64_t dueMs;
    std::string bytes;
};

struct Port {
    std::mutex mutex;
    bool open = false;
    sim::serialhost::Line line;
    std::deque<unsigned char> rx; // arrived, not yet read
    std::deque<Chunk> far;        // the in-process far end's chunks, in order
    std::string record;           // what the terminal wrote
    uint64_t received = 0, sent = 0, dropped = 0, failedSends = 0;
    unsigned failArmed = 0;

    static uint64_t nowMs() { return sim::runtime_us() / 1000; }

    // Moves every byte that has arrived into rx: the far end's chunks that
    // are due (in order; a later chunk never overtakes one not yet due) and
    // what waits at the pseudo-terminal.
    void gather() {
        const uint64_t now = nowMs();
        while (!far.empty() && far.front().dueMs <= now) {
            rx.insert(rx.end(), far.front().bytes.begin(), far.front().bytes.end());
            far.pop_front();
        }
        unsigned char buf[256];
        for (std::size_t n; (n = sim::serialhost::read_waiting(line, buf, sizeof buf)) > 0;)
            rx.insert(rx.end(), buf, buf + n);
    }
};

Port &port() {
    static Port &p = *new Port; // never destroyed: the control thread may use it at exit
    return p;
}

std::string pathFile() { return sim::state_path("serial0"); }

void closeLocked(Port &p) {
    if (!p.open)
        return;
    sim::serialhost::close_line(p.line);
    sim::serialhost::remove_path_file(pathFile());
    p.open = false;
    p.rx.clear();
}

} // namespace

namespace sim {

SerialStatus serial_status() {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    SerialStatus s;
    s.open = p.open;
    s.path = p.open ? p.line.path : std::string();
    s.received = p.received;
    s.sent = p.sent;
    s.dropped = p.dropped;
    s.failedSends = p.failedSends;
    s.failArmed = p.failArmed;
    return s;
}

void serial_far_send(const std::string &bytes, uint32_t after_ms) {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    uint64_t due = Port::nowMs() + after_ms;
    // Bytes on a line keep their order.
    if (!p.far.empty())
        due = std::max(due, p.far.back().dueMs);
    p.far.push_back(Chunk{due, bytes});
}

std::string serial_far_take() {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    std::string out;
    out.swap(p.record);
    return out;
}

void serial_fail_send(unsigned count) {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.failArmed = count;
}

void reset_serial() {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    closeLocked(p);
    p.far.clear();
    p.record.clear();
    p.received = p.sent = p.dropped = p.failedSends = 0;
    p.failArmed = 0;
}

} // namespace sim

extern "C" {

int portOpen(int number, const char *settings) {
    if (number != 0 || settings == nullptr || std::strcmp(settings, kSettings) != 0)
        return -1;
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.open)
        return 0;
    if (sim::setting("serial0_open") == "fail")
        return -1;
    std::string error;
    if (!sim::serialhost::open_line(p.line, error)) {
        std::fprintf(stderr, "sim: serial port 0: %s\n", error.c_str());
        return -1;
    }
    if (!sim::serialhost::write_path_file(pathFile(), p.line.path))
        std::fprintf(stderr, "sim: serial port 0: cannot write %s\n", pathFile().c_str());
    p.open = true;
    p.rx.clear();
    return 0;
}

int portClose(int number) {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (number != 0 || !p.open)
        return -1;
    closeLocked(p);
    return 0;
}

int portCheckRecvBuf(int number) {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (number != 0 || !p.open)
        return -1;
    p.gather();
    return p.rx.empty() ? 0 : 1;
}

int portRecv(int number, unsigned char *byte, unsigned int timeout_ms) {
    if (byte == nullptr)
        return -1;
    Port &p = port();
    std::unique_lock<std::mutex> lock(p.mutex);
    if (number != 0 || !p.open)
        return -1;
    const uint64_t deadline = Port::nowMs() + timeout_ms;
    for (;;) {
        p.gather();
        if (!p.rx.empty()) {
            *byte = p.rx.front();
            p.rx.pop_front();
            ++p.received;
            return 0;
        }
        const uint64_t now = Port::nowMs();
        if (now >= deadline || !p.open)
            return 1;
        uint64_t until = deadline;
        if (!p.far.empty())
            until = std::min(until, std::max(p.far.front().dueMs, now));
        if (sim::virtual_clock()) {
            // Nothing else runs: the clock goes straight to the next arrival
            // or the time-out.
            sim::advance_clock(static_cast<uint32_t>(std::max<uint64_t>(until - now, 1)));
            continue;
        }
        const uint32_t wait = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(until - now, 1), kSliceMs));
        const sim::serialhost::Line line = p.line;
        lock.unlock();
        sim::serialhost::wait_readable(line, static_cast<long>(sim::host_duration(wait).count()));
        lock.lock();
        if (!p.open)
            return -1;
    }
}

int portSends(int number, const unsigned char *buffer, unsigned int count) {
    if (buffer == nullptr)
        return -1;
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (number != 0 || !p.open)
        return -1;
    if (p.failArmed > 0) {
        --p.failArmed;
        ++p.failedSends;
        return -1;
    }
    p.record.append(reinterpret_cast<const char *>(buffer), count);
    if (p.record.size() > kRecordMax)
        p.record.erase(0, p.record.size() - kRecordMax);
    const std::size_t written = sim::serialhost::write_some(p.line, buffer, count);
    p.sent += written;
    p.dropped += count - written;
    return 0;
}

int portReset(int number) {
    Port &p = port();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (number != 0 || !p.open)
        return -1;
    p.gather();
    p.rx.clear();
    return 0;
}

} // extern "C"
