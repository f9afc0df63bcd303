// The network link on the network pool's worker.
#include "netfunctions.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "connectionconfig.h"
#include "crashpoint.h"
#include "errors.h"
#include "frame_reader.h"
#include "link_settings.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_net.h"
#include "pos_sys.h"
#include "retry_loop.h"
#include "reversal_seam.h"
#include "sslfunctions.h"

// Carries a request frame to a host and brings the reply back in the same buffer. The public calls
// pack their arguments into a heap job and queue it; doWork checks it on the worker and passes it
// to the retry loop, which calls attempt for each try. An attempt connects by TLS or plain TCP,
// over PPP if the record asks for it, marks the stored reversal, writes, and reads the reply. A
// plain socket lives for one attempt, while the TLS channel outlasts it and is shared with
// net_serverDisconnect under g_tlsChannel.
NetTaskPool netTaskPool;

namespace {

const char kPppDevice[] = "/var/mux1";

// The chat script of the wireless module: context with the operator's access
// point, then the packet-data dial.
const char gprs_chat_file[] =
    "ABORT 'NO CARRIER' ABORT 'NO DIALTONE' ABORT 'ERROR' ABORT 'NO ANSWER' ABORT 'BUSY' "
    "ABORT 'Invalid Login' ABORT 'Login incorrect' TIMEOUT 60 '' 'ATZ' "
    "OK 'AT+CGDCONT=1,\"IP\",\"CMNET\"' OK 'ATDT*99***1#' CONNECT ''";

// The one TLS channel: used by the worker's attempts and closed from the
// caller's thread, never both at once.
std::mutex g_tlsChannel;

std::atomic<bool> netIsLedActive{true};
std::atomic<bool> netIsLedReceiving{false};

void showReceiving() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_receiving);
    lcdFlip();
}

// Sends every byte within the write limit; `*sent` counts what went.
int writeAll(int sock, const uint8_t *bytes, size_t count, uint32_t limitMs, size_t *sent) {
    const uint32_t start = sysGetTimerCount();
    *sent = 0;
    while (*sent < count) {
        // The terminal's clock decides when the limit is spent. The poll below gets a scaled time,
        // so its running out only leads back to this check.
        const uint32_t left = libnet::msLeft(start, limitMs);
        if (left == 0) {
            return -1;
        }
        pollfd pf{sock, POLLOUT, 0};
        const int r = poll(&pf, 1, static_cast<int>(sysScaleMs(left)));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            continue;
        }
        // The kernel may take only part of the bytes. If 60 of 102 go out, the next round starts
        // at offset 60 with 42 left.
        const ssize_t w = send(sock, bytes + *sent, count - *sent, MSG_NOSIGNAL);
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (w <= 0) {
            return -1;
        }
        *sent += static_cast<size_t>(w);
    }
    return static_cast<int>(count);
}

// The read limit is fixed; the card host's stored one is only reported.
void reportReadLimit() {
    ConnectionConfig card(2);
    std::printf("\n\n\nGPRS timout read = %u,%d", card.gprsTimeout, 0);
}

uint32_t writeLimitMs() {
    ConnectionConfig card(2);
    return libnet::gprsTimeoutMs(card.gprsTimeout) + 1u;
}

