// The financial transaction driver: one magnetic-stripe transaction from the
// card read to the reply handled. It checks the daily logon, sends what the
// reversal and advice queues still hold, asks for the transaction (when the
// caller has not), stores the reversal of the request and builds it, sends
// it to the card host, and handles the reply: response code, advice,
// batch-upload line, totals, receipt store, customer and merchant receipts;
// or, for a request that got no answer, the reversal receipt and an
// immediate reversal attempt.
//
// A request removes only the reversal it stored itself, never an older one
// waiting in the queue. What an approval stores (advice, receipt row, the
// reversal's removal) is one database commit, and its two totals (the batch
// totals and psp / totalamount) one settings commit, all before the approval
// is shown.
//
// Runs on the thread of its caller (main or ECR thread, one at a time).
// The flow's database use holds the session lock on either thread.
#ifndef PAYTERM_APP_TRANSACTION_DRIVER_H
#define PAYTERM_APP_TRANSACTION_DRIVER_H

#include <cstdint>

// Runs the transaction of the card in tr2. `getInfo`: reset `packet` and ask
// the kind and data first (the swipe entry); otherwise they are in `packet`
// already (the Customer entry, the ECR and kiosk payments). 0 once a request
// was built, whatever became of it (the outcome is in the flow flags and on
// paper); -40 without the daily logon; -103 / -104 when the pending
// reversal / advices could not be sent; the entry's result; the request
// builder's negative result.
int helper_AfterReadMagneticCard(bool getInfo);

// Builds the request in `packet` from tr2, after storing its reversal
// (purchase, bill payment, voucher sale; a top-up and a balance inquiry
// store none). 0, or the builder's negative result, with the reversal this
// request stored removed again. A reversal that cannot be stored stops the
// request (-40): none is sent that could not be reversed.
int helper_makeISOPacket();

// Stores the reversal of `packet`'s request (reversal types only) and notes
// its row as this request's own.
void helper_makeReversal();

// Sends `packet`'s request to the card host by card_action: 0 when a reply
// came (its length set), otherwise the link's code (-410 sets the reversal
// flags, -408 / -409 remove this request's reversal); -21 for a kind no
// entry sets.
int helper_doFinancialTransaction();
int helper_doFinancialTransaction_default();
int helper_doFinancialTransaction_bill();
int helper_doFinancialTransaction_charge();
int helper_doFinancialTransaction_special();

// Handles the reply in `packet`: true when it parsed and verified (declined
// or approved), false otherwise ("Security error" shown, the reversal kept).
bool helper_afterFinancialTransaction();

// Adds `new_amount_str` (1 to 12 digits) to psp / totalamount, read whole
// and refused (left as it is, with a diagnostic) when it is not decimal
// digits or the sum would pass 14 digits. With `commit` the settings are
// committed and reloaded; without, the new value waits in the store for the
// caller's commit. 0, -20 when refused, or the settings store's code.
int helper_updateTotalAmount(const char *new_amount_str, bool commit = true);

// The daily logon was done: ctrllogin_db row 1 holds STATUS 1 (a missing row
// counts as 0). Read under the session lock.
bool helper_dailyLogonDone();

// "LOGON IS REQUIRED" with its Persian lines, a beep, 1 s.
void helper_showLogonRequired();

// The row id of the reversal the request in progress stored, 0 when none.
int64_t helper_ownReversal();

// After a crash between an approval's settings commit (totals, batch line)
// and its database commit (advice, receipt row, the reversal's removal):
// the approval's reversal is still queued and will be sent, so its amount
// leaves the totals and its batch line the batch-upload file again. Nothing
// when the last counted approval was stored whole. Run once at start-up,
// before anything reads the totals or sends the queues.
void helper_uncountUnstoredApproval();

#endif
