/*
 * Plays the host side of the card protocol: it decodes a request, takes its outcome from a script
 * and builds the reply, spoiling it where the script says so. loadScript() fills the table that
 * scripted() consults; onRequest() then runs each frame through kindOf(), scripted(), the MAC and
 * PIN checks, the record, the ledger and reply(), and adds the MAC and the framing last. Attempt
 * counters, repeat counts, the reference number and the ledger persist across connections and are
 * changed without locking here, so servers sharing one Switch must serialise their calls.
 */
#include "switch.h"

#include "crypto.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace switchsim {
namespace {

std::string pad(const std::string &s, size_t n) { return s.size() >= n ? s : std::string(n - s.size(), '0') + s; }

// Builds one item of field 48: a length byte in BCD, the tag, then the value. A 14-character time
// gives n = 15 and the byte 0x15. Two BCD digits hold at most 99, so a value may have no more than
// 98 characters.
std::string item48(uint8_t tag, const std::string &v) {
    size_t n = v.size() + 1; // the length counts the tag
    std::string s;
    s += char(((n / 10) << 4) | (n % 10));
    s += char(tag);
    return s + v;
}

std::string nowDigits() {
    // Shifting by 12600 s (3.5 hours) and formatting as UTC makes the result independent of the
    // host's time zone. The 14 digits run from year to second, so callers take substr(8, 6) for
    // the time and substr(4, 4) for month and day.
    time_t t = time(nullptr) + 12600; // Iran Standard Time
    struct tm tm;
    gmtime_r(&t, &tm);
    char b[16];
    strftime(b, sizeof b, "%Y%m%d%H%M%S", &tm);
    return b;
}

// Prefers field 2, else takes the part of field 35 before '='; with no '=' the whole of field 35
// is returned.
std::string panOf(const Message &m) {
    if (m.has(2)) return m.get(2);
    std::string t = m.get(35);
    return t.substr(0, t.find('='));
}

} // namespace

// The name lookups in both directions scan this table, so a new Verdict needs a row here: without
// one, scripts naming it are refused and records show "?".
const VerdictName kVerdictNames[] = {
    {"approve", Verdict::approve},   {"decline", Verdict::decline},   {"noanswer", Verdict::noanswer},
    {"delay", Verdict::delay},       {"split", Verdict::split},       {"overlong", Verdict::overlong},
    {"short", Verdict::shortened},   {"badmac", Verdict::badmac},     {"zeromac", Verdict::zeromac},
    {"lowermac", Verdict::lowermac}, {"no39", Verdict::no39},         {"short62", Verdict::short62},
    {"drop", Verdict::drop},         {"truncate", Verdict::truncate}, {"frame", Verdict::frame},
};
const size_t kVerdictNameCount = sizeof kVerdictNames / sizeof kVerdictNames[0];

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
        if (kVerdictNames[i].verdict == verdict) return kVerdictNames[i].name;
    return "?";
}

// connect and malformed are not message types: onConnect() and onRequest() use them so that a
// script can also target a new connection or an unreadable frame.
const RequestKindName kRequestKindNames[] = {
    {"registration", RequestKind::registration}, {"logon", RequestKind::logon},
    {"balance", RequestKind::balance},           {"purchase", RequestKind::purchase},
    {"bill", RequestKind::bill},                 {"voucher", RequestKind::voucher},
    {"topup", RequestKind::topup},               {"advice", RequestKind::advice},
    {"reversal", RequestKind::reversal},         {"batchupload", RequestKind::batchupload},
    {"settlement", RequestKind::settlement},     {"trailer", RequestKind::trailer},
    {"unknown", RequestKind::unknown},           {"malformed", RequestKind::malformed},
    {"connect", RequestKind::connect},
};
const size_t kRequestKindNameCount = sizeof kRequestKindNames / sizeof kRequestKindNames[0];