// One plain TCP (or GPRS) attempt, or one TLS attempt.
int attempt(TransactionData *job) {
    libnet::ReversalMarker &reversal = libnet::reversalMarker();
    // Read again on each retry: a reversal that an earlier try has marked is no longer brand new,
    // and the marking is skipped.
    const bool brandNew = reversal.newestIsBrandNew();
    kbFlush();
    ConnectionConfig cfg(job->mode);
    const size_t frameLen = static_cast<size_t>(job->sentlen) + 2;

    if (cfg.sslActive == 1) {
        // Held across connect and exchange, so a disconnect from another thread waits for the
        // attempt to end instead of freeing the session in use.
        std::lock_guard<std::mutex> hold(g_tlsChannel);
        const int c = ssl_serverConnect(job->mode);
        if (c != 0) {
            return c;
        }
        // The channel is up: the request is about to leave the terminal.
        if (brandNew) {
            reversal.markNewestResident();
        }
        return ssl_serverTransaction(job->data, job->sentlen, job->capacity, job->mode);
    }

    if (cfg.connectiontype == 3 && connect_ppp() != 0) {
        std::printf("\nfailed to connect PPP\r");
        return EEr_NET_PPPLogin;
    }
    const int sock = tcp_connect(cfg.ip, cfg.port1);
    // The last point where Esc can end the attempt: it has sent nothing and marked no reversal
    // yet. The retry loop does not repeat a cancelled attempt. The socket may be -1 here, which
    // tcp_close ignores.
    if (job->isCancelable && kbGetKeyMs(50) == 27) {
        tcp_close(sock);
        return EEr_OperationCanceled;
    }
    if (sock < 0) {
        std::printf("Connect failed.\r");
        return EEr_NET_Connect;
    }
    helper::crash::at("connected");
    netIsLedReceiving = true;
    if (netIsLedActive) {
        showReceiving();
        sysDelayMs(100);
    }
    // Marked before the first byte leaves, so that a stop during the write finds the reversal
    // already recorded as possibly sent.
    if (brandNew) {
        reversal.markNewestResident();
    }
    libnet::beforeFirstWrite();
    PAYTERM_CRASH_AFTER("request_first_byte", (void)send(sock, job->data, 1, MSG_NOSIGNAL));
    size_t sent = 0;
    if (writeAll(sock, job->data, frameLen, writeLimitMs(), &sent) < 0) {
        std::printf("tcp_write - connection was broken \r");
        tcp_close(sock);
        netIsLedReceiving = false;
        // Part of the request may have reached the host: it counts as sent.
        return sent == 0 ? EEr_NET_Send : EEr_NET_Receive;
    }
    helper::crash::at("request_sent");
    sysDelayMs(500);

    // The reply goes into the request's buffer; clearing it first keeps request bytes from being
    // taken for a reply when the read fails.
    std::memset(job->data, 0, frameLen < job->capacity ? frameLen : job->capacity);
    int count = static_cast<int>(job->capacity);
    reportReadLimit();
    const int r = libnet::readReplyFrame(sock, job->data, &count, job->mode);
    if (r > 0) {
        helper::crash::at("reply_read");
        std::printf("Readed %d bytes \r\n", r);
    } else if (r < 0) {
        std::printf("tcp_read - connection was broken \r");
    }
    tcp_close(sock);
    netIsLedReceiving = false;
    // The result leaves out two bytes, as sentlen does: a 52-byte reply frame gives 50. Zero from
    // the reader counts as a receive failure.
    return r > 0 ? r - 2 : EEr_NET_Receive;
}

// The job keeps the caller's pointer, not a copy of the bytes, so the buffer must stay alive and
// untouched until the task has finished. doWork deletes the job. A negative message means no extra
// text between tries.
TransactionData *newJob(uint8_t *data, int length, size_t capacity, int isRetryable, int isCancelable,
                        int isReceiveRetryable, int message, int mode) {
    TransactionData *job = new TransactionData();
    job->data = data;
    job->sentlen = length;
    job->capacity = capacity;
    job->isRetryable = isRetryable != 0;
    job->isCancelable = isCancelable == 0;
    job->isReceiveRetryable = isReceiveRetryable != 0;
    job->message = message;
    job->mode = mode;
    return job;
}

helper::shared_ptr<helper::TaskPool::AsyncTask> queue(TransactionData *job) {
    netTaskPool.start();
    return netTaskPool.enqueue(job, 0);
}

// Blocks the calling thread. A wait that ends without a ready result is reported as a failed
// operation.
int waitResult(helper::shared_ptr<helper::TaskPool::AsyncTask> task) {
    task->wait();
    return task->ready() ? task->result() : EEr_OperationFailed;
}

} // namespace

NetTaskPool::~NetTaskPool() { stop(); }

void NetTaskPool::doWork(void *data, int *result) {
    // The sign of the length is tested before the cast, which would turn a negative one into a
    // huge size. With a capacity of 512, a length of 510 passes and 511 is refused before any
    // attempt.
    TransactionData *job = static_cast<TransactionData *>(data);
    // A frame that cannot be what the caller says it is never reaches the wire.
    if (job->data == nullptr || job->sentlen < 0 || static_cast<size_t>(job->sentlen) + 2 > job->capacity) {
        *result = EEr_InvalidArgument;
    } else {
        *result = libnet::exchangeWithRetries(job, static_cast<size_t>(job->sentlen) + 2, attempt);
    }
    delete job;
}

helper::shared_ptr<helper::TaskPool::AsyncTask> net_serverTransaction_async_ex(uint8_t *data, int length, int isRetryable,
                                                                               int isCancelable, int isReceiveRetryable,
                                                                               int message, int mode) {
    // The buffer must hold NET_FRAME_CAPACITY bytes however short the request is, because the
    // reply may use them all.
    return queue(newJob(data, length, NET_FRAME_CAPACITY, isRetryable, isCancelable, isReceiveRetryable, message, mode));
}

int net_serverTransaction_ex(uint8_t *data, int length, int isRetryable, int isCancelable, int isReceiveRetryable,
                             int message, int mode) {
    return waitResult(
        net_serverTransaction_async_ex(data, length, isRetryable, isCancelable, isReceiveRetryable, message, mode));
}

