// The SDK's key-device calls on the simulated device, and its control for
// tests: the device is open between open_device and close_device, keys go in
// by master index 1 to 10, and only their check values are kept.
#include "rezorar.h"

#include <openssl/crypto.h>

#include <cstdio>

#include "keydevice_internal.h"
#include "sim/core.h"

namespace {

using simkeydev::Device;

// Carries out the SDK's key calls and the tests' control calls on one shared Device, whose mutex
// guards its state. An injection checks the connection, then an armed failure, then its arguments,
// and after that loads the stored memory, changes a check value and saves it back. The control
// calls attach or move the device, arm faults and list what is stored. Calls that reach the socket
// server release the mutex first, because the server's thread takes the same mutex while it
// handles a message.
bool valid_index(int index) { return index >= simkeydev::kFirstIndex && index <= simkeydev::kLastIndex; }

// A negative index is left out: open_device with -1 and 0 logs "open_device 0", while
// inject_pin_key with index 3 and 0 logs "inject_pin_key 3 0".
std::string result_line(const char *call, int index, int rc) {
    return std::string(call) + (index >= 0 ? " " + std::to_string(index) : std::string()) + " " + std::to_string(rc);
}

// A working key under the master key at master->index.
int inject_working(KeyInformation *master, const unsigned char *key, sim::KeydevCall call, int refused,
                   const char *name) {
    // The PIN and MAC calls share this body and differ in `call`, which picks the map and the
    // armed failure, and in `refused`, the code for bad arguments or a failed load or save.
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    const int index = master != nullptr ? master->index : -1;
    int rc = 0;
    simkeydev::Memory m;
    // Tested before takeFailure, so a call on a closed or detached device does not use up an armed
    // failure.
    if (!d.open || !d.attached) {
        rc = EEr_ConnectDevice;
    } else if (const int fault = d.takeFailure(call)) {
        rc = fault;
    } else if (master == nullptr || key == nullptr || !valid_index(index)) {
        rc = refused;
    } else if (!d.loadMemory(m)) {
        // A working key needs a master key at the same index; nothing is stored without one.
        rc = refused;
    } else if (m.master.count(index) == 0) {
        rc = EEr_MasterIsNotExist;
    } else {
        (call == sim::KeydevCall::inject_pin_key ? m.pin : m.mac)[index] = simkeydev::check_value(key, 16);
        // The change so far is in the local copy `m`; it takes effect for later calls once it is
        // saved.
        if (!d.saveMemory(m))
            rc = refused;
    }
    d.log(result_line(name, index, rc));
    return rc;
}

} // namespace

extern "C" {

int open_device(void) {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    int rc = EEr_OpenDevice;
    if (d.attached) {
        d.open = true;
        // Counts successful opens, including a repeated open of a device that is already open.
        ++d.opens;
        rc = 0;
    }
    d.log(result_line("open_device", -1, rc));
    return rc;
}

void reset_data(KeyInformation *info) {
    if (info != nullptr)
        OPENSSL_cleanse(info, sizeof *info);
}

int inject_master_key(KeyInformation *info) {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    const int index = info != nullptr ? info->index : -1;
    int rc = 0;
    simkeydev::Memory m;
    if (!d.open || !d.attached) {
        rc = EEr_ConnectDevice;
    } else if (const int fault = d.takeFailure(sim::KeydevCall::inject_master_key)) {
        // An armed failure returns before the memory is loaded, so the stored keys stay as they
        // were.
        rc = fault;
    } else if (info == nullptr || !valid_index(index) || (info->length != 8 && info->length != 16) ||
               !d.loadMemory(m)) {
        rc = EEr_InjectMaster;
    } else {
        // The length was checked to be 8 or 16 above, so the cast cannot meet a negative number
        // and check_value gets a length it supports.
        m.master[index] = simkeydev::check_value(info->key, static_cast<std::size_t>(info->length));
        // Working keys under the old master key are of no use under the new one.
        m.pin.erase(index);
        m.mac.erase(index);
        if (!d.saveMemory(m))
            rc = EEr_InjectMaster;
    }
    d.log(result_line("inject_master_key", index, rc));
    return rc;
}

int inject_pin_key(KeyInformation *master, const unsigned char *key) {
    return inject_working(master, key, sim::KeydevCall::inject_pin_key, EEr_InjectPinKey, "inject_pin_key");
}

int inject_mac_key(KeyInformation *master, const unsigned char *key) {
    return inject_working(master, key, sim::KeydevCall::inject_mac_key, EEr_InjectMacKey, "inject_mac_key");
}

int close_device(void) {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    int rc = EEr_ConnectDevice;
    // Tests `open` and not `attached`, so a device that was unplugged while open can still be
    // closed.
    if (d.open) {
        d.open = false;
        ++d.closes;
        rc = 0;
    }
    d.log(result_line("close_device", -1, rc));
    return rc;
}

} // extern "C"

