// What the simulated card switch answers, request by request.
#ifndef SWITCHSIM_SWITCH_H
#define SWITCHSIM_SWITCH_H

#include "wire.h"

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace switchsim {

struct Keys {
    Bytes master; // the terminal's master key (slot 2): working keys travel under it
    Bytes pin;    // PIN working key (clear)
    Bytes mac;    // MAC working key (clear)
    Bytes data;   // data key (clear), enciphers voucher codes
};

// What the switch does with one request (or, for "connect", a connection).
enum class Verdict {
    approve,   // answer with 00 (arg: another approving code, 08 or 16)
    decline,   // answer with the code in arg
    noanswer,  // read on and never answer
    delay,     // answer after arg milliseconds
    split,     // answer in two writes, arg milliseconds apart (default 50)
    overlong,  // a length word past any terminal buffer
    shortened, // "short": half the answer, then close
    badmac,    // one MAC character changed
    zeromac,   // field 64 all zero bytes
    lowermac,  // the MAC in lower case
    no39,      // no field 39
    short62,   // registration keys of 40 bytes
    drop,      // close without answering (after connect or after the request)
    truncate,  // the answer cut to arg bytes, then close
    frame,     // a whole frame of exactly arg bytes
};

// The script's words for the verdicts; a word not in the table is refused.
struct VerdictName {
    const char *name;
    Verdict verdict;
};
extern const VerdictName kVerdictNames[];
extern const size_t kVerdictNameCount;
bool verdictOf(const std::string &name, Verdict *verdict);
const char *nameOf(Verdict verdict);

// The request kinds the switch tells apart, and "connect" for a connection.
enum class RequestKind {
    registration,
    logon,
    balance,
    purchase,
    bill,
    voucher,
    topup,
    advice,
    reversal,
    batchupload,
    settlement,
    trailer,
    unknown,   // a message of no kind the terminal sends
    malformed, // a request that did not unpack
    connect,
};
struct RequestKindName {
    const char *name;
    RequestKind kind;
};
extern const RequestKindName kRequestKindNames[];
extern const size_t kRequestKindNameCount;
bool requestKindOf(const std::string &name, RequestKind *kind);
const char *nameOf(RequestKind kind);

// One scripted outcome for a request kind and attempt.
struct Outcome {
    Verdict what = Verdict::approve;
    std::string arg; // response code, milliseconds or byte count
};

struct Config {
    Keys keys;
    std::string tid = "12345678";
    std::string mid = "000000000012345";
    std::string balance = "000001234500";
    std::string topupCode = "190000"; // reply processing code of a top-up
    std::string voucherCode = "1234567890123456";
    std::string expectPin = "1234";
    // Merchant records of the daily-logon reply, sent in field 48 after the
    // server time (raw bytes: BCD length, tag, value).
    std::string logonRecords;
};

// The reply the server is to send for one request, and how.
struct Action {
    Outcome outcome;
    Bytes frame; // 2 length bytes, routing header, message; empty: send nothing
};

class Switch {
public:
    explicit Switch(Config c) : cfg_(std::move(c)) {}

    // "kind attempt outcome [arg]" lines; attempt is a number or "*". A
    // kind, attempt or outcome it does not know refuses the whole script
    // (false, with the line in *why), so a misspelt word never turns into
    // an approval.
    bool loadScript(const std::string &path, std::string *why);
    void setRecord(FILE *f) { record_ = f; }
    // The merchant records of the daily-logon replies from now on.
    void setLogonRecords(const std::string &records) { cfg_.logonRecords = records; }
    // The ledger: rewritten after every request, one line per trace number
    // of a money-moving request (purchase, bill, voucher, top-up) with its
    // amount, whether the switch approved it, whether a reversal and an
    // advice of it arrived and how often each came, then one "total" line:
    // the approved requests less the reversed ones, counted once per trace
    // number however often they came.
    void setLedger(const std::string &path) {
        ledgerPath_ = path;
        writeLedger();
    }

    // The outcome scripted for a connection (kind "connect").
    Outcome onConnect();
    // Handles one request frame (routing header and message, no length bytes).
    Action onRequest(const uint8_t *frame, size_t len);

private:
    Outcome scripted(RequestKind kind);
    Message reply(RequestKind kind, const Message &req, const Outcome &o);

    Config cfg_;
    std::map<RequestKind, std::map<std::string, Outcome>> script_; // kind -> attempt -> outcome
    std::map<RequestKind, int> attempts_;
    void note(RequestKind kind, const std::string &stan, const std::string &amount, const Outcome &o);
    void writeLedger() const;

    FILE *record_ = nullptr;
    unsigned rrn_ = 0;
    // How often each kind came with each trace number.
    std::map<std::pair<RequestKind, std::string>, int> seen_;
    struct Entry {
        std::string kind, amount;
        bool approved = false;
        int requests = 0, reversals = 0, advices = 0;
    };
    std::map<std::string, Entry> ledger_; // by trace number
    std::string ledgerPath_;
};

// The request kind of a message (never connect or malformed).
RequestKind kindOf(const Message &m);

} // namespace switchsim

#endif
