// Bidi wrapper: one logical line of Persian, Arabic or Latin text in, one
// visual-order UTF-8 line out (Arabic letters joined into their presentation
// forms). The screen output and the receipt printer reorder every line here.
#ifndef PAYTERM_VISUALSTRING_H
#define PAYTERM_VISUALSTRING_H

#include <cstddef>

// Encoding of the logical input. Both Arabic code pages are read as
// Windows-1256; every other value is read as UTF-8.
typedef enum _TInputCodePage_ : int {
    EUtf8 = 0,        // UTF-8
    EArabic1256 = 1,  // Windows-1256
    EISO8859_6 = 2,   // read as Windows-1256 too
} TCodePage;

// Base direction of the line.
typedef enum _TParagraph_ : int {
    ERTL = 0, // right to left (every caller of the terminal)
    ELTR = 1, // left to right
} TParagraph;

// Input record of one reordering; `bidi_init` clears it before the caller fills it.
typedef struct _VisualString_ {
    const char *inputString; // logical text, not owned
    size_t inputLength;      // its length in bytes
    TCodePage inputCodePage;
    TParagraph outputParagraph;
} VisualString;

// Longest input, in bytes and in characters after decoding, that a line may
// have: one screen or receipt row is far shorter.
enum { BIDI_MAX_INPUT_BYTES = 128, BIDI_MAX_CHARS = 127 };

// Clears the record: no text, UTF-8, right to left.
void bidi_init(VisualString *vs);

// Reorders one line into `outputStringUtf8` (cleared to `capacity` bytes
// first, always terminated). Returns the number of characters written, or -1
// with the output untouched when the record or output is missing, the input
// is empty, not shorter than `capacity`, longer than 128 bytes or 127
// characters, or FriBidi refuses it. A visual line whose UTF-8 form does not
// fit `capacity` is cut at a character boundary.
int bidi_visualize_line(const VisualString *vs, char *outputStringUtf8, size_t capacity);

#endif
