// The SDK's PIN pad calls on the simulated pad: arguments checked, injected
// faults honoured, the key store read fresh for every call and written back
// whole on every change.
#include "ped.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "ped_internal.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/keypad.h"
#include "sim/ped.h"

namespace {

// Each pad call first asks take_fault whether it must fail, then checks its arguments, and only
// then touches the key store or does its cryptography. Two separate locks guard the shared state:
// g_faultMutex the table of armed faults, g_storeMutex the key store file. Keys are copied out of
// the store under its lock and used after it is released, so a slow operation such as PIN entry
// does not hold up other callers. The functions in namespace sim are the test side: they arm and
// clear faults, wipe the store and report slots by check value.
constexpr int kCalls = static_cast<int>(sim::PedCall::soft_tdea) + 1;

// take_fault uses up after first and only then count. With after = 2 and count = 1, two calls
// pass, the third fails with code, and the fourth passes again.
struct Fault {
    bool active = false;
    int code = PED_RET_ERROR;
    int count = 0; // negative: every call
    int after = 0; // calls that still succeed first
};

std::mutex g_faultMutex;
// Indexed by the numeric value of PedCall, so there is at most one fault per call and arming
// another replaces it.
Fault g_faults[kCalls];

// One key store, one writer at a time.
std::mutex g_storeMutex;

// Arms the faults the simulator settings name (key "ped_faults"), so that a
// fault can hold from the first call of a process on. With g_faultMutex held.
void arm_setting_faults_locked() {
    // A comma-separated list whose items have the form parse_fault reads with ':' between fields,
    // for example "get_mac:-3001:1,tdea". An empty setting arms nothing.
    const std::string spec = sim::setting("ped_faults");
    std::size_t pos = 0;
    while (pos < spec.size()) {
        std::size_t end = spec.find(',', pos);
        if (end == std::string::npos)
            end = spec.size();
        const std::string item = spec.substr(pos, end - pos);
        pos = end + 1;
        sim::PedCall call{};
        int code = PED_RET_ERROR;
        int count = -1;
        int after = 0;
        if (!simped::parse_fault(item, ':', call, code, count, after)) {
            std::fprintf(stderr, "sim: setting ped_faults: cannot read \"%s\"\n", item.c_str());
            // A malformed item is reported and skipped; the items after it are still armed.
            continue;
        }
        g_faults[static_cast<int>(call)] = Fault{true, code, count, after};
    }
}

// The settings' faults are armed once, before the first call, fault command
// or clear of the process.
void settings_read_locked() {
    // Guarded by g_faultMutex, which every caller holds.
    static bool read = false;
    if (!read) {
        read = true;
        arm_setting_faults_locked();
    }
}

// A failure armed for `call`: its code, consumed; 0 when none.
int take_fault(sim::PedCall call) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    settings_read_locked();
    Fault &f = g_faults[static_cast<int>(call)];
    if (!f.active)
        return 0;
    // Passing calls are counted down here, before count is touched.
    if (f.after > 0) {
        --f.after;
        return 0;
    }
    const int code = f.code;
    // Only a positive count runs down, and the fault ends when it reaches 0. A negative count is
    // left alone, so that fault lasts until it is cleared or replaced.
    if (f.count > 0 && --f.count == 0)
        f.active = false;
    return code;
}

std::string store_path() { return sim::ped_key_store_path(); }

bool valid_type(uint32_t type) { return type == PED_KEY_MASTER || type == PED_KEY_PIN || type == PED_KEY_MAC; }

bool valid_index(uint32_t index) { return index < PED_KEY_SLOTS; }

// The key of a slot, with the store lock held by the caller.
int find_key(uint32_t type, uint32_t index, simped::KeyBytes &key) {
    simped::Store store;
    if (!simped::load_store(store_path(), store))
        return PED_RET_STORE;
    const auto it = store.find(simped::SlotId(type, index));
    if (it == store.end())
        return PED_RET_NOKEY;
    key = it->second;
    return PED_RET_OK;
}

