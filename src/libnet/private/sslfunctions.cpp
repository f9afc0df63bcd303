// The TLS channel: OpenSSL client, TLS 1.2 or later, the switch's chain
// checked against the CA file of the settings and its certificate required to
// name the record's address. One session at a time; it stays open after an
// exchange until it is disconnected or the next one is opened.
#include "sslfunctions.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "connectionconfig.h"
#include "errors.h"
#include "frame_reader.h"
#include "link_settings.h"
#include "reversal_seam.h"
#include "netfunctions.h"
#include "pos_net.h"
#include "pos_sys.h"

namespace {

SSL_CTX *ctx = nullptr;
SSL *ssl = nullptr;
int sock = -1;
const int s_server_session_id_context = 1;

// The connection and handshake share one limit.
uint32_t g_connectStart = 0;

void freeSession() {
    if (ssl != nullptr) {
        SSL_free(ssl); // also frees the socket BIO, which leaves the socket open
        ssl = nullptr;
    }
}

// Waits for the session's socket as the library asks, on the terminal's
// clock: false when the limit passed or the socket failed.
bool waitFor(int want, uint32_t start, uint32_t limit) {
    const uint32_t left = libnet::msLeft(start, limit);
    if (left == 0) {
        return false;
    }
    pollfd pf{sock, static_cast<short>(want == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    const int r = poll(&pf, 1, static_cast<int>(sysScaleMs(left)));
    return r > 0 || (r < 0 && errno == EINTR) || (r == 0 && libnet::msLeft(start, limit) > 0);
}

// One library call retried while it only waits for the socket.
template <class Call>
int drive(Call call, uint32_t start, uint32_t limit, int *error) {
    for (;;) {
        ERR_clear_error();
        const int r = call();
        if (r > 0) {
            *error = SSL_ERROR_NONE;
            return r;
        }
        *error = SSL_get_error(ssl, r);
        if ((*error == SSL_ERROR_WANT_READ || *error == SSL_ERROR_WANT_WRITE) && waitFor(*error, start, limit)) {
            continue;
        }
        return r;
    }
}

// Reads exactly `n` bytes of plaintext within the limit; false otherwise.
bool readPlain(uint8_t *p, size_t n, uint32_t start, uint32_t limit, int *error) {
    size_t got = 0;
    while (got < n) {
        const int r = drive([&] { return SSL_read(ssl, p + got, static_cast<int>(n - got)); }, start, limit, error);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

uint32_t gprsTimeoutMs() {
    ConnectionConfig card(2);
    return libnet::gprsTimeoutMs(card.gprsTimeout);
}

} // namespace

const char *getSslError(SSL *session, int result, bool *isSslError) {
    *isSslError = false;
    switch (SSL_get_error(session, result)) {
    case SSL_ERROR_NONE:
        return "SSL_ERROR_NONE: no error occured";
    case SSL_ERROR_SSL:
        *isSslError = true;
        return ERR_reason_error_string(ERR_peek_error()) != nullptr ? ERR_reason_error_string(ERR_peek_error())
                                                                    : "SSL_ERROR_SSL";
    case SSL_ERROR_WANT_READ:
        return "SSL_ERROR_WANT_READ: n/a";
    case SSL_ERROR_WANT_WRITE:
        return "SSL_ERROR_WANT_WRITE: n/a";
    case SSL_ERROR_WANT_X509_LOOKUP:
        return "SSL_ERROR_WANT_X509_LOOKUP: n/a";
    case SSL_ERROR_SYSCALL:
        return "SSL_ERROR_SYSCALL: n/a";
    case SSL_ERROR_ZERO_RETURN:
        return "SSL_ERROR_ZERO_RETURN: connection has been closed";
    case SSL_ERROR_WANT_CONNECT:
        return "SSL_ERROR_WANT_CONNECT: n/a";
    case SSL_ERROR_WANT_ACCEPT:
        return "SSL_ERROR_WANT_ACCEPT: n/a";
    default:
        return "<<unknown error>>: n/a";
    }
}

SSL_CTX *initialize_ctx(const char *certfile, const char *keyfile, const char *password) {
    (void)password; // the key files are not protected
    // No clean-up at exit: the network pool's worker may still hold its
    // per-thread state then, and frees it itself when it ends.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT,
                     nullptr);
    SSL_CTX *c = SSL_CTX_new(TLS_client_method());
    if (c == nullptr) {
        return nullptr;
    }
    // No older protocol, whatever the switch offers.
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_file(c, certfile, SSL_FILETYPE_PEM) != 1) {
        std::printf("\n**************************99999999999999999");
        SSL_CTX_free(c);
        return nullptr;
    }
    const int k = SSL_CTX_use_PrivateKey_file(c, keyfile, SSL_FILETYPE_PEM);
    if (k != 1) {
        std::printf("\n/////////*********************** %d", k);
        SSL_CTX_free(c);
        return nullptr;
    }
    const std::string ca = libnet::caFile();
    if (SSL_CTX_load_verify_locations(c, ca.c_str(), nullptr) != 1) {
        std::printf("\nSSL: cannot load the CA file %s\r\n", ca.c_str());
        SSL_CTX_free(c);
        return nullptr;
    }
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    std::printf("INFO: SSL using CA file: %s\r\n", ca.c_str());
    return c;
}

void destroy_ctx(SSL_CTX *c) {
    if (c != nullptr) {
        SSL_CTX_free(c);
    }
}

int ssl_initssl(int mode) {
    ConnectionConfig cfg(mode);
    SSL_CTX *c = nullptr;
    if (mode == 2) {
        c = initialize_ctx("cert.pem", "key.pem", "123");
    } else if (mode == 1) {
        c = initialize_ctx("CA-Offline.txt", "key.pem", "123");
    } else {
        c = ctx;
        ctx = nullptr;
    }
    if (c == nullptr) {
        return EEr_OperationFailed;
    }
    ctx = c;
    std::printf("\n GPRS timout = %u", cfg.gprsTimeout);
    SSL_CTX_set_timeout(ctx, static_cast<long>(libnet::gprsTimeoutMs(cfg.gprsTimeout) / 1000u) * 2);
    SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char *>(&s_server_session_id_context),
                                   sizeof s_server_session_id_context);
    ssl = SSL_new(ctx);
    if (ssl == nullptr) {
        return EEr_OperationFailed;
    }
    // The switch's certificate must name the address we dial.
    if (cfg.sslIp[0] == '\0' || X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), cfg.sslIp) != 1) {
        std::printf("\nSSL: %s is no IPv4 address\r\n", cfg.sslIp);
        freeSession();
        return EEr_OperationFailed;
    }
    return 0;
}

