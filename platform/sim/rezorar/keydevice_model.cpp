// The simulated key device's own model: its memory file, its check values,
// its frames (written here from the frame layout, apart from the driver's
// code, so a framing fault is not mirrored on both ends) and its answer to
// each command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "keydevice_internal.h"
#include "sim/core.h"
#include "sim/ped.h"

namespace simkeydev {

const char kDeviceName[] = "STM rezorar key loader";
const char kForeignName[] = "USB Keyboard";
const char kDeviceText[] = "REZORAR SIM 1.0";

namespace {

// Commands, as the device numbers them.
constexpr uint8_t kConnect = 0x01;
constexpr uint8_t kSetSerial = 0x07;
constexpr uint8_t kGetSerial = 0x08;
constexpr uint8_t kMainKeyExists = 0x0F;
constexpr uint8_t kMainKeyCheck = 0x10;
constexpr uint8_t kClearMainKeys = 0x11;
constexpr uint8_t kInjectMainKey = 0x12;
constexpr uint8_t kGetChipCode = 0x27;
constexpr uint8_t kSetChipCode = 0x2B;
constexpr uint8_t kSetTmk = 0x2C;
constexpr uint8_t kSetTwoKey = 0x31;

// Reply statuses: 0 done; 1 connected (connect) or refused; 2 the check
// value does not match the key; 3 no such key index; 0x7F unknown command.
constexpr uint8_t kDone = 0;
constexpr uint8_t kRefused = 1;
constexpr uint8_t kCheckMismatch = 2;
constexpr uint8_t kBadIndex = 3;
constexpr uint8_t kUnknown = 0x7F;

// Both ways into memory keep this limit and the one below it: parse_line when loading and answer
// when a command sets the value.
constexpr std::size_t kMaxSerial = 32;
constexpr std::size_t kMaxChip = 32;

bool valid_key_length(std::size_t n) { return n == 8 || n == 16 || n == 24; }
bool valid_index(int i) { return i >= kFirstIndex && i <= kLastIndex; }

// Takes both letter cases and gives -1 for any other character, so a caller must test for a
// negative result before using the digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// An odd length or a character that is not a hex digit fails and leaves out as it was. Empty text
// succeeds with no bytes, so callers that need a fixed size test it themselves, as check4 does.
bool unhex(const std::string &text, Bytes &out) {
    if (text.size() % 2 != 0)
        return false;
    Bytes b;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // "A5" gives hi 10 and lo 5, so 10 * 16 + 5 = 165, which is 0xA5 again.
        b.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    out = b;
    return true;
}

// An empty range passes, which lets command 0x07 set an empty serial. Refusing control characters
// also keeps a newline out of the serial, which the memory file holds on a single line.
bool printable(const uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return false;
    return true;
}

bool parse_index(const std::string &word, int &index) {
    // The limit of two digits comes before std::stoi, so the conversion can neither throw nor
    // overflow: "7" and "07" both give 7, while "007" and "-1" are refused.
    if (word.empty() || word.size() > 2 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::stoi(word);
    return valid_index(index);
}

bool check4(const std::string &word, Bytes &out) { return unhex(word, out) && out.size() == 4; }

// Reads one line in the form text_of writes. An unknown kind returns false, and load_memory then
// gives up the whole file. When a kind or key comes twice, the later line replaces the earlier.
bool parse_line(const std::string &line, Memory &m) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "serial") {
        // Cuts the raw line after the 7 characters of "serial " instead of reading a word, so
        // spaces inside the serial survive. A bare "serial" gives an empty one.
        m.serial = line.size() > 7 ? line.substr(7) : std::string();
        return m.serial.size() <= kMaxSerial;
    }
    if (kind == "chip") {
        std::string code;
        in >> code;
        // The search starts at position 5, just past "chip ", so it finds the space that ends the
        // hex code. The rest of the line is the text and may hold spaces itself.
        const std::size_t text = line.find(' ', 5);
        m.chipText = text == std::string::npos ? std::string() : line.substr(text + 1);
        return unhex(code, m.chip) && m.chip.size() <= kMaxChip;
    }
    std::string a, b;
    in >> a >> b;
    int index = 0;
    Bytes cv;
    if (kind == "master" || kind == "pin" || kind == "mac") {
        if (!parse_index(a, index) || !check4(b, cv))
            return false;
        (kind == "master" ? m.master : kind == "pin" ? m.pin : m.mac)[index] = cv;
        return true;
    }
    if (kind == "tmk")
        return check4(a, m.tmk);
    if (kind == "two") {
        std::string c, d, e;
        in >> c >> d >> e;
        Bytes p;
        // The four selector words are joined and decoded in one go. "01 02 00 05" becomes the
        // bytes 01 02 00 05, which form the map key, and the fifth word is the 4-byte check value.
        if (!unhex(a + b + c + d, p) || p.size() != 4 || !check4(e, cv))
            return false;
        m.two[{p[0], p[1], p[2], p[3]}] = cv;
        return true;
    }
    return false;
}

// The inverse of parse_line: a change to the form of a line here needs the same change there, or
// saved memories no longer load.
std::string text_of(const Memory &m) {
    std::string out = "serial " + m.serial + "\n";
    out += "chip " + hex(m.chip) + (m.chipText.empty() ? "" : " " + m.chipText) + "\n";
    const std::pair<const char *, const std::map<int, Bytes> *> groups[] = {
        {"master", &m.master}, {"pin", &m.pin}, {"mac", &m.mac}};
    for (const auto &g : groups)
        for (const auto &k : *g.second)
            out += std::string(g.first) + " " + std::to_string(k.first) + " " + hex(k.second) + "\n";
    // An unset tmk gets no line, because check4 would refuse an empty value on the next load.
    if (!m.tmk.empty())
        out += "tmk " + hex(m.tmk) + "\n";
    for (const auto &t : m.two)
        out += "two " + hex(t.first.data(), 1) + " " + hex(t.first.data() + 1, 1) + " " + hex(t.first.data() + 2, 1) +
               " " + hex(t.first.data() + 3, 1) + " " + hex(t.second) + "\n";
    return out;
}

Bytes status(uint8_t s) { return Bytes{s}; }

// A key and its 4-byte check value, as commands 0x12 and 0x2C carry them.
uint8_t store_checked(const uint8_t *key, std::size_t length, const uint8_t *given, Bytes &into) {
    if (!valid_key_length(length))
        return kRefused;
    // The size test must come first, since memcmp reads 4 bytes whatever the vector holds.
    const Bytes cv = check_value(key, length);
    if (cv.size() != 4 || std::memcmp(cv.data(), given, 4) != 0)
        return kCheckMismatch;
    // Only the check value is kept, and the key itself never reaches Memory. On a failure into
    // stays untouched, so the caller can drop it.
    into = cv;
    return kDone;
}

} // namespace