// Loads the whole store, changes one slot and writes it all back. The caller must hold
// g_storeMutex throughout, or a change saved by another thread between the load and the save would
// be lost.
int store_key(uint32_t type, uint32_t index, const simped::KeyBytes &key) {
    simped::Store store;
    // Stopping here keeps a store that could not be loaded from being overwritten by one holding
    // just the new key.
    if (!simped::load_store(store_path(), store))
        return PED_RET_STORE;
    store[simped::SlotId(type, index)] = key;
    return simped::save_store(store_path(), store) ? PED_RET_OK : PED_RET_STORE;
}

// The new key arrives enciphered under a master key and is stored deciphered; type only selects
// the slot it goes to.
int write_enciphered(uint32_t type, uint32_t masterIndex, uint32_t keyIndex, uint32_t length, const void *key) {
    if (!valid_index(masterIndex) || !valid_index(keyIndex) || !simped::valid_key_length(length) || key == nullptr)
        return PED_RET_PARAM;
    // One lock spans reading the master key and storing the new one. find_key and store_key do not
    // lock by themselves, and this mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> lock(g_storeMutex);
    simped::KeyBytes master;
    const int rc = find_key(PED_KEY_MASTER, masterIndex, master);
    if (rc != PED_RET_OK)
        return rc;
    simped::KeyBytes clear(key, length);
    const uint8_t *in = static_cast<const uint8_t *>(key);
    // Each 8-byte block is deciphered on its own, without chaining: a 16-byte key takes two
    // rounds, at offsets 0 and 8. A failure returns before anything is stored.
    for (uint32_t off = 0; off < length; off += 8)
        if (!simped::tdes_block(master, in + off, clear.data() + off, false))
            return PED_RET_ERROR;
    return store_key(type, keyIndex, clear);
}

// Stores the bytes as given, with no master key involved, and replaces whatever the slot held.
int inject(uint32_t type, uint32_t keyIndex, uint32_t length, const void *key) {
    if (!valid_index(keyIndex) || !simped::valid_key_length(length) || key == nullptr)
        return PED_RET_PARAM;
    std::lock_guard<std::mutex> lock(g_storeMutex);
    return store_key(type, keyIndex, simped::KeyBytes(key, length));
}

// "4" or "4,6,12": the accepted lengths as a bit set; 0 when malformed.
uint32_t parse_lengths(const char *text) {
    if (text == nullptr || *text == '\0')
        return 0;
    uint32_t set = 0;
    const char *p = text;
    while (*p != '\0') {
        unsigned value = 0;
        int digits = 0;
        // Three digits at most, so value cannot exceed 999 before the range check.
        while (*p >= '0' && *p <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || value < 4 || value > 12)
            return 0;
        // Bit n stands for length n: "4,6" gives 0x10 | 0x40 = 0x50. Valid lengths start at 4, so
        // a good list is never 0.
        set |= 1u << value;
        if (*p == ',')
            ++p;
        else if (*p != '\0')
            return 0;
    }
    return set;
}

bool valid_account(const char *account) {
    if (account == nullptr)
        return false;
    // Exactly 16 digits are required. The terminator of a shorter string is itself no digit, so
    // the loop stops there and does not read past it.
    for (int i = 0; i < 16; ++i)
        if (account[i] < '0' || account[i] > '9')
            return false;
    return account[16] == '\0';
}

} // namespace

