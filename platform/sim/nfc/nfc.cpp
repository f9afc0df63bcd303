// The SDK's contactless calls on the simulated field: one reader, at most one
// MIFARE Classic 1K card, its keys, access conditions and the selection and
// authentication states of a real card; injected tears and failures.
#include "pos_nfc.h"

#include <cstring>
#include <mutex>

#include "nfc_host.h"
#include "sim/core.h"
#include "sim/nfc.h"

namespace {

constexpr int kReaderHandle = 0x20;

// Access to a data block by its condition C1 C2 C3 (0-7): who may read and
// who may write. Bit 0: key A may, bit 1: key B may.
constexpr uint8_t kReadBy[8] = {3, 3, 3, 2, 3, 2, 3, 0};
constexpr uint8_t kWriteBy[8] = {3, 0, 0, 2, 2, 0, 2, 0};

struct Fault {
    sim::NfcOp op;
    uint8_t block;
};

struct Field {
    std::mutex mutex;
    bool open = false;
    bool present = false;
    std::string path;
    sim::MifareImage image;
    bool selected = false;
    bool halted = false;
    int authSector = -1; // -1: not authenticated
    bool authB = false;
    int tearAfter = -1; // writes that still complete before the tear; -1 none
    bool tearNow = false; // those writes are done: the next card command tears
    std::vector<Fault> faults;
    sim::NfcCounts counts;
};

Field &field() {
    static Field &f = *new Field; // never destroyed: the control thread may use it during exit
    return f;
}

void drop_auth(Field &f) {
    f.authSector = -1;
    f.authB = false;
}

void leave(Field &f) {
    f.present = false;
    f.path.clear();
    f.selected = false;
    f.halted = false;
    drop_auth(f);
}

// A card due to leave goes as this command reaches it.
bool torn(Field &f) {
    if (!f.tearNow)
        return false;
    f.tearNow = false;
    f.tearAfter = -1;
    leave(f);
    return true;
}

bool take_fault(Field &f, sim::NfcOp op, uint8_t block) {
    for (auto it = f.faults.begin(); it != f.faults.end(); ++it) {
        if (it->op == op && it->block == block) {
            f.faults.erase(it);
            return true;
        }
    }
    return false;
}

bool reader_open(const Field &f, int handle) { return f.open && handle == kReaderHandle; }

bool valid_block(uint8_t block) { return block < sim::kMifareBlocks; }

bool is_trailer(uint8_t block) { return block % 4 == 3; }

const sim::MifareBlock &trailer_of(const Field &f, int sector) { return f.image.blocks[sector * 4 + 3]; }

// The conditions of the four blocks of a sector (the image was checked when
// it was placed, and trailers are never written).
std::array<uint8_t, 4> conditions_of(const Field &f, int sector) {
    std::array<uint8_t, 4> c{};
    sim::mifare_access_conditions(&trailer_of(f, sector)[6], c);
    return c;
}

// While the trailer leaves key B readable, key B serves as data and opens
// no block.
bool key_b_readable(uint8_t trailerCondition) {
    return trailerCondition == 0 || trailerCondition == 2 || trailerCondition == 1;
}

// Checks the reader handle and that a card is selected and authenticated for
// the sector of `block`; NFC_OK or the error.
int check_access(Field &f, int handle, uint8_t block) {
    if (!reader_open(f, handle))
        return NFC_ERR_HANDLE;
    if (!valid_block(block))
        return NFC_ERR_PARAM;
    if (!f.present || !f.selected || torn(f))
        return NFC_ERR_NOTARGET;
    if (f.authSector != block / 4)
        return NFC_ERR_ACCESS;
    return NFC_OK;
}

} // namespace

extern "C" {

int mif_open(const char *device) {
    if (device == nullptr || std::strcmp(device, NFC_DEVICE) != 0)
        return NFC_ERR_PARAM;
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.open = true;
    return kReaderHandle;
}

int mif_close(int handle) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!reader_open(f, handle))
        return NFC_ERR_HANDLE;
    f.open = false;
    f.selected = false;
    drop_auth(f);
    return NFC_OK;
}

int iso14443_reset_picc(int handle) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!reader_open(f, handle))
        return NFC_ERR_HANDLE;
    ++f.counts.resets;
    f.selected = false;
    f.halted = false;
    drop_auth(f);
    return NFC_OK;
}

int compat_InListPassiveTarget(int handle, int max_targets, int baud_rate, int initiator_length, uint32_t *length,
                               uint8_t *target) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!reader_open(f, handle))
        return NFC_ERR_HANDLE;
    if (max_targets != 0 || baud_rate != 0 || initiator_length != 0 || length == nullptr || target == nullptr ||
        *length < NFC_TARGET_RECORD_SIZE)
        return NFC_ERR_PARAM;
    ++f.counts.polls;
    *length = 0;
    if (!f.present || f.halted)
        return NFC_ERR_NOTARGET;
    const bool seven = f.image.uid_length == 7;
    std::memset(target, 0, NFC_TARGET_RECORD_SIZE);
    target[0] = 1;
    target[1] = 0x00;
    target[2] = seven ? 0x44 : 0x04;
    target[3] = 0x08;
    target[4] = static_cast<uint8_t>(f.image.uid_length);
    std::memcpy(target + 5, f.image.blocks[0].data(), static_cast<std::size_t>(f.image.uid_length));
    *length = 5u + static_cast<uint32_t>(f.image.uid_length);
    f.selected = true;
    drop_auth(f);
    return NFC_OK;
}