int ssl_init(int mode) { return ssl_initssl(mode); }

int ssl_reinit(int mode) {
    freeSession();
    destroy_ctx(ctx);
    ctx = nullptr;
    return ssl_init(mode);
}

int tcp_connect_for_ssl(const char *hostip, int port) {
    ConnectionConfig card(2);
    if (card.connectiontype == 3 && connect_ppp() != 0) {
        std::printf("\nfailed to connect PPP");
        return EEr_NET_PPPLogin;
    }
    sockaddr_in sa;
    if (hostip == nullptr || port <= 0 || port > 65535 ||
        SockAddrset(&sa, hostip, static_cast<unsigned short>(port)) != 0) {
        return EEr_NET_Connect;
    }
    tcp_init();
    // The connection and its handshake get the whole limit, counted once the
    // GPRS link is up, as for plain TCP.
    g_connectStart = sysGetTimerCount();
    const uint32_t limit = libnet::connectLimitMs();
    // Two tries, both within the one connection limit.
    for (int tryNo = 0; tryNo < 2; ++tryNo) {
        int s = NetSocket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) {
            std::printf("\n\r NetSocket failed %d \n\r try again ... \r\n", s);
            s = NetSocket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (s < 0) {
                std::printf("\n\r NetSocket failed %d \n\r", s);
                return EEr_NET_Socket;
            }
        }
        bool up = NetConnect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        if (!up && errno == EINPROGRESS) {
            for (;;) {
                const uint32_t left = libnet::msLeft(g_connectStart, limit);
                if (left == 0) {
                    break;
                }
                pollfd pf{s, POLLOUT, 0};
                const int r = poll(&pf, 1, static_cast<int>(sysScaleMs(left)));
                if (r < 0 && errno != EINTR) {
                    break;
                }
                if (r > 0) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    up = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                    break;
                }
            }
        }
        if (up) {
            return s;
        }
        NetClose(s);
        std::printf(tryNo == 0 ? "NetConnect failed %d \n\r" : "NetConnect failed again%d \n\r", -1);
        if (libnet::msLeft(g_connectStart, limit) == 0) {
            break;
        }
    }
    return EEr_NET_Connect;
}

