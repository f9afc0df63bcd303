// The table of card models, the card file and what every model shares.
#include "iccard_models.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace simicc {

// Reads card files, matches them to a card model and answers the commands that the models have in
// common. CardFile::parse turns text into lines, and model_for checks those lines against the
// fields of the model they name. On the command side split_frame cuts a raw frame into an Apdu,
// and answer_common deals with selection, serial and class before a model's own commands. Both
// sides meet in CardState, whose file supplies the values and whose selected applet decides what
// is allowed. The value readers near the end check nothing themselves and rely on the checks of
// model_for.
extern const CardModel kPurseSamModel;
extern const CardModel kLicenceSamModel;
extern const CardModel kChargeCardModel;
extern const CardModel kKeyCardModel;
extern const CardModel kSle4442Model;

// One row a card kind.
const CardModel *const kCardModels[] = {&kPurseSamModel, &kLicenceSamModel, &kChargeCardModel, &kKeyCardModel,
                                        &kSle4442Model};
// Taken from the array itself, so a new row is counted without a change here.
const std::size_t kCardModelCount = sizeof kCardModels / sizeof kCardModels[0];

// A vector filled at start-up, so static initialisers in other files cannot count on its bytes
// being there.
const Bytes kPurseApplet = {0xA0, 0x00, 0x00, 0x00, 0x01, 0x01};

namespace {

// Carriage return counts as blank, so a file with CR LF line ends parses to the same names and
// values.
std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The bounds are in bytes and inclusive: 16 and 32 take an even count of 32 to 64 digits.
bool hex_text(const std::string &value, std::size_t min_bytes, std::size_t max_bytes) {
    if (value.size() % 2 != 0 || value.size() < 2 * min_bytes || value.size() > 2 * max_bytes)
        return false;
    return value.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

} // namespace

// ---- card file ----

bool CardFile::parse(const std::string &text, std::string &error) {
    // Lines gather in a local list and replace lines_ only at the end, so a refused text leaves
    // the earlier content in place.
    std::vector<Line> lines;
    std::size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        // A last line without a newline ends at the text's size; pos then lands one past it and
        // the loop stops.
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        const std::string line = trim(raw);
        Line l;
        // Comments and empty lines keep the raw text, not the trimmed one, so text() gives them
        // back with their indentation.
        if (line.empty() || line[0] == '#') {
            l.comment = true;
            l.name = raw;
            lines.push_back(l);
            continue;
        }
        // The line is already trimmed, so a blank found here has something after it and the value
        // cannot be empty.
        const auto blank = line.find_first_of(" \t");
        if (blank == std::string::npos) {
            error = "line " + std::to_string(number) + ": a line is a name and a value";
            return false;
        }
        l.name = line.substr(0, blank);
        l.value = trim(line.substr(blank));
        // Duplicates are refused because get() and set() act on the first match only; a second
        // line would be silently ignored.
        for (const Line &seen : lines) {
            if (!seen.comment && seen.name == l.name) {
                error = "line " + std::to_string(number) + ": " + l.name + " given twice";
                return false;
            }
        }
        lines.push_back(l);
    }
    lines_.swap(lines);
    changed_ = false;
    return true;
}

std::string CardFile::text() const {
    std::string out;
    for (const Line &l : lines_)
        out += (l.comment ? l.name : l.name + " " + l.value) + "\n";
    return out;
}

bool CardFile::has(const std::string &name) const {
    for (const Line &l : lines_)
        if (!l.comment && l.name == name)
            return true;
    return false;
}

// A missing line also gives an empty string; has() is the way to find out whether the line exists.
std::string CardFile::get(const std::string &name) const {
    for (const Line &l : lines_)
        if (!l.comment && l.name == name)
            return l.value;
    return "";
}

// The file counts as changed even when the new value equals the old one. The value is stored
// unchecked, and a new name goes to the end.
void CardFile::set(const std::string &name, const std::string &value) {
    changed_ = true;
    for (Line &l : lines_) {
        if (!l.comment && l.name == name) {
            l.value = value;
            return;
        }
    }
    Line l;
    l.name = name;
    l.value = value;
    lines_.push_back(l);
}

std::vector<std::string> CardFile::names() const {
    std::vector<std::string> out;
    for (const Line &l : lines_)
        if (!l.comment)
            out.push_back(l.name);
    return out;
}

// Works in two passes: every line present must belong to the model and be well formed, then every
// required field must be present. An optional field may be missing but never malformed.
const CardModel *model_for(const CardFile &file, std::string &error) {
    if (!file.has("model")) {
        error = "a card file names its model (\"model NAME\")";
        return nullptr;
    }
    const std::string name = file.get("model");
    const CardModel *model = nullptr;
    for (std::size_t i = 0; i < kCardModelCount; ++i)
        if (name == kCardModels[i]->name)
            model = kCardModels[i];
    if (model == nullptr) {
        error = "unknown card model: " + name;
        return nullptr;
    }
    for (const std::string &line : file.names()) {
        if (line == "model")
            continue;
        const FileField *field = nullptr;
        for (const FileField &f : model->fields)
            if (line == f.name)
                field = &f;
        if (field == nullptr) {
            error = std::string("a ") + model->name + " takes no line " + line;
            return nullptr;
        }
        if (!field->valid(file.get(line))) {
            error = line + ": " + field->form;
            return nullptr;
        }
    }
    for (const FileField &f : model->fields) {
        if (f.required && !file.has(f.name)) {
            error = std::string("a ") + model->name + " needs the line " + f.name + " (" + f.form + ")";
            return nullptr;
        }
    }
    return model;
}

