// The senders of the two store-and-forward queues of the card host: the
// reversal queue (reversal_db, a row stored before every purchase, bill
// payment and voucher sale) and the advice queue (advice_db, a row stored
// after every approved sale, bill payment, voucher sale and top-up), and the
// exchange of one advice, synchronous or in the background.
//
// A row leaves its queue only when the switch's reply to it was accepted by
// the parse (which checks its MAC) and then verified, and its response code
// says so; or by age: a reversal older than 48 hours, an advice created on a
// day before today, both by the terminal clock, so that a row stamped later
// than now (the clock set back) is sent, never dropped.
//
// They run on the thread of the card flow (main or ECR thread, one at a
// time); the background advice exchange runs on the link's pool and owns
// adviceAsyncFrame until it is collected.
#ifndef PAYTERM_APP_RETRY_SENDERS_H
#define PAYTERM_APP_RETRY_SENDERS_H

#include <cstdint>

// Results of the senders.
constexpr int kReversalNotSent = -103;
constexpr int kAdviceNotSent = -104;

// A reversal older than this many seconds is dropped unsent.
constexpr uint32_t kReversalMaxAgeSeconds = 172800;

// Sends the stored reversals newest first, each once and on a connection of
// its own, until the queue is empty (0) or one could not be sent or was
// refused (-103; it stays RESIDENT). Taking a reversal up deletes the queued
// advice and the stored receipt of its STAN, and prints its reversal receipt
// when none was printed yet. Codes 0, 2, 25, 34 and 94 delete it. The
// exchange is built in a record of its own, so the request the flow is
// building in `packet` is left as it is.
int taskMagneticCard_sendReversal();

// Sends the queued advices oldest first until the queue is empty (0) or one
// could not be sent or was refused (-104; it and those behind it stay).
// Codes 0, 2, 8, 16, 25 and 94 delete it; one created before today is
// deleted unsent. `updateRepeat` is not used.
int taskMagneticCard_manageAdvice(bool updateRepeat);

// One advice exchange of the frame in `packetAdvice`:
//   synchronous (both false): the reply stands in packetAdvice after it;
//   start (`async`): the frame is copied to adviceAsyncFrame and sent on the
//     link's pool; 0 at once;
//   collect (`resync`): waits for that job and copies its reply, when it has
//     one that fits, into packetAdvice. Without a start since the last
//     collect it is -40 and nothing is touched.
// 0 on a reply; -408 or -409 when nothing left the terminal; -40 otherwise
// (no reply, or nothing to collect). "Advice sending failed" is shown on a
// failure (on a missing reply only when `showMesages`).
int32_t helper_sendAdviceMessage(bool showMesages, bool async, bool resync);

// The advice of the approved request: builds it in `packetAdvice` and runs
// the exchange in the mode of the flags. Background start: 0 once started.
// Otherwise, on a reply the parse accepted and that verified, with code 0, 8
// or 16 and an advice reply type, the advice row this flow stored
// (taskMagneticCard_flowAdviceRow) is deleted. Results: the builder's
// negative result, the exchange's failure, -1 when the reply does not parse
// or verify ("Security error" shown), else 0.
int helper_SendAdvice(bool async, bool resync);

// The advice row the current flow's approval stored (-1 none): the only row
// the collect step may delete. Set by the driver after its insert.
void taskMagneticCard_setFlowAdviceRow(int64_t uid);
int64_t taskMagneticCard_flowAdviceRow();

// Whether a background advice was started and not collected yet.
bool taskMagneticCard_adviceInFlight();

#endif
