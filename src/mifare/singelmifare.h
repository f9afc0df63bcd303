// The process-wide handle of the contactless reader.
#ifndef PAYTERM_MIFARE_SINGELMIFARE_H
#define PAYTERM_MIFARE_SINGELMIFARE_H

#include <cstdint>

class SingelMifare {
public:
    // The reader handle; -1 until the reader is opened.
    static int ifd;

    // Opens the reader: 0, or -1 when it cannot be opened.
    static int32_t initialize();
    // Closes the reader when it is open; 0.
    static int32_t close();

    SingelMifare() {}
};

#endif
