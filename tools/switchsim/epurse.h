// What the simulated e-purse switch answers: registration (0800 900000),
// configuration download (0800 930000 / 940000) and the hot list page by
// page (0800 950000). Its frames carry the e-purse header: the length of
// header and message as four BCD digits, 0x60, the NII, 0x00 0x00. Every
// reply is MACed with the terminal's e-purse MAC key (field 64: 8 upper-case
// hexadecimal characters of the retail MAC of the message less its last 8
// bytes).
#ifndef SWITCHSIM_EPURSE_H
#define SWITCHSIM_EPURSE_H

#include "wire.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace switchsim {
namespace epurse {

// One page of the hot list: card numbers to add and to take off.
struct HotlistPage {
    std::string add;    // comma-separated, empty: no field 62
    std::string remove; // comma-separated, empty: no field 63
};

struct Config {
    Bytes macKey; // the terminal's e-purse MAC key (clear)
    std::string tid = "87654321";
    std::string mid = "000000000087654";
    // Field 63 of a configuration reply, as the switch sends it.
    std::string configPayload;
    // Pages served in order: the request's field 59 (divided by pageSize)
    // picks the page; field 61 says "1" while pages follow.
    std::vector<HotlistPage> hotlist;
    int pageSize = 10;
};

// The outcome of the next reply.
enum class Verdict {
    approve,
    decline,   // arg: the response code
    badmac,
    truncate,  // arg: bytes cut from the end of the frame
    shortened, // "short": a frame shorter than header and MAC
    no39,
};
struct VerdictName {
    const char *name;
    Verdict verdict;
};
// The words of the simulator's options; a word not in the table is refused.
extern const VerdictName kVerdictNames[];
extern const size_t kVerdictNameCount;
bool verdictOf(const std::string &name, Verdict *verdict);
const char *nameOf(Verdict verdict);

struct Outcome {
    Outcome() = default;
    Outcome(Verdict w, std::string a = std::string()) : what(w), arg(std::move(a)) {}
    Verdict what = Verdict::approve;
    std::string arg;
};

// One received request as recorded.
struct Request {
    std::string mti;
    std::string processingCode;
    std::string stan;
    bool macVerified = false;
    Message message;
};

class Switch {
  public:
    explicit Switch(Config c) : cfg_(std::move(c)) {}

    // The outcomes of the next replies, in order; approve when none is left.
    void script(const Outcome &o) { script_.push_back(o); }

    // Handles one request frame (2 BCD length bytes, header and message);
    // the reply frame in the same form, empty when there is none.
    Bytes onFrame(const uint8_t *frame, size_t len);

    const std::vector<Request> &requests() const { return requests_; }

    // Every request is also written there as one line ("kind=epurse ...").
    void setRecord(FILE *f) { record_ = f; }

  private:
    Config cfg_;
    FILE *record_ = nullptr;
    std::vector<Outcome> script_;
    std::vector<Request> requests_;
};

// The e-purse header's length field: 4 BCD digits of `length` (header and
// message); -1 when the two bytes are not BCD.
int bcdLength(const uint8_t *two);

} // namespace epurse
} // namespace switchsim

#endif
