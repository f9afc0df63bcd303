// The routing header in front of every payment-switch message. Kept apart
// from the screen code: the configuration record and the language state
// declare the same language names.
#include "iso8583.h"

#include <cstdio>
#include <cstdlib>

#include "purseconfig.h"

namespace {

uint8_t bcdPair(int tens, int units) { return static_cast<uint8_t>((tens << 4) | units); }

} // namespace

int iso8583_make_header(uint32_t packet_size, uint8_t *header)
{
    if (header == nullptr)
        return EEr_InvalidPointer;
    if (packet_size > 0xFFFFu - 5u)
        return EEr_InvalidArgument;
    const uint32_t L = packet_size + 5;

    PurseConfig config(2);
    char *end = nullptr;
    const long nii = std::strtol(config.nii, &end, 10);
    if (end == config.nii || *end != '\0' || nii < 0 || nii > 9999)
        return EEr_InvalidFormat;
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04ld", nii);
    const int d[4] = {digits[0] - '0', digits[1] - '0', digits[2] - '0', digits[3] - '0'};
    std::printf("nii0 %02X nii1 %02X  nii2 %02X nii3 %02X \n\r", d[0], d[1], d[2], d[3]);

    // Big-endian length of routing header plus message.
    header[0] = static_cast<uint8_t>(L >> 8);
    header[1] = static_cast<uint8_t>(L & 0xFF);
    header[2] = 0x60;
    header[3] = bcdPair(d[0], d[1]);
    header[4] = bcdPair(d[2], d[3]);
    header[5] = 0x00;
    header[6] = 0x00;
    std::printf("tpdu %02X %02X %02X %02X %02X \n\r", header[2], header[3], header[4], header[5], header[6]);
    std::fflush(stdout);
    return ESuccess;
}

