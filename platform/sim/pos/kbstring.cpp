// Line entry on the keypad, echoed at the screen's cursor.
#include <cstring>
#include <string>

#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "sim/display.h"

namespace {

// Edits one line of text key by key and shows it at the screen's cursor. kbGetString starts from
// what the caller's buffer holds, works on its own copy and writes the buffer only when ENTER is
// taken, so a cancel or a timeout leaves it as it was. Each change to the copy is followed by
// echo, which repaints the row where the cursor stood on entry. A result of zero or more is the
// text's length; the negative ones are defined here.
constexpr int kResultTimeout = -2;
constexpr int kResultCancel = -1;
constexpr int kResultBadArgs = -3;

// What the letter step turns a character into, per key: the key's digit
// first, then what the key also carries.
const char *const kAlphaRings[] = {"0", "1.", "2ABC", "3DEF", "4GHI", "5JKL", "6MNO", "7PQRS", "8TUV", "9WXYZ"};

// Steps to the next character of the ring that holds `c`, wrapping at its end. With letters '2'
// becomes 'A' and 'C' becomes '2'; without them '1' and '.' alternate and '2' stays '2'. A
// character on no ring, such as a lowercase letter, comes back unchanged.
char next_on_key(char c, bool alpha) {
    for (const char *ring : kAlphaRings) {
        const char *at = std::strchr(ring, c);
        if (at == nullptr) {
            continue;
        }
        // Without letters a key offers its digit and its punctuation only.
        std::string offered;
        for (const char *p = ring; *p != '\0'; ++p) {
            if (alpha || !(*p >= 'A' && *p <= 'Z')) {
                offered.push_back(*p);
            }
        }
        // A letter from the caller's starting text can get here with letters off; it is not among
        // the offered ones and stays.
        const auto pos = offered.find(c);
        if (pos == std::string::npos) {
            return c;
        }
        return offered[(pos + 1) % offered.size()];
    }
    return c;
}

bool accepted(int key, bool alpha) {
    if (key >= '0' && key <= '9') {
        return true;
    }
    if (key == '.') {
        return true;
    }
    return alpha && key >= ' ' && key < 0x7F;
}

void echo(const std::string &text, bool mask, int col, int row) {
    const std::string shown = mask ? std::string(text.size(), '*') : text;
    lcdClrLine(row, row);
    if (!shown.empty()) {
        // The text goes in as an argument, so a '%' in it is not read as a format.
        lcdDisplay(col, row, 0, "%s", shown.c_str());
    }
    lcdFlip();
}

} // namespace

extern "C" int kbGetString(unsigned int mode, int min, int max, int timeout_ms, char *buffer) {
    if (buffer == nullptr || min < 0 || max < 0 || min > max || timeout_ms < 0) {
        return kResultBadArgs;
    }
    const std::size_t limit = static_cast<std::size_t>(max);
    // Looks at up to max + 1 bytes, the size the buffer must have to hold the longest text and its
    // terminator.
    const std::size_t have = strnlen(buffer, limit + 1);
    if (have > limit) {
        return kResultBadArgs; // not a text of at most `max` characters
    }
    const bool alpha = (mode & KB_STR_ALPHA) != 0;
    const bool mask = (mode & KB_STR_MASK) != 0;
    const int col = sim::cursor_col();
    const int row = sim::cursor_row();
    std::string text(buffer, have);
    echo(text, mask, col, row);

    uint32_t last_key = sysGetTimerCount();
    for (;;) {
        int key;
        if (timeout_ms == 0) {
            key = kbGetKey();
        } else {
            const uint32_t idle = sysGetTimerCount() - last_key;
            if (idle >= static_cast<uint32_t>(timeout_ms)) {
                return kResultTimeout;
            }
            key = kbGetKeyMs(static_cast<int>(static_cast<uint32_t>(timeout_ms) - idle));
            if (key == 0) {
                continue; // the loop sees the limit passed
            }
        }
        // Restarted by ignored and refused keys too: the limit is on idle time, not on the whole
        // entry.
        last_key = sysGetTimerCount();
        if (key == KEY_CANCEL) {
            return kResultCancel;
        }
        if (key == KEY_ENTER) {
            if (text.size() < static_cast<std::size_t>(min)) {
                sysBeef(6, 500);
                continue;
            }
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            return static_cast<int>(text.size());
        }
        if (key == KEY_BACKSPACE) {
            if (!text.empty()) {
                text.pop_back();
            }
        } else if (key == KEY_ALPHA) {
            if (!text.empty()) {
                text.back() = next_on_key(text.back(), alpha);
            }
        } else if (accepted(key, alpha)) {
            if (text.size() >= limit) {
                sysBeef(6, 500);
                continue;
            }
            text.push_back(static_cast<char>(key));
        } else {
            continue; // a key with no meaning here
        }
        echo(text, mask, col, row);
    }
}
