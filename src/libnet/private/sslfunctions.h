// The TLS channel under the network link: one client session at a time,
// verified against the CA file of the settings, for the record's address.
#ifndef LIBNET_PRIVATE_SSLFUNCTIONS_H
#define LIBNET_PRIVATE_SSLFUNCTIONS_H

#include <cstddef>
#include <cstdint>

#include <openssl/ssl.h>

// Opens the channel to connection record `mode`: 0, -408 (no connection or
// the handshake failed), -406 (GPRS could not be brought up).
int ssl_serverConnect(int mode);
int ssl_serverConnect_(int mode, bool *isSslError);
// Writes `sendlength` + 2 bytes and reads one reply frame of the host of
// connection row `mode` into `dataBuffer` (`capacity` bytes): the reply's
// length minus 2, -409 (nothing written) or -410.
int ssl_serverTransaction(uint8_t *dataBuffer, int sendlength, size_t capacity, int mode);
void ssl_serverDisconnect();
int ssl_init(int mode);
int ssl_reinit(int mode);
int ssl_initssl(int mode);
SSL_CTX *initialize_ctx(const char *certfile, const char *keyfile, const char *password);
void destroy_ctx(SSL_CTX *ctx);
// A connected socket, -407 (no socket), -408 (no connection), -406 (GPRS).
int tcp_connect_for_ssl(const char *hostip, int port);
const char *getSslError(SSL *ssl, int result, bool *isSslError);

#endif
