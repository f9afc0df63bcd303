// Any bytes as the payload of a configuration or registration reply: the
// parsers stay within the payload and within every field, and a refused
// payload leaves the record as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "purseconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFF)
        return 0;
    // An exact-size copy, so that a read past the payload is caught.
    std::vector<uint8_t> payload(data, data + size);
    PurseConfig config;
    std::strcpy(config.mName, "before");
    const int32_t rc = config.customIsoParser(payload.empty() ? nullptr : payload.data(),
                                              static_cast<uint16_t>(payload.size()));
    if (rc != 0 && std::strcmp(config.mName, "before") != 0)
        std::abort();
    if (config.tid[sizeof config.tid - 1] != '\0' || config.mid[sizeof config.mid - 1] != '\0' ||
        config.mName[sizeof config.mName - 1] != '\0' ||
        config.tmsPort[sizeof config.tmsPort - 1] != '\0')
        std::abort();
    PurseConfig registration;
    registration.customIsoParserRegistration(payload.empty() ? nullptr : payload.data(),
                                             static_cast<uint16_t>(payload.size()));
    if (registration.tid[sizeof registration.tid - 1] != '\0' ||
        registration.mid[sizeof registration.mid - 1] != '\0')
        std::abort();
    return 0;
}