helper::shared_ptr<helper::TaskPool::AsyncTask> net_serverTransaction_async(uint8_t *data, int length, int mode) {
    return net_serverTransaction_async_ex(data, length, 0, 0, 0, -1, mode);
}

int net_serverTransaction(uint8_t *data, int length, int mode) {
    return waitResult(net_serverTransaction_async(data, length, mode));
}

int net_serverTransaction_buffer(uint8_t *data, int length, size_t capacity, int mode) {
    return waitResult(queue(newJob(data, length, capacity, 0, 0, 0, -1, mode)));
}

// Only a TLS channel outlives its exchange; a plain socket is closed within the attempt, so other
// records need nothing here.
void net_serverDisconnect(unsigned type) {
    ConnectionConfig cfg(static_cast<int>(type));
    if (cfg.sslActive == 1) {
        std::lock_guard<std::mutex> hold(g_tlsChannel);
        ssl_serverDisconnect();
    }
}

int net_transaction_led_set(int active) {
    if (active != 0) {
        netIsLedActive = true;
        // When switched on in the middle of an exchange, the screen is drawn here, as attempt may
        // already have passed the place where it does so.
        if (netIsLedReceiving) {
            showReceiving();
        }
    } else {
        netIsLedActive = false;
    }
    return 0;
}

int net_transaction_led() { return netIsLedActive ? 1 : 0; }

int net_init() { return 0; }

int net_connectionReset() { return 0; }

int net_uninit() {
    ppp_close(kPppDevice);
    wnet_power_down();
    return 0;
}

int connect_ppp() {
    if (ppp_check(kPppDevice) == 0) {
        return 0;
    }
    std::printf("PPP logon...");
    // The login is one setting, used as both user name and password.
    const std::string login = libnet::pppUser();
    if (ppp_open(kPppDevice, gprs_chat_file, login.c_str(), login.c_str(), 1, 30) != 0) {
        return EEr_NET_PPPLogin;
    }
    // A successful ppp_open does not yet count as a link that is up: the state is asked for every
    // 10 ms until it is 0 or 60000 ms have passed. The unsigned difference stays right when the
    // counter wraps.
    const uint32_t start = sysGetTimerCount();
    int check = -1;
    for (;;) {
        check = ppp_check(kPppDevice);
        if (check == 0) {
            return 0;
        }
        if (sysGetTimerCount() - start > 59999) {
            break;
        }
        sysDelayMs(10);
    }
    std::printf("\nppp_check failed %d", check);
    ppp_close(kPppDevice);
    return EEr_NET_PPPLogin;
}

// Without this, a write to a socket the peer has closed could end the process. The plain sends
// pass MSG_NOSIGNAL, but the TLS library's socket writes do not.
void tcp_init() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Gives a connected, non-blocking socket that the caller must close, or -1. A host that is no
// numeric address goes to the name lookup.
int tcp_connect(const char *host, int port) {
    tcp_init();
    if (host == nullptr || port <= 0 || port > 65535) {
        return -1;
    }
    sockaddr_in sa;
    if (SockAddrset(&sa, host, static_cast<unsigned short>(port)) != 0) {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
            return -1;
        }
        std::memcpy(&sa, found->ai_addr, sizeof sa);
        // The lookup was given no service, so its answer carries no port.
        sa.sin_port = htons(static_cast<uint16_t>(port));
        freeaddrinfo(found);
    }
    const int sock = NetSocket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return -1;
    }
    const uint32_t start = sysGetTimerCount();
    const uint32_t limit = libnet::connectLimitMs();
    if (NetConnect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            NetClose(sock);
            return -1;
        }
        for (;;) {
            const uint32_t left = libnet::msLeft(start, limit);
            if (left == 0) {
                NetClose(sock);
                return -1;
            }
            pollfd pf{sock, POLLOUT, 0};
            const int r = poll(&pf, 1, static_cast<int>(sysScaleMs(left)));
            if (r < 0 && errno != EINTR) {
                NetClose(sock);
                return -1;
            }
            if (r > 0) {
                break;
            }
        }
        // A socket also becomes writable when the connection was refused, so SO_ERROR has the last
        // word.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            NetClose(sock);
            return -1;
        }
    }
    return sock;
}

int tcp_write(int sock, const uint8_t *bytes, int count) {
    if (sock < 0 || bytes == nullptr || count < 0) {
        return -1;
    }
    // A failure gives -1 even when some bytes went out; attempt calls writeAll directly because it
    // needs that count.
    size_t sent = 0;
    return writeAll(sock, bytes, static_cast<size_t>(count), writeLimitMs(), &sent);
}

int tcp_read(int sock, uint8_t *buffer, int *count) {
    reportReadLimit();
    return libnet::readReplyFrame(sock, buffer, count, 2);
}

void tcp_close(int sock) {
    if (sock >= 0) {
        NetClose(sock);
    }
}
