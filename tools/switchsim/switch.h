// What the simulated card switch answers, request by request.
#ifndef SWITCHSIM_SWITCH_H
#define SWITCHSIM_SWITCH_H

#include "wire.h"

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

// One scripted outcome for a request kind and attempt.
struct Outcome {
    std::string what = "approve"; // approve, decline, noanswer, delay, split, overlong, short,
                                  // badmac, zeromac, lowermac, no39, short62, drop, truncate,
                                  // frame (a whole frame of exactly arg bytes)
    std::string arg;              // response code, milliseconds or byte count
};

struct Config {
    Keys keys;
    std::string tid = "12345678";
    std::string mid = "000000000012345";
    std::string balance = "000001234500";
    std::string topupCode = "190000"; // reply processing code of a top-up
    std::string voucherCode = "1234567890123456";
    std::string expectPin = "1234";
};

// The reply the server is to send for one request, and how.
struct Action {
    Outcome outcome;
    Bytes frame; // 2 length bytes, routing header, message; empty: send nothing
};

class Switch {
public:
    explicit Switch(Config c) : cfg_(std::move(c)) {}

    // "kind attempt outcome [arg]" lines; attempt is a number or "*".
    bool loadScript(const std::string &path, std::string *why);
    void setRecord(FILE *f) { record_ = f; }

    // The outcome scripted for a connection (kind "connect").
    Outcome onConnect();
    // Handles one request frame (routing header and message, no length bytes).
    Action onRequest(const uint8_t *frame, size_t len);

private:
    Outcome scripted(const std::string &kind);
    Message reply(const std::string &kind, const Message &req, const Outcome &o);

    Config cfg_;
    std::map<std::string, std::map<std::string, Outcome>> script_; // kind -> attempt -> outcome
    std::map<std::string, int> attempts_;
    FILE *record_ = nullptr;
    unsigned rrn_ = 0;
};

// The request kind of a message: registration, logon, balance, purchase, bill,
// voucher, topup, advice, reversal, batchupload, settlement, trailer, unknown.
std::string kindOf(const Message &m);

} // namespace switchsim

#endif
