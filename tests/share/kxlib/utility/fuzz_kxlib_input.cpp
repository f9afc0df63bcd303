// Outside input into the utility library: a settings file, a kiosk frame and
// a date text. Nothing may read or write past the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datetime.h"
#include "inibuffer.h"
#include "modbusio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // As a settings text: the store's block of capacity + 1 bytes.
    const unsigned short capacity = 512;
    std::vector<char> block(capacity + 1, '\0');
    std::memcpy(block.data(), data, size < capacity ? size : capacity);
    IniBuffer ini;
    inibuf_init(&ini, block.data(), capacity);
    char value[64];
    int n = 0;
    inibuf_get_string(&ini, "psp", "stan", value, sizeof value);
    inibuf_get_int(&ini, "center", "ip", &n);
    inibuf_set_string(&ini, "psp", "stan", "000001");
    inibuf_set_int(&ini, "new", "key", 7);
    inibuf_delete_key(&ini, "center", "ip");
    inibuf_delete_section(&ini, "psp");

    // As a frame text.
    std::string text(reinterpret_cast<const char *>(data), size);
    mbio_verify(text.c_str(), "K5P");
    mbio_data_size(text.c_str());
    mbio_data_pointer_end(text.c_str());
    char des[300];
    mbio_data_copy(text.c_str(), des, sizeof des);
    ModBusPacket p;
    mbio_reset(&p);
    std::memcpy(p.frame, data, size < sizeof p.frame ? size : sizeof p.frame);
    mbio_parse(&p);

    // As a date text, in every format.
    for (int fmt = 0; fmt <= 11; ++fmt) {
        DateTime dt;
        dt_reset(&dt);
        dt_from_string(text.c_str(), static_cast<TDateTime_Formats>(fmt), &dt);
        char out[32];
        dt_to_string(&dt, static_cast<TDateTime_Formats>(fmt), out, sizeof out);
    }
    return 0;
}
