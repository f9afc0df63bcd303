// The SDK's SLE4442 calls on the card in an open slot, and the card's own
// rules: reads at any time, writes only after the PSC, three tries.
#include "sle4442.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pos_iccard.h"
#include "sim/ped.h"
#include "sim/purse_card.h"
#include "sim/sle4442.h"
#include "sle4442_internal.h"

namespace simsle {

const char kModel[] = "sle4442";

namespace {

// Shared by all calls of the library and by the fault controls. The mutex guards the three members
// below it and is not held while the card itself is used.
struct State {
    std::mutex mutex;
    std::set<int> open;     // slots sle4442_open made ready
    std::set<int> verified; // slots whose card took the PSC since
    int readFaults = 0;
};

State &state() {
    // Allocated once and never destroyed, so calls made while the program exits still find a valid
    // mutex and sets.
    static State &s = *new State;
    return s;
}

// Needs exactly 2 * n digits, and writes out only if the whole text decodes. The temporary bytes
// are wiped because they may hold a PSC or key parts.
bool unhex(const std::string &text, uint8_t *out, std::size_t n) {
    std::vector<uint8_t> bytes;
    if (text.size() != 2 * n || !sim::hex_to_bytes(text, bytes) || bytes.size() != n)
        return false;
    std::memcpy(out, bytes.data(), n);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return true;
}

std::string hex(const uint8_t *bytes, std::size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[bytes[i] >> 4];
        s += d[bytes[i] & 0x0F];
    }
    return s;
}

bool is_open(int slot) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.open.count(slot) != 0;
}

} // namespace

Image::Image() : memory{}, psc{}, counter(0) {}

// The image holds the PSC and the key parts in the clear, so they are wiped wherever an Image goes
// out of scope, early returns included.
Image::~Image() {
    OPENSSL_cleanse(memory, sizeof memory);
    OPENSSL_cleanse(psc, sizeof psc);
}

// Fails on a missing or malformed line instead of filling in a default. The image may be half
// filled by then and must not be used after a false.
bool read_image(const sim::IccCardLines &lines, Image &image) {
    const std::string counter = lines.get("counter");
    if (!unhex(lines.get("memory"), image.memory, sizeof image.memory) ||
        !unhex(lines.get("psc"), image.psc, sizeof image.psc) || counter.size() != 1 || counter[0] < '0' ||
        counter[0] > '3')
        return false;
    image.counter = counter[0] - '0';
    return true;
}

// Replaces the memory line only, so a write never touches the PSC or the tries left.
void write_memory(sim::IccCardLines &lines, const Image &image) {
    lines.set("memory", hex(image.memory, sizeof image.memory));
}

// Runs inside the card callback and keeps the count of tries in the card's own lines. From 3,
// wrong PSCs leave 2, 1 and 0, and after that even the right PSC is refused, because the count is
// tested before the comparison.
int present_psc(sim::IccCardLines &lines, const uint8_t psc[3]) {
    Image image;
    if (!read_image(lines, image))
        return SLE_ERR_READ;
    if (image.counter <= 0)
        return SLE_ERR_LOCKED;
    // Compares in constant time, so the time taken does not show how many leading bytes were
    // right.
    if (CRYPTO_memcmp(image.psc, psc, 3) != 0) {
        lines.set("counter", std::to_string(image.counter - 1));
        return SLE_ERR_PSC;
    }
    // A right PSC gives back all tries, and the line is written only if some had been used.
    if (image.counter != kTries)
        lines.set("counter", std::to_string(kTries));
    return SLE_OK;
}

int verify_psc(int slot, const uint8_t psc[3]) {
    if (psc == nullptr)
        return SLE_ERR_PARAM;
    if (!is_open(slot))
        return SLE_ERR_NOT_OPEN;
    // Set by the callback, whose result cannot come back through icc_use_memory_card.
    int rc = SLE_ERR_NOCARD;
    if (sim::icc_use_memory_card(slot, kModel, [&](sim::IccCardLines &lines) { rc = present_psc(lines, psc); }) !=
        ICC_OK)
        return SLE_ERR_NOCARD;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A wrong PSC also takes back an earlier success, so writes are refused again until the right
    // one is presented.
    if (rc == SLE_OK)
        s.verified.insert(slot);
    else
        s.verified.erase(slot);
    return rc;
}

namespace {

// A change of the card's memory or PSC, allowed once the PSC was presented.
int edit_card(int slot, const std::function<void(sim::IccCardLines &, Image &)> &edit) {
    if (!is_open(slot))
        return SLE_ERR_NOT_OPEN;
    {
        // The lock covers only this lookup and is released before the card is used.
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.verified.count(slot) == 0)
            return SLE_ERR_WRITE;
    }
    // Stays an error unless the callback gets through, so an unreadable image is reported as a
    // failed write.
    int rc = SLE_ERR_WRITE;
    const int icc = sim::icc_use_memory_card(slot, kModel, [&](sim::IccCardLines &lines) {
        Image image;
        if (!read_image(lines, image))
            return;
        edit(lines, image);
        rc = SLE_OK;
    });
    if (icc == ICC_ERR_NOCARD || icc == ICC_ERR_HANDLE)
        return SLE_ERR_NOCARD;
    return icc == ICC_OK ? rc : SLE_ERR_WRITE;
}

} // namespace