extern "C" {

int ped_tdea(uint32_t mode, uint32_t keyType, uint32_t keyIndex, const void *iv, uint32_t length,
             const void *input, void *output) {
    // Faults come before the argument check, here and in the other calls, so a call with bad
    // arguments also uses up an armed fault.
    if (const int fault = take_fault(sim::PedCall::tdea))
        return fault;
    // Only the chained modes need an iv; without CBC or CFB it may be null.
    const bool chained = (mode & (PED_TDEA_CBC | PED_TDEA_CFB)) != 0;
    if ((mode & ~(PED_TDEA_ENCRYPT | PED_TDEA_CBC | PED_TDEA_CFB)) != 0 || !valid_type(keyType) ||
        !valid_index(keyIndex) || length == 0 || length % 8 != 0 || input == nullptr || output == nullptr ||
        (chained && iv == nullptr))
        return PED_RET_PARAM;
    simped::KeyBytes key;
    {
        // The lock covers just the lookup; the cipher below works on the local copy of the key.
        std::lock_guard<std::mutex> lock(g_storeMutex);
        const int rc = find_key(keyType, keyIndex, key);
        if (rc != PED_RET_OK)
            return rc;
    }
    return simped::tdes_run(mode, key, static_cast<const uint8_t *>(iv), length, static_cast<const uint8_t *>(input),
                            static_cast<uint8_t *>(output))
               ? PED_RET_OK
               : PED_RET_ERROR;
}

int ped_get_random(void) {
    if (const int fault = take_fault(sim::PedCall::get_random))
        return fault;
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return PED_RET_ERROR;
    const uint32_t value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    // The top bit is cleared so that the result is never negative and cannot be confused with a
    // negative error code such as PED_RET_ERROR.
    return static_cast<int>(value & 0x7FFFFFFFu);
}

int ped_get_pin(uint32_t keyIndex, uint32_t mode, const char *expPinLen, const char *accountNo, void *pinBlock) {
    if (const int fault = take_fault(sim::PedCall::get_pin))
        return fault;
    const uint32_t accepted = parse_lengths(expPinLen);
    if (!valid_index(keyIndex) || mode != PED_PIN_ISO9564_0 || accepted == 0 || !valid_account(accountNo) ||
        pinBlock == nullptr)
        return PED_RET_PARAM;
    simped::KeyBytes key;
    {
        // No PIN is asked for that could not be enciphered.
        std::lock_guard<std::mutex> lock(g_storeMutex);
        const int rc = find_key(PED_KEY_PIN, keyIndex, key);
        if (rc != PED_RET_OK)
            return rc;
    }
    // The longest accepted length caps what can be typed: with "4,6" a seventh digit is ignored.
    uint32_t longest = 4;
    for (uint32_t n = 4; n <= 12; ++n)
        if (accepted & (1u << n))
            longest = n;

    std::string pin;
    // No accepted length exceeds 12, so the string does not reallocate during entry and leave
    // digits behind in freed memory.
    pin.reserve(12);
    int rc = PED_RET_OK;
    // The timeout is passed anew to each read, so it limits the wait for one key, not the whole
    // entry. Keys not handled below are ignored.
    for (;;) {
        // The pad reads the keypad itself, as the real one does.
        const int k = sim::keypad_read(static_cast<int>(PED_PIN_KEY_TIMEOUT_MS));
        if (k == 0) {
            rc = PED_RET_TIMEOUT;
            break;
        }
        if (k == KEY_CANCEL) {
            rc = PED_RET_CANCEL;
            break;
        }
        if (k >= '0' && k <= '9') {
            if (pin.size() < longest)
                pin += static_cast<char>(k);
        } else if (k == KEY_BACKSPACE) {
            if (!pin.empty())
                pin.pop_back();
        } else if (k == KEY_ENTER) {
            // ENTER counts only at an accepted length. With "4,6" and five digits typed, bit 5 is
            // not set and entry goes on.
            if (accepted & (1u << pin.size()))
                break;
        }
    }
    // Timeout and cancel skip this step and leave pinBlock unwritten. The clear block joins PIN
    // and account number, and is enciphered as a single 8-byte block, which needs no iv.
    if (rc == PED_RET_OK) {
        uint8_t clear[8];
        if (!simped::pin_block_format0(pin, accountNo, clear) ||
            !simped::tdes_run(PED_TDEA_ENCRYPT, key, nullptr, 8, clear, static_cast<uint8_t *>(pinBlock)))
            rc = PED_RET_ERROR;
        OPENSSL_cleanse(clear, sizeof clear);
    }
    // Reached on every way out of the loop, so digits typed before a cancel or timeout are wiped
    // too. The check keeps &pin[0] from being used on an empty string.
    if (!pin.empty())
        OPENSSL_cleanse(&pin[0], pin.size());
    return rc;
}

int ped_get_mac(uint32_t keyIndex, uint32_t mode, uint32_t length, const void *data, void *mac) {
    if (const int fault = take_fault(sim::PedCall::get_mac))
        return fault;
    // An empty message is refused as a parameter error, so no MAC is made over zero bytes.
    if (!valid_index(keyIndex) || mode != PED_MAC_X919 || length == 0 || data == nullptr || mac == nullptr)
        return PED_RET_PARAM;
    simped::KeyBytes key;
    {
        std::lock_guard<std::mutex> lock(g_storeMutex);
        const int rc = find_key(PED_KEY_MAC, keyIndex, key);
        if (rc != PED_RET_OK)
            return rc;
    }
    // The retail MAC is defined for a double-length key only.
    if (key.size() != 16)
        return PED_RET_ERROR;
    return simped::retail_mac(key, static_cast<const uint8_t *>(data), length, static_cast<uint8_t *>(mac))
               ? PED_RET_OK
               : PED_RET_ERROR;
}

int ped_get_config(ped_config_t *config) {
    if (const int fault = take_fault(sim::PedCall::get_config))
        return fault;
    if (config == nullptr)
        return PED_RET_PARAM;
    // Clearing the whole structure first leaves no leftover caller data in bytes the lines below
    // do not set.
    std::memset(config, 0, sizeof *config);
    std::snprintf(config->model, sizeof config->model, "%s", "SIM-PED");
    std::snprintf(config->version, sizeof config->version, "%s", "1.0");
    config->keySlots = PED_KEY_SLOTS;
    // These limits match the range parse_lengths accepts.
    config->pinMinLen = 4;
    config->pinMaxLen = 12;
    return PED_RET_OK;
}

int ped_write_master_key(uint32_t keyType, uint32_t mode, uint32_t keyIndex, uint32_t length, const void *key) {
    if (const int fault = take_fault(sim::PedCall::write_master_key))
        return fault;
    // Only a master key in clear mode is taken; any other combination is a parameter error, even
    // with a valid key.
    if (keyType != PED_KEY_MASTER || mode != PED_MASTER_CLEAR)
        return PED_RET_PARAM;
    return inject(PED_KEY_MASTER, keyIndex, length, key);
}

int ped_write_pin_key(uint32_t masterIndex, uint32_t keyIndex, uint32_t length, const void *key) {
    if (const int fault = take_fault(sim::PedCall::write_pin_key))
        return fault;
    return write_enciphered(PED_KEY_PIN, masterIndex, keyIndex, length, key);
}

int ped_write_mac_key(uint32_t masterIndex, uint32_t keyIndex, uint32_t length, const void *key) {
    if (const int fault = take_fault(sim::PedCall::write_mac_key))
        return fault;
    return write_enciphered(PED_KEY_MAC, masterIndex, keyIndex, length, key);
}

int ped_inject_pin_key(uint32_t keyIndex, uint32_t length, const void *key) {
    if (const int fault = take_fault(sim::PedCall::inject_pin_key))
        return fault;
    return inject(PED_KEY_PIN, keyIndex, length, key);
}

int ped_inject_mac_key(uint32_t keyIndex, uint32_t length, const void *key) {
    if (const int fault = take_fault(sim::PedCall::inject_mac_key))
        return fault;
    return inject(PED_KEY_MAC, keyIndex, length, key);
}

// Works on one 8-byte block with a key the caller supplies, so neither the key store nor its lock
// is involved.
int TDEA(const void *input, void *output, const void *key, uint32_t keyLength, uint32_t mode) {
    if (const int fault = take_fault(sim::PedCall::soft_tdea))
        return fault;
    if (input == nullptr || output == nullptr || key == nullptr || !simped::valid_key_length(keyLength) ||
        (mode != PED_TDEA_ENCRYPT_BLOCK && mode != PED_TDEA_DECRYPT_BLOCK))
        return PED_RET_PARAM;
    const simped::KeyBytes k(key, keyLength);
    uint8_t in[8];
    // The input is copied first, so output may be the same buffer as input.
    std::memcpy(in, input, 8);
    const bool ok = simped::tdes_block(k, in, static_cast<uint8_t *>(output), mode == PED_TDEA_ENCRYPT_BLOCK);
    OPENSSL_cleanse(in, sizeof in);
    return ok ? PED_RET_OK : PED_RET_ERROR;
}

} // extern "C"