bool requestKindOf(const std::string &name, RequestKind *kind) {
    for (size_t i = 0; i < kRequestKindNameCount; ++i) {
        if (name == kRequestKindNames[i].name) {
            *kind = kRequestKindNames[i].kind;
            return true;
        }
    }
    return false;
}

const char *nameOf(RequestKind kind) {
    for (size_t i = 0; i < kRequestKindNameCount; ++i)
        if (kRequestKindNames[i].kind == kind) return kRequestKindNames[i].name;
    return "?";
}

// Types 0220, 0420 and 0320 are recognised whatever the processing code; for the others both must
// match. Any other pair is unknown, which still gets a basic reply.
RequestKind kindOf(const Message &m) {
    std::string mti = m.get(0), pc = m.get(3);
    if (mti == "0800" && pc == "920000") return RequestKind::registration;
    if (mti == "0100" && pc == "930000") return RequestKind::logon;
    if (mti == "0100" && pc == "310000") return RequestKind::balance;
    if (mti == "0200" && pc == "000000") return RequestKind::purchase;
    if (mti == "0200" && pc == "170000") return RequestKind::bill;
    if (mti == "0200" && pc == "180000") return RequestKind::voucher;
    if (mti == "0200" && pc == "220000") return RequestKind::topup;
    if (mti == "0220") return RequestKind::advice;
    if (mti == "0420") return RequestKind::reversal;
    if (mti == "0320") return RequestKind::batchupload;
    if (mti == "0500" && pc == "920000") return RequestKind::settlement;
    if (mti == "0500" && pc == "960000") return RequestKind::trailer;
    return RequestKind::unknown;
}

bool Switch::loadScript(const std::string &path, std::string *why) {
    std::ifstream in(path);
    if (!in) {
        if (why) *why = "cannot read " + path;
        return false;
    }
    // Filled on the side and moved into script_ only after the last line, so a bad line leaves the
    // previous script in force. For a repeated kind and attempt the later line wins.
    std::map<RequestKind, std::map<std::string, Outcome>> script;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kindWord, attempt, verdictWord, extra;
        if (!(ls >> kindWord) || kindWord[0] == '#') continue;
        RequestKind kind;
        Outcome o;
        const char *fault = nullptr;
        // The order matters: the tests use words extracted by the first one, and the last picks up
        // the optional argument while looking for a surplus word. "purchase 2 decline 51" is
        // stored under purchase and "2", with the argument 51.
        if (!(ls >> attempt >> verdictWord))
            fault = "kind, attempt and outcome needed";
        else if (!requestKindOf(kindWord, &kind))
            fault = "unknown request kind";
        else if (attempt != "*" && (attempt.find_first_not_of("0123456789") != std::string::npos || attempt == "0"))
            fault = "attempt must be a number from 1 or *";
        else if (!verdictOf(verdictWord, &o.what))
            fault = "unknown outcome";
        else if (ls >> o.arg && ls >> extra)
            fault = "more words than kind, attempt, outcome and argument";
        if (fault != nullptr) {
            if (why) *why = std::string(fault) + ": " + line;
            return false;
        }
        script[kind][attempt] = o;
    }
    script_ = std::move(script);
    return true;
}

Outcome Switch::scripted(RequestKind kind) {
    // Counts from 1 for each kind, scripted or not. An exact number wins over "*": with lines for
    // 2 and *, the first and third requests take * and the second takes its own line.
    int n = ++attempts_[kind];
    auto k = script_.find(kind);
    if (k == script_.end()) return {};
    auto a = k->second.find(std::to_string(n));
    if (a != k->second.end()) return a->second;
    a = k->second.find("*");
    return a != k->second.end() ? a->second : Outcome{};
}

Outcome Switch::onConnect() {
    Outcome o = scripted(RequestKind::connect);
    if (record_) {
        fprintf(record_, "kind=connect attempt=%d outcome=%s\n", attempts_[RequestKind::connect], nameOf(o.what));
        fflush(record_);
    }
    return o;
}