Bytes check_value(const uint8_t *key, std::size_t length) { return sim::key_check_bytes(key, length, 4); }

std::string hex(const uint8_t *bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0xF];
    }
    return s;
}

// Cuts a check value to its first 3 bytes, so 12 34 56 78 shows as "123456". A shorter value is
// shown whole, and an empty one gives an empty string.
std::string shown(const Bytes &checkValue) {
    return hex(checkValue.data(), checkValue.size() < 3 ? checkValue.size() : 3);
}

// The state of a device that has no memory file yet: it has a serial and a chip code, but no key
// entries are set here.
Memory factory_memory() {
    Memory m;
    m.serial = "RZ00001234";
    m.chip = {0x52, 0x5A, 0x00, 0x01, 0x12, 0x34, 0xA5, 0x5A};
    m.chipText = "RZR";
    return m;
}

// Fills memory only once the whole file has been read and parsed, so on false the caller's object
// is unchanged.
bool load_memory(const std::string &path, Memory &memory) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist means a new device. Any other open error is reported, so
        // that a memory that exists but cannot be opened is not taken for an empty one and later
        // overwritten.
        if (errno != ENOENT)
            return false;
        memory = factory_memory();
        return true;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // The loop ends with n at 0 at the end of the file and below 0 on a read error, which must not
    // pass for a short file.
    if (n < 0)
        return false;
    Memory m;
    std::istringstream lines(text);
    std::string line;
    // Blank lines are skipped, but one bad line fails the load, so no key entry goes missing
    // unnoticed.
    while (std::getline(lines, line))
        if (!line.empty() && !parse_line(line, m))
            return false;
    memory = m;
    return true;
}

bool save_memory(const std::string &path, const Memory &memory) {
    return sim::replace_private_file(path, text_of(memory));
}