namespace sim {

void ped_fail(PedCall call, int code, int count, int after) {
    const int i = static_cast<int>(call);
    // Bad values are dropped silently. A count of 0 must not get through: take_fault counts down
    // positive values only, so such a fault would never end.
    if (i < 0 || i >= kCalls || count == 0 || after < 0)
        return;
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // The settings go first so that this fault replaces one they name for the same call; otherwise
    // the next pad call would arm them over it.
    settings_read_locked();
    g_faults[i].active = true;
    g_faults[i].code = code;
    g_faults[i].count = count;
    g_faults[i].after = after;
}

void ped_clear_faults() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // Without this, clearing before the first pad call would have no lasting effect, as that call
    // would then arm the settings' faults.
    settings_read_locked();
    for (Fault &f : g_faults)
        f = Fault();
}

void ped_arm_setting_faults() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    settings_read_locked();
    // Runs on each call, unlike the step above, so it brings the settings' faults back after a
    // clear, with their counts renewed. Faults on calls the settings do not name stay as they are.
    arm_setting_faults_locked();
}

void ped_reset() {
    // Takes and releases g_faultMutex before the store lock is taken, so the two are not held
    // together.
    ped_clear_faults();
    std::lock_guard<std::mutex> lock(g_storeMutex);
    std::remove(store_path().c_str());
}

