// The switch simulator's own ISO 8583 codec. It is written from the field
// table independently of the terminal's field engine, on purpose: a packing
// fault in the terminal must show up as a mismatch here, not be mirrored.
#ifndef SWITCHSIM_WIRE_H
#define SWITCHSIM_WIRE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace switchsim {

using Bytes = std::vector<uint8_t>;

// A message: field number -> value. Numeric and track-2 values are digit
// texts; text and binary values are their bytes.
struct Message {
    std::map<int, std::string> fields;

    bool has(int f) const { return fields.count(f) != 0; }
    std::string get(int f) const {
        auto it = fields.find(f);
        return it == fields.end() ? std::string() : it->second;
    }
    void set(int f, const std::string &v) { fields[f] = v; }
};

// Packs the MTI, the bitmap(s) and every field present, ascending. Returns
// nullopt with a reason when a value does not fit its field.
std::optional<Bytes> pack(const Message &m, std::string *why = nullptr);

// Unpacks a whole message; every marked field must be there and nothing may
// be left over.
std::optional<Message> unpack(const uint8_t *data, size_t len, std::string *why = nullptr);

std::string hex(const uint8_t *p, size_t n);
std::string hex(const Bytes &b);
Bytes unhex(const std::string &h);

} // namespace switchsim

#endif
