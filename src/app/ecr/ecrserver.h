// The ECR server: a cash register on the local network asks for payments
// over TCP, one connection at a time, on the port of the setting
// [ecr] port (8080 when unset).
//
// A request is a 2-character kind ("RQ" purchase, "HW" toll payment), a
// 3-digit length L of what follows the first 5 characters, then items: a
// 2-character tag, a 3-digit length n and n characters. Tags: "AM" the
// amount in Rials (1 to 12 digits), "TN" toll name, "PN" plate number, "SN"
// system name; characters that start no known tag are passed one at a time.
//
// Each connection: the request is read first (until 5 + L bytes, 1024
// bytes, the client's half-close or 5 s after the accept), then its bytes
// are sent straight back; only then does the server ask the main loop to
// pause, so a client that sends nothing never holds the terminal. The
// payment runs while the main loop stands at its pause, and the pause ends
// once the reply is sent. Replies: an approved payment its tagged reply; a
// failed, cancelled or malformed one "0013RS00299PD0011"; an unknown kind
// "RS003100"; a request without an amount nothing beyond the echo.
#ifndef PAYTERM_APP_ECR_ECRSERVER_H
#define PAYTERM_APP_ECR_ECRSERVER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class EcrGate;

// The port when the setting is missing or not a port.
constexpr int kEcrDefaultPort = 8080;
// The most a request may hold.
constexpr std::size_t kEcrRequestMax = 1024;
// Time a client has from the accept to the end of its request.
constexpr uint32_t kEcrReadLimitMs = 5000;
// Time a reply may take to leave.
constexpr uint32_t kEcrSendLimitMs = 5000;

// What a request asks.
struct EcrRequest {
    enum Kind { unknown, purchase, toll };
    enum Form { wellFormed, malformed };
    Kind kind = unknown;
    Form form = wellFormed;
    std::string amount, tollName, plateNo, systemName;
};

// Reads a request of `n` bytes, never past them: the kind, and for "RQ"
// and "HW" the items up to offset L + 4. Malformed: fewer than 5 bytes, a
// length character that is not a digit, an item that runs past the bytes,
// an amount over 12 characters or not all digits.
EcrRequest ecr_parseRequest(const uint8_t *data, std::size_t n);

// The port of the setting [ecr] port.
int ecr_configuredPort();

// What the server thread is given: the main loop's pause and the port.
struct EcrServerArgs {
    EcrGate *gate;
    int port;
};

// The server thread's body; `isData` is an EcrServerArgs that outlives it.
// Listens and serves connections for ever; returns only when the socket
// cannot be made, bound or listened on (the terminal runs on without an
// ECR server).
void *socketThread(void *isData);

// Starts socketThread on a thread of its own (never joined). False when the
// thread cannot be started.
bool ecr_startServer(EcrServerArgs *args);

namespace ecr {

// The listening socket on `port` of every local address (0: a free port,
// read back into *boundPort); -1 when it cannot be made. SO_REUSEADDR set.
int openListener(int port, int *boundPort);

// Serves the connections of `listenFd` until `stop` is set (and the
// socket shut down to wake the accept). A failed accept is retried after a
// short pause, so running out of descriptors never spins.
void serve(int listenFd, EcrGate *gate, const std::atomic<bool> *stop);

// One connection, from the read to the close.
void serveConnection(int fd, EcrGate *gate);

namespace testing {

// Payments in place of the card flows (null: the real ones). They run while
// the pause is held, like the real ones.
typedef int (*PayValue)(const std::string &amount);
typedef int (*PayToll)(const EcrRequest &request);
void setPayments(PayValue value, PayToll toll);

} // namespace testing
} // namespace ecr

#endif
