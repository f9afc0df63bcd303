#include "modbus_packet.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "modbusio_crc8.h"
#include "settings.h"
#include "stringplus.h"

namespace modbus {

int readLinkSeed(char *seed, size_t capacity) {
    if (!seed) {
        return EEr_InvalidPointer;
    }
    char value[KSeedCapacity];
    int n = ini_get_string(KSeedSection, KSeedKey, value, sizeof value);
    const char *chosen = (n > 0 && static_cast<size_t>(n) < capacity) ? value : KDefaultSeed;
    if (std::strlen(chosen) >= capacity) {
        return EEr_SmallBuffer;
    }
    kx_strcpy_max(seed, capacity, chosen);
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
    ipacket.rnd = rnd8();
    return make(cmd, data, IV);
}

int Packet::makeFrom(const char *cmd, const char *fmt, ...) {
    if (!fmt) {
        return EEr_InvalidPointer;
    }
    char *area = mbio_data_reference(ipacket.frame);
    const size_t room = KModBusMaxData + 1;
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
    return cmd && std::strncmp(ipacket.cmd, cmd, 2) == 0;
}

int Packet::dataLength() const {
    return mbio_data_size(ipacket.frame);
}

int Packet::dataCopy(char *des, uint16_t max_len) const {
    return mbio_data_copy(ipacket.frame, des, max_len);
}

} // namespace modbus
