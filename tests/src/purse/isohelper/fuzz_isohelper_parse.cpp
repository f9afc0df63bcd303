// libFuzzer target of the e-purse switch's reply unpacker: any frame (the
// 7-byte header, then the message) handed to ISOHelper::parse. It must stay
// within the frame, accept only a message that unpacks whole and carries
// fields 0, 3 and 39, and leave nothing of a refused one readable.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzzwork.h"
#include "isohelper.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzwork::enterMemoryFolder();
    fuzzwork::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7 || size > 0xFFFF)
        return 0;
    const std::vector<uint8_t> frame(data, data + size); // exact size: a read past it is caught
    FE_ISO8583_MSG *m = ISOHelper::parse(frame.data(), static_cast<uint32_t>(size - 7));
    if (m == nullptr) {
        if (FE_ISO8583_MSG_HaveField(0, &ISOHelper::isoMsg) || FE_ISO8583_MSG_HaveField(39, &ISOHelper::isoMsg))
            __builtin_trap();
        return 0;
    }
    if (!FE_ISO8583_MSG_HaveField(0, m) || !FE_ISO8583_MSG_HaveField(3, m) || !FE_ISO8583_MSG_HaveField(39, m))
        __builtin_trap();
    // Every field read back as the readers do.
    for (int f = 0; f < FE_ISO8583_MAX_FIELDS; ++f) {
        unsigned char *p = nullptr;
        uint16_t n = 0;
        if (FE_ISO8583_MSG_HaveField(f, m) && FE_ISO8583_MSG_GetField_Bin(f, m, &p, &n) == FE_RESULT_OK &&
            n > 0 && p == nullptr)
            __builtin_trap();
    }
    return 0;
}
