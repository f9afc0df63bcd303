#include "cardfix.h"

#include "sim/core.h"
#include "sim/nfc.h"

namespace cardfix {

const char *const kMasterKey = "00112233445566778899AABBCCDDEEFF";
const char *const kLicenceKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

namespace {

bool save_text(const std::string &path, const std::string &text, std::string &error) {
    if (!sim::replace_private_file(path, text)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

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
    for (std::size_t i = 0; i < 7; ++i)
        image.blocks[0][i] = uid[i];
    image.blocks[0][7] = 0x08;
    const uint8_t transport[] = {0xFF, 0x07, 0x80, 0x69};
    for (int trailer = 3; trailer < sim::kMifareBlocks; trailer += 4) {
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
    if (!check_serial(sam.serial, error) || !check_key(sam.master, "the master key", error))
        return false;
    if (sam.pin_orders != 1 && sam.pin_orders != 2) {
        error = "the orders before the PIN are 1 or 2";
        return false;
    }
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

} // namespace cardfix