// CRC-16 with polynomial 0x1021, start value 0, high bit first and no final XOR. For the single
// byte 0x01 the register starts at 0x0100, seven shifts bring it to 0x8000, and the eighth drops
// the top bit and XORs in the polynomial, giving 0x1021.
uint16_t crc16_xmodem(const uint8_t *bytes, std::size_t count) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The length has 12 bits: its high four share byte 1 with the sequence and its low eight are byte
// 3. With 300 payload bytes (0x12C) and sequence 5, byte 1 is 0x15 and byte 3 is 0x2C. A payload
// must stay below 4096 bytes to be described correctly.
Bytes build_frame(const Frame &frame) {
    const std::size_t n = frame.payload.size();
    Bytes out = {0xFE, static_cast<uint8_t>((((n >> 8) & 0x0F) << 4) | (frame.sequence & 0x0F)), frame.command,
                 static_cast<uint8_t>(n & 0xFF)};
    const uint16_t head = crc16_xmodem(out.data(), 4);
    out.push_back(static_cast<uint8_t>(head >> 8));
    out.push_back(static_cast<uint8_t>(head & 0xFF));
    // An empty payload gets no CRC of its own, so the frame ends after 6 bytes.
    // FrameAssembler::push counts on the same rule.
    if (n > 0) {
        out.insert(out.end(), frame.payload.begin(), frame.payload.end());
        const uint16_t body = crc16_xmodem(frame.payload.data(), n);
        out.push_back(static_cast<uint8_t>(body >> 8));
        out.push_back(static_cast<uint8_t>(body & 0xFF));
    }
    return out;
}

// Cuts the bytes into reports of fixed size and fills the last one with zeros. The receiver finds
// the end of the frame by the length in its header, not by the filler.
std::vector<Bytes> to_reports(const Bytes &bytes) {
    std::vector<Bytes> reports;
    for (std::size_t at = 0; at < bytes.size(); at += kReportSize) {
        Bytes r(kReportSize, 0);
        const std::size_t n = bytes.size() - at < kReportSize ? bytes.size() - at : kReportSize;
        std::memcpy(r.data(), bytes.data() + at, n);
        reports.push_back(r);
    }
    return reports;
}

// Collects reports until the header's length is reached. It returns pending while bytes are
// missing, frame once both CRCs hold, and dropped with the reason in why otherwise. The frame
// argument is written only for a complete frame.
FrameAssembler::Result FrameAssembler::push(const uint8_t *report, std::size_t count, Frame &frame, std::string &why) {
    // The start byte is tested only on the first report of a frame, as a later report may begin
    // with any payload byte. Testing count first avoids reading an empty report.
    if (pending_.empty() && (count == 0 || report[0] != 0xFE)) {
        why = "no frame start";
        return Result::dropped;
    }
    pending_.insert(pending_.end(), report, report + count);
    ++reports_;
    // Six bytes make up the header with its CRC, and no field may be read before they are all
    // there.
    if (pending_.size() < 6)
        return Result::pending;
    const uint8_t *h = pending_.data();
    // Reverses build_frame: 0x15 and 0x2C give 0x100 | 0x2C = 300.
    const std::size_t length = (static_cast<std::size_t>(h[1] >> 4) << 8) | h[3];
    Result result = Result::dropped;
    // The header is checked before its length is used, so a damaged length cannot keep the
    // assembler waiting for bytes that never come.
    if (crc16_xmodem(h, 4) != ((h[4] << 8) | h[5])) {
        why = "header CRC";
    } else if (length > kMaxPayload) {
        why = "length " + std::to_string(length);
    } else {
        // Six header bytes, plus the payload and its two CRC bytes if there is a payload: a length
        // of 300 needs 308 bytes.
        const std::size_t size = length == 0 ? 6 : length + 8;
        // Leaves before the wipe below, because the collected bytes are still needed when the next
        // report arrives.
        if (pending_.size() < size)
            return Result::pending;
        const uint8_t *p = h + 6;
        if (length > 0 && crc16_xmodem(p, length) != ((p[length] << 8) | p[length + 1])) {
            why = "payload CRC";
        } else {
            frame.command = h[2];
            frame.sequence = static_cast<uint8_t>(h[1] & 0x0F);
            // Copies the payload out, which has to happen before pending_ is wiped, since p points
            // into it.
            frame.payload.assign(p, p + length);
            frame.reports = reports_;
            result = Result::frame;
        }
    }
    // What the last report holds past the frame is filler.
    OPENSSL_cleanse(pending_.data(), pending_.size());
    // Reached after a good frame and a bad one alike, so the next report must start a new frame.
    pending_.clear();
    reports_ = 0;
    return result;
}

