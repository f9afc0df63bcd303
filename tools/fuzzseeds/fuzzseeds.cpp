// Makes the seeds of the fuzz targets: the replies the switch simulator
// gives to the terminal's requests (card switch and e-purse switch), packed
// by the simulator's own codec, in the form each target reads; and stored
// rows whose card numbers are enciphered under the fuzzers' test key.
// The clock fields of the replies are pinned, so that the files do not
// change from one run to the next.
//
//   fuzzseeds <root>   writes <root>/tests/.../<target seeds>/<name>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "crypto.h"
#include "epurse.h"
#include "switch.h"
#include "wire.h"

using switchsim::Bytes;
using switchsim::Message;

namespace {

// The keys the fuzz targets load (the card switch's MAC and master keys of
// the reply target, the e-purse MAC key, the stored-data key of the row
// reader).
const char *const kCardMacKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const char *const kMasterKey = "0123456789ABCDEFFEDCBA9876543210";
const char *const kEpurseMacKey = "0123456789ABCDEFFEDCBA9876543210";
const char *const kStoredKey = "112233445566778899AABBCCDDEEFF10";
// The pinned clock: 11 June 2026, 07:15:00.
const char *const kNow = "20260611071500";

std::string g_root;

void makeDirs(const std::string &path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

bool write(const std::string &dir, const std::string &name, const Bytes &bytes) {
    const std::string folder = g_root + "/" + dir;
    makeDirs(folder);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// a then b, in a vector sized once.
Bytes join(const Bytes &a, const Bytes &b) {
    Bytes out(a.size() + b.size());
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + static_cast<long>(a.size()));
    return out;
}

Bytes withSelector(uint8_t selector, const Bytes &rest) { return join(Bytes(1, selector), rest); }

std::string item48(uint8_t tag, const std::string &v) {
    const size_t n = v.size() + 1;
    std::string s;
    s += static_cast<char>(((n / 10) << 4) | (n % 10));
    s += static_cast<char>(tag);
    return s + v;
}

// ---- card switch ----

switchsim::Config cardConfig() {
    switchsim::Config c;
    c.keys.mac = switchsim::unhex(kCardMacKey);
    c.keys.master = switchsim::unhex(kMasterKey);
    c.keys.pin = switchsim::unhex("89ABCDEF0123456776543210FEDCBA98");
    c.keys.data = switchsim::unhex("1122334455667788AABBCCDDEEFF0011");
    return c;
}

// The request frame the switch takes (routing header and message).
Bytes request(const std::string &mti, const std::string &pc) {
    Message m;
    m.set(0, mti);
    m.set(3, pc);
    m.set(4, "5000");
    m.set(11, "000041");
    m.set(35, "6037991234567893=2512");
    m.set(41, "12345678");
    m.set(64, std::string(8, '\0'));
    return join(Bytes{0x60, 0x00, 0x01, 0x00, 0x00}, *switchsim::pack(m));
}

// The whole reply frame (2 length bytes, routing header, message) with its
// clock fields pinned and its MAC made again.
Bytes cardReply(switchsim::Switch &sw, const std::string &mti, const std::string &pc) {
    const Bytes req = request(mti, pc);
    const switchsim::Action a = sw.onRequest(req.data(), req.size());
    if (a.frame.size() < 7 + 8)
        return Bytes();
    std::optional<Message> m = switchsim::unpack(a.frame.data() + 7, a.frame.size() - 7);
    if (!m)
        return Bytes();
    if (m->has(12))
        m->set(12, std::string(kNow).substr(8, 6));
    if (m->has(13))
        m->set(13, std::string(kNow).substr(4, 4));
    if (m->has(48) && static_cast<uint8_t>(m->get(48)[1]) == 0x50)
        m->set(48, item48(0x50, kNow));
    Bytes body = *switchsim::pack(*m);
    const std::string mac = switchsim::field64_mac(switchsim::unhex(kCardMacKey), body.data(), body.size());
    std::memcpy(body.data() + body.size() - 8, mac.data(), 8);
    const Bytes head{static_cast<uint8_t>((body.size() + 5) >> 8), static_cast<uint8_t>((body.size() + 5) & 0xFF),
                     a.frame[2], a.frame[3], a.frame[4], a.frame[5], a.frame[6]};
    return join(head, body);
}

Bytes messageOf(const Bytes &frame) { return Bytes(frame.begin() + 7, frame.end()); }

// ---- e-purse switch ----

Bytes epurseRequest(const std::string &pc, const std::string &begin = "") {
    Message m;
    m.set(0, "0800");
    m.set(3, pc);
    m.set(11, "000007");
    m.set(24, "001");
    m.set(25, "14");
    m.set(41, "87654321");
    if (!begin.empty()) {
        m.set(59, begin);
        m.set(60, "9");
    }
    m.set(64, std::string(8, '\0'));
    Bytes body = *switchsim::pack(m);
    const std::string mac = switchsim::field64_mac(switchsim::unhex(kEpurseMacKey), body.data(), body.size());
    std::memcpy(body.data() + body.size() - 8, mac.data(), 8);
    const unsigned total = static_cast<unsigned>(body.size() + 5);
    const Bytes head{static_cast<uint8_t>((total / 1000 % 10) << 4 | (total / 100 % 10)),
                     static_cast<uint8_t>((total / 10 % 10) << 4 | (total % 10)), 0x60, 0x00, 0x01, 0x00, 0x00};
    return join(head, body);
}

std::string ll(const std::string &v) {
    char n[4];
    std::snprintf(n, sizeof n, "%02zu", v.size());
    return n + v;
}

// ---- stored rows ----

// The stored form of a card number: five digits, the number and zero bytes
// in a 24-byte block, TDES-CBC with a zero vector, as upper-case hex.
std::string storedPan(const std::string &pan) {
    Bytes block(24, 0);
    std::memcpy(block.data(), "12345", 5);
    std::memcpy(block.data() + 5, pan.data(), pan.size());
    const Bytes key = switchsim::unhex(kStoredKey);
    Bytes chain(8, 0), out;
    for (size_t off = 0; off < block.size(); off += 8) {
        Bytes b(block.begin() + static_cast<long>(off), block.begin() + static_cast<long>(off) + 8);
        for (size_t i = 0; i < 8; ++i)
            b[i] ^= chain[i];
        chain = switchsim::tdes_ecb(key, b, true);
        out = join(out, chain);
    }
    std::string hex = switchsim::hex(out);
    for (char &c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

Bytes row(uint8_t table, const std::vector<std::string> &columns) {
    std::string text(1, static_cast<char>(table));
    for (size_t i = 0; i < columns.size(); ++i)
        text += (i > 0 ? "\x1F" : "") + columns[i];
    return Bytes(text.begin(), text.end());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzzseeds <root>\n";
        return 2;
    }
    g_root = argv[1];
    bool ok = true;

    // Card switch replies, one per request kind the terminal sends.
    switchsim::Switch card(cardConfig());
    struct Kind {
        const char *name, *mti, *pc;
        uint8_t pspSelector; // index of the request type in the reply target
    } const kinds[] = {
        {"registration", "0800", "920000", 0}, {"purchase", "0200", "000000", 1},
        {"balance", "0100", "310000", 2},      {"logon", "0100", "930000", 3},
        {"topup", "0200", "220000", 4},        {"voucher", "0200", "180000", 5},
        {"voucher_advice", "0220", "180000", 6}, {"settlement", "0500", "920000", 7},
    };
    for (const Kind &k : kinds) {
        const Bytes frame = cardReply(card, k.mti, k.pc);
        if (frame.empty()) {
            std::cerr << "fuzzseeds: no reply to " << k.name << "\n";
            return 1;
        }
        ok &= write("tests/src/PSP/fuzz_psp_reply_seeds", k.name, withSelector(k.pspSelector, messageOf(frame)));
        ok &= write("tests/src/libnet/fuzz_reply_frame_seeds", std::string("card_") + k.name,
                    withSelector(0, frame));
        ok &= write("tests/platform/fuzz_modem_frame_seeds", k.name, frame);
    }

    // E-purse switch replies: registration, configuration of both rows, and
    // a hot-list page.
    switchsim::epurse::Config ec;
    ec.macKey = switchsim::unhex(kEpurseMacKey);
    ec.configPayload = "0101010000000000" + ll("11223344") + ll("000000000099887") + ll("Shop") +
                       ll("Tehran") + ll("1234567890") + ll("02188776655") + ll("line two") +
                       ll("line three") + "AAAAAABBBBBB" + "01" + "140501120000" + "02" + ll("0218888") +
                       ll("10.1.2.3") + "08080";
    ec.hotlist = {{"6362141111111111111,6362142222222222222", "6362143333333333333"}};
    switchsim::epurse::Switch epurse(ec);
    struct EpurseKind {
        const char *name, *pc, *begin;
        uint8_t selector; // the reader of the reply target
    } const epurseKinds[] = {
        {"registration", "900000", "", 0},
        {"configuration", "930000", "", 1},
        {"configuration_row2", "940000", "", 2},
        {"hotlist", "950000", "0", 3},
    };
    for (const EpurseKind &k : epurseKinds) {
        const Bytes req = epurseRequest(k.pc, k.begin);
        const Bytes frame = epurse.onFrame(req.data(), req.size());
        if (frame.size() < 7 + 8) {
            std::cerr << "fuzzseeds: no e-purse reply to " << k.name << "\n";
            return 1;
        }
        ok &= write("tests/src/purse/offsw/fuzz_epurse_reply_seeds", k.name, withSelector(k.selector, messageOf(frame)));
        ok &= write("tests/src/purse/isohelper/fuzz_isohelper_parse_seeds", k.name, frame);
        ok &= write("tests/src/libnet/fuzz_reply_frame_seeds", std::string("epurse_") + k.name,
                    withSelector(1, frame));
    }

    // Stored rows, one per table, their card numbers enciphered.
    const std::string dir = "tests/src/purse/database/fuzz_stored_rows_seeds";
    ok &= write(dir, "reversal",
                row(0, {storedPan("6037991234567893"), "000000", "000000005000", "000041", "102030", "0305", "021",
                        "0001", "00", "12345678", "000000000012345", "", "1", "1781162100", "0"}));
    ok &= write(dir, "advice",
                row(1, {storedPan("6037991234567893"), "190000", "000000005000", "000000005000", "000041", "102030",
                        "0305", "021", "0001", "00", "000000000001", "123456", "12345678", "000000000012345", "26",
                        "0", "1781162100"}));
    ok &= write(dir, "receipt",
                row(2, {storedPan("6037991200000893"), "21", "000041", "000000000001", "1405/03/21", "07:15:00", "0",
                        "000000005000", "12345678", "000000000012345", "0", "", "", "1", "0"}));
    ok &= write(dir, "purchase",
                row(3, {storedPan("6362141234567890123"), "42", "5000", "90000", "1405-03-21T07:15:00", "7", "H1"}));
    ok &= write(dir, "charge",
                row(4, {storedPan("6362141234567890123"), "7", "20000", "110000", "700000", "1405-03-21T07:15:00", "8",
                        "H2", "0A1B2C3D", "1", "0"}));
    return ok ? 0 : 1;
}
