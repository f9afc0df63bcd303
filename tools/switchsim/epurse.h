// What the simulated e-purse switch answers: registration (0800 900000),
// configuration download (0800 930000 / 940000), the hot list page by page
// (0800 950000), the login (0800 920000) and the settlements of purchases
// and charges (0500 920000 / 970000), whose upload elements it reads one by
// one with its own codec. Its frames carry the e-purse header: the length of
// header and message as four BCD digits, 0x60, the NII, 0x00 0x00. Every
// reply is MACed with the terminal's e-purse MAC key (field 64: 8 upper-case
// hexadecimal characters of the retail MAC of the message less its last 8
// bytes).
#ifndef SWITCHSIM_EPURSE_H
#define SWITCHSIM_EPURSE_H

#include "wire.h"

#include <cstddef>
#include <cstdio>
#include <mutex>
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
    // The terminal's master key 1 (clear), under which a new MAC key goes
    // out in field 62 of a login reply.
    Bytes masterKey;
    // When set, the next accepted login reply carries this MAC key
    // (enciphered under masterKey) and every later reply is MACed with it.
    Bytes newMacKey;
    // Fields 13 (MMDD) and 12 (hhmmss) of a login reply; empty: the
    // switch's own clock in Iran Standard Time.
    std::string loginDate;
    std::string loginTime;
};

// The outcome of the next reply.
enum class Verdict {
    approve,
    decline,   // arg: the response code
    badmac,
    truncate,  // arg: bytes cut from the end of the frame
    shortened, // "short": a frame shorter than header and MAC
    no39,
    silence,   // no answer; the connection stays open until the terminal leaves
    drop,      // no answer; the connection is closed at once
    nondigit39, // field 39 "0A"
    otherpc,   // the reply's field 3 is not the request's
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

// A settlement as the switch read it: its window of upload elements.
struct Settlement {
    std::string processingCode;
    std::string stan;
    int count = 0;                     // elements read from field 63
    long long sum = 0;                 // their field 4 added up
    std::string field4;                // the request's field 4
    std::vector<std::string> elementStans;
    std::vector<std::string> elementCodes; // each element's field 3
    bool macVerified = false;
    bool elementsOk = false; // the count matches, every element unpacks with its fields
    bool sumOk = false;      // field 4 equals the elements' sum
    std::string verdict;     // the outcome it was given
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

    // What was received (read after the line has stopped, or from the
    // thread that serves it).
    const std::vector<Request> &requests() const { return requests_; }
    const std::vector<Settlement> &settlements() const { return settlements_; }
    // True once after a reply was withheld by "silence": the server keeps
    // the connection open instead of closing it.
    bool takeSilence();

    // Every request is also written there as one line ("kind=epurse ...").
    void setRecord(FILE *f) { record_ = f; }

  private:
    Message replyTo(const Message &req, const Outcome &o, bool macVerified);
    // The settlement's elements read and recorded; false when the block is
    // malformed (the reply then declines it with 30).
    bool readSettlement(const Message &req, bool macVerified, const Outcome &o);

    Config cfg_;
    FILE *record_ = nullptr;
    std::vector<Outcome> script_;
    std::vector<Request> requests_;
    std::vector<Settlement> settlements_;
    int refCounter_ = 0;
    bool silence_ = false;
    std::mutex lock_; // the card switch's line and the modem line share the switch
};

// The e-purse header's length field: 4 BCD digits of `length` (header and
// message); -1 when the two bytes are not BCD.
int bcdLength(const uint8_t *two);

} // namespace epurse
} // namespace switchsim

#endif