// Works on the caller's copy of the memory and sets changed when it has altered it, which tells
// reply to save. The first byte of each answer is the status.
Bytes answer(Memory &m, const Frame &request, bool &changed) {
    changed = false;
    const Bytes &p = request.payload;
    const std::size_t n = p.size();
    switch (request.command) {
    case kConnect: {
        Bytes out = status(kRefused); // status 1: connected, the device's text follows
        out.insert(out.end(), kDeviceText, kDeviceText + std::strlen(kDeviceText));
        return out;
    }
    case kSetSerial:
        if (n > kMaxSerial || !printable(p.data(), n))
            return status(kRefused);
        m.serial.assign(p.begin(), p.end());
        changed = true;
        return status(kDone);
    case kGetSerial: {
        Bytes out = status(kDone);
        out.insert(out.end(), m.serial.begin(), m.serial.end());
        return out;
    }
    case kMainKeyExists:
    case kMainKeyCheck: {
        // The payload is a fixed 1 and the key index, and both values are echoed in a successful
        // answer.
        if (n != 2 || p[0] != 1)
            return status(kRefused);
        if (!valid_index(p[1]))
            return status(kBadIndex);
        const auto key = m.master.find(p[1]);
        // An empty index is still a success here, with 0 in the last byte. The check value command
        // has nothing to return in that case and answers kBadIndex instead.
        if (request.command == kMainKeyExists)
            return Bytes{kDone, 1, p[1], static_cast<uint8_t>(key != m.master.end() ? 1 : 0)};
        if (key == m.master.end())
            return status(kBadIndex);
        Bytes out = {kDone, 1, p[1]};
        out.insert(out.end(), key->second.begin(), key->second.end());
        return out;
    }
    case kClearMainKeys:
        if (n != 2 || p[0] != 1)
            return status(kRefused);
        // The pin and mac entries go together with the main keys, while tmk and the two entries
        // stay. The second payload byte is not looked at.
        m.master.clear();
        m.pin.clear();
        m.mac.clear();
        changed = true;
        return status(kDone);
    case kInjectMainKey: {
        // The payload is 1, the index, the key and 4 check bytes. The minimum of 6 keeps n - 6
        // from wrapping around. With n = 22 the key is the 16 bytes from offset 2 and the check
        // value starts at offset 18.
        if (n < 6 || p[0] != 1)
            return status(kRefused);
        if (!valid_index(p[1]))
            return status(kBadIndex);
        Bytes cv;
        const uint8_t s = store_checked(p.data() + 2, n - 6, p.data() + n - 4, cv);
        if (s == kDone) {
            m.master[p[1]] = cv;
            // Once a new main key is accepted, the pin and mac entries of the same index are
            // dropped. A refused key leaves all three as they were.
            m.pin.erase(p[1]);
            m.mac.erase(p[1]);
            changed = true;
        }
        return status(s);
    }
    case kGetChipCode: {
        // The length byte tells the receiver where the chip code ends and the text begins, as the
        // text has no length of its own.
        Bytes out = {kDone, static_cast<uint8_t>(m.chip.size())};
        out.insert(out.end(), m.chip.begin(), m.chip.end());
        out.insert(out.end(), m.chipText.begin(), m.chipText.end());
        return out;
    }
    case kSetChipCode:
        if (n == 0 || n > kMaxChip)
            return status(kRefused);
        m.chip = p;
        changed = true;
        return status(kDone);
    case kSetTmk: {
        // There is no index here, so the fixed part is 5 bytes: with n = 21 the key is the 16
        // bytes from offset 1. As in command 0x12, the minimum keeps the subtraction from wrapping
        // around.
        if (n < 5 || p[0] != 1)
            return status(kRefused);
        Bytes cv;
        const uint8_t s = store_checked(p.data() + 1, n - 5, p.data() + n - 4, cv);
        if (s == kDone) {
            m.tmk = cv;
            changed = true;
        }
        return status(s);
    }
    case kSetTwoKey: {
        // The first four bytes select the entry and the rest is the key, so n = 20 carries a
        // 16-byte key. No check value is sent, so nothing is compared, and an entry with the same
        // four bytes is replaced.
        if (n < 4 || !valid_key_length(n - 4))
            return status(kRefused);
        m.two[{p[0], p[1], p[2], p[3]}] = check_value(p.data() + 4, n - 4);
        changed = true;
        return status(kDone);
    }
    default:
        return status(kUnknown);
    }
}

// ---- the device ----

Device &Device::instance() {
    static Device &d = *new Device; // the node's thread may still use it during exit
    return d;
}

void Device::log(const std::string &line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    // Holds at most 1000 lines and drops the oldest first, so a long run cannot grow the log
    // without bound.
    if (log_.size() >= 1000)
        log_.pop_front();
    log_.push_back(line);
}

std::vector<std::string> Device::logLines() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return std::vector<std::string>(log_.begin(), log_.end());
}

void Device::clearLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
}

