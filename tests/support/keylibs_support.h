// Shared set-up of the key-loading libraries' tests: a library loaded by
// name as a program would load it, keys typed as an operator types them, the
// simulator's cards and devices put back to their start.
#ifndef PAYTERM_TESTS_KEYLIBS_SUPPORT_H
#define PAYTERM_TESTS_KEYLIBS_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardfix.h"
#include "pos_kb.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/iccard.h"
#include "sim/keypad.h"
#include "sim/ped.h"

namespace keylibs {

using Bytes = std::vector<uint8_t>;

// The key card's applet identifier.
const Bytes kAid = {0x57, 0x12, 0x14, 0xBB, 0x20, 0x04, 0x82, 0x79, 0x30};

// A library of the build's library folder loaded by its file name (by its
// path: a sanitizer's dlopen does not search the program's run path),
// unloaded when it goes out of scope.
class Library {
public:
    explicit Library(const char *name)
        : handle_(::dlopen((std::string(PAYTERM_BINARY_ROOT "/lib/") + name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << name << ": " << ::dlerror();
    }
    ~Library() {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    template <class F> F *fn(const char *symbol) const {
        void *f = handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
        EXPECT_NE(f, nullptr) << symbol;
        return reinterpret_cast<F *>(f);
    }
    bool loaded() const { return handle_ != nullptr; }

private:
    void *handle_;
};

// Digits (or any key characters) and then Enter.
inline void type(const std::string &text) {
    sim::script_digits(text);
    sim::script_key(KEY_ENTER);
}

// Hexadecimal text as the keypad makes it: A to F through the letter step
// on keys 2 and 3; then Enter.
inline void type_hex(const std::string &text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'F') {
            const int steps = (c - 'A') % 3 + 1;
            sim::script_key(c <= 'C' ? '2' : '3');
            for (int i = 0; i < steps; ++i)
                sim::script_key(KEY_ALPHA);
        } else {
            sim::script_key(c);
        }
    }
    sim::script_key(KEY_ENTER);
}

// No shown row holds `secret`.
inline void expect_not_shown(const std::string &secret) {
    for (const std::string &row : sim::screen_rows())
        EXPECT_EQ(std::string::npos, row.find(secret)) << row;
}

inline void insert_card(const std::string &name) {
    std::string error;
    ASSERT_TRUE(sim::icc_insert(sim::IccSlot::user, name, error)) << error;
}

inline void insert_key_card(const cardfix::KeyCard &card = cardfix::KeyCard(), const std::string &name = "key.card") {
    std::string error;
    ASSERT_TRUE(cardfix::write_card_file(sim::state_path(name), card, error)) << error;
    insert_card(name);
}

// Lines of the slot's exchange log with the given class and instruction.
inline std::size_t exchanges(uint8_t cla, uint8_t ins) {
    std::size_t n = 0;
    for (const sim::IccExchange &e : sim::icc_log(sim::IccSlot::user))
        if (e.cla == cla && e.ins == ins)
            ++n;
    return n;
}

// The simulator back to its start on the virtual clock.
inline void fresh_simulator() {
    sim::use_virtual_clock(true);
    sim::icc_reset();
    sim::clear_keys();
    sim::reset_display();
    sim::reset_sound_counts();
    sim::ped_reset();
}

inline void end_simulator() {
    sim::icc_reset();
    sim::clear_keys();
    sim::ped_reset();
    sim::use_virtual_clock(false);
}

} // namespace keylibs

#endif