namespace sim {

bool keydev_attach() {
    Device &d = Device::instance();
    {
        std::lock_guard<std::mutex> lock(d.mutex());
        // Set before the node is served, so the first connection already finds the device. The
        // lock ends with this block because serve_nodes must be called without it.
        d.attached = true;
    }
    d.log("attach");
    if (simkeydev::serve_nodes())
        return true;
    std::lock_guard<std::mutex> lock(d.mutex());
    // Serving failed, so the device counts as detached again.
    d.attached = false;
    return false;
}

void keydev_detach() {
    Device &d = Device::instance();
    {
        std::lock_guard<std::mutex> lock(d.mutex());
        // Cleared before the connections are dropped: a report that arrives in between finds the
        // device detached and gets no answer.
        d.attached = false;
    }
    d.log("detach");
    simkeydev::drop_device_connections();
    // The server keeps running while a foreign node remains.
    simkeydev::stop_serving_if_idle();
}

bool keydev_attached() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    return d.attached;
}

bool keydev_set_node(int node) {
    if (node < 0 || node > 254)
        return false;
    Device &d = Device::instance();
    {
        std::lock_guard<std::mutex> lock(d.mutex());
        // Setting the same node again leaves its open connections alone.
        if (d.node == node)
            return true;
        d.node = node;
    }
    simkeydev::drop_device_connections(); // the old node is gone
    return true;
}

int keydev_node() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    return d.node;
}

bool keydev_add_foreign_node(int node) {
    if (node < 0 || node > 254)
        return false;
    Device &d = Device::instance();
    {
        std::lock_guard<std::mutex> lock(d.mutex());
        // A set, so adding the same node twice has no further effect.
        d.foreign.insert(node);
    }
    return simkeydev::serve_nodes();
}

void keydev_script_reply(uint8_t command, const std::vector<uint8_t> &payload, int count) {
    if (count <= 0)
        return;
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    d.scripts.push_back({command, payload, count});
}

void keydev_fault(KeydevFault fault, int count) {
    if (count <= 0)
        return;
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    // Counts add up: arming 2 and then 3 of one fault leaves 5.
    d.hidFaults[fault] += count;
}

void keydev_fail(KeydevCall call, int code, int count) {
    // Code 0 is what takeFailure returns for "none armed", so it cannot be armed. A negative count
    // passes and means every call.
    if (count == 0 || code == 0)
        return;
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    // Replaces what was armed for this call, unlike keydev_fault, which adds to it.
    d.callFaults[call] = {code, count};
}

void keydev_clear_faults() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    d.scripts.clear();
    d.hidFaults.clear();
    d.callFaults.clear();
}

void keydev_reset() {
    Device &d = Device::instance();
    {
        std::lock_guard<std::mutex> lock(d.mutex());
        d.attached = false;
        d.foreign.clear();
        d.node = 0;
        d.open = false;
        d.opens = d.closes = 0;
        d.scripts.clear();
        d.hidFaults.clear();
        d.callFaults.clear();
        // With the file gone, the next load yields the factory memory.
        std::remove(keydev_store_path().c_str());
    }
    simkeydev::drop_device_connections();
    simkeydev::stop_serving_if_idle();
    // Comes last because dropping the connections above still writes "node N closed" lines to the
    // log.
    d.clearLog();
}

std::vector<std::string> keydev_keys() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    simkeydev::Memory m;
    std::vector<std::string> lines;
    if (!d.loadMemory(m))
        return lines;
    const std::pair<const char *, const std::map<int, simkeydev::Bytes> *> groups[] = {
        {"master", &m.master}, {"pin", &m.pin}, {"mac", &m.mac}};
    // Lines come grouped as master, pin, mac, and by rising index within a group, such as "master
    // 3" followed by the shown check value.
    for (const auto &g : groups)
        for (const auto &k : *g.second)
            lines.push_back(std::string(g.first) + " " + std::to_string(k.first) + " " + simkeydev::shown(k.second));
    if (!m.tmk.empty())
        lines.push_back("tmk " + simkeydev::shown(m.tmk));
    for (const auto &t : m.two) {
        std::string line = "two";
        // The four parameters are printed as separate hex bytes before the check value.
        for (uint8_t p : t.first)
            line += " " + simkeydev::hex(&p, 1);
        lines.push_back(line + " " + simkeydev::shown(t.second));
    }
    return lines;
}

std::string keydev_master_check_value(int index) {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    simkeydev::Memory m;
    if (!d.loadMemory(m))
        return std::string();
    const auto it = m.master.find(index);
    // Both a failed load and an index without a key give an empty string.
    return it == m.master.end() ? std::string() : simkeydev::shown(it->second);
}

std::string keydev_serial() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    simkeydev::Memory m;
    return d.loadMemory(m) ? m.serial : std::string();
}

std::vector<std::string> keydev_log() { return Device::instance().logLines(); }

unsigned keydev_opens() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    return d.opens;
}

unsigned keydev_closes() {
    Device &d = Device::instance();
    std::lock_guard<std::mutex> lock(d.mutex());
    return d.closes;
}

std::string keydev_store_path() { return state_path("keydevice"); }

std::string keydev_socket_path() { return state_path("keydevice.sock"); }

} // namespace sim
