/*
 * Wraps the mbio_ functions around one packet record, and finds the seed text for its CRC. For
 * sending, makeFrom and makeRnd both end in make, which builds the frame in the record; for
 * receiving, parse copies a text in and takes it apart. The CRC is tested separately by verify,
 * which works on a frame text and not on the record.
 */
#include "modbus_packet.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "errors.h"
#include "inibuffer.h"
#include "modbusio_crc8.h"
#include "settings.h"
#include "stringplus.h"

namespace modbus {

namespace {

// The key's value in the INI text of a file; empty when the file or the key
// is missing.
std::string seedOfFile(const char *file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the text below the 0xFFFF bytes given to inibuf_init; the resize then fills the rest
    // of the block with zeros.
    if (text.size() >= 0xFFFF)
        return "";
    std::vector<char> block(text.begin(), text.end());
    block.resize(0xFFFF + 1, '\0');
    IniBuffer ini;
    if (inibuf_init(&ini, block.data(), 0xFFFF) != 0)
        return "";
    char value[KSeedCapacity] = {0};
    if (inibuf_get_string(&ini, KSeedSection, KSeedKey, value, sizeof value) <= 0)
        return "";
    return value;
}

bool seedForm(const std::string &value) {
    if (value.size() != KSeedLength)
        return false;
    // Space (0x20) is allowed. Bytes above 0x7F fail whether char is signed or not: they are
    // either negative or greater than 0x7E.
    for (char c : value)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

} // namespace

int readLinkSeed(char *seed, size_t capacity, const char *initialFile) {
    if (!seed) {
        return EEr_InvalidPointer;
    }
    if (capacity < KSeedLength + 1) {
        return EEr_SmallBuffer;
    }
    // Clearing first leaves seed empty on the later errors and supplies the terminator after the
    // three copied characters.
    std::memset(seed, 0, capacity);
    char value[KSeedCapacity] = {0};
    std::string chosen;
    // A non-empty setting is final: if it is malformed the result is EEr_InvalidFormat, and the
    // initial file is not tried.
    if (ini_get_string(KSeedSection, KSeedKey, value, sizeof value) > 0) {
        chosen = value;
    } else if (initialFile) {
        chosen = seedOfFile(initialFile);
    }
    if (chosen.empty()) {
        return EEr_dataNotFound;
    }
    if (!seedForm(chosen)) {
        return EEr_InvalidFormat;
    }
    std::memcpy(seed, chosen.data(), KSeedLength);
    return 0;
}

Packet::Packet() : ipacket(), iIV(nullptr) {}

Packet::~Packet() {}

void Packet::setAddress(char sender, char receiver) {
    ipacket.sender = sender;
    ipacket.receiver = receiver;
}

void Packet::reset() {
    mbio_reset(&ipacket);
}

int Packet::make(const char *cmd, const char *data, const char *IV) {
    return mbio_make(cmd, data, IV ? IV : iIV, &ipacket);
}

int Packet::makeRnd(const char *cmd, const char *data, const char *IV) {
    // The new byte must be in the record before make passes the record to mbio_make.
    ipacket.rnd = rnd8();
    return make(cmd, data, IV);
}

int Packet::makeFrom(const char *cmd, const char *fmt, ...) {
    if (!fmt) {
        return EEr_InvalidPointer;
    }
    char *area = mbio_data_reference(ipacket.frame);
    const size_t room = KModBusMaxData + 1;
    // The text is printed straight into the frame, so an argument must not point into this
    // packet's own frame: it would be cleared here before it is read.
    std::memset(area, 0, room);
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(area, room, fmt, args);
    va_end(args);
    return makeRnd(cmd, area, iIV);
}

bool Packet::verify(const char *frame, const char *IV) {
    int r = mbio_verify(frame, IV);
    std::printf("\r\nmbio_verify %d", r);
    return r == 0;
}

void Packet::fill(const char *src) {
    if (!src) {
        return;
    }
    kx_strcpy_max(ipacket.frame, sizeof ipacket.frame, src);
}

bool Packet::parse(const char *src) {
    if (src) {
        // The frame text is replaced even when src is then refused as too long; with a null src
        // the text already there is parsed.
        fill(src);
        // A text longer than any frame is refused, even when its first 268
        // characters would make one.
        if (strnlen(src, KModBusMaxFrame + 1) > KModBusMaxFrame) {
            return false;
        }
    }
    return mbio_parse(&ipacket) >= 0;
}

bool Packet::hasCmd(const char *cmd) const {
    // Compares two characters only, so a longer cmd matches on its first two.
    return cmd && std::strncmp(ipacket.cmd, cmd, 2) == 0;
}

int Packet::dataLength() const {
    return mbio_data_size(ipacket.frame);
}

int Packet::dataCopy(char *des, uint16_t max_len) const {
    return mbio_data_copy(ipacket.frame, des, max_len);
}

} // namespace modbus
