// Control of the simulated contactless field, for in-process tests and test
// equipment.
//
// The field holds at most one MIFARE Classic 1K card. The card is its image
// file, a text file inside the simulator's state folder:
//   - an optional first line "uid-length 7" (a 7-byte UID; "uid-length 4",
//     the default, may be written too);
//   - then exactly 64 lines, one block each in block order, of 32 hexadecimal
//     digits (either case).
// Nothing else is taken (no comments, no blank lines). Block 0 holds the UID
// (then the check byte, SAK and ATQA for a 4-byte UID); each sector trailer
// (blocks 3, 7, ..., 63) holds key A, the access bytes, one free byte and
// key B. An image whose access bytes are not consistent is refused.
//
// The field works on the file in place: after every block write the whole
// image is written as a new file and renamed over the old one (mode 0600),
// so a test can read the card block by block as the terminal writes it.
//
// What the card enforces: block 0 is read-only and every trailer write is
// refused; key type 0x60 is key A, 0x61 key B, any other type fails; the
// authentication holds for one sector and is lost on a failure, a halt, an
// authentication elsewhere, a field reset and removal; data blocks follow
// the access conditions of their trailer (C1 C2 C3: 000 read/write A|B,
// 010 read A|B, 100 read A|B write B, 110 read A|B write B, 001 read A|B,
// 011 read/write B, 101 read B, 111 nothing), and key B opens no data block
// while the trailer's conditions leave key B readable (000, 010, 001). A
// card with a 7-byte UID only answers the poll.
#ifndef PAYTERM_SIM_NFC_H
#define PAYTERM_SIM_NFC_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kMifareBlocks = 64;
constexpr int kMifareBlockSize = 16;

using MifareBlock = std::array<uint8_t, kMifareBlockSize>;

// A MIFARE Classic 1K card image.
struct MifareImage {
    int uid_length = 4; // 4 or 7
    std::array<MifareBlock, kMifareBlocks> blocks{};
};

// The image text of `image` (as the field writes it).
std::string mifare_image_text(const MifareImage &image);
// Reads an image text; false (and `error` says why) for anything but the
// form above.
bool mifare_image_parse(const std::string &text, MifareImage &image, std::string &error);
// Reads / writes an image file (written as a new file renamed into place,
// mode 0600).
bool mifare_image_load(const std::string &path, MifareImage &image, std::string &error);
bool mifare_image_save(const std::string &path, const MifareImage &image);

// The three access bytes (trailer bytes 6 to 8) for the conditions C1 C2 C3
// of blocks 0 to 3 of a sector, each given as a number 0-7 (C1 C2 C3 read as
// bits 2 1 0: "100" is 4).
std::array<uint8_t, 3> mifare_access_bytes(const std::array<uint8_t, 4> &conditions);
// The conditions of the four blocks from the access bytes; false when the
// bytes are not consistent (the inverted copies disagree).
bool mifare_access_conditions(const uint8_t bytes[3], std::array<uint8_t, 4> &conditions);

// Puts the card of image file `file` into the field; `file` is a path
// inside the state folder (no absolute path, no ".."). A card already there
// leaves first. False (field unchanged) when the name or the image is not
// taken; `error` says why.
bool nfc_place(const std::string &file, std::string &error);
// Takes the card out of the field (nothing when the field is empty).
void nfc_remove();
bool nfc_card_present();
// Path of the placed card's image file; empty when the field is empty.
std::string nfc_card_path();

// Tear: the next `writes` block writes complete, then the card leaves the
// field as the next command reaches it: with 0, as the next write is tried
// (that block keeps its old bytes); otherwise at the first authentication,
// read or write after the last of them (a write's own authentication comes
// first, so the write after them never happens either).
void nfc_tear(unsigned writes);

enum class NfcOp { auth, read, write };
// The next `op` on `block` (for auth: an authentication naming that block)
// fails with NFC_ERR_IO and changes nothing.
void nfc_fail(NfcOp op, uint8_t block);

// What the reader was asked since the last reset.
struct NfcCounts {
    unsigned polls = 0;  // compat_InListPassiveTarget calls
    unsigned writes = 0; // block writes that reached the card
    unsigned halts = 0;
    unsigned resets = 0; // field resets
};
NfcCounts nfc_counts();

// Empty field, no faults armed, counts zero (an open reader stays open, as
// the terminal's handle does).
void nfc_reset();

} // namespace sim

#endif