int mifare_one_authenticate(int handle, uint8_t block, uint8_t key_type, const uint8_t *key, const uint8_t *uid) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!reader_open(f, handle))
        return NFC_ERR_HANDLE;
    if (key == nullptr || uid == nullptr || !valid_block(block))
        return NFC_ERR_PARAM;
    if (!f.present || !f.selected || torn(f))
        return NFC_ERR_NOTARGET;
    drop_auth(f);
    if (take_fault(f, sim::NfcOp::auth, block))
        return NFC_ERR_IO;
    // A 7-byte UID card answers the poll and nothing else here.
    if (f.image.uid_length != 4 || std::memcmp(uid, f.image.blocks[0].data(), 4) != 0)
        return NFC_ERR_AUTH;
    const int sector = block / 4;
    const sim::MifareBlock &trailer = trailer_of(f, sector);
    if (key_type == MIFARE_KEY_A) {
        if (std::memcmp(key, trailer.data(), 6) != 0)
            return NFC_ERR_AUTH;
    } else if (key_type == MIFARE_KEY_B) {
        if (std::memcmp(key, trailer.data() + 10, 6) != 0)
            return NFC_ERR_AUTH;
    } else {
        return NFC_ERR_AUTH;
    }
    f.authSector = sector;
    f.authB = key_type == MIFARE_KEY_B;
    return NFC_OK;
}

int mifare_one_read_block(int handle, uint8_t block, uint8_t *data) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    const int rc = check_access(f, handle, block);
    if (rc != NFC_OK)
        return rc;
    if (data == nullptr)
        return NFC_ERR_PARAM;
    if (take_fault(f, sim::NfcOp::read, block))
        return NFC_ERR_IO;
    const auto c = conditions_of(f, block / 4);
    const sim::MifareBlock &stored = f.image.blocks[block];
    if (is_trailer(block)) {
        // Key A never reads back; key B does while the conditions leave it
        // readable and key A was used.
        std::memset(data, 0, 16);
        std::memcpy(data + 6, stored.data() + 6, 4);
        if (key_b_readable(c[3]) && !f.authB)
            std::memcpy(data + 10, stored.data() + 10, 6);
        return NFC_OK;
    }
    if (f.authB && key_b_readable(c[3]))
        return NFC_ERR_ACCESS;
    if ((kReadBy[c[block % 4]] & (f.authB ? 2 : 1)) == 0)
        return NFC_ERR_ACCESS;
    std::memcpy(data, stored.data(), 16);
    return NFC_OK;
}

int mifare_one_write_block(int handle, uint8_t block, const uint8_t *data) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    const int rc = check_access(f, handle, block);
    if (rc != NFC_OK)
        return rc;
    if (data == nullptr)
        return NFC_ERR_PARAM;
    if (take_fault(f, sim::NfcOp::write, block))
        return NFC_ERR_IO;
    // Block 0 is the maker's; trailers are never rewritten here.
    if (block == 0 || is_trailer(block))
        return NFC_ERR_ACCESS;
    const auto c = conditions_of(f, block / 4);
    if ((f.authB && key_b_readable(c[3])) || (kWriteBy[c[block % 4]] & (f.authB ? 2 : 1)) == 0)
        return NFC_ERR_ACCESS;
    if (f.tearAfter == 0) {
        // Pulled as this write is tried: the block keeps its old bytes.
        f.tearAfter = -1;
        leave(f);
        return NFC_ERR_NOTARGET;
    }
    sim::MifareImage next = f.image;
    std::memcpy(next.blocks[block].data(), data, 16);
    if (!sim::nfchost::save(f.path, next))
        return NFC_ERR_IO;
    f.image = next;
    ++f.counts.writes;
    if (f.tearAfter > 0 && --f.tearAfter == 0)
        f.tearNow = true;
    return NFC_OK;
}

int mifare_one_halt(int handle) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!reader_open(f, handle))
        return NFC_ERR_HANDLE;
    ++f.counts.halts;
    if (f.present && f.selected) {
        f.selected = false;
        f.halted = true;
    }
    drop_auth(f);
    return NFC_OK;
}

} // extern "C"

namespace sim {

bool nfc_place(const std::string &file, std::string &error) {
    std::string path;
    if (!state_file(file, path, error))
        return false;
    MifareImage image;
    if (!nfchost::load(path, image, error))
        return false;
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    leave(f);
    f.present = true;
    f.path = path;
    f.image = image;
    return true;
}

void nfc_remove() {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    leave(f);
}

bool nfc_card_present() {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.present;
}

std::string nfc_card_path() {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.path;
}

void nfc_tear(unsigned writes) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.tearAfter = static_cast<int>(writes);
    f.tearNow = false;
}

void nfc_fail(NfcOp op, uint8_t block) {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.faults.push_back({op, block});
}

NfcCounts nfc_counts() {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.counts;
}

void nfc_reset() {
    Field &f = field();
    std::lock_guard<std::mutex> lock(f.mutex);
    leave(f);
    f.tearAfter = -1;
    f.tearNow = false;
    f.faults.clear();
    f.counts = NfcCounts{};
}

} // namespace sim
