// modbus::Packet: one ':'-framed serial packet of the kiosk link and the seed
// text that starts its CRC. The kiosk link keeps one for the frames it sends
// and one for the frame being received.
#ifndef PAYTERM_TOOLS_MODBUS_PACKET_H
#define PAYTERM_TOOLS_MODBUS_PACKET_H

#include <cstddef>
#include <cstdint>

#include "modbusio.h"

namespace modbus {

// The link seed text lives in the settings file; both ends of the link hold
// the same three printable characters. No seed is built in: a deployment
// sets its own (the same in the kiosk) in the settings file.
constexpr const char *KSeedSection = "device";
constexpr const char *KSeedKey = "kioskSeed";
constexpr size_t KSeedLength = 3;
constexpr size_t KSeedCapacity = 16;
// The initial settings file, which holds the seed a settings file that lost
// its own falls back to.
constexpr const char *KInitialSettingsFile = "pos5927.init.ini";

// Copies the seed into seed (capacity bytes, at least 4): the setting of the
// settings store when it holds a non-empty one, else the same key of the
// initial settings file. 0; -2 for a null pointer; -10 for a capacity below
// 4; -128 when neither holds the key; -20 when the value found is not three
// printable characters (seed cleared).
int readLinkSeed(char *seed, size_t capacity, const char *initialFile = KInitialSettingsFile);

class Packet {
public:
    // The record starts cleared and without a seed text.
    Packet();
    ~Packet();

    const ModBusPacket &operator()() const { return ipacket; }

    // Keeps the pointer: the text must live as long as the frames built.
    void setIV(const char *iv) { iIV = iv; }
    void setAddress(char sender, char receiver);
    void reset();

    // mbio_make with IV, or with the kept seed text when IV is null.
    int make(const char *cmd, const char *data, const char *IV = nullptr);
    // Draws the random byte, then make.
    int makeRnd(const char *cmd, const char *data, const char *IV = nullptr);
    // Prints the arguments into the frame's data area (at most 255
    // characters; a longer text is cut) and builds the frame with a new
    // random byte and the kept seed text. Pass outside text through "%s".
    int makeFrom(const char *cmd, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

    // True when the frame text is well formed and, with IV, its CRC matches.
    static bool verify(const char *frame, const char *IV);

    // Copies at most 268 characters of src into the frame text.
    void fill(const char *src);
    // fill (when src is not null), then takes the frame apart; true when it
    // is well formed (the CRC is not tested). A src longer than 268
    // characters is no frame: false.
    bool parse(const char *src);
    bool hasCmd(const char *cmd) const;
    int dataLength() const;
    int dataCopy(char *des, uint16_t max_len) const;

private:
    ModBusPacket ipacket;
    const char *iIV;
};

} // namespace modbus

#endif
