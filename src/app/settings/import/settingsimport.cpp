// The one-shot settings import.
#include "settingsimport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "connectionconfig.h"
#include "database.h"
#include "inibuffer.h"
#include "purseconfig.h"
#include "settings.h"

namespace {

// Bytes looked at, and the fewest that make an import.
constexpr std::size_t kReadLimit = 4096;
// Compared with the count of bytes read, not with the text: update_ini gives up on a file of 5
// bytes and goes on with one of 6.
constexpr std::size_t kTooShort = 5;
// A value is read whole up to this many bytes (past every read limit below),
// so what lies beyond a limit can still be judged.
constexpr unsigned char kValueRoom = 254;
// The dial prefix takes at most four digits (or "null").
constexpr std::size_t kPrefixWidth = 4;

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so masking with C0
// leaves 80 for them alone.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// At most `bytes` bytes of `text`, not splitting a UTF-8 character.
std::string cutUtf8(const std::string &text, std::size_t bytes) {
    // Past this return text[bytes] exists, which the loop below reads first.
    if (text.size() <= bytes)
        return text;
    // The byte just after the cut decides. With "ab" and a two-byte character (4 bytes) cut at 3,
    // text[3] is a continuation byte, so end moves back to 2, where the lead byte stops it, and
    // "ab" is kept.
    std::size_t end = bytes;
    while (end > 0 && continuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

// Fills the whole field with zeros first, so no tail of a longer old value stays behind the new
// one. At most N - 1 bytes are copied, which keeps the last byte as terminator. This cut counts
// bytes, so callers with UTF-8 text pass it through cutUtf8 first.
template <std::size_t N> void store(char (&field)[N], const std::string &text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

void note(const char *section, const char *key, const char *why) {
    std::printf("INI: [%s].%s skipped: %s\r\n", section, key, why);
    std::fflush(stdout);
}

// Typed reading on top of the INI buffer. The readers all go through value(), write their output
// only when they return true, and otherwise leave it alone, so a caller acts on true and keeps the
// old setting on false.
class ImportFile {
  public:
    // Takes a bare pointer into the caller's buffer; update_ini keeps that vector alive until the
    // last section has been read.
    explicit ImportFile(char *text) { inibuf_init(&ini_, text, static_cast<unsigned short>(kReadLimit)); }

    // The value of section / key, blanks around it dropped; false when it is
    // absent, empty or holds a control character (said on the console).
    bool value(const char *section, const char *key, std::string &out) const {
        char raw[kValueRoom + 1];
        if (inibuf_get_string(&ini_, section, key, raw, kValueRoom + 1) <= 0)
            return false;
        std::string v(raw);
        const std::size_t first = v.find_first_not_of(" \t");
        if (first == std::string::npos)
            return false;
        // A non-blank character was found above, so the search from the end succeeds too. For " 80
        // " first is 1 and the last is 2, which gives a length of 2.
        v = v.substr(first, v.find_last_not_of(" \t") - first + 1);
        // The bytes are taken as unsigned: as signed chars, those of UTF-8 text would be negative,
        // fall below 0x20 and be refused.
        for (unsigned char c : v)
            if (c < 0x20 || c == 0x7F) {
                note(section, key, "control character");
                return false;
            }
        out = v;
        return true;
    }

    // An identifier, address or number kept as text: at most `readLimit`
    // bytes are taken, and they must fit `width`.
    bool identifier(const char *section, const char *key, std::size_t readLimit, std::size_t width,
                    std::string &out) const {
        std::string v;
        if (!value(section, key, v))
            return false;
        // The cut comes before the width check. For the prefix (limit 10, width 4) "12345" is
        // refused rather than shortened to four digits, since part of a number would be a
        // different number.
        v = v.substr(0, readLimit);
        if (v.size() > width) {
            note(section, key, "too long for its field");
            return false;
        }
        out = v;
        return true;
    }

    // A text: as read up to `readLimit` bytes (whole characters).
    bool text(const char *section, const char *key, std::size_t readLimit, std::string &out) const {
        std::string v;
        if (!value(section, key, v))
            return false;
        // Cut to the read limit only; the caller cuts again to the size of its field.
        out = cutUtf8(v, readLimit);
        return true;
    }

    // A decimal number from `min` to `max`.
    bool number(const char *section, const char *key, long min, long max, int &out) const {
        std::string v;
        if (!value(section, key, v))
            return false;
        char *end = nullptr;
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        // The whole value must be digits: "80x" stops at the x and is refused. A plus sign is
        // refused here, while a minus sign parses and is left to the range check.
        if (end == v.c_str() || *end != '\0' || errno == ERANGE || v[0] == '+') {
            note(section, key, "not a number");
            return false;
        }
        // The callers' limits lie within int, so the cast below loses nothing. With 1 to 65535,
        // "70000" ends here.
        if (n < min || n > max) {
            note(section, key, "out of range");
            return false;
        }
        out = static_cast<int>(n);
        return true;
    }

  private:
    IniBuffer ini_;
};

// The settings file takes what the card host's sections hold.
struct SettingsCopy {
    // False for the offline section: it has the same key names as online, and copying it would
    // overwrite the card host's values in the settings file.
    bool enabled;
    void text(const char *section, const char *key, const std::string &value) const {
        // Only edits the loaded settings; update_ini saves them with ini_commit once the rows are
        // in the database. A refusal is reported and the import goes on.
        if (enabled && ini_set_string(section, key, value.c_str()) < 0)
            note(section, key, "the settings file did not take it");
    }
    void number(const char *section, const char *key, int value) const {
        if (enabled && ini_set_int(section, key, value) < 0)
            note(section, key, "the settings file did not take it");
    }
};

// Section online or offline into its two rows.
void importHost(const ImportFile &f, const char *section, PurseConfig &terminal, ConnectionConfig &link,
                const SettingsCopy &settings) {
    // Scratch values shared by the keys below, each read only after its reader returned true. A
    // key that is absent or refused leaves the record's member as it was.
    std::string t;
    int n = 0;
    if (f.identifier(section, "tid", 20, sizeof terminal.tid - 1, t)) {
        store(terminal.tid, t);
        settings.text("psp", "tid", t);
    }
    if (f.identifier(section, "mid", 20, sizeof terminal.mid - 1, t)) {
        store(terminal.mid, t);
        settings.text("center", "mid", t);
    }
    if (f.identifier(section, "nii", 10, sizeof terminal.nii - 1, t)) {
        store(terminal.nii, t);
        settings.text("psp", "nii", t);
    }
    if (f.number(section, "connectiontype", 1, 3, n)) {
        link.connectiontype = static_cast<uint32_t>(n);
        settings.number("center", "connectiontype", n);
    }
    // The pointers no longer carry the array size, so store() cannot be used and sizeof
    // link.phone1 stands for all three fields, which must stay equally long.
    char *const phones[3] = {link.phone1, link.phone2, link.phone3};
    const char *const phoneKeys[3] = {"phone1", "phone2", "phone3"};
    for (int i = 0; i < 3; ++i) {
        if (!f.identifier(section, phoneKeys[i], 30, sizeof link.phone1 - 1, t))
            continue;
        // Only the online call has the copy enabled, which is why the section name can be fixed in
        // the message.
        if (i == 0 && settings.enabled)
            std::printf("INI: found [online].phone1: %s\r\n", t.c_str());
        std::memset(phones[i], 0, sizeof link.phone1);
        // The width check left at least one byte free, so the zero from the memset ends the
        // number.
        std::memcpy(phones[i], t.data(), t.size());
        settings.text("center", phoneKeys[i], t);
    }
    if (f.identifier(section, "prefix", 10, kPrefixWidth, t)) {
        link.prefix = t;
        settings.text("center", "prefix", t);
    }
    // Kept in the connection row only. The upper limit is the largest 32-bit signed number.
    if (f.number(section, "hdlc_readtimeout", 0, 0x7FFFFFFF, n))
        link.readTimeout = static_cast<uint32_t>(n);
    if (f.identifier(section, "ip", 30, sizeof link.ip - 1, t)) {
        store(link.ip, t);
        settings.text("center", "ip", t);
    }
    if (f.number(section, "port", 1, 65535, n)) {
        link.port1 = static_cast<uint16_t>(n);
        settings.number("center", "port", n);
    }
    if (f.identifier(section, "ips", 30, sizeof link.sslIp - 1, t)) {
        store(link.sslIp, t);
        settings.text("center", "ips", t);
    }
    if (f.number(section, "ports", 1, 65535, n)) {
        link.sslPort = static_cast<uint16_t>(n);
        settings.number("center", "ports", n);
    }
    if (f.number(section, "ssl", 0, 1, n)) {
        link.sslActive = static_cast<uint32_t>(n);
        settings.number("center", "ssl", n);
    }
    // Cut a second time, to the field, so that store() has nothing left to cut and cannot split a
    // character. The receipt lines go to the terminal row alone.
    if (f.text(section, "recep_l3", 100, t))
        store(terminal.receptL3, cutUtf8(t, sizeof terminal.receptL3 - 1));
    if (f.text(section, "recep_l2", 100, t))
        store(terminal.recepL2, cutUtf8(t, sizeof terminal.recepL2 - 1));
    if (f.text(section, "recep_l2_en", 100, t))
        store(terminal.recepL2_EN, cutUtf8(t, sizeof terminal.recepL2_EN - 1));
    if (f.text(section, "recep_l2_ar", 100, t))
        store(terminal.recepL2_AR, cutUtf8(t, sizeof terminal.recepL2_AR - 1));
    if (f.number(section, "balanceinquery", 0, 0x7FFFFFFF, n))
        terminal.balanceInqueryFee = static_cast<uint32_t>(n);
}

// Section tms into both terminal rows.
void importTms(const ImportFile &f, PurseConfig &card, PurseConfig &purse, const SettingsCopy &settings) {
    std::string t;
    int port = 0;
    // One tms section serves both terminals; the card record's field sizes hold for both because
    // they are the same type.
    if (f.identifier("tms", "ip", 30, sizeof card.tmsIp - 1, t)) {
        store(card.tmsIp, t);
        store(purse.tmsIp, t);
        settings.text("center", "tmsip", t);
    }
    if (f.identifier("tms", "port", 20, sizeof card.tmsPort - 1, t)) {
        // The row keeps the port as text, so the number is parsed only to check it: "0080" passes
        // as 80 and is stored as "0080".
        if (f.number("tms", "port", 1, 65535, port)) {
            store(card.tmsPort, t);
            store(purse.tmsPort, t);
            settings.text("center", "tmsport", t);
        }
    }
    if (f.identifier("tms", "type", 20, sizeof card.tmsType - 1, t)) {
        store(card.tmsType, t);
        store(purse.tmsType, t);
        settings.text("center", "tmstype", t);
    }
    if (f.identifier("tms", "phone", 30, sizeof card.tmsPhone - 1, t)) {
        store(card.tmsPhone, t);
        store(purse.tmsPhone, t);
        settings.text("center", "tmsphone", t);
    }
}

void importMerchant(const ImportFile &f, PurseConfig &card, PurseConfig &purse, const SettingsCopy &settings) {
    std::string t;
    if (f.text("merchant", "name", 50, t)) {
        // The rows get what fits their field, while the settings file gets the longer t, up to the
        // read limit.
        const std::string kept = cutUtf8(t, sizeof card.mName - 1);
        store(card.mName, kept);
        store(purse.mName, kept);
        settings.text("psp", "name", t);
    }
    if (f.text("merchant", "address", 150, t)) {
        const std::string kept = cutUtf8(t, sizeof card.mAddress - 1);
        store(card.mAddress, kept);
        store(purse.mAddress, kept);
        settings.text("psp", "address", t);
    }
}

// The file's first 4096 bytes, without a last line cut there; false when it
// cannot be read.
bool readFile(const char *src, std::vector<char> &text, std::size_t &length) {
    FILE *f = std::fopen(src, "r");
    if (f == nullptr)
        return false;
    // One byte more than is ever read, so the text ends in a zero even when all 4096 bytes are
    // filled.
    text.assign(kReadLimit + 1, '\0');
    length = std::fread(text.data(), 1, kReadLimit, f);
    // A full buffer alone does not show whether the file goes on: one of exactly 4096 bytes is
    // complete. Reading one more byte tells the two apart.
    const bool more = length == kReadLimit && std::fgetc(f) != EOF;
    std::fclose(f);
    if (more && length > kTooShort) {
        // Goes back to just after the last newline, so a half-read value such as a shortened
        // address is not taken for a whole one. Without any newline the whole text is blanked;
        // length still gives the bytes read.
        std::size_t keep = length;
        while (keep > 0 && text[keep - 1] != '\n')
            --keep;
        std::memset(text.data() + keep, 0, kReadLimit - keep);
    }
    return true;
}

} // namespace

void update_ini(const char *src) {
    if (src == nullptr)
        return;
    // Row 1 holds the purse side, filled from offline, and row 2 the card side, filled from
    // online; tms and merchant go to both terminal records.
    PurseConfig purseTerminal(1);
    ConnectionConfig purseLink(1);
    PurseConfig cardTerminal(2);
    ConnectionConfig cardLink(2);

    std::vector<char> text;
    std::size_t length = 0;
    if (!readFile(src, text, length))
        return;
    if (length <= kTooShort)
        return;

    const ImportFile file(text.data());
    // These calls change only the records in memory and the unsaved settings. Nothing lasting
    // happens before the transaction below.
    importHost(file, "online", cardTerminal, cardLink, SettingsCopy{true});
    importTms(file, cardTerminal, purseTerminal, SettingsCopy{true});
    importHost(file, "offline", purseTerminal, purseLink, SettingsCopy{false});
    importMerchant(file, cardTerminal, purseTerminal, SettingsCopy{true});

    // The four rows as one change, then the settings file; the import file
    // goes only when both are stored, so an interrupted import is done again
    // at the next start.
    bool stored = false;
    // An exception from any update or the commit skips the assignment to stored, so the settings
    // file is not saved and the import file is kept.
    try {
        purse::database::Transaction tr;
        cardTerminal.update();
        cardLink.update();
        purse::database::faultPoint("settings-import-rows");
        purseTerminal.update();
        purseLink.update();
        tr.commit();
        stored = true;
    } catch (const std::exception &e) {
        std::printf("INI: the import was not stored: %s\r\n", e.what());
    }
    if (stored) {
        purse::database::faultPoint("settings-import-committed");
        // Saved after the rows are committed. If this fails the rows already hold the new values,
        // and the next start writes the same values again from the kept file.
        const int commit = ini_commit();
        if (commit < 0) {
            std::printf("INI: the settings file was not saved (%d)\r\n", commit);
            stored = false;
        }
    }
    // Unsaved edits go with the reload when the file was not saved.
    ini_reinit();
    std::fflush(stdout);
    if (!stored) {
        std::printf("INI: %s kept for the next start\r\n", src);
        std::fflush(stdout);
        return;
    }
    purse::database::faultPoint("settings-import-saved");
    // A file that cannot be removed is found again at the next start and imported once more.
    if (std::remove(src) != 0) {
        std::printf("INI: %s could not be removed\r\n", src);
        std::fflush(stdout);
    }
}
