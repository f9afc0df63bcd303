// The network link: one request frame to a host over TCP, over GPRS (PPP on
// the wireless module, then TCP) or over TLS, and its reply back into the same
// buffer. Every exchange runs as a job on the one network pool, so all network
// traffic of the terminal is serialised on its worker thread.
//
// Frame: 2-byte big-endian length, 5-byte routing header, message. An
// exchange sends `length` + 2 bytes from the start of `data` and leaves the
// reply there in the same layout. The reply is read by its length until the
// whole frame is in (the e-purse switch, row 1, writes that length as four
// BCD digits; a length that is not decimal is a malformed reply); one that
// does not fit the buffer is refused. `data` must
// hold NET_FRAME_CAPACITY bytes (the request record's frame) unless a
// capacity is given.
//
// Results: the number of reply bytes minus 2, or
//   -408 (EEr_NET_Connect)  no connection: nothing left the terminal
//   -409 (EEr_NET_Send)     the write failed before any byte went out
//   -410 (EEr_NET_Receive)  some or all of the request went out, and no whole
//                           reply came back: the stored reversal stays
//   -406 (EEr_NET_PPPLogin) GPRS could not be brought up
//   -50  (EEr_OperationCanceled) Esc after connecting, before sending
#ifndef LIBNET_NETFUNCTIONS_H
#define LIBNET_NETFUNCTIONS_H

#include <cstddef>
#include <cstdint>

#include "shared_ptr.h"
#include "taskpool.h"

enum { NET_FRAME_CAPACITY = 2001 };

// One queued exchange (or, on the modem pool, one modem operation).
struct TransactionData {
    uint8_t *data;           // the caller's frame buffer; the reply is written into it
    int32_t sentlen;         // routing header plus message
    size_t capacity;         // bytes `data` holds
    bool isRetryable;        // up to three attempts instead of one
    bool isCancelable;       // Esc may cancel an attempt
    bool isReceiveRetryable; // a receive failure may be retried (once)
    int message;             // display message shown between attempts, -1 none
    union {
        int mode;      // network pool: connection record (1 e-purse switch, 2 card host)
        int operation; // modem pool: TransactionOperation
    };
};

class NetTaskPool : public helper::TaskPool {
public:
    ~NetTaskPool();

protected:
    void doWork(void *data, int *result) override;
};

extern NetTaskPool netTaskPool;

// isCancelable is taken the other way round: 0 makes the job cancelable.
helper::shared_ptr<helper::TaskPool::AsyncTask> net_serverTransaction_async_ex(uint8_t *data, int length, int isRetryable,
                                                                               int isCancelable, int isReceiveRetryable,
                                                                               int message, int mode);
int net_serverTransaction_ex(uint8_t *data, int length, int isRetryable, int isCancelable, int isReceiveRetryable,
                             int message, int mode);
helper::shared_ptr<helper::TaskPool::AsyncTask> net_serverTransaction_async(uint8_t *data, int length, int mode);
int net_serverTransaction(uint8_t *data, int length, int mode);
// One attempt like net_serverTransaction, for a buffer of `capacity` bytes.
int net_serverTransaction_buffer(uint8_t *data, int length, size_t capacity, int mode);

// Closes the TLS session of connection record `type` when TLS is in use.
void net_serverDisconnect(unsigned type);

// The "receiving" indicator (message 233) while the worker waits for a reply.
int net_transaction_led_set(int active);
int net_transaction_led();

int net_init();
int net_connectionReset();
// Takes PPP down and powers the wireless module down.
int net_uninit();

// Brings PPP up: 0, or -406.
int connect_ppp();

void tcp_init();
// A connected socket, or -1 (also when the connection limit passed).
int tcp_connect(const char *host, int port);
// `count`, or -1 when not every byte went.
int tcp_write(int sock, const uint8_t *bytes, int count);
// One reply frame of the card host (binary length) into `buffer` (`*count`
// bytes of room): the frame's length
// (also in *count); 0 when nothing came in time; -1 on a failure, a closed
// peer, an incomplete or malformed frame or one that does not fit.
int tcp_read(int sock, uint8_t *buffer, int *count);
void tcp_close(int sock);

#endif
