// The card-payment module's state, shared by the swipe entry, the transaction
// driver, the ECR and kiosk payments, the reversal and advice retry and the
// management messages. One instance for the process, made by
// taskMagneticCard_init (or statically), never released. It is used by one
// thread at a time: the ECR thread runs a payment only while the main loop
// waits for it between its steps.
#ifndef PAYTERM_APP_TRANSACTION_CARDMODULE_H
#define PAYTERM_APP_TRANSACTION_CARDMODULE_H

#include <cstdint>

#include "advice.h"
#include "datetime.h"
#include "iso8583.h"
#include "shared_ptr.h"
#include "taskpool.h"

// Transaction kinds of a card flow (card_action).
enum _card_transaction_type {
    ETransaction_None = 0,
    ETransaction_Purchase = 1,
    ETransaction_GetValue = 2, // balance inquiry
    ETransaction_Bill = 3,
    ETransaction_Charge = 4, // top-up or voucher sale
    ETransaction_Special = 5,
    ETransaction_ChargeCard = 10,
};

// Sizes of the module's buffers.
constexpr int kTrack2BufferSize = 256;
constexpr int kCardIdSize = 17;
constexpr int kAdviceAsyncFrameSize = 4096;
constexpr int kReversalTimeSteps = 7;

// The magnetic-stripe reader's descriptor; -1 while it is not open.
extern int ifd;
// The request and reply of the transaction in progress, and the advice built
// from an approved one; allocated once at start-up.
extern ISO8583Packet *packet;
extern ISO8583Packet *packetAdvice;
// The advice queue object through which advices are stored.
extern Advice *clsAdvice;
// Track 2 of the last card read, as text (kTrack2BufferSize characters).
extern char *tr2;
// The first 16 characters of track 2 of the last request built.
extern char *cardid;
// Scratch date-times of the login bookkeeping.
extern DateTime *jal_DateTime;
extern DateTime *gre_DateTime;
extern DateTime *lastLogin_DateTime;

// The flags of the flow in progress; the first four are cleared together
// when a card flow starts.
extern bool flagReversalNeed;      // sent and no reply: its reversal must go now
extern bool flagReversalPrintNeed; // a reversal receipt must be printed
extern bool flagSettlementNeed;    // approved, its advice went off in the background
extern bool flagPaperFinished;
extern bool flagReversalConnectionNeed; // starts true
extern bool flagLastLoginChange;        // starts true

// The kind of the flow in progress (_card_transaction_type), or the result of
// a kind menu that was left.
extern int32_t card_action;

// The background advice job and its frame.
extern helper::shared_ptr<helper::TaskPool::AsyncTask> adviceAsyncTask;
extern uint8_t adviceAsyncFrame[kAdviceAsyncFrameSize];
extern uint32_t adviceAsyncLength;

// Tick (ms) of the last reversal or advice attempt; 0 at start.
extern uint32_t lastTimeAdv;
// The retry back-off table, milliseconds.
extern const uint32_t reversalTime[kReversalTimeSteps];

// The Base64 alphabet (RFC 4648).
extern const char base64_chars[];

// Clears the four flags of a flow.
void taskMagneticCard_clearFlowFlags();

#endif
