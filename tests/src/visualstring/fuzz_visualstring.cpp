// Any bytes, either code page, either direction and any output size: the
// wrapper never reads past the input nor writes past the capacity, and what
// it writes is terminated UTF-8 within the capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "visualstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const size_t capacity = data[0];
    const uint8_t flags = data[1];
    // The text in a buffer of its own size, so a read past it is caught.
    std::vector<char> text(data + 2, data + size);
    std::vector<char> out(capacity + 1, '\x5A');

    VisualString vs;
    bidi_init(&vs);
    vs.inputString = text.empty() ? nullptr : text.data();
    vs.inputLength = text.size();
    vs.inputCodePage = static_cast<TCodePage>(flags & 3);
    vs.outputParagraph = static_cast<TParagraph>((flags >> 2) & 1);

    const int n = bidi_visualize_line(&vs, capacity ? out.data() : nullptr, capacity);
    if (out[capacity] != '\x5A') abort(); // one past the capacity stays untouched
    if (n >= 0 && memchr(out.data(), 0, capacity) == nullptr) abort();
    if (n > BIDI_MAX_CHARS) abort();
    return 0;
}
