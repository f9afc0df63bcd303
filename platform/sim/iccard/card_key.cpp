// The key card model ("master card"): the terminal's master, MAC and PIN
// keys and four blocks of enciphered working keys, behind three card PINs.
//
//   PIN1       reference 1, 8 digits (4 BCD bytes): the offline master key
//   write PIN  reference 1, 4 digits (2 BCD bytes): PUT KEY, CHANGE 80 30
//   read PIN   reference 2, 4 digits (2 BCD bytes), also called PIN2: GET
//              KEY, the key blocks, CHANGE 80 40
//
// Each PIN has 3 tries, counted in the card file: a wrong PIN answers 98 04
// and costs one, the right one gives them all back, and with none left
// VERIFY answers 69 83 without comparing. A verified PIN holds until the
// card is powered down or an applet is selected again; a command whose PIN
// was not verified answers 69 82.
//
// Card file lines:
//   model key-card
//   serial HEX8                  chip serial number
//   pin1 NNNNNNNN
//   write-pin NNNN
//   read-pin NNNN
//   pin1-tries N, write-pin-tries N, read-pin-tries N     0 to 3
//   master-key HEX32, mac-key HEX32, pin-key HEX32         16 bytes each; a
//                       card may lack one (GET KEY then answers 6A 82)
//   key-blocks HEX2000  1000 bytes: the working-key layout enciphered under
//                       the master key (triple DES, ECB), read as 4 x 250
#include <cstdlib>
#include <cstring>

#include "iccard_models.h"

namespace simicc {
namespace {

const Bytes kKeyApplet = {0x57, 0x12, 0x14, 0xBB, 0x20, 0x04, 0x82, 0x79, 0x30};

constexpr uint16_t kSwWrongPin = 0x9804;
constexpr uint16_t kSwBlockedPin = 0x6983;
constexpr uint16_t kSwNotVerified = 0x6982;
constexpr int kTries = 3;
constexpr std::size_t kBlock = 250;
constexpr std::size_t kKeyLength = 16;

// One PIN: its card file lines and the right it gives while verified.
struct Pin {
    const char *line;
    const char *tries;
    const char *right;
};
const Pin kPin1 = {"pin1", "pin1-tries", "pin1"};
const Pin kWritePin = {"write-pin", "write-pin-tries", "write-pin"};
const Pin kReadPin = {"read-pin", "read-pin-tries", "read-pin"};

bool digits(const std::string &value, std::size_t n) {
    return value.size() == n && value.find_first_not_of("0123456789") == std::string::npos;
}
bool valid_pin8(const std::string &value) { return digits(value, 8); }
bool valid_tries(const std::string &value) { return value.size() == 1 && value[0] >= '0' && value[0] <= '3'; }
bool hex_bytes(const std::string &value, std::size_t n) {
    return value.size() == 2 * n && value.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}
bool valid_key16(const std::string &value) { return hex_bytes(value, kKeyLength); }
bool valid_blocks(const std::string &value) { return hex_bytes(value, 4 * kBlock); }

// The PIN's digits two to a byte, as the terminal sends them.
Bytes bcd(const std::string &pin) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < pin.size(); i += 2)
        out.push_back(static_cast<uint8_t>((pin[i] - '0') << 4 | (pin[i + 1] - '0')));
    return out;
}

// BCD bytes back to digits; false when a nibble is not a digit.
bool digits_of(const Bytes &data, std::string &out) {
    out.clear();
    for (uint8_t b : data) {
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            return false;
        out += static_cast<char>('0' + (b >> 4));
        out += static_cast<char>('0' + (b & 0x0F));
    }
    return true;
}

std::string hex_of(const Bytes &b) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t v : b) {
        s += d[v >> 4];
        s += d[v & 0x0F];
    }
    return s;
}

bool verified(const CardState &state, const Pin &pin) { return state.session.count(pin.right) != 0; }

Response verify(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0x00 || (apdu.p2 != 1 && apdu.p2 != 2))
        return status(kSwWrongP1P2);
    const Pin *pin = nullptr;
    if (apdu.p2 == 1 && apdu.data.size() == 4)
        pin = &kPin1;
    else if (apdu.p2 == 1 && apdu.data.size() == 2)
        pin = &kWritePin;
    else if (apdu.p2 == 2 && apdu.data.size() == 2)
        pin = &kReadPin;
    else
        return status(kSwWrongLength);
    const int tries = std::atoi(state.file.get(pin->tries).c_str());
    if (tries <= 0)
        return status(kSwBlockedPin);
    if (apdu.data != bcd(state.file.get(pin->line))) {
        state.session.erase(pin->right);
        state.file.set(pin->tries, std::to_string(tries - 1));
        return status(kSwWrongPin);
    }
    if (tries != kTries)
        state.file.set(pin->tries, std::to_string(kTries));
    state.session[pin->right] = 1;
    return status(kSwOk);
}

