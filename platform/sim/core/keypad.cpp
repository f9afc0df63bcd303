// The keypad's queue: pressed keys, and the script of keys pressed one at a
// time as the terminal reads them.
#include "sim/keypad.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "sim/core.h"

namespace sim {
namespace {

// The largest key code: codes are 16 bits; 0 means "no key".
constexpr int kMaxKey = 0xFFFF;

struct Keypad {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<int> pressed;
    std::deque<int> script;
    std::size_t read = 0;
    int slip_fw = 0;

    bool waiting() const { return !pressed.empty() || !script.empty(); }

    // A pressed key first; only when none is there does the next scripted key
    // get pressed, so a flush before the read never reaches the script.
    int take() {
        std::deque<int> &from = pressed.empty() ? script : pressed;
        if (from.empty()) {
            return 0;
        }
        const int key = from.front();
        from.pop_front();
        ++read;
        return key;
    }
};

Keypad &keypad() {
    // Never destroyed: the control thread or a product thread may still touch
    // it while the main thread runs the exit handlers.
    static Keypad &k = *new Keypad;
    return k;
}

bool valid(int code) { return code > 0 && code <= kMaxKey; }

void add(std::deque<int> Keypad::*queue, const std::vector<int> &codes) {
    Keypad &k = keypad();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        for (int code : codes) {
            if (valid(code)) {
                (k.*queue).push_back(code);
            } else {
                std::fprintf(stderr, "sim: key code %d ignored\n", code);
            }
        }
    }
    k.arrived.notify_all();
}

} // namespace

void script_key(int code) { add(&Keypad::script, {code}); }

void script_keys(const std::vector<int> &codes) { add(&Keypad::script, codes); }

void script_digits(const std::string &digits) {
    std::vector<int> codes;
    for (unsigned char c : digits) {
        codes.push_back(c);
    }
    add(&Keypad::script, codes);
}

void press_key(int code) { add(&Keypad::pressed, {code}); }

void clear_keys() {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.pressed.clear();
    k.script.clear();
}

std::size_t scripted_keys_left() {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.script.size();
}

std::size_t keys_read() {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.read;
}

int key_code(const std::string &name) {
    static const struct {
        const char *name;
        int code;
    } names[] = {
        {"enter", 13}, {"esc", 27},       {"back", 8},        {"up", 0xF002},
        {"down", 0xF003}, {"alpha", 0xF201}, {"menu", 0xF204},
    };
    for (const auto &n : names) {
        if (name == n.name) {
            return n.code;
        }
    }
    // One printable character is that character's key ("5" is '5');
    // anything longer is a code.
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        return (c > ' ' && c < 0x7F) ? c : -1;
    }
    char *end = nullptr;
    const long v = std::strtol(name.c_str(), &end, 0);
    if (name.empty() || end == name.c_str() || *end != '\0' || v <= 0 || v > kMaxKey) {
        return -1;
    }
    return static_cast<int>(v);
}

bool keypad_waiting() {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.waiting();
}

int keypad_read(int ms) {
    Keypad &k = keypad();
    std::unique_lock<std::mutex> lock(k.mutex);
    if (ms < 0 && !k.waiting() && virtual_clock()) {
        // Under the virtual clock nothing but another thread can bring a key;
        // a test that forgot to script one should fail, not hang.
        const bool came = k.arrived.wait_for(lock, std::chrono::seconds(10), [&k] { return k.waiting(); });
        if (!came) {
            std::fprintf(stderr, "sim: a key was awaited without limit under the virtual clock and none "
                                 "was scripted\n");
            std::abort();
        }
    }
    sim::wait_for(k.arrived, lock, ms, [&k] { return k.waiting(); });
    return k.take();
}

void keypad_flush() {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.pressed.clear();
}

int keypad_slip_fw() {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.slip_fw;
}

void set_keypad_slip_fw(int mode) {
    Keypad &k = keypad();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.slip_fw = mode;
}

} // namespace sim
