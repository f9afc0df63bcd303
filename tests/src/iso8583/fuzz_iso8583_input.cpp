// libFuzzer target of the message layer's outside input: a batch-upload file
// of any content, a reply frame of any length and bytes for the MAC check,
// and any track-2 and BCD length text. None may crash, read or write past a
// buffer, or hand back a field longer than its record member.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzzwork.h"
#include "iso8583.h"
#include "ped.h"

namespace {

void quiet()
{
    static bool done = false;
    if (!done) {
        // The layer's diagnostics would drown the fuzzer's output.
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            return;
        done = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The batch-upload file of each input is written in memory.
    fuzzwork::enterMemoryFolder();
    // Test keys: stored-data key (PIN slot 3) and reply MAC key (MAC slot 2).
    const uint8_t stored[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10};
    const uint8_t mac[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    ped_inject_pin_key(3, 16, stored);
    ped_inject_mac_key(2, 16, mac);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet();
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    static ISO8583Packet *p = iso8583_new_packet();
    if (p == nullptr)
        return 0;
    iso8583_reset(p);

    switch (selector % 3) {
    case 0: {
        FILE *f = std::fopen(ISO8583_BATCH_UPLOAD_FILE, "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        // Walk to the end: every call consumes at least the two length bytes.
        for (size_t calls = 0; calls <= size / 2 + 1; ++calls) {
            char pc[7], pan[17];
            const int rc = iso8583_getbatchuploaddata(p, pc, pan);
            if (rc == EEr_ISO8583_noDataForBatchUpload)
                break;
            if (rc == 0 && (strnlen(pc, sizeof pc) >= sizeof pc || strnlen(pan, sizeof pan) >= sizeof pan ||
                            strnlen(p->amount, sizeof p->amount) >= sizeof p->amount ||
                            strnlen(p->refNumber, sizeof p->refNumber) >= sizeof p->refNumber))
                __builtin_trap();
        }
        // Leave the reader closed for the next input.
        char pc[7], pan[17];
        while (iso8583_getbatchuploaddata(p, pc, pan) != EEr_ISO8583_noDataForBatchUpload) {
        }
        break;
    }
    case 1: {
        // The reply as the link leaves it; the length word is the caller's.
        const size_t n = size < ISO8583_FRAME_SIZE ? size : ISO8583_FRAME_SIZE;
        std::memcpy(p->frame, data, n);
        uint32_t length = static_cast<uint32_t>(n > 7 ? n - 7 : 0);
        if (size >= 2)
            length = static_cast<uint32_t>(data[0]) << 8 | data[1];
        p->length = length;
        const int rc = iso8583_verify(p);
        if (rc != 0 && rc != EEr_ISO8583_MacNotVerified && rc != -1)
            __builtin_trap();
        break;
    }
    default: {
        char text[64] = {0};
        std::memcpy(text, data, size < sizeof text - 1 ? size : sizeof text - 1);
        char pan[17];
        if (iso8583_get_pan(text, pan) == 0 && strnlen(pan, sizeof pan) >= sizeof pan)
            __builtin_trap();
        if (size >= 2)
            zu_BCDToLen(data);
        break;
    }
    }
    return 0;
}
