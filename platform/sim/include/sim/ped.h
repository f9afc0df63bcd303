// Control of the simulated PIN pad for in-process tests and test equipment.
//
// The key store is the file `ped_keys` in the simulator's state folder, mode
// 0600, one slot a line: "<type> <index> <hex key>" (type 2 master, 3 PIN, 4
// MAC). It is read on every call and rewritten whole (new file renamed over
// the old) on every change, so a second process sees the same keys. Keys are
// never printed; they are identified by their check value.
#ifndef PAYTERM_SIM_PED_H
#define PAYTERM_SIM_PED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ped.h> // the SDK header, not this one

namespace sim {

// The PIN pad calls whose failure can be injected.
enum class PedCall {
    tdea,
    get_random,
    get_pin,
    get_mac,
    get_config,
    write_master_key,
    write_pin_key,
    write_mac_key,
    inject_pin_key,
    inject_mac_key,
    soft_tdea, // TDEA
};

// From now on the next `count` calls of `call` (every call while `count` is
// negative) fail with `code` and change nothing; the first `after` calls
// still succeed.
void ped_fail(PedCall call, int code = PED_RET_ERROR, int count = -1, int after = 0);

// Ends every injected fault.
void ped_clear_faults();

// Faults from the start: the simulator setting "ped_faults" lists
// "CALL[:CODE[:COUNT[:AFTER]]]" items separated by commas (CALL as the ped-fail
// command names them), armed before the process's first PIN pad call. This
// arms them again (tests change the setting in-process).
void ped_arm_setting_faults();

// Empties the key store and ends every injected fault.
void ped_reset();

// Path of the key store file.
std::string ped_key_store_path();

// Key check value of a slot: the first 3 bytes of eight zero bytes enciphered
// under the key, as 6 upper-case hexadecimal characters; empty for an empty
// slot.
std::string ped_key_check_value(uint32_t keyType, uint32_t keyIndex);

// The first `count` bytes (at most 8) of eight zero bytes enciphered under a
// key of 8, 16 or 24 bytes, triple DES as the pad runs it: the check value of
// a key held anywhere else in the simulator (key device, key cards). Empty
// for another key length. The pad's own check value is the first 3 bytes.
std::vector<uint8_t> key_check_bytes(const void *key, std::size_t length, std::size_t count = 3);

struct PedSlot {
    uint32_t keyType;
    uint32_t keyIndex;
    uint32_t length;       // key bytes
    std::string checkValue; // as ped_key_check_value
};

// Every filled slot, by type and index.
std::vector<PedSlot> ped_slots();

} // namespace sim

#endif