Response change(CardState &state, const Apdu &apdu, const Pin &pin) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (apdu.data.size() != 2)
        return status(kSwWrongLength);
    if (!verified(state, pin))
        return status(kSwNotVerified);
    std::string value;
    if (!digits_of(apdu.data, value))
        return status(kSwWrongData);
    state.file.set(pin.line, value);
    return status(kSwOk);
}

const char *key_line(uint8_t p2) {
    switch (p2) {
    case 0:
        return "master-key";
    case 1:
        return "mac-key";
    case 2:
        return "pin-key";
    default:
        return nullptr;
    }
}

// Le bytes of a value (all of it for an Le of 0 or one past its end).
Response part(const Bytes &value, uint8_t le) {
    const std::size_t n = le == 0 || le > value.size() ? value.size() : le;
    return with_data(Bytes(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n)));
}

Response get_key(CardState &state, const Apdu &apdu) {
    const char *line = key_line(apdu.p2);
    if (apdu.p1 != 0 || line == nullptr)
        return status(kSwWrongP1P2);
    if (!apdu.data.empty())
        return status(kSwWrongLength);
    // The master key is also the offline key-encryption key that PIN1 opens.
    if (!verified(state, kReadPin) && !(apdu.p2 == 0 && verified(state, kPin1)))
        return status(kSwNotVerified);
    if (!state.file.has(line))
        return status(kSwNotFound);
    return part(file_bytes(state, line), apdu.le);
}

Response get_block(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 < 1 || apdu.p2 > 4)
        return status(kSwWrongP1P2);
    if (!apdu.data.empty())
        return status(kSwWrongLength);
    if (!verified(state, kReadPin))
        return status(kSwNotVerified);
    const Bytes all = file_bytes(state, "key-blocks");
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(kBlock * (apdu.p2 - 1u));
    return part(Bytes(from, from + static_cast<std::ptrdiff_t>(kBlock)), apdu.le);
}

Response put_key(CardState &state, const Apdu &apdu) {
    const char *line = key_line(apdu.p2);
    if (apdu.p1 != 0 || line == nullptr)
        return status(kSwWrongP1P2);
    if (apdu.data.size() != kKeyLength)
        return status(kSwWrongLength);
    if (!verified(state, kWritePin))
        return status(kSwNotVerified);
    state.file.set(line, hex_of(apdu.data));
    return status(kSwOk);
}

Response version(const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (apdu.data.size() != 64)
        return status(kSwWrongLength);
    Bytes out(64, 0);
    const char text[] = "KEY CARD SIM 1.0";
    std::memcpy(out.data(), text, sizeof text - 1);
    return part(out, apdu.le);
}

Response answer(CardState &state, const Apdu &apdu) {
    bool answered = false;
    Response common = answer_common(state, apdu, kKeyApplet, {0x20, 0x80}, answered);
    if (answered) {
        if (apdu.ins == 0xA4)
            state.session.clear(); // a new selection ends every verified PIN
        return common;
    }
    if (apdu.cla == 0x80) {
        switch (apdu.ins) {
        case 0x20:
            return verify(state, apdu);
        case 0x40:
            return change(state, apdu, kReadPin);
        case 0x30:
            return change(state, apdu, kWritePin);
        case 0x01:
            return version(apdu);
        default:
            return status(kSwInsUnknown);
        }
    }
    switch (apdu.ins) {
    case 0x01:
        return get_key(state, apdu);
    case 0x02:
        return get_block(state, apdu);
    case 0x00:
        return put_key(state, apdu);
    default:
        return status(kSwInsUnknown);
    }
}

} // namespace

extern const CardModel kKeyCardModel;
const CardModel kKeyCardModel = {
    "key-card",
    {0x3B, 0x68, 0x00, 0x00, 0x4B, 0x45, 0x59, 0x43, 0x31, 0x00, 0x00, 0x00},
    {{"serial", true, valid_serial, "8 hexadecimal digits"},
     {"pin1", true, valid_pin8, "8 digits"},
     {"write-pin", true, valid_pin, "4 digits"},
     {"read-pin", true, valid_pin, "4 digits"},
     {"pin1-tries", true, valid_tries, "0 to 3"},
     {"write-pin-tries", true, valid_tries, "0 to 3"},
     {"read-pin-tries", true, valid_tries, "0 to 3"},
     {"master-key", false, valid_key16, "16 bytes in hexadecimal"},
     {"mac-key", false, valid_key16, "16 bytes in hexadecimal"},
     {"pin-key", false, valid_key16, "16 bytes in hexadecimal"},
     {"key-blocks", true, valid_blocks, "1000 bytes in hexadecimal"}},
    answer,
};

} // namespace simicc
