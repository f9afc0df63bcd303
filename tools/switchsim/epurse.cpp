#include "epurse.h"

#include "crypto.h"

#include <cstdio>
#include <cstdlib>

namespace switchsim {
namespace epurse {

namespace {

uint8_t bcd(unsigned v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// The reply fields of each request kind.
Message replyTo(const Message &req, const Config &cfg, const Outcome &o) {
    Message m;
    m.set(0, "0810");
    const std::string code = req.get(3);
    m.set(3, code);
    m.set(11, req.get(11));
    m.set(39, o.what == Verdict::decline ? (o.arg.size() == 1 ? "0" + o.arg : o.arg) : "00");
    if (o.what == Verdict::no39)
        m.fields.erase(39);
    if (o.what != Verdict::decline) {
        if (code == "900000") {
            char lens[8];
            std::snprintf(lens, sizeof lens, "%02zu", cfg.tid.size());
            std::string payload = "0100000000000000" + std::string(lens) + cfg.tid;
            std::snprintf(lens, sizeof lens, "%02zu", cfg.mid.size());
            payload += lens + cfg.mid;
            m.set(63, payload);
        } else if (code == "930000" || code == "940000") {
            m.set(63, cfg.configPayload);
        } else if (code == "950000") {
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
    m.set(64, std::string(8, '\0'));
    return m;
}

} // namespace

const VerdictName kVerdictNames[] = {
    {"approve", Verdict::approve},   {"decline", Verdict::decline}, {"badmac", Verdict::badmac},
    {"truncate", Verdict::truncate}, {"short", Verdict::shortened}, {"no39", Verdict::no39},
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
        if (kVerdictNames[i].verdict == verdict)
            return kVerdictNames[i].name;
    return "?";
}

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

Bytes Switch::onFrame(const uint8_t *frame, size_t len) {
    Request rec;
    if (len < 2 + 5 + 8)
        return Bytes();
    const int declared = bcdLength(frame);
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
    Message m = replyTo(*req, cfg_, o);
    std::optional<Bytes> packed = pack(m);
    if (!packed)
        return Bytes();
    Bytes body = *packed;
    const std::string mac = field64_mac(cfg_.macKey, body.data(), body.size());
    std::string macField = o.what == Verdict::badmac ? std::string("0BADMAC0") : mac;
    for (size_t i = 0; i < 8; ++i)
        body[body.size() - 8 + i] = static_cast<uint8_t>(macField[i]);

    Bytes out;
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
        const size_t cut = static_cast<size_t>(std::atoi(o.arg.c_str()));
        out.resize(out.size() > cut ? out.size() - cut : 0);
    } else if (o.what == Verdict::shortened) {
        out.resize(10);
    }
    return out;
}

} // namespace epurse
} // namespace switchsim
