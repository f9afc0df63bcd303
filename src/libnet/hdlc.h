// The dial-up modem link (synchronous HDLC). Every modem operation runs as a
// job on the one modem pool, so the modem is only ever driven from its worker.
//
// An exchange sends the routing header and the message (no 2-byte length:
// the modem keeps frame boundaries) from `data` and leaves the reply there;
// one read is one frame. `data` must hold at least 1024 bytes. Results: the
// reply's length (routing header plus message), or -408 (the call did not
// come up), -409 (nothing could be written), -410 (the request went out and no
// reply came), -411 (no dial string), -50 (Esc while dialling).
#ifndef LIBNET_HDLC_H
#define LIBNET_HDLC_H

#include <cstdint>

#include "netfunctions.h"

enum TransactionOperation {
    OPERATION_TRANSACTION = 0,
    OPERATION_DIAL = 1,
    OPERATION_HANGUP = 2,
    OPERATION_UNINIT = 3,
    OPERATION_INIT = 4,
    OPERATION_REINIT = 5,
};

class ModemTaskPool : public helper::TaskPool {
public:
    ~ModemTaskPool();

protected:
    void doWork(void *data, int *result) override;
};

extern ModemTaskPool modemTaskPool;

int modem_init();
int modem_reinit();
void modem_uninit();
int modem_hdlc_dial();
void modem_hdlc_hangup();
void modem_hdlc_hangup_nowait();
helper::shared_ptr<helper::TaskPool::AsyncTask> modem_hdlc_transaction_async_ex(uint8_t *data, int sentlen,
                                                                                int isRetryable, int isCancelable,
                                                                                int isReceiveRetryable, int message);
int modem_hdlc_transaction_ex(uint8_t *data, int sentlen, int isRetryable, int isCancelable, int isReceiveRetryable,
                              int message);
helper::shared_ptr<helper::TaskPool::AsyncTask> modem_hdlc_transaction_async(uint8_t *data, int sentlen);
int modem_hdlc_transaction(uint8_t *data, int sentlen);
int modem_hdlc_led_set(int active);
int modem_hdlc_led();
// Rebuilds dial string `line` (1 to 3) from connection record `type`.
void modem_loadPhoneNumber(int line, int type);
// The connection record whose numbers the modem loads when it is set up for
// a call: 2 (the card host) unless an exchange with the e-purse switch sets
// 1 for its own call and puts 2 back afterwards. Call it between exchanges.
void modem_hdlc_setDialRecord(int type);

#endif