// The length test comes first because frame[4], the Lc byte, may not exist in a short frame. With
// Lc 2 the frame has 10 bytes: data at 5 and 6, the zero byte at 7, LeFlag at 8 and Le at 9.
bool split_frame(const Bytes &frame, Apdu &apdu) {
    if (frame.size() < 8 || frame.size() != static_cast<std::size_t>(frame[4]) + 8)
        return false;
    apdu.cla = frame[0];
    apdu.ins = frame[1];
    apdu.p1 = frame[2];
    apdu.p2 = frame[3];
    apdu.data.assign(frame.begin() + 5, frame.begin() + 5 + frame[4]);
    // frame[5 + Lc] is the zero byte before LeFlag.
    apdu.le_flag = frame[6 + frame[4]];
    apdu.le = frame[7 + frame[4]];
    return true;
}

// ---- helpers ----

Response with_data(Bytes data) { return Response{std::move(data), kSwOk}; }

Response answer_select(CardState &state, const Apdu &apdu, const Bytes &aid) {
    if (apdu.p1 != 0x04 || apdu.p2 != 0x00)
        return status(kSwWrongP1P2);
    // The whole name must match; a shortened one is not found. The selection changes only after
    // every check has passed.
    if (apdu.data != aid)
        return status(kSwNotFound);
    state.selected = aid;
    return status(kSwOk);
}

Response answer_serial(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0x9F || apdu.p2 != 0x7F)
        return status(kSwWrongP1P2);
    if (!apdu.data.empty())
        return status(kSwWrongLength);
    Bytes cplc(42, 0);
    cplc[0] = 0x9F;
    cplc[1] = 0x7F;
    cplc[2] = 0x27;
    const Bytes serial = file_bytes(state, "serial");
    // Serial A1B2C3D4 puts A1 at byte 15 and D4 at byte 18. A missing serial leaves these bytes
    // zero.
    for (std::size_t i = 0; i < 4 && i < serial.size(); ++i)
        cplc[15 + i] = serial[i];
    return with_data(cplc);
}

Response answer_common(CardState &state, const Apdu &apdu, const Bytes &aid, const Bytes &classes,
                       bool &answered) {
    answered = true;
    // SELECT and GET DATA come before the class and selection checks, so they work on a freshly
    // powered card, and SELECT takes class 00 even when classes does not list it. CA under a class
    // other than 80 goes on to the checks below.
    if (apdu.ins == 0xA4) {
        if (apdu.cla != 0x00)
            return status(kSwClaUnknown);
        return answer_select(state, apdu, aid);
    }
    if (apdu.ins == 0xCA && apdu.cla == 0x80)
        return answer_serial(state, apdu);
    bool known = false;
    for (uint8_t cla : classes)
        known = known || cla == apdu.cla;
    // Class is judged before selection: an unknown class gets 6E 00 even when no applet is
    // selected.
    if (!known)
        return status(kSwClaUnknown);
    if (state.selected.empty())
        return status(kSwNoApplet);
    // The status returned here is only a filler; the caller must look at answered and let the
    // model produce the real response.
    answered = false;
    return status(kSwOk);
}

bool valid_serial(const std::string &value) { return hex_text(value, 4, 4); }

bool valid_key(const std::string &value) { return hex_text(value, 16, 32); }

bool valid_pin(const std::string &value) {
    return value.size() == 4 && value.find_first_not_of("0123456789") == std::string::npos;
}

// Ten digits fit 64 bits easily but can exceed 32, hence the second test: 4294967295 passes and
// 4294967296 does not.
bool valid_amount(const std::string &value) {
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::strtoull(value.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

bool valid_orders(const std::string &value) { return value == "1" || value == "2"; }

// Takes two digits at a time, so "0AFF" gives 0A FF. A missing line gives no bytes.
Bytes file_bytes(const CardState &state, const char *name) {
    const std::string hex = state.file.get(name);
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// A missing line reads as 0. The cast keeps the full value only for text that valid_amount
// accepts.
uint32_t file_amount(const CardState &state, const char *name) {
    return static_cast<uint32_t>(std::strtoull(state.file.get(name).c_str(), nullptr, 10));
}

// The result is 32 bytes long; callers that need a shorter key or check value take its first
// bytes.
Bytes hmac(const Bytes &key, const Bytes &data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &length);
    return Bytes(out, out + length);
}

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before the shift, since a byte of 0x80 or more shifted left by 24 would not
// fit a signed int.
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Only the low 16 bits are stored: 0x12345 becomes 45 23.
void put_le16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace simicc
