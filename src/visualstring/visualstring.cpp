#include "visualstring.h"

#include <cstring>

#include "private/visualstring_private.h"

namespace {

// Room for the longest accepted line and its terminating zero element.
constexpr int kUnicodeCapacity = BIDI_MAX_INPUT_BYTES + 1;
// FriBidi's UTF-8 decoder trusts a lead byte and reads up to three bytes
// after it; the copy it reads from is zero-padded by that much so a cut
// sequence at the end of the input never reads past the caller's text.
constexpr size_t kDecodePadding = 4;
// FriBidi writes at most four UTF-8 bytes per character, unbounded, so the
// encoding goes to a buffer of that size and is then copied within the
// caller's capacity.
constexpr size_t kUtf8Capacity = 4 * kUnicodeCapacity + 1;

// Length of the UTF-8 sequence led by `lead` (1 for a stray byte).
size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

} // namespace

void helper_remove_char_at(FriBidiChar *src, int index)
{
    if (src == nullptr || index < 0) return;
    for (int i = index; src[i] != 0; ++i) src[i] = src[i + 1];
}

int helper_remove_feff(FriBidiChar *src, int length)
{
    if (src == nullptr || length <= 0) return 0;
    int i = 0;
    while (i < length) {
        if (src[i] == 0xFEFF) {
            // The element that moves into place i is looked at next.
            helper_remove_char_at(src, i);
            --length;
        } else {
            ++i;
        }
    }
    return length;
}

void bidi_init(VisualString *vs)
{
    if (vs == nullptr) return;
    vs->inputString = nullptr;
    vs->inputLength = 0;
    vs->inputCodePage = EUtf8;
    vs->outputParagraph = ERTL;
}

int bidi_visualize_line(const VisualString *vs, char *outputStringUtf8, size_t capacity)
{
    if (vs == nullptr || vs->inputString == nullptr || vs->inputLength == 0) return -1;
    if (outputStringUtf8 == nullptr || vs->inputLength >= capacity) return -1;
    if (vs->inputLength > BIDI_MAX_INPUT_BYTES) return -1;

    const FriBidiCharSet charset =
        (vs->inputCodePage == EArabic1256 || vs->inputCodePage == EISO8859_6) ? FRIBIDI_CHAR_SET_CP1256
                                                                              : FRIBIDI_CHAR_SET_UTF8;

    char input[BIDI_MAX_INPUT_BYTES + kDecodePadding] = {};
    memcpy(input, vs->inputString, vs->inputLength);

    FriBidiChar logical[kUnicodeCapacity] = {};
    const FriBidiStrIndex count = fribidi_charset_to_unicode(
        charset, input, static_cast<FriBidiStrIndex>(vs->inputLength), logical);
    if (count <= 0 || count > BIDI_MAX_CHARS) return -1;

    FriBidiParType base = (vs->outputParagraph == ELTR) ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_RTL;

    // log2vis also joins Arabic letters and gives their presentation forms.
    FriBidiChar visual[kUnicodeCapacity] = {};
    if (fribidi_log2vis(logical, count, &base, visual, nullptr, nullptr, nullptr) == 0) return -1;

    const int remaining = helper_remove_feff(visual, count);

    char utf8[kUtf8Capacity] = {};
    const FriBidiStrIndex bytes = fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, visual, remaining, utf8);

    // Copy whole characters while they fit with the terminator.
    memset(outputStringUtf8, 0, capacity);
    size_t written = 0;
    int characters = 0;
    while (written < static_cast<size_t>(bytes)) {
        const size_t step = utf8_sequence_length(static_cast<unsigned char>(utf8[written]));
        if (written + step > capacity - 1) break;
        memcpy(outputStringUtf8 + written, utf8 + written, step);
        written += step;
        ++characters;
    }
    return characters;
}
