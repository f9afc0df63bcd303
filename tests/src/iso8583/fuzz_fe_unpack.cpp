// libFuzzer target of FE_ISO8583_MSG_Unpack. Whatever the bytes, unpacking
// must not crash, read past the input or leak, in dynamic and static mode;
// when the input is accepted, packing the result and unpacking that again
// gives the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fe_iso8583.h"

namespace {

FILE *Sink()
{
    static FILE *f = fopen("/dev/null", "w");
    return f;
}

bool SameFields(const FE_ISO8583_MSG &a, const FE_ISO8583_MSG &b)
{
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f) {
        if (f == 1)
            continue;
        const FE_ISO8583_MSG_FIELD &x = a.field[f], &y = b.field[f];
        if ((x.ptr == nullptr) != (y.ptr == nullptr))
            return false;
        if (x.ptr && (x.len != y.len || memcmp(x.ptr, y.ptr, x.len) != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xFFFF)
        return 0;
    FE_ISO8583_HANDLER h;
    FE_ISO8583_DEFS_1993_GetHandler(&h);

    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    int rc = FE_ISO8583_MSG_Unpack(&h, data, static_cast<uint16_t>(size), &msg);
    if (rc != 0 && rc != 1)
        abort();
    FE_ISO8583_MSG_Dump(Sink(), nullptr, &h, &msg);

    if (rc == 0) {
        // Numeric nibbles A-F are read as letters that packing refuses, so
        // only a message that packs again is compared.
        std::vector<unsigned char> out(size + 16);
        uint16_t len = 0;
        if (FE_ISO8583_MSG_Pack(&h, &msg, out.data(), out.size(), &len) == 0) {
            if (len > size)
                abort();
            FE_ISO8583_MSG again;
            FE_ISO8583_MSG_Init(nullptr, 0, &again);
            if (FE_ISO8583_MSG_Unpack(&h, out.data(), len, &again) != 0 || !SameFields(msg, again))
                abort();
            FE_ISO8583_MSG_Free(&again);
        }
    }
    FE_ISO8583_MSG_Free(&msg);

    // Static mode with a window that may be too small: still bounded.
    unsigned char window[512];
    FE_ISO8583_MSG st;
    FE_ISO8583_MSG_Init(window, static_cast<uint16_t>(size % sizeof window), &st);
    int src = FE_ISO8583_MSG_Unpack(&h, data, static_cast<uint16_t>(size), &st);
    if (src != 0 && src != 1)
        abort();
    FE_ISO8583_MSG_Free(&st);
    return 0;
}
