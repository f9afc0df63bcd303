// Helpers of the bidi wrapper, apart so that their tests can reach them.
#ifndef PAYTERM_VISUALSTRING_PRIVATE_H
#define PAYTERM_VISUALSTRING_PRIVATE_H

#include <fribidi.h>

// Moves every element after `index` one place left, up to and including the
// terminating zero element.
void helper_remove_char_at(FriBidiChar *src, int index);

// Removes every U+FEFF (zero-width no-break space) from the first `length`
// elements; returns the new length (0 for a null array or a length of 0 or less).
int helper_remove_feff(FriBidiChar *src, int length);

#endif
