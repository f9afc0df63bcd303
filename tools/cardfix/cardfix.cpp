/*
 * Writes the files that stand for simulated cards and works out the key check values that belong
 * to a key card. The writers validate their input first and return false with a message in error,
 * so bad input produces no file. Text cards are saved as keyword lines through save_text,
 * contactless ones as a MIFARE image. key_card_working_key feeds both the enciphered blocks in the
 * card file and the list from key_card_ped_slots, so a change to the key formula moves both
 * together, while a change to the layout has to be matched in the slot list.
 */
#include "cardfix.h"

#include <cstdio>

#include "ped.h"
#include "sim/ped.h"

#include "sim/core.h"
#include "sim/nfc.h"

namespace cardfix {

const char *const kMasterKey = "00112233445566778899AABBCCDDEEFF";
const char *const kLicenceKey = "F05F172F5369158CA52AFE7B46A8BBE7";

namespace {

bool save_text(const std::string &path, const std::string &text, std::string &error) {
    if (!sim::replace_private_file(path, text)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Accepts any length from 16 to 32 bytes; key16 further down is the stricter check for key cards.
// what opens the message, as in "the master key is 16 to 32 bytes in hexadecimal".
bool check_key(const std::string &hex, const char *what, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!sim::hex_to_bytes(hex, bytes) || bytes.size() < 16 || bytes.size() > 32) {
        error = std::string(what) + " is 16 to 32 bytes in hexadecimal";
        return false;
    }
    return true;
}

bool check_serial(const std::string &serial, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!sim::hex_to_bytes(serial, bytes) || bytes.size() != 4) {
        error = "the serial is 8 hexadecimal digits";
        return false;
    }
    return true;
}

} // namespace

// Drops the conversion's result, so malformed hexadecimal goes unreported here. The card writers
// run check_key or key16 on a key before they convert it.
std::vector<uint8_t> key_bytes(const std::string &hex) {
    std::vector<uint8_t> bytes;
    sim::hex_to_bytes(hex, bytes);
    return bytes;
}

bool write_purse_card(const std::string &path, const sim::PurseCard &card, std::string &error,
                      const std::string &master_hex) {
    if (!check_key(master_hex, "the master key", error))
        return false;
    sim::MifareImage image;
    // purse_card_image fills in error itself, whereas the save below reports only success or
    // failure and needs its message written here.
    if (!sim::purse_card_image(key_bytes(master_hex), card, image, error))
        return false;
    if (!sim::mifare_image_save(path, image)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool write_seven_byte_card(const std::string &path, const std::vector<uint8_t> &uid, std::string &error) {
    if (uid.size() != 7) {
        error = "the UID is 7 bytes";
        return false;
    }
    sim::MifareImage image;
    image.uid_length = 7;
    // The seven UID bytes take positions 0 to 6 of block 0, and uid_length tells the image's user
    // that this is not a 4-byte UID.
    for (std::size_t i = 0; i < 7; ++i)
        image.blocks[0][i] = uid[i];
    image.blocks[0][7] = 0x08;
    const uint8_t transport[] = {0xFF, 0x07, 0x80, 0x69};
    // Blocks 3, 7, 11 and so on are the sector trailers, the last block of each group of four.
    for (int trailer = 3; trailer < sim::kMifareBlocks; trailer += 4) {
        // Key A lies in bytes 0 to 5 and key B in bytes 10 to 15, both set to FF. The four bytes
        // between them hold the access conditions and are filled by the next loop.
        for (int i = 0; i < 6; ++i)
            image.blocks[trailer][i] = image.blocks[trailer][10 + i] = 0xFF;
        for (int i = 0; i < 4; ++i)
            image.blocks[trailer][6 + i] = transport[i];
    }
    if (!sim::mifare_image_save(path, image)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool write_card_file(const std::string &path, const PurseSam &sam, std::string &error) {
    // The checks stop at the first failure, so error describes that one only.
    if (!check_serial(sam.serial, error) || !check_key(sam.master, "the master key", error))
        return false;
    if (sam.pin_orders != 1 && sam.pin_orders != 2) {
        error = "the orders before the PIN are 1 or 2";
        return false;
    }
    // The model line tells the card kinds apart; the lines starting with # are remarks.
    return save_text(path,
                     "# purse SAM (simulated)\nmodel purse-sam\nserial " + sam.serial + "\nmaster-key " + sam.master +
                         "\npin-orders " + std::to_string(sam.pin_orders) + "\n",
                     error);
}

bool write_card_file(const std::string &path, const LicenceSam &sam, std::string &error) {
    if (!check_serial(sam.serial, error) || !check_key(sam.licence, "the licence key", error))
        return false;
    return save_text(path,
                     "# charge-authorisation SAM (simulated)\nmodel licence-sam\nserial " + sam.serial +
                         "\nlicence-key " + sam.licence + "\n",
                     error);
}

bool write_card_file(const std::string &path, const ChargeCard &card, std::string &error) {
    if (!check_serial(card.serial, error) || !check_key(card.master, "the master key", error) ||
        !check_key(card.licence, "the licence key", error))
        return false;
    // find_first_not_of returns npos when there are digits only. "12a4" has the right length but
    // is refused at the a.
    if (card.card_pin.size() != 4 || card.card_pin.find_first_not_of("0123456789") != std::string::npos) {
        error = "the card PIN is 4 digits";
        return false;
    }
    return save_text(path,
                     "# operator charge card (simulated)\nmodel charge-card\nserial " + card.serial +
                         "\nmaster-key " + card.master + "\nlicence-key " + card.licence + "\ncredit " +
                         std::to_string(card.credit) + "\ncard-pin " + card.card_pin + "\n",
                     error);
}

// Two kinds of failure: a file that cannot be loaded keeps the loader's message, while a readable
// image without purse data gets the one set here.
bool read_purse_card(const std::string &path, sim::PurseCard &card, std::string &error) {
    sim::MifareImage image;
    if (!sim::mifare_image_load(path, image, error))
        return false;
    if (!sim::purse_card_read(image, card)) {
        error = path + " is not a purse card";
        return false;
    }
    return true;
}

// ---- key cards ----

namespace {

bool pin_digits(const std::string &pin, std::size_t n, const char *what, std::string &error) {
    if (pin.size() != n || pin.find_first_not_of("0123456789") != std::string::npos) {
        error = std::string(what) + " is " + std::to_string(n) + " digits";
        return false;
    }
    return true;
}

// Exactly 16 bytes, because the key-block encryption and the slot list both use 16 as the fixed
// key length.
bool key16(const std::string &hex, const char *what, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!sim::hex_to_bytes(hex, bytes) || bytes.size() != 16) {
        error = std::string(what) + " is 16 bytes in hexadecimal";
        return false;
    }
    return true;
}

bool tries(int n, std::string &error) {
    if (n < 0 || n > 3) {
        error = "tries are 0 to 3";
        return false;
    }
    return true;
}

// Upper-case digits, high nibble first: the byte A5 becomes "A5".
std::string hex_of(const std::vector<uint8_t> &bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += d[b >> 4];
        s += d[b & 0x0F];
    }
    return s;
}

// Begins with # and ends with a newline, so it can be dropped between the title and the model line
// without disturbing the keyword lines.
const char kTestMark[] = "# TEST VALUES of a simulated card: no deployed card, terminal or key device holds them\n";

} // namespace

// Derives a recognisable key from kind and number: byte i is base + 11k + 7i, cut to 8 bits. PIN
// key 0 starts 10 17 1E; MAC key 17 starts at 96 + 187 = 283, which wraps to 1B. Any kind other
// than pin and mac takes the reserve base.
std::vector<uint8_t> key_card_working_key(WorkingKey kind, int k) {
    const int base = kind == WorkingKey::pin ? 0x10 : kind == WorkingKey::mac ? 0x60 : 0xB0;
    std::vector<uint8_t> key(16);
    for (int i = 0; i < 16; ++i)
        key[static_cast<std::size_t>(i)] = static_cast<uint8_t>(base + k * 0x0B + i * 0x07);
    return key;
}

// Clear layout of the key blocks. The 18 PIN keys fill bytes 0 to 287, the 18 MAC keys 408 to 695
// and the 4 reserve keys 816 to 879; whatever lies between and after keeps the A5 filler. The size
// must stay a multiple of 8, since the card writer enciphers whole blocks.
std::vector<uint8_t> key_card_layout() {
    std::vector<uint8_t> plain(1000, 0xA5);
    const auto put = [&](std::size_t at, const std::vector<uint8_t> &key) {
        for (std::size_t i = 0; i < key.size(); ++i)
            plain[at + i] = key[i];
    };
    for (int k = 0; k < 18; ++k) {
        put(16 * static_cast<std::size_t>(k), key_card_working_key(WorkingKey::pin, k));
        put(408 + 16 * static_cast<std::size_t>(k), key_card_working_key(WorkingKey::mac, k));
    }
    for (int r = 0; r < 4; ++r)
        put(816 + 16 * static_cast<std::size_t>(r), key_card_working_key(WorkingKey::reserve, r));
    return plain;
}

bool write_card_file(const std::string &path, const KeyCard &card, std::string &error) {
    // Every field is checked before any key is used. The 16-byte check on the master key matters
    // most, because TDEA below is told to read 16 bytes from it.
    if (!check_serial(card.serial, error) || !pin_digits(card.pin1, 8, "PIN1", error) ||
        !pin_digits(card.write_pin, 4, "the write PIN", error) || !pin_digits(card.read_pin, 4, "the read PIN", error) ||
        !tries(card.pin1_tries, error) || !tries(card.write_pin_tries, error) || !tries(card.read_pin_tries, error) ||
        !key16(card.master, "the master key", error) || !key16(card.mac, "the MAC key", error) ||
        !key16(card.pin, "the PIN key", error))
        return false;
    // The key blocks: the working-key layout under the master key, ECB.
    const std::vector<uint8_t> master = key_bytes(card.master);
    std::vector<uint8_t> blocks = key_card_layout();
    // Enciphers in place, 125 blocks of 8 bytes, with no chaining between them. Equal clear
    // blocks, such as those in the filler, therefore come out equal.
    for (std::size_t at = 0; at < blocks.size(); at += 8)
        if (TDEA(&blocks[at], &blocks[at], master.data(), 16, PED_TDEA_ENCRYPT_BLOCK) != 0) {
            error = "cannot encipher the key blocks";
            return false;
        }
    return save_text(path,
                     std::string("# key card (simulated)\n") + kTestMark + "model key-card\nserial " + card.serial +
                         "\npin1 " + card.pin1 + "\nwrite-pin " + card.write_pin + "\nread-pin " + card.read_pin +
                         "\npin1-tries " + std::to_string(card.pin1_tries) + "\nwrite-pin-tries " +
                         std::to_string(card.write_pin_tries) + "\nread-pin-tries " +
                         std::to_string(card.read_pin_tries) + "\nmaster-key " + card.master + "\nmac-key " +
                         card.mac + "\npin-key " + card.pin + "\nkey-blocks " + hex_of(blocks) + "\n",
                     error);
}

// Gives the key's check bytes in hexadecimal, so keys can be compared without printing them.
std::string check_value(const std::string &hex) {
    const std::vector<uint8_t> key = key_bytes(hex);
    return hex_of(sim::key_check_bytes(key.data(), key.size()));
}

// Lists the slots as they should stand after loading, one line each: type, index, length, check
// value. Type 2 is the master key, 3 the PIN keys and 4 the MAC keys, which makes 1 + 2 * 21 = 43
// lines.
std::vector<std::string> key_card_ped_slots(const KeyCard &card) {
    std::vector<std::string> lines = {"2 4 16 " + check_value(card.master)};
    for (const char *type : {"3", "4"}) {
        const WorkingKey kind = type[0] == '3' ? WorkingKey::pin : WorkingKey::mac;
        // Index 4 holds working key 0 and index 20 holds key 16; indexes 21 to 24 hold reserve
        // keys 0 to 3. The reserve keys do not depend on the type, so those four check values are
        // the same under both.
        for (int index = 4; index <= 24; ++index) {
            // Index 21 is written twice: main key 17, then reserve key 0, which stays.
            const std::vector<uint8_t> key = index < 21 ? key_card_working_key(kind, index - 4)
                                                        : key_card_working_key(WorkingKey::reserve, index - 21);
            lines.push_back(std::string(type) + " " + std::to_string(index) + " 16 " + check_value(hex_of(key)));
        }
    }
    return lines;
}

// These are the card's own three keys, each under number 1, not the working keys from the
// enciphered blocks.
std::vector<std::string> key_card_device_keys(const KeyCard &card) {
    return {"master 1 " + check_value(card.master), "pin 1 " + check_value(card.pin),
            "mac 1 " + check_value(card.mac)};
}

bool write_card_file(const std::string &path, const SleCard &card, std::string &error) {
    if (!pin_digits(card.psc, 6, "the PSC", error) || !tries(card.counter, error) ||
        !key16(card.part1, "part 1", error) || !key16(card.part2, "part 2", error))
        return false;
    // The 256-byte memory starts as all FF, and the two key parts take its last 32 bytes: part 1
    // at 224 to 239, part 2 at 240 to 255. The key16 checks above guarantee the 16 bytes that the
    // loop reads from each.
    std::vector<uint8_t> memory(256, 0xFF);
    const std::vector<uint8_t> one = key_bytes(card.part1), two = key_bytes(card.part2);
    for (std::size_t i = 0; i < 16; ++i) {
        memory[224 + i] = one[i];
        memory[240 + i] = two[i];
    }
    return save_text(path,
                     std::string("# SLE4442 custodian card (simulated)\n") + kTestMark + "model sle4442\nmemory " +
                         hex_of(memory) + "\npsc " + card.psc + "\ncounter " + std::to_string(card.counter) + "\n",
                     error);
}

// The full key is the XOR of the two parts, byte by byte: A5 and 0F give AA. The result is the key
// itself, not a check value, and the loop bounds keep the index inside both parts.
std::string sle_card_key(const SleCard &card) {
    std::vector<uint8_t> key = key_bytes(card.part1);
    const std::vector<uint8_t> two = key_bytes(card.part2);
    for (std::size_t i = 0; i < key.size() && i < two.size(); ++i)
        key[i] = static_cast<uint8_t>(key[i] ^ two[i]);
    return hex_of(key);
}

} // namespace cardfix