// The device's own node is looked at before the foreign ones, so it wins if a number is in both.
// For an unknown node info is left alone.
bool Device::nodeInfo(int n, NodeInfo &info) const {
    if (attached && n == node) {
        info = {kVendor, kProduct, kDeviceName};
        return true;
    }
    if (foreign.count(n) != 0) {
        info = {kForeignVendor, kForeignProduct, kForeignName};
        return true;
    }
    return false;
}

// Gives the error code a call should fail with, or 0 to let it go on. A positive count is used up
// one call at a time: with 2, two calls fail and the third passes. A negative count never runs
// out.
int Device::takeFailure(sim::KeydevCall call) {
    auto it = callFaults.find(call);
    if (it == callFaults.end() || it->second.count == 0)
        return 0;
    // Taken before the erase below, which makes the iterator invalid.
    const int code = it->second.code;
    if (it->second.count > 0 && --it->second.count == 0)
        callFaults.erase(it);
    return code;
}

// Uses up one occurrence of a fault. Unlike in takeFailure, a negative count here means no fault.
bool Device::takeFault(sim::KeydevFault fault) {
    auto it = hidFaults.find(fault);
    if (it == hidFaults.end() || it->second <= 0)
        return false;
    if (--it->second == 0)
        hidFaults.erase(it);
    return true;
}

std::vector<Bytes> Device::reply(const Frame &request) {
    std::string entry = "hid " + hex(&request.command, 1) + " seq " + std::to_string(request.sequence) + " len " +
                        std::to_string(request.payload.size()) + " reports " + std::to_string(request.reports);
    // Tested before the memory is loaded, so a silenced command changes nothing. The faults
    // further down come after the answer, when a change is already saved.
    if (takeFault(sim::KeydevFault::silence)) {
        log(entry + " silent");
        return {};
    }
    Frame out;
    // The reply repeats the request's command with the top bit set, so 0x12 is answered as 0x92.
    out.command = static_cast<uint8_t>(request.command | 0x80);
    out.sequence = request.sequence;
    bool scripted = false;
    // A scripted payload takes the place of the device's own answer, and the memory is neither
    // read nor changed. The first script for the command wins.
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        if (it->command != request.command)
            continue;
        out.payload = it->payload;
        // A count of 1 or less answers once and then goes. The loop must end after the erase, as
        // the iterator is no longer valid.
        if (--it->count <= 0)
            scripts.erase(it);
        scripted = true;
        break;
    }
    if (!scripted) {
        Memory m;
        // The memory is read afresh for each unscripted command, so no state is carried over from
        // the last one. If it cannot be read, the device sends nothing at all.
        if (!loadMemory(m)) {
            log(entry + " memory unreadable");
            return {};
        }
        bool changed = false;
        out.payload = answer(m, request, changed);
        // A change that could not be stored must not be reported as done, so the answer becomes a
        // refusal. The altered copy is dropped with m.
        if (changed && !saveMemory(m))
            out.payload = {kRefused};
    }
    entry += " status " + std::to_string(out.payload.empty() ? -1 : out.payload[0]);
    if (takeFault(sim::KeydevFault::garbage)) {
        // Noise that passes the driver's sequence check but holds no frame.
        Bytes noise(kReportSize);
        for (std::size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
        noise[0] = 0xFE;
        noise[1] = static_cast<uint8_t>(request.sequence & 0x0F);
        log(entry + " garbage");
        return {noise};
    }
    if (takeFault(sim::KeydevFault::wrong_sequence)) {
        // Wraps within four bits, so 15 becomes 0. It is set before the frame is built, so the
        // CRCs still match and only the sequence is off.
        out.sequence = static_cast<uint8_t>((request.sequence + 1) & 0x0F);
        entry += " wrong sequence";
    }
    if (takeFault(sim::KeydevFault::oversize)) {
        out.payload.resize(kReportSize, 0xEE); // past the 56 payload bytes of one report
        entry += " oversize";
    }
    Bytes frame = build_frame(out);
    if (takeFault(sim::KeydevFault::bad_crc)) {
        // Has to follow build_frame. The last byte belongs to the payload CRC, or to the header
        // CRC when the payload is empty.
        frame.back() ^= 0xFF;
        entry += " bad CRC";
    }
    log(entry);
    std::vector<Bytes> reports = to_reports(frame);
    OPENSSL_cleanse(frame.data(), frame.size());
    return reports;
}

bool Device::loadMemory(Memory &memory) { return load_memory(sim::keydev_store_path(), memory); }

bool Device::saveMemory(const Memory &memory) { return save_memory(sim::keydev_store_path(), memory); }

} // namespace simkeydev