std::string ped_key_store_path() { return sim::state_path("ped_keys"); }

std::string ped_key_check_value(uint32_t keyType, uint32_t keyIndex) {
    simped::KeyBytes key;
    std::lock_guard<std::mutex> lock(g_storeMutex);
    // An empty slot and a store that cannot be read look the same to the caller: both give an
    // empty string.
    if (find_key(keyType, keyIndex, key) != PED_RET_OK)
        return std::string();
    return simped::check_value(key);
}

// Enciphers a block of eight zero bytes under the key and returns the first count bytes; a count
// of 3 gives the leading three. More than 8 is refused because one block holds no more. Failure
// gives an empty vector.
std::vector<uint8_t> key_check_bytes(const void *key, std::size_t length, std::size_t count) {
    static const uint8_t zeros[8] = {0};
    uint8_t out[8];
    if (key == nullptr || !simped::valid_key_length(length) || count > 8 ||
        !simped::tdes_block(simped::KeyBytes(key, length), zeros, out, true))
        return std::vector<uint8_t>();
    std::vector<uint8_t> bytes(out, out + count);
    OPENSSL_cleanse(out, sizeof out);
    return bytes;
}

std::vector<PedSlot> ped_slots() {
    simped::Store store;
    {
        std::lock_guard<std::mutex> lock(g_storeMutex);
        // An unreadable store yields the same empty list as a store without keys.
        if (!simped::load_store(store_path(), store))
            return {};
    }
    std::vector<PedSlot> slots;
    // The map key is the pair (type, index). The loop reads the local copy, so check values are
    // computed without the lock.
    for (const auto &slot : store)
        slots.push_back(PedSlot{slot.first.first, slot.first.second, static_cast<uint32_t>(slot.second.size()),
                                simped::check_value(slot.second)});
    return slots;
}

} // namespace sim