Message Switch::reply(RequestKind kind, const Message &req, const Outcome &o) {
    Message r;
    // The reply's type is the request's plus 10: 0200 becomes 0210 and 0420 becomes 0430.
    int mti = std::atoi(req.get(0).c_str()) + 10;
    char b[16];
    snprintf(b, sizeof b, "%04d", mti % 10000);
    r.set(0, b);
    r.set(3, req.get(3));
    std::string code = o.what == Verdict::decline ? o.arg : (o.what == Verdict::approve && !o.arg.empty() ? o.arg : "00");
    if (o.what != Verdict::no39) r.set(39, pad(code, 2).substr(0, 2));
    char rrn[16];
    snprintf(rrn, sizeof rrn, "%012u", ++rrn_);
    const std::string stan = req.get(11);
    const std::string now = nowDigits();

    if (kind == RequestKind::registration) {
        r.set(41, cfg_.tid);
        Bytes keys;
        // The order PIN, MAC, data is the layout of field 62. Three 16-byte keys take 48 bytes, so
        // the 40 of short62 cut the last key in half.
        for (const Bytes *k : {&cfg_.keys.pin, &cfg_.keys.mac, &cfg_.keys.data}) {
            Bytes e = tdes_ecb(cfg_.keys.master, *k, true);
            keys.insert(keys.end(), e.begin(), e.end());
        }
        if (o.what == Verdict::short62) keys.resize(40);
        r.set(62, std::string(keys.begin(), keys.end()));
        r.set(12, now.substr(8, 6));
        r.set(13, now.substr(4, 4));
    } else if (kind == RequestKind::logon) {
        r.set(42, cfg_.mid);
        r.set(48, item48(0x50, now) + cfg_.logonRecords);
        r.set(12, now.substr(8, 6));
        r.set(13, now.substr(4, 4));
    } else if (kind == RequestKind::balance) {
        r.set(4, cfg_.balance);
        r.set(11, stan);
        r.set(37, rrn);
        r.set(38, "123456");
        r.set(12, now.substr(8, 6));
        r.set(13, now.substr(4, 4));
    } else if (kind == RequestKind::purchase || kind == RequestKind::bill || kind == RequestKind::voucher ||
               kind == RequestKind::topup) {
        r.set(11, stan);
        r.set(37, rrn);
        r.set(38, "123456");
        if (kind == RequestKind::purchase) r.set(48, item48(0x50, now));
        if (kind == RequestKind::voucher) {
            // Sixteen zero-filled bytes make two whole DES blocks, and the copy is capped at that
            // length. This `code` hides the response code declared above.
            Bytes code(16, 0);
            std::memcpy(code.data(), cfg_.voucherCode.data(), std::min<size_t>(16, cfg_.voucherCode.size()));
            r.set(48, item48(0x40, "000000123456") + item48(0x41, hex(tdes_ecb(cfg_.keys.data, code, true))) +
                          item48(0x51, "01"));
        }
        if (kind == RequestKind::topup) {
            r.set(3, cfg_.topupCode);
            r.set(63, "0093" + pad(code, 2) + "TOPUP-AUDIT-0001");
        }
    } else if (kind == RequestKind::advice) {
        r.set(4, req.get(4));
        r.set(11, stan);
        r.set(37, rrn);
        r.set(38, "123456");
        // The terminal tells its advice kinds apart by the reply's processing code.
        if (req.get(3) == "000000") r.set(3, "170000");
        if (req.get(3) == "180000") {
            r.set(3, "190000");
            r.set(63, "0097" + std::string("987654321098") + "654321");
        }
    } else if (kind == RequestKind::reversal) {
        r.set(11, stan);
        r.set(37, rrn);
        if (req.has(2)) r.set(2, req.get(2));
    }
    // Reserves the last 8 bytes of the packed message. onRequest() writes the MAC over them, so
    // this field must be set in each reply and nothing may follow it.
    r.set(64, std::string(8, '\0'));
    return r;
}

