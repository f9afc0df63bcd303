// Merchant records of a daily-logon reply from outside: any bytes leave every
// text field of the configuration row terminated within its width and never
// read past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "management.h"
#include "purseconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The reply's field 48 as the record holds it: at most 1024 bytes and no
    // terminator of its own.
    const size_t n = size < 1024 ? size : 1024;
    std::vector<char> records(data, data + n);
    PurseConfig config;
    helper_storeMerchantRecords(config, records.data(), records.size());
    const struct {
        const char *text;
        size_t width;
    } fields[] = {{config.mName, sizeof config.mName},         {config.mName_En, sizeof config.mName_En},
                  {config.mAddress, sizeof config.mAddress},   {config.recepL2, sizeof config.recepL2},
                  {config.phone, sizeof config.phone},         {config.postalCode, sizeof config.postalCode}};
    for (const auto &f : fields)
        if (strnlen(f.text, f.width) == f.width)
            __builtin_trap();
    return 0;
}
