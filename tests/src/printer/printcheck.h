// The check every printout test makes of what came out of the printer, from
// the draw record of the simulated printer:
//   - nothing cut to fit, nothing below the page or past the paper's edges,
//     nothing drawn and never handed, no block lost;
//   - every text valid UTF-8 of the Arabic and Latin ranges (the shaped forms
//     the bidi layer gives included), so no byte of another encoding slipped
//     through;
//   - no full card number: no run of 13 or more digits, and none of the card
//     numbers the test used. Digit texts known to be something else (the
//     15-digit merchant id) may be named as allowed: where a text holds one
//     of them, that part is not read as a card number.
//
//     EXPECT_TRUE(printcheck::clean(printout, {"6037991234567890"}));
//     EXPECT_TRUE(printcheck::clean(printout, {pan}, {merchantId}));
#ifndef TESTS_SRC_PRINTER_PRINTCHECK_H
#define TESTS_SRC_PRINTER_PRINTCHECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/printer.h"

namespace printcheck {

// Code points of a UTF-8 text; false when it is not well-formed.
inline bool decode(const std::string &s, std::vector<uint32_t> &out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
        if (n == 0 || i + n > s.size())
            return false;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += n;
    }
    return true;
}

// Latin (printable ASCII and Latin-1), Arabic and its supplement, the
// joiners and direction marks, and the Arabic presentation forms.
inline bool printable(uint32_t cp) {
    return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ||
           (cp >= 0x600 && cp <= 0x6FF) || (cp >= 0x750 && cp <= 0x77F) ||
           (cp >= 0x200C && cp <= 0x200F) || (cp >= 0xFB50 && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF);
}

inline bool longDigitRun(const std::string &s) {
    int run = 0;
    for (char c : s) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 13)
            return true;
    }
    return false;
}

// What is wrong with a printout; empty when nothing is.
inline std::vector<std::string> problems(const sim::Printout &p,
                                         const std::vector<std::string> &cardNumbers = {},
                                         const std::vector<std::string> &allowed = {}) {
    std::vector<std::string> out;
    for (size_t i = 0; i < p.blocks.size(); ++i)
        if (p.blocks[i].lost)
            out.push_back("block " + std::to_string(i + 1) + " lost");
    for (const sim::PrinterEntry &e : p.entries) {
        const std::string what = e.op + " \"" + e.logical + "\" (block " + std::to_string(e.block) +
                                 ", y " + std::to_string(e.y) + ")";
        if (e.cut)
            out.push_back(what + " cut");
        if (e.below)
            out.push_back(what + " below the page");
        if (e.wide)
            out.push_back(what + " wider than the paper");
        if (e.block == 0)
            out.push_back(what + " drawn but never printed");
        for (const std::string *text : {&e.logical, &e.visual}) {
            std::vector<uint32_t> cps;
            if (!decode(*text, cps)) {
                out.push_back(what + " not UTF-8");
                continue;
            }
            for (uint32_t cp : cps)
                if (!printable(cp)) {
                    out.push_back(what + " holds U+" + std::to_string(cp));
                    break;
                }
            std::string unknown = *text;
            for (const std::string &a : allowed)
                for (size_t at = a.empty() ? std::string::npos : unknown.find(a);
                     at != std::string::npos; at = unknown.find(a, at))
                    unknown.replace(at, a.size(), " ");
            if (longDigitRun(unknown))
                out.push_back(what + " holds a card number");
            for (const std::string &pan : cardNumbers)
                if (!pan.empty() && text->find(pan) != std::string::npos)
                    out.push_back(what + " holds the card number " + pan.substr(0, 6) + "...");
        }
    }
    return out;
}

inline ::testing::AssertionResult clean(const sim::Printout &p,
                                        const std::vector<std::string> &cardNumbers = {},
                                        const std::vector<std::string> &allowed = {}) {
    const std::vector<std::string> found = problems(p, cardNumbers, allowed);
    if (found.empty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << "printout " << p.number << ":";
    for (const std::string &f : found)
        r << "\n  " << f;
    return r;
}

} // namespace printcheck

#endif