void Switch::note(RequestKind kind, const std::string &stan, const std::string &amount, const Outcome &o) {
    const bool money = kind == RequestKind::purchase || kind == RequestKind::bill || kind == RequestKind::voucher ||
                       kind == RequestKind::topup;
    if (!money && kind != RequestKind::reversal && kind != RequestKind::advice) return;
    // Creates the entry on first sight, so a reversal or advice that comes before its purchase is
    // kept too, with an empty kind until the purchase arrives.
    Entry &e = ledger_[stan];
    if (money) {
        e.kind = nameOf(kind);
        e.amount = amount;
        ++e.requests;
        // A whole reply carrying an approving code went back (its MAC may
        // be spoilt on purpose: the switch has approved all the same).
        const bool answered = o.what == Verdict::approve || o.what == Verdict::delay || o.what == Verdict::split ||
                              o.what == Verdict::badmac || o.what == Verdict::zeromac || o.what == Verdict::lowermac;
        // Stays true once set: a repeat that is declined does not undo an earlier approval.
        e.approved = e.approved || answered;
    } else if (kind == RequestKind::reversal) {
        ++e.reversals;
    } else {
        ++e.advices;
    }
    if (e.amount.empty()) e.amount = amount;
    writeLedger();
}

void Switch::writeLedger() const {
    if (ledgerPath_.empty()) return;
    // Written aside and renamed, so a reader sees either the previous ledger or the new one, not a
    // half-written file.
    const std::string tmp = ledgerPath_ + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f) return;
    unsigned long long total = 0;
    int approved = 0, reversed = 0, repeats = 0;
    for (const auto &s : ledger_) {
        const Entry &e = s.second;
        // An approved request counts once however often it came, and not at all after a reversal.
        // Three approved requests for 5000 under one trace number add 5000 to the total and 2 to
        // repeats.
        const bool counts = e.approved && e.reversals == 0;
        fprintf(f, "stan=%s kind=%s amount=%s approved=%d requests=%d reversals=%d advices=%d counts=%d\n",
                s.first.c_str(), e.kind.empty() ? "-" : e.kind.c_str(), e.amount.empty() ? "-" : e.amount.c_str(),
                e.approved ? 1 : 0, e.requests, e.reversals, e.advices, counts ? 1 : 0);
        if (counts) {
            ++approved;
            // Base 10 is given explicitly so that leading zeros in an amount are not read as
            // octal.
            total += std::strtoull(e.amount.c_str(), nullptr, 10);
        }
        if (e.approved && e.reversals > 0) ++reversed;
        repeats += std::max(0, e.requests - 1) + std::max(0, e.reversals - 1) + std::max(0, e.advices - 1);
    }
    fprintf(f, "total count=%d amount=%llu reversed=%d repeats=%d\n", approved, total, reversed, repeats);
    fclose(f);
    rename(tmp.c_str(), ledgerPath_.c_str());
}

