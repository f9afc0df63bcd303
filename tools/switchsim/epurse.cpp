/*
 * Answers e-purse requests one frame at a time, with outcomes that a test can script in advance.
 * onFrame checks and unpacks the frame, records it, takes the next outcome, has replyTo fill in
 * the fields, then adds the MAC and header; settlements pass through readSettlement on the way. A
 * wrong request MAC is recorded but does not change the answer. The records, script, keys and
 * counters are shared by the lines, so onFrame holds lock_ throughout and the helpers rely on
 * that.
 */
#include "epurse.h"

#include "crypto.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace switchsim {
namespace epurse {

namespace {

// Takes 0 to 99: 47 becomes 0x47.
uint8_t bcd(unsigned v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// The switch's own clock in Iran Standard Time (UTC+03:30), as MMDD and
// hhmmss.
void irst(std::string &date, std::string &time) {
    // Shifting the time first and then splitting it as UTC keeps the host's own time zone out of
    // it: 21:00 UTC reads 003000 on the next day's date.
    const std::time_t now = std::time(nullptr) + 3 * 3600 + 30 * 60;
    std::tm t{};
    gmtime_r(&now, &t);
    char d[16], h[16];
    std::snprintf(d, sizeof d, "%02d%02d", t.tm_mon + 1, t.tm_mday);
    std::snprintf(h, sizeof h, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    date = d;
    time = h;
}

// The reply MTI: the request's + 10.
std::string replyMti(const std::string &mti) {
    if (mti.size() != 4)
        return "0810";
    char out[16];
    // 0500 becomes 0510, and the width of 4 keeps the leading zero.
    std::snprintf(out, sizeof out, "%04d", std::atoi(mti.c_str()) + 10);
    return out;
}

bool isDigits(const std::string &s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// Field 63 is a two-digit element count followed by the elements. Reading stops at the first
// malformed one, so count and sum then cover only those before it. The settlement is recorded and
// stored either way, and the result is true only if both the elements and the sum agree.
bool Switch::readSettlement(const Message &req, bool macVerified, const Outcome &o) {
    Settlement st;
    st.processingCode = req.get(3);
    st.stan = req.get(11);
    st.field4 = req.get(4);
    st.macVerified = macVerified;
    st.verdict = nameOf(o.what);
    const std::string block = req.get(63);
    bool ok = block.size() >= 2 && isDigits(block.substr(0, 2));
    const int declared = ok ? std::atoi(block.substr(0, 2).c_str()) : 0;
    size_t at = 2;
    // Every element: three ASCII length digits, then a packed 0200 with the
    // fields an upload carries.
    static const int kElementFields[] = {2, 3, 4, 6, 11, 12, 13, 62, 63};
    while (ok && at < block.size()) {
        if (block.size() - at < 3 || !isDigits(block.substr(at, 3))) {
            ok = false;
            break;
        }
        const size_t n = static_cast<size_t>(std::atoi(block.substr(at, 3).c_str()));
        at += 3;
        // The length is checked against what is left of the block before unpacking, so unpack
        // never gets a range past its end.
        if (n == 0 || block.size() - at < n) {
            ok = false;
            break;
        }
        std::optional<Message> e =
            unpack(reinterpret_cast<const uint8_t *>(block.data() + at), n);
        at += n;
        if (!e || e->get(0) != "0200") {
            ok = false;
            break;
        }
        for (int f : kElementFields)
            ok = ok && e->has(f);
        if (!ok)
            break;
        st.count += 1;
        st.sum += std::atoll(e->get(4).c_str());
        st.elementStans.push_back(e->get(11));
        st.elementCodes.push_back(e->get(3));
    }
    // A block that declares 00 and holds nothing is refused too, because at least one element is
    // required.
    st.elementsOk = ok && st.count == declared && st.count > 0;
    st.sumOk = isDigits(st.field4) && std::atoll(st.field4.c_str()) == st.sum;
    if (record_) {
        std::string stans;
        for (const std::string &x : st.elementStans)
            stans += (stans.empty() ? "" : ",") + x;
        std::fprintf(record_,
                     "kind=epurse-settlement pc=%s stan=%s count=%d sum=%lld f4=%s stans=%s mac=%s "
                     "elements=%s outcome=%s\n",
                     st.processingCode.c_str(), st.stan.c_str(), st.count, st.sum, st.field4.c_str(),
                     stans.c_str(), macVerified ? "ok" : "bad", st.elementsOk ? "ok" : "bad",
                     st.verdict.c_str());
        std::fflush(record_);
    }
    settlements_.push_back(st);
    return st.elementsOk && st.sumOk;
}

// The reply fields of each request kind.
Message Switch::replyTo(const Message &req, const Outcome &o, bool macVerified) {
    const Config &cfg = cfg_;
    Message m;
    const std::string code = req.get(3);
    m.set(0, replyMti(req.get(0)));
    // Only the echoed code changes; the branches below still go by the request's own code.
    m.set(3, o.what == Verdict::otherpc ? std::string("990000") : code);
    m.set(11, req.get(11));
    // A one-character response code is padded, so "5" goes out as "05".
    std::string rc = o.what == Verdict::decline ? (o.arg.size() == 1 ? "0" + o.arg : o.arg) : "00";
    // readSettlement stands before the decline test in the condition below, so that a settlement
    // due to be declined is still read and recorded.
    const bool settlement = req.get(0) == "0500";
    // A settlement whose upload block does not read is refused (30).
    if (settlement && !readSettlement(req, macVerified, o) &&
        o.what != Verdict::decline)
        rc = "30";
    m.set(39, o.what == Verdict::nondigit39 ? std::string("0A") : rc);
    if (o.what == Verdict::no39)
        m.fields.erase(39);
    // Decided by rc and not by field 39, so the no39 and nondigit39 replies still carry the data
    // of an accepted one.
    if (o.what != Verdict::decline && rc == "00") {
        if (settlement) {
            char ref[16];
            std::snprintf(ref, sizeof ref, "%012d", ++refCounter_);
            m.set(37, ref);
        } else if (code == "920000") {
            std::string date = cfg.loginDate, time = cfg.loginTime;
            // Date and time fall back separately: setting only loginDate keeps that date with the
            // clock's time.
            if (date.empty() || time.empty()) {
                std::string d, t;
                irst(d, t);
                date = date.empty() ? d : date;
                time = time.empty() ? t : time;
            }
            m.set(12, time);
            m.set(13, date);
            if (!cfg.newMacKey.empty() && cfg.masterKey.size() == 16)
                m.set(62, hex(tdes_ecb(cfg.masterKey, cfg.newMacKey, true)));
        } else if (code == "900000") {
            char lens[8];
            std::snprintf(lens, sizeof lens, "%02zu", cfg.tid.size());
            // Each id follows its two-digit length, so the default tid goes out as 0887654321.
            std::string payload = "0100000000000000" + std::string(lens) + cfg.tid;
            std::snprintf(lens, sizeof lens, "%02zu", cfg.mid.size());
            payload += lens + cfg.mid;
            m.set(63, payload);
        } else if (code == "930000" || code == "940000") {
            m.set(63, cfg.configPayload);
        } else if (code == "950000") {
            // With pageSize 10, field 59 "20" picks page 2, and the reply names 30 to 39 as the
            // next range. A start past the last page gets "0" in field 61 and no card lists.
            const int begin = std::atoi(req.get(59).c_str());
            const size_t page = static_cast<size_t>(begin / (cfg.pageSize > 0 ? cfg.pageSize : 1));
            const bool more = page + 1 < cfg.hotlist.size();
            m.set(59, std::to_string((page + 1) * cfg.pageSize));
            m.set(60, std::to_string((page + 2) * cfg.pageSize - 1));
            m.set(61, more ? "1" : "0");
            if (page < cfg.hotlist.size()) {
                if (!cfg.hotlist[page].add.empty())
                    m.set(62, cfg.hotlist[page].add);
                if (!cfg.hotlist[page].remove.empty())
                    m.set(63, cfg.hotlist[page].remove);
            }
        }
    }
    // Holds the place of the MAC: onFrame can compute it only over the packed message, and then
    // overwrites these last 8 bytes.
    m.set(64, std::string(8, '\0'));
    return m;
}

// Both lookups below use this table, so a new Verdict needs a row here; without one its name can't
// be scripted and nameOf gives "?".
const VerdictName kVerdictNames[] = {
    {"approve", Verdict::approve},   {"decline", Verdict::decline}, {"badmac", Verdict::badmac},
    {"truncate", Verdict::truncate}, {"short", Verdict::shortened}, {"no39", Verdict::no39},
    {"silence", Verdict::silence},   {"drop", Verdict::drop},       {"nondigit39", Verdict::nondigit39},
    {"otherpc", Verdict::otherpc},
};
const size_t kVerdictNameCount = sizeof kVerdictNames / sizeof kVerdictNames[0];

// An unknown word leaves *verdict untouched.
bool verdictOf(const std::string &name, Verdict *verdict) {
    for (size_t i = 0; i < kVerdictNameCount; ++i) {
        if (name == kVerdictNames[i].name) {
            *verdict = kVerdictNames[i].verdict;
            return true;
        }
    }
    return false;
}

const char *nameOf(Verdict verdict) {
    for (size_t i = 0; i < kVerdictNameCount; ++i)
        if (kVerdictNames[i].verdict == verdict)
            return kVerdictNames[i].name;
    return "?";
}

// The bytes 0x01 0x23 give 123, while 0x1A in either place gives -1.
int bcdLength(const uint8_t *two) {
    int v = 0;
    for (int i = 0; i < 2; ++i) {
        const int hi = two[i] >> 4, lo = two[i] & 0x0F;
        if (hi > 9 || lo > 9)
            return -1;
        v = v * 100 + hi * 10 + lo;
    }
    return v;
}

// Reading and clearing under one lock reports a withheld reply once.
bool Switch::takeSilence() {
    std::lock_guard<std::mutex> g(lock_);
    const bool s = silence_;
    silence_ = false;
    return s;
}

Bytes Switch::onFrame(const uint8_t *frame, size_t len) {
    std::lock_guard<std::mutex> g(lock_);
    Request rec;
    // The least that can hold a MAC: 2 length bytes, 5 of header and 8 of field 64.
    if (len < 2 + 5 + 8)
        return Bytes();
    const int declared = bcdLength(frame);
    // The declared length leaves out its own two bytes, so a 120-byte frame must say 0118.
    if (declared < 5 || static_cast<size_t>(declared) + 2 != len)
        return Bytes();
    const uint8_t *msg = frame + 7;
    const size_t msgLen = len - 7;
    std::optional<Message> req = unpack(msg, msgLen);
    if (!req)
        return Bytes();
    rec.mti = req->get(0);
    rec.processingCode = req->get(3);
    rec.stan = req->get(11);
    rec.macVerified = field64_mac(cfg_.macKey, msg, msgLen) == req->get(64);
    rec.message = *req;
    requests_.push_back(rec);

    Outcome o;
    // Reached only by a request that unpacked, so a malformed frame does not use up a scripted
    // outcome.
    if (!script_.empty()) {
        o = script_.front();
        script_.erase(script_.begin());
    }
    if (record_) {
        std::fprintf(record_, "kind=epurse mti=%s pc=%s stan=%s tid=%s f59=%s f60=%s mac=%s outcome=%s\n",
                     rec.mti.c_str(), rec.processingCode.c_str(), rec.stan.c_str(), req->get(41).c_str(),
                     req->get(59).c_str(), req->get(60).c_str(), rec.macVerified ? "ok" : "bad", nameOf(o.what));
        std::fflush(record_);
    }
    // Built even when no reply will go out, because this call is also what records a settlement.
    Message m = replyTo(*req, o, rec.macVerified);
    // Returning here also leaves the MAC key as it was, since a withheld login reply hands out no
    // new one.
    if (o.what == Verdict::silence || o.what == Verdict::drop) {
        silence_ = o.what == Verdict::silence;
        return Bytes();
    }
    std::optional<Bytes> packed = pack(m);
    if (!packed)
        return Bytes();
    Bytes body = *packed;
    const std::string mac = field64_mac(cfg_.macKey, body.data(), body.size());
    // Not hexadecimal, so it can never equal a real MAC.
    std::string macField = o.what == Verdict::badmac ? std::string("0BADMAC0") : mac;
    for (size_t i = 0; i < 8; ++i)
        body[body.size() - 8 + i] = static_cast<uint8_t>(macField[i]);
    // The login reply that hands out a new MAC key is still MACed with the
    // old one; the replies after it with the new.
    if (m.has(62) && rec.processingCode == "920000" && rec.mti == "0800" && !cfg_.newMacKey.empty()) {
        // Clearing newMacKey makes the change happen once. A declined login has no field 62 and
        // leaves the new key waiting for the next login.
        cfg_.macKey = cfg_.newMacKey;
        cfg_.newMacKey.clear();
    }

    Bytes out;
    // Header and message without the two length bytes: 123 is sent as 0x01 0x23.
    const unsigned total = static_cast<unsigned>(body.size() + 5);
    out.push_back(bcd(total / 100 % 100));
    out.push_back(bcd(total % 100));
    out.push_back(0x60);
    out.push_back(frame[3]); // the request's NII, echoed
    out.push_back(frame[4]);
    out.push_back(0x00);
    out.push_back(0x00);
    out.insert(out.end(), body.begin(), body.end());
    if (o.what == Verdict::truncate) {
        // The length bytes keep the full size, so the terminal is left waiting for the cut bytes.
        // A cut as long as the frame leaves nothing, which is the same as no reply.
        const size_t cut = static_cast<size_t>(std::atoi(o.arg.c_str()));
        out.resize(out.size() > cut ? out.size() - cut : 0);
    } else if (o.what == Verdict::shortened) {
        // Leaves the length, the header and 3 bytes of message, too few to hold a MAC.
        out.resize(10);
    }
    return out;
}

} // namespace epurse
} // namespace switchsim
