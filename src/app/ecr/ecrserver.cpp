// The ECR server.
#include "ecrserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ecrgate.h"
#include "ecrpayment.h"
#include "errors.h"
#include "pos_sys.h"
#include "settings.h"

namespace {

constexpr int kBacklog = 3;
// Pause after a failed accept (descriptors exhausted, a connection reset
// before it was taken): the server tries again, never spins.
constexpr uint32_t kAcceptRetryMs = 200;

// Null means the real payment. There is no lock, so set both before a server thread may read them.
ecr::testing::PayValue g_payValue = nullptr;
ecr::testing::PayToll g_payToll = nullptr;

void say(const char *line) {
    std::printf("%s", line);
    std::fflush(stdout);
}

// An empty range counts as digits, which lets a missing amount through the parse; serveConnection
// then handles it on its own branch.
bool digits(const uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

std::size_t number(const uint8_t *p, std::size_t n) {
    std::size_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v * 10 + static_cast<std::size_t>(p[i] - '0');
    return v;
}

// Milliseconds left until `deadline` on the platform tick (0 when passed).
uint32_t left(uint32_t start, uint32_t limit) {
    // The unsigned difference stays right when the tick counter wraps; past the limit the next
    // line gives 0 instead of wrapping below it.
    const uint32_t spent = sysGetTimerCount() - start;
    return spent >= limit ? 0 : limit - spent;
}

// Reads the request: until 5 + L bytes (L once its three digits are in),
// the buffer's size, the client's half-close, an error, or the limit after
// the accept. The bytes read.
std::size_t readRequest(int fd, uint8_t *buf, std::size_t size, uint32_t accepted) {
    std::size_t n = 0;
    std::size_t need = size;
    while (n < need) {
        // Worked out anew on each pass, so a client that sends a byte at a time cannot stretch the
        // limit.
        const uint32_t wait = left(accepted, kEcrReadLimitMs);
        if (wait == 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(sysScaleMs(wait)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::recv(fd, buf + n, need - n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += static_cast<std::size_t>(got);
        if (n >= 5 && need == size) {
            if (!digits(buf + 2, 3))
                break;
            // Two kind bytes and three length digits precede the body: "RQ013AM00812345678" has L
            // = 13, so 18 bytes are awaited. A length beyond the buffer is cut to it.
            const std::size_t whole = 5 + number(buf + 2, 3);
            need = whole < size ? whole : size;
        }
    }
    return n;
}

// Sends all of `data` within the send limit; false when it could not.
bool sendAll(int fd, const char *data, std::size_t n) {
    // One limit covers the whole text, however many partial sends it takes.
    const uint32_t start = sysGetTimerCount();
    std::size_t sent = 0;
    while (sent < n) {
        const uint32_t wait = left(start, kEcrSendLimitMs);
        if (wait == 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(sysScaleMs(wait)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0)
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process; MSG_DONTWAIT keeps a full socket buffer from blocking past the limit.
        const ssize_t put = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (put <= 0)
            return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

bool sendText(int fd, const std::string &text) { return text.empty() || sendAll(fd, text.data(), text.size()); }

// The main loop's pause, held from the payment to the reply.
class Pause {
  public:
    explicit Pause(EcrGate *gate) : gate_(gate) {
        if (gate_ != nullptr)
            gate_->requestPause();
    }
    ~Pause() {
        if (gate_ != nullptr)
            gate_->release();
    }
    // A copy would release the same gate a second time.
    Pause(const Pause &) = delete;
    Pause &operator=(const Pause &) = delete;

  private:
    EcrGate *gate_;
};

int payValue(const std::string &amount) {
    if (g_payValue != nullptr)
        return g_payValue(amount);
    // The kiosk-form reply is dropped; pay() builds the cash register's form from the result code.
    char unused[kPaymentReplySize];
    return taskPayValue_miniKiosk(amount.data(), static_cast<int>(amount.size()), unused, sizeof unused);
}

int payToll(const EcrRequest &r) {
    if (g_payToll != nullptr)
        return g_payToll(r);
    return taskPayETC_miniKiosk(r.amount.data(), static_cast<int>(r.amount.size()), r.tollName.data(),
                                static_cast<int>(r.tollName.size()), r.plateNo.data(),
                                static_cast<int>(r.plateNo.size()), r.systemName.data(),
                                static_cast<int>(r.systemName.size()));
}

// The payment of a well-formed request with an amount, under the pause;
// its reply.
std::string pay(const EcrRequest &request, EcrGate *gate) {
    // Destroyed after the return value is built, so ecr_approvedReply still reads packet and the
    // receipt store while the pause is held; a failed payment releases it the same way.
    Pause pause(gate);
    const int result = request.kind == EcrRequest::purchase ? payValue(request.amount) : payToll(request);
    if (result != ESuccess) {
        say("\r\nPay Failed");
        return ECR_REPLY_FAILED;
    }
    say("\r\nPay Success");
    return ecr_approvedReply();
}

} // namespace

// The first two bytes pick the kind, then the body is scanned for tagged values in whatever order
// they come. A malformed result may already hold some values, so form has to be checked before
// they are used.
EcrRequest ecr_parseRequest(const uint8_t *data, std::size_t n) {
    EcrRequest r;
    if (data == nullptr || n < 2)
        return r;
    if (std::memcmp(data, "RQ", 2) == 0)
        r.kind = EcrRequest::purchase;
    else if (std::memcmp(data, "HW", 2) == 0)
        r.kind = EcrRequest::toll;
    else
        return r;
    if (n < 5 || !digits(data + 2, 3)) {
        r.form = EcrRequest::malformed;
        return r;
    }
    // Index of the body's last byte: with L = 13 the body covers 5 to 17, so end is 17. A two-byte
    // tag must start before that byte to fit.
    const std::size_t end = number(data + 2, 3) + 4;
    std::size_t at = 5;
    while (at < end && at + 2 <= n) {
        std::string *value = nullptr;
        const uint8_t *tag = data + at;
        if (std::memcmp(tag, "AM", 2) == 0)
            value = &r.amount;
        else if (std::memcmp(tag, "TN", 2) == 0)
            value = &r.tollName;
        else if (std::memcmp(tag, "PN", 2) == 0)
            value = &r.plateNo;
        else if (std::memcmp(tag, "SN", 2) == 0)
            value = &r.systemName;
        if (value == nullptr) {
            ++at;
            continue;
        }
        // The length test comes first, so that digits() does not read past the received bytes.
        if (at + 5 > n || !digits(data + at + 2, 3)) {
            r.form = EcrRequest::malformed;
            return r;
        }
        const std::size_t len = number(data + at + 2, 3);
        // A value cut short makes the whole request malformed: "AM008" followed by five bytes
        // gives no payment, rather than one of a shortened amount.
        if (at + 5 + len > n) {
            r.form = EcrRequest::malformed;
            return r;
        }
        // A repeated tag replaces the earlier value, so the last one counts.
        value->assign(reinterpret_cast<const char *>(data + at + 5), len);
        at += 5 + len;
    }
    if (r.amount.size() > kPaymentAmountDigits ||
        !digits(reinterpret_cast<const uint8_t *>(r.amount.data()), r.amount.size()))
        r.form = EcrRequest::malformed;
    return r;
}

int ecr_configuredPort() {
    int port = 0;
    if (ini_get_int("ecr", "port", &port) < 0 || port < 1 || port > 65535)
        return kEcrDefaultPort;
    return port;
}

namespace ecr {

// The caller owns the returned descriptor. Each failure after socket() closes it before giving -1.
// Port 0 lets the system choose, and boundPort then tells which port it was.
int openListener(int port, int *boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        say("\n*******socket failed");
        return -1;
    }
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        say("\n*******error : setsockopt");
        ::close(fd);
        return -1;
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        say("\n*******error : bind failed");
        ::close(fd);
        return -1;
    }
    if (::listen(fd, kBacklog) < 0) {
        say("\n*******error : listen");
        ::close(fd);
        return -1;
    }
    if (boundPort != nullptr) {
        socklen_t len = sizeof addr;
        *boundPort = ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0 ? ntohs(addr.sin_port) : 0;
    }
    return fd;
}

void serveConnection(int fd, EcrGate *gate) {
    const uint32_t accepted = sysGetTimerCount();
    uint8_t buf[kEcrRequestMax];
    const std::size_t n = readRequest(fd, buf, sizeof buf, accepted);
    if (n == 0)
        return;
    // The echo, up to the first zero byte; a client that cannot take it
    // gets no payment.
    const void *zero = std::memchr(buf, 0, n);
    const std::size_t echo = zero != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t *>(zero) - buf) : n;
    if (!sendAll(fd, reinterpret_cast<const char *>(buf), echo))
        return;

    const EcrRequest request = ecr_parseRequest(buf, n);
    std::string reply;
    // Kind is tested first because the parse judges form only for a kind it knows.
    if (request.kind == EcrRequest::unknown) {
        reply = ECR_REPLY_UNKNOWN_KIND;
    } else if (request.form == EcrRequest::malformed) {
        say("\r\nECR request malformed: no payment");
        reply = ECR_REPLY_FAILED;
    } else if (request.amount.empty()) {
        // No AM item, or "AM000": the client gets the echo and then the close, without a reply.
        say("\r\nlenAmount in usnder ziroooooooooooooooooooo");
        return;
    } else {
        reply = pay(request, gate);
    }
    sendText(fd, reply);
}

// Connections are served one after another, so payments taken here do not overlap; further clients
// wait in the backlog. The stop flag is looked at around accept, so setting it does not by itself
// wake a waiting accept.
void serve(int listenFd, EcrGate *gate, const std::atomic<bool> *stop) {
    for (;;) {
        if (stop != nullptr && stop->load())
            return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stop != nullptr && stop->load())
                return;
            if (errno != EINTR) {
                std::printf("\n*******error : accept (%s)", std::strerror(errno));
                std::fflush(stdout);
                sysDelayMs(kAcceptRetryMs);
            }
            continue;
        }
        serveConnection(fd, gate);
        ::close(fd);
    }
}

namespace testing {

void setPayments(PayValue value, PayToll toll) {
    g_payValue = value;
    g_payToll = toll;
}

} // namespace testing
} // namespace ecr

void *socketThread(void *isData) {
    say("\n********start socket thread");
    EcrServerArgs *args = static_cast<EcrServerArgs *>(isData);
    const int fd = ecr::openListener(args->port, nullptr);
    if (fd < 0)
        return nullptr;
    ecr::serve(fd, args->gate, nullptr);
    ::close(fd);
    return nullptr;
}

// The thread is detached and keeps using args, so the object must outlive this call. True means
// the thread was started, not that the port could be opened: socketThread reports that failure on
// its own and ends.
bool ecr_startServer(EcrServerArgs *args) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, socketThread, args) != 0) {
        say("\n*******error : ECR thread not started");
        return false;
    }
    pthread_detach(thread);
    return true;
}