// Takes the frame without its 2-byte length: 5 bytes of routing header, then the message. An empty
// a.frame on return means there is nothing to send, while the outcome tells the server how to
// treat the connection.
Action Switch::onRequest(const uint8_t *frame, size_t len) {
    Action a;
    std::string why;
    std::optional<Message> req;
    if (len >= 5) req = unpack(frame + 5, len - 5, &why);
    const RequestKind kind = req ? kindOf(*req) : RequestKind::malformed;
    a.outcome = scripted(kind);

    // Checks of what the terminal sent.
    std::string macState = "absent", pinState = "absent";
    // macState and pinState go to the record only; a bad MAC or a wrong PIN does not change the
    // outcome. A field 64 of zeros is told apart before any MAC is computed.
    if (req && req->has(64)) {
        const std::string got = req->get(64);
        if (got == std::string(8, '\0'))
            macState = "zero";
        else
            macState = field64_mac(cfg_.keys.mac, frame + 5, len - 5) == got ? "ok" : "bad";
    }
    if (req && req->has(52)) {
        std::string f52 = req->get(52);
        std::string pin = recover_pin(cfg_.keys.pin, Bytes(f52.begin(), f52.end()), panOf(*req));
        pinState = pin.empty() ? "bad" : (pin == cfg_.expectPin ? "ok" : "wrong");
    }
    // The repeat count below is keyed by kind as well, so a reversal carrying the trace number of
    // its purchase starts at 0.
    const std::string stan = req ? req->get(11) : std::string();
    // Earlier requests of this kind with this trace number: a repeat.
    const int repeat = stan.empty() ? 0 : seen_[{kind, stan}]++;
    if (record_) {
        fprintf(record_, "kind=%s attempt=%d mti=%s pc=%s stan=%s amount=%s nii=%s tid=%s mac=%s pin=%s f48=%s outcome=%s repeat=%d%s%s\n",
                nameOf(kind), attempts_[kind], req ? req->get(0).c_str() : "-", req ? req->get(3).c_str() : "-",
                req ? stan.c_str() : "-", req ? req->get(4).c_str() : "-",
                req ? req->get(24).c_str() : "-", req ? req->get(41).c_str() : "-", macState.c_str(),
                pinState.c_str(), req && req->has(48) ? hex(reinterpret_cast<const uint8_t *>(req->get(48).data()), req->get(48).size()).c_str() : "-",
                nameOf(a.outcome.what), repeat, req ? "" : " error=", req ? "" : why.c_str());
        fflush(record_);
    }
    // Done before the early return, so requests that get no answer are in the ledger too, though
    // not as approved.
    if (req && !stan.empty()) note(kind, stan, req->get(4), a.outcome);
    if (!req || a.outcome.what == Verdict::noanswer || a.outcome.what == Verdict::drop) return a;

    Message r = reply(kind, *req, a.outcome);
    std::optional<Bytes> body = pack(r, &why);
    if (!body) return a;
    // MAC over the reply less its last 8 bytes; field 64 is the last field.
    std::string mac = field64_mac(cfg_.keys.mac, body->data(), body->size());
    if (a.outcome.what == Verdict::badmac) mac[0] = mac[0] == 'A' ? 'B' : 'A';
    if (a.outcome.what == Verdict::zeromac) mac = std::string(8, '\0');
    if (a.outcome.what == Verdict::lowermac)
        for (char &c : mac) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::memcpy(body->data() + body->size() - 8, mac.data(), 8);

    Bytes out;
    size_t total = 5 + body->size();
    // The length field grows with the padding, so the frame is consistent but too long: a 95-byte
    // body gives 5 + 95 + 2100 = 2200, sent as 0x08 0x98.
    if (a.outcome.what == Verdict::overlong) total += 2100; // more than any terminal buffer holds
    out.push_back(uint8_t(total >> 8));
    out.push_back(uint8_t(total & 0xFF));
    out.insert(out.end(), frame, frame + 5); // the routing header goes back as it came
    out.insert(out.end(), body->begin(), body->end());
    if (a.outcome.what == Verdict::overlong) out.resize(2 + total, 0);
    // The length field is left as it was: 102 bytes are cut to 51 while the first two still
    // announce 100.
    if (a.outcome.what == Verdict::shortened) out.resize(out.size() / 2);
    if (a.outcome.what == Verdict::truncate) out.resize(std::min(out.size(), size_t(std::atoi(a.outcome.arg.c_str()))));
    if (a.outcome.what == Verdict::frame) {
        // A whole frame of exactly N bytes: its length field says N - 2, the
        // reply is cut or padded to fit. One byte is a lone length byte.
        const size_t n = size_t(std::max(1, std::atoi(a.outcome.arg.c_str())));
        if (n < 2) {
            out.assign(1, 0);
        } else {
            out.resize(n, 0);
            // For N = 300 the field holds 298, as 0x01 0x2A.
            out[0] = uint8_t((n - 2) >> 8);
            out[1] = uint8_t((n - 2) & 0xFF);
        }
    }
    a.frame = out;
    return a;
}

} // namespace switchsim
