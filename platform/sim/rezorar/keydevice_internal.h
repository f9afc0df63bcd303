// Inner working of the simulated key device, kept apart from the SDK entry
// points and the node's socket so the memory, the frames and the answers can
// be tested alone. Private to platform/sim/rezorar.
#ifndef PAYTERM_SIM_KEYDEVICE_INTERNAL_H
#define PAYTERM_SIM_KEYDEVICE_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/keydevice.h"

namespace simkeydev {

using Bytes = std::vector<uint8_t>;

constexpr int kFirstIndex = 1;
constexpr int kLastIndex = 10;
constexpr std::size_t kReportSize = 64;
constexpr std::size_t kMaxPayload = 504;

// USB identity of the device, and of the foreign device at other nodes.
constexpr uint16_t kVendor = 0x0483;
constexpr uint16_t kProduct = 0x5750;
constexpr uint16_t kForeignVendor = 0x046D;
constexpr uint16_t kForeignProduct = 0xC31C;
extern const char kDeviceName[];
extern const char kForeignName[];
// The text the device answers a connect with.
extern const char kDeviceText[];

// The device's 4-byte check value of a key of 8, 16 or 24 bytes: the first 4
// bytes of eight zero bytes enciphered under it (triple DES; a single-length
// key as DES). Empty for another length.
Bytes check_value(const uint8_t *key, std::size_t length);
std::string hex(const uint8_t *bytes, std::size_t count);
inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }
// The check value as the PIN pad shows it: its first 3 bytes in hex.
std::string shown(const Bytes &checkValue);

// What the device remembers; keys only by their check value.
struct Memory {
    std::string serial;
    Bytes chip;
    std::string chipText;
    std::map<int, Bytes> master, pin, mac; // by master index
    Bytes tmk;
    std::map<std::array<uint8_t, 4>, Bytes> two; // by the four parameters as sent
};
Memory factory_memory();
// False (and `memory` untouched) for a malformed file; a missing file is the
// factory memory.
bool load_memory(const std::string &path, Memory &memory);
bool save_memory(const std::string &path, const Memory &memory);

// ---- frames of the HID node ----

uint16_t crc16_xmodem(const uint8_t *bytes, std::size_t count);

struct Frame {
    uint8_t command = 0;
    uint8_t sequence = 0;
    Bytes payload;
    int reports = 0; // output reports it came in (a request)
};

// The frame of a reply: header, payload, CRCs (any payload length; the
// device pads its oversize fault past one report with it).
Bytes build_frame(const Frame &frame);
// The bytes in input reports of 64 bytes, the last one padded with zeros.
std::vector<Bytes> to_reports(const Bytes &bytes);

// Rebuilds request frames from consecutive output reports: a frame starts at
// the start of a report, and what its last report holds past it is left.
class FrameAssembler {
public:
    enum class Result {
        pending, // a frame has begun and needs more reports
        frame,   // `frame` holds a whole frame
        dropped, // the report(s) made no frame; `why` says what was wrong
    };
    Result push(const uint8_t *report, std::size_t count, Frame &frame, std::string &why);

private:
    Bytes pending_;
    int reports_ = 0;
};

// The device's answer to one command: the reply payload, status first.
// `memory` changes for the commands that store something (`changed` set).
Bytes answer(Memory &memory, const Frame &request, bool &changed);

// ---- the one device of the process ----

struct NodeInfo {
    uint16_t vendor;
    uint16_t product;
    std::string name;
};

class Device {
public:
    static Device &instance();

    std::mutex &mutex() { return mutex_; }

    // All below with mutex() held.
    bool attached = false;
    int node = 0;
    std::set<int> foreign;
    bool open = false;
    unsigned opens = 0;
    unsigned closes = 0;

    struct Script {
        uint8_t command;
        Bytes payload;
        int count;
    };
    std::deque<Script> scripts;
    std::map<sim::KeydevFault, int> hidFaults;
    struct Failure {
        int code = 0;
        int count = 0; // negative: every call
    };
    std::map<sim::KeydevCall, Failure> callFaults;

    // The log has a lock of its own: it can be written with or without
    // mutex() held.
    void log(const std::string &line);
    std::vector<std::string> logLines() const;
    void clearLog();

    // The node's identity, when something answers at `n`.
    bool nodeInfo(int n, NodeInfo &info) const;
    // A failure armed for `call`, consumed; 0 when none.
    int takeFailure(sim::KeydevCall call);
    // One fault of this kind armed for the next reply, consumed.
    bool takeFault(sim::KeydevFault fault);

    // The input reports that answer one request frame (none for silence).
    std::vector<Bytes> reply(const Frame &request);

    bool loadMemory(Memory &memory);
    bool saveMemory(const Memory &memory);

private:
    Device() = default;
    std::mutex mutex_;
    mutable std::mutex logMutex_;
    std::deque<std::string> log_;
};

// ---- the node's socket (keydevice_host.cpp) ----

// Serves the nodes on "keydevice.sock" while the device is attached or a
// foreign node exists; stops when neither holds. Called with the device's
// mutex NOT held.
bool serve_nodes();
void stop_serving_if_idle();
// Ends the connections to the key device's node (it was unplugged).
void drop_device_connections();

} // namespace simkeydev

#endif