int ssl_serverConnect_(int mode, bool *isSslError) {
    *isSslError = false;
    ssl_serverDisconnect();
    if (ssl_reinit(mode) != 0) {
        // No context (a certificate, key or CA file missing): no connection.
        return EEr_NET_Connect;
    }
    ConnectionConfig cfg(mode);
    std::printf("ssl ip is %s, ssl port is %d\r\n", cfg.sslIp, cfg.sslPort);
    const int s = tcp_connect_for_ssl(cfg.sslIp, cfg.sslPort);
    if (s < 0) {
        std::printf("SSL CONNECT FAILED :(\r");
        freeSession();
        return s == EEr_NET_PPPLogin ? EEr_NET_PPPLogin : EEr_NET_Connect;
    }
    sock = s;
    BIO *sbio = BIO_new_socket(sock, BIO_NOCLOSE);
    if (sbio == nullptr) {
        ssl_serverDisconnect();
        return EEr_NET_Connect;
    }
    SSL_set_bio(ssl, sbio, sbio);
    int error = SSL_ERROR_NONE;
    const int r = drive([] { return SSL_connect(ssl); }, g_connectStart, libnet::connectLimitMs(), &error);
    if (r <= 0) {
        // A refusal, a bad certificate and a handshake that never ends alike.
        const char *why = getSslError(ssl, r, isSslError);
        const long verify = SSL_get_verify_result(ssl);
        std::printf("SSL connect failed :( = %s (verify %ld)\r\n", why, verify);
        ssl_serverDisconnect();
        std::printf("SSL connect error %d \r\n", r);
        return EEr_NET_Connect;
    }
    std::printf("connection was successful \r");
    return 0;
}

int ssl_serverConnect(int mode) {
    bool isSslError = false;
    const int r = ssl_serverConnect_(mode, &isSslError);
    std::printf("--- exit ssl_serverConnect with result=%d\r\n", r);
    return r;
}

int ssl_serverTransaction(uint8_t *dataBuffer, int sendlength, size_t capacity, int mode) {
    if (ssl == nullptr || sock < 0) {
        return EEr_NET_Send;
    }
    const uint32_t limit = gprsTimeoutMs() + 1;
    BIO *wbio = SSL_get_wbio(ssl);
    const uint64_t before = BIO_number_written(wbio);
    libnet::beforeFirstWrite();
    uint32_t start = sysGetTimerCount();
    int error = SSL_ERROR_NONE;
    const int total = sendlength + 2;
    std::printf("--- SSL write data: %d\r\n", total);
    const int w = drive([&] { return SSL_write(ssl, dataBuffer, total); }, start, limit, &error);
    if (w != total) {
        bool flag = false;
        std::printf("SSL write error: %s\r\n", getSslError(ssl, w, &flag));
        // Once a record has left, the request may have reached the switch.
        const bool anySent = BIO_number_written(wbio) != before;
        ssl_serverDisconnect();
        return anySent ? EEr_NET_Receive : EEr_NET_Send;
    }
    std::printf(" number of sent data: %d \r\n", w);

    std::memset(dataBuffer, 0, static_cast<size_t>(total) < capacity ? static_cast<size_t>(total) : capacity);
    start = sysGetTimerCount();
    size_t frame = 0;
    if (readPlain(dataBuffer, 2, start, limit, &error)) {
        frame = libnet::replyFrameSize(dataBuffer, capacity, libnet::lengthFormOf(mode));
        if (frame != 0 && !readPlain(dataBuffer + 2, frame - 2, start, limit, &error)) {
            frame = 0;
        }
    }
    if (frame == 0) {
        std::printf("read error readbytes : %d err %d errno %d\n", 0, error, errno);
        ssl_serverDisconnect();
        return EEr_NET_Receive;
    }
    std::printf("Received: %d \r\n", static_cast<int>(frame));
    return static_cast<int>(frame) - 2;
}

void ssl_serverDisconnect() {
    if (ssl != nullptr && sock >= 0 && SSL_is_init_finished(ssl)) {
        SSL_shutdown(ssl); // one close notification; the socket does not wait for the answer
    }
    freeSession();
    if (sock >= 0) {
        NetClose(sock);
        sock = -1;
    }
}
