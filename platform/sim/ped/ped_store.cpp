// The key store file of the simulated PIN pad: one slot a line,
// "<type> <index> <hex key>", mode 0600, replaced whole by rename so a
// power cut leaves the old or the new store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ped_internal.h"

namespace simped {

namespace {

// Turns the key store into text and back. load_store reads the whole file, has parse_line check
// and add each line to a fresh map, and swaps that map in only if every line was good. save_store
// builds the full text first, writes it to a side file and renames that over the real one. Hex is
// written in upper case but read in either case.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The three-character limit keeps v at 999 or less, so it cannot overflow before the test against
// max. value is set only on success.
bool parse_uint(const std::string &text, uint32_t max, uint32_t &value) {
    if (text.empty() || text.size() > 3)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

bool parse_line(const std::string &line, Store &store) {
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos)
        return false;
    uint32_t type = 0;
    uint32_t index = 0;
    if (!parse_uint(line.substr(0, a), 255, type) || !parse_uint(line.substr(a + 1, b - a - 1), PED_KEY_SLOTS - 1, index))
        return false;
    if (type != PED_KEY_MASTER && type != PED_KEY_PIN && type != PED_KEY_MAC)
        return false;
    const std::size_t hexLen = line.size() - b - 1;
    // Only 16, 32 or 48 hex digits pass, which also keeps the loop below inside key[24]. A stray
    // trailing character makes the length odd and fails the line.
    if (hexLen % 2 != 0 || !valid_key_length(hexLen / 2))
        return false;
    uint8_t key[24];
    bool ok = true;
    for (std::size_t i = 0; ok && i < hexLen / 2; ++i) {
        const int hi = hex_value(line[b + 1 + 2 * i]);
        const int lo = hex_value(line[b + 2 + 2 * i]);
        ok = hi >= 0 && lo >= 0;
        key[i] = static_cast<uint8_t>((hi << 4) | (lo & 0xF));
    }
    // If a slot appears twice, the later line wins.
    if (ok)
        store[SlotId(type, index)] = KeyBytes(key, hexLen / 2);
    OPENSSL_cleanse(key, sizeof key);
    return ok;
}

} // namespace

bool load_store(const std::string &path, Store &store) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? (store.clear(), true) : false;
    std::string text;
    char buf[512];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The size is tested before the end of file, so a file of 65536 bytes still loads and one
        // byte more is refused.
        if (n < 0 || text.size() > 64 * 1024) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    OPENSSL_cleanse(buf, sizeof buf);
    Store loaded;
    std::size_t pos = 0;
    while (ok && pos < text.size()) {
        // A last line without a newline is still parsed, and empty lines are skipped.
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty()) {
            ok = parse_line(line, loaded);
            OPENSSL_cleanse(&line[0], line.size());
        }
        pos = end + 1;
    }
    OPENSSL_cleanse(&text[0], text.size());
    // After the swap, loaded holds the previous keys, and their destructors wipe them on return.
    if (ok)
        store.swap(loaded);
    return ok;
}

bool save_store(const std::string &path, const Store &store) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (const auto &slot : store) {
        text += std::to_string(slot.first.first) + ' ' + std::to_string(slot.first.second) + ' ';
        for (std::size_t i = 0; i < slot.second.size(); ++i) {
            text += hex[slot.second.data()[i] >> 4];
            text += hex[slot.second.data()[i] & 0xF];
        }
        text += '\n';
    }
    const std::string tmp = path + ".new";
    bool ok = false;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The mode given to open applies only when it creates the file; a side file left from an
        // earlier run would keep its old mode.
        ok = ::fchmod(fd, 0600) == 0;
        std::size_t done = 0;
        while (ok && done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that returns 0 counts as failure, or the loop could spin for ever.
            ok = n > 0;
            if (ok)
                done += static_cast<std::size_t>(n);
        }
        // The system call stands before && ok so that it runs even after a failed write; close
        // below does the same, so the descriptor is released. Syncing ahead of the rename keeps a
        // half-written file from taking the real name.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok)
            ::unlink(tmp.c_str());
    }
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    return ok;
}

} // namespace simped
