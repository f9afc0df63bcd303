// keycardgen: writes an SLE4442 key card of the terminal's own layout for the
// simulated user-card slot and prints the check value the PIN pad's master
// slot 2 shows once the terminal loaded it (never the key).
//   keycardgen FILE [--password NNNN] [--master HEX32] [--key TEXT16]
//                   [--zero-end] [--short-block] [--lower] [--psc N6]
// --zero-end: a zero byte ends the Base64 text in place of its "=" padding;
// --short-block: only 32 bytes of the key block; --key: another key-card key
// (the terminal then refuses the card); --lower: lower-case hexadecimal
// digits in the block. Defaults are test values. Exit code 0, 1 when the file
// cannot be made, 2 for a wrong call.
#include <cstdio>
#include <string>

#include "cardfix.h"
#include "keycardgen.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: keycardgen FILE [--password NNNN] [--master HEX32] [--key TEXT16] [--zero-end] "
                         "[--short-block] [--lower] [--psc N6]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || std::string(argv[1]).rfind("--", 0) == 0)
        return usage();
    keycardgen::KeyCardImage card;
    for (int i = 2; i < argc; ++i) {
        const std::string o = argv[i];
        std::string *value = o == "--password" ? &card.password
                             : o == "--master" ? &card.master
                             : o == "--key"    ? &card.key
                             : o == "--psc"    ? &card.psc
                                               : nullptr;
        if (value != nullptr) {
            if (i + 1 >= argc)
                return usage();
            *value = argv[++i];
        } else if (o == "--zero-end") {
            card.zero_end = true;
        } else if (o == "--short-block") {
            card.short_block = true;
        } else if (o == "--lower") {
            card.lower = true;
        } else {
            std::fprintf(stderr, "keycardgen: unknown option %s\n", o.c_str());
            return usage();
        }
    }
    std::string error;
    if (!keycardgen::write_key_card(argv[1], card, error)) {
        std::fprintf(stderr, "keycardgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("master %s\n", cardfix::check_value(card.master).c_str());
    return 0;
}
