// Control of the simulated external key device ("rezorar"), for in-process
// tests and test equipment.
//
// One device model behind two doors: the SDK's key-device library
// (open_device, inject_*_key, ...) and the device's USB HID node, which the
// hiddev stand-in (platform/sim/hiddev) serves from the socket
// "keydevice.sock" in the state folder while the device is attached.
//
// What the device keeps lives in the file "keydevice" of the state folder
// (mode 0600), read on every use and rewritten whole on every change: its
// serial number, its chip code and, for each key it holds, only the key's
// check value, never the key. Whether it is attached, its node number, the
// foreign nodes, the faults and the log belong to the process that attached
// it.
#ifndef PAYTERM_SIM_KEYDEVICE_H
#define PAYTERM_SIM_KEYDEVICE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Plugs the device in: open_device finds it and its node /dev/usb/hiddevN
// answers. False when the node's socket cannot be served.
bool keydev_attach();
// Unplugs it: open_device fails, the node disappears and connections to it
// end (their calls fail as on an unplugged device).
void keydev_detach();
bool keydev_attached();

// The device's node number N of /dev/usb/hiddevN (0 to 254; 0 at start).
bool keydev_set_node(int node);
int keydev_node();
// Another HID device (not the key device) at node N, answering with its own
// vendor and product; it is served whether or not the key device is attached.
bool keydev_add_foreign_node(int node);

// ---- faults of the HID node, each for the next `count` replies ----

// The next `count` replies to `command` carry `payload` (status first)
// instead of the device's own answer, so odd and short replies, an empty one
// included, can be given.
void keydev_script_reply(uint8_t command, const std::vector<uint8_t> &payload, int count = 1);

enum class KeydevFault {
    silence,        // no reply at all
    bad_crc,        // the payload CRC is wrong
    wrong_sequence, // the reply carries the next sequence number
    oversize,       // the reply's payload is padded past one report
    garbage,        // one report of noise that carries the right sequence
};
void keydev_fault(KeydevFault fault, int count = 1);

// ---- faults of the key-device library ----

enum class KeydevCall { inject_master_key, inject_pin_key, inject_mac_key };
// The next `count` calls (every call while negative) fail with `code` and
// change nothing.
void keydev_fail(KeydevCall call, int code, int count = -1);

// Ends every fault (HID and library).
void keydev_clear_faults();

// Detaches, forgets the foreign nodes, ends the faults, empties the log, the
// counters and the device's memory (back to its factory serial and chip code).
void keydev_reset();

// ---- what the device holds and did ----

// One line per key, check values only: "master I KCV", "pin I KCV", "mac I
// KCV" (I the master index 1 to 10), "tmk KCV", "two P1 P2 P3 P4 KCV". KCV is
// the key check value as the PIN pad shows it: 6 upper-case hexadecimal
// characters, the first 3 bytes of eight zero bytes enciphered under the key.
std::vector<std::string> keydev_keys();
// The check value of master key `index`; empty when there is none.
std::string keydev_master_check_value(int index);
// The device's serial number as stored.
std::string keydev_serial();

// Every library call and HID command the device saw, in order: names,
// indexes, command codes, lengths and results; never a key byte.
std::vector<std::string> keydev_log();
// open_device calls that opened it, and close_device calls that closed it.
unsigned keydev_opens();
unsigned keydev_closes();

std::string keydev_store_path();
std::string keydev_socket_path();

} // namespace sim

#endif