int write_bytes(int slot, int address, int length, const uint8_t *data) {
    // The length is compared with the room left, not added to the address, so large values cannot
    // overflow. An address equal to SLE4442_SIZE passes only with length 0.
    if (data == nullptr || address < 0 || length < 0 || address > SLE4442_SIZE || length > SLE4442_SIZE - address)
        return SLE_ERR_PARAM;
    return edit_card(slot, [&](sim::IccCardLines &lines, Image &image) {
        // Alters the image just read from the card, so the bytes outside the range are written
        // back unchanged.
        std::memcpy(image.memory + address, data, static_cast<std::size_t>(length));
        write_memory(lines, image);
    });
}

int change_psc(int slot, const uint8_t psc[3]) {
    if (psc == nullptr)
        return SLE_ERR_PARAM;
    // Only the psc line changes. The slot stays verified, so further writes need no new PSC in
    // this session.
    return edit_card(slot, [&](sim::IccCardLines &lines, Image &) { lines.set("psc", hex(psc, 3)); });
}

} // namespace simsle

extern "C" {

int sle4442_open(int slot) {
    // The empty callback makes this a mere test that a card of this model can be used in the slot.
    if (sim::icc_use_memory_card(slot, simsle::kModel, [](sim::IccCardLines &) {}) != ICC_OK)
        return SLE_ERR_NOCARD;
    simsle::State &s = simsle::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open.insert(slot);
    // Opening again drops an earlier verification, so the PSC has to be presented after each open.
    s.verified.erase(slot);
    return SLE_OK;
}

int sle4442_read(int slot, int address, int length, unsigned char *buffer) {
    if (buffer == nullptr || address < 0 || length < 0 || address > SLE4442_SIZE || length > SLE4442_SIZE - address)
        return SLE_ERR_PARAM;
    if (!simsle::is_open(slot))
        return SLE_ERR_NOT_OPEN;
    {
        simsle::State &s = simsle::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Comes after the parameter and open checks, so a call refused by those does not use up a
        // planned fault.
        if (s.readFaults > 0) {
            --s.readFaults;
            return SLE_ERR_READ;
        }
    }
    int rc = SLE_ERR_READ;
    if (sim::icc_use_memory_card(slot, simsle::kModel, [&](sim::IccCardLines &lines) {
            simsle::Image image;
            if (!simsle::read_image(lines, image))
                return;
            // The buffer is written only when the image could be read; on an error the caller's
            // bytes are unchanged.
            std::memcpy(buffer, image.memory + address, static_cast<std::size_t>(length));
            rc = SLE_OK;
        }) != ICC_OK)
        return SLE_ERR_NOCARD;
    return rc;
}

int sle4442_close(int slot) {
    simsle::State &s = simsle::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.verified.erase(slot);
    // The verification is gone in either case, and a second close in a row returns
    // SLE_ERR_NOT_OPEN.
    return s.open.erase(slot) != 0 ? SLE_OK : SLE_ERR_NOT_OPEN;
}

} // extern "C"

namespace sim {

// Needs no open slot and no PSC. On false, lines is left as it was.
bool sle_image(IccSlot slot, std::vector<std::string> &lines) {
    bool ok = false;
    icc_use_memory_card(slot, simsle::kModel, [&](IccCardLines &card) {
        simsle::Image image;
        if (!simsle::read_image(card, image))
            return;
        uint8_t key[SLE4442_PART_LENGTH];
        // The key is the XOR of the two parts, so 0xA5 and 0x0F give 0xAA. This matches what
        // sleCard_copykeyfromcard hands out, which lets the check values be compared.
        for (int i = 0; i < SLE4442_PART_LENGTH; ++i)
            key[i] = static_cast<uint8_t>(image.memory[SLE4442_PART1_ADDRESS + i] ^ image.memory[SLE4442_PART2_ADDRESS + i]);
        const auto kcv = [](const uint8_t *k) {
            const std::vector<uint8_t> cv = key_check_bytes(k, SLE4442_PART_LENGTH);
            return simsle::hex(cv.data(), cv.size());
        };
        lines = {"counter " + std::to_string(image.counter), "part1 " + kcv(image.memory + SLE4442_PART1_ADDRESS),
                 "part2 " + kcv(image.memory + SLE4442_PART2_ADDRESS), "key " + kcv(key)};
        OPENSSL_cleanse(key, sizeof key);
        ok = true;
    });
    return ok;
}

void sle_fail_read(int count) {
    simsle::State &s = simsle::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Sets the number of failing reads rather than adding to it, so a second call replaces the
    // first, and 0 or less clears it.
    s.readFaults = count > 0 ? count : 0;
}

void sle_clear_faults() { sle_fail_read(0); }

} // namespace sim
