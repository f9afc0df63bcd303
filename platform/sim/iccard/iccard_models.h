// The card models of the simulated contact slots: a table of operations, so
// a new kind of card is one file (its answer function and its row) and one
// entry in kCardModels (iccard_models.cpp). Private to platform/sim/iccard.
//
// A model sees each command already split (Apdu) and answers with data and a
// status word. Its persistent data is its card file (CardState::file): a
// model reads its lines with get() and changes them with set(), and the slot
// writes a changed file back after the command. What a card forgets when it
// is powered down (the selected applet, verified PINs) lives in
// CardState::selected and CardState::session, both cleared at power-up.
#ifndef PAYTERM_SIM_ICCARD_MODELS_H
#define PAYTERM_SIM_ICCARD_MODELS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simicc {

using Bytes = std::vector<uint8_t>;

struct Apdu {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    Bytes data; // Lc bytes
    uint8_t le_flag = 0;
    uint8_t le = 0;
};

struct Response {
    Bytes data;
    uint16_t sw = 0x9000;
};

// Status words the models answer (ISO 7816-4 and the purse commands' own).
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwWrongLength = 0x6700;  // Lc (or the frame) is not what the command takes
constexpr uint16_t kSwPinRefused = 0x6982;   // security status: PIN not verified or wrong
constexpr uint16_t kSwNoApplet = 0x6985;     // conditions: no applet selected
constexpr uint16_t kSwWrongData = 0x6A80;    // data field not valid
constexpr uint16_t kSwNotFound = 0x6A82;     // no applet of that name
constexpr uint16_t kSwWrongP1P2 = 0x6B00;
constexpr uint16_t kSwInsUnknown = 0x6D00;
constexpr uint16_t kSwClaUnknown = 0x6E00;
// Purse commands' refusals.
constexpr uint16_t kSwServiceNotValid = 0x6901;
constexpr uint16_t kSwExpired = 0x6902;
constexpr uint16_t kSwBlocked = 0x6903;
constexpr uint16_t kSwDailyLimit = 0x6905;
constexpr uint16_t kSwNoBalance = 0x6906;
constexpr uint16_t kSwNoCredit = 0x6915;
constexpr uint16_t kSwBadLicence = 0x6916;
constexpr uint16_t kSwWrongPin = 0x9840;

// A card file: "name value" lines and '#' comment lines, kept in order so a
// file written back reads as it did, with the changed values.
class CardFile {
public:
    bool parse(const std::string &text, std::string &error);
    std::string text() const;
    bool has(const std::string &name) const;
    std::string get(const std::string &name) const;
    // Changes (or appends) a line; the file counts as changed.
    void set(const std::string &name, const std::string &value);
    std::vector<std::string> names() const;
    bool changed() const { return changed_; }
    void clear_changed() { changed_ = false; }

private:
    struct Line {
        bool comment = false;
        std::string name; // or the whole comment line
        std::string value;
    };
    std::vector<Line> lines_;
    bool changed_ = false;
};

struct CardState {
    CardFile file;
    Bytes selected;                     // applet selected; empty: none
    std::map<std::string, int> session; // cleared at power-up
};

// One line a model takes in its card file.
struct FileField {
    const char *name;
    bool required;
    bool (*valid)(const std::string &value);
    const char *form; // how the value is written, for the refusal text
};

struct CardModel {
    const char *name; // the file's "model" value
    Bytes atr;
    std::vector<FileField> fields; // "model" itself is implied
    Response (*answer)(CardState &state, const Apdu &apdu);
};

// Every model, one row each.
extern const CardModel *const kCardModels[];
extern const std::size_t kCardModelCount;

// The model a parsed card file names, with every line checked; null (and
// `error` says why) when the file is not taken.
const CardModel *model_for(const CardFile &file, std::string &error);

// Splits a frame as the slot takes it (Lc + 8 bytes); false when its length
// does not match.
bool split_frame(const Bytes &frame, Apdu &apdu);

// ---- helpers of the models ----

inline Response status(uint16_t sw) { return Response{{}, sw}; }
Response with_data(Bytes data);

// SELECT (00 A4 04 00) of `aid`: the applet is selected, 90 00; another name
// is 6A 82 and the earlier selection stays.
Response answer_select(CardState &state, const Apdu &apdu, const Bytes &aid);
// GET DATA 80 CA 9F 7F: 42 bytes of life-cycle data, the chip serial (the
// file's "serial") in bytes 15 to 18.
Response answer_serial(CardState &state, const Apdu &apdu);
// The part every model shares: SELECT of `aid`, GET DATA, then a class not
// in `classes` (6E 00) and a command before any selection (69 85). Sets
// `answered` when it answered the command itself.
Response answer_common(CardState &state, const Apdu &apdu, const Bytes &aid, const Bytes &classes,
                       bool &answered);

// Value checks of card file lines.
bool valid_serial(const std::string &value);  // 8 hexadecimal digits
bool valid_key(const std::string &value);     // 16 to 32 bytes in hexadecimal
bool valid_pin(const std::string &value);     // 4 digits
bool valid_amount(const std::string &value);  // decimal, below 2^32
bool valid_orders(const std::string &value);  // 1 or 2

Bytes file_bytes(const CardState &state, const char *name); // a hexadecimal line
uint32_t file_amount(const CardState &state, const char *name);

Bytes hmac(const Bytes &key, const Bytes &data); // HMAC-SHA-256
uint16_t le16(const uint8_t *p);
uint32_t le32(const uint8_t *p);
void put_le16(uint8_t *p, uint32_t v);
void put_le32(uint8_t *p, uint32_t v);

// The purse SAM's applet, also selected on the licence SAM.
extern const Bytes kPurseApplet;

} // namespace simicc

#endif
