// The payment-switch message layer: the shared request record, the
// transaction counters and totals kept in the settings file (section "psp"),
// the batch-upload file, and the frame header, field-48 items, PIN block and
// MAC every request and reply goes through.
//
// Results: 0 (or a count) on success, a negative code of errors.h otherwise.
// Everything here runs on the caller's thread and takes no lock: the records,
// the settings keys and the batch-upload reader are used by one thread at a
// time.
#ifndef PAYTERM_ISO8583_ISO8583_H
#define PAYTERM_ISO8583_ISO8583_H

#include <cstdint>

#include "datetime.h"
#include "errors.h"

// Size of the wire buffer of a record: 2 length bytes, the 5-byte routing
// header and the message.
#define ISO8583_FRAME_SIZE 2001
// Bytes in front of the message: the length and the routing header.
#define ISO8583_FRAME_HEADER_SIZE 7
// The MAC of field 64: 8 upper-case hexadecimal characters.
#define ISO8583_MAC_SIZE 8

// Internal message types (the record's message_type).
enum _ISO8583_MessageTypes {
    EMessageType_BalanceInquiry = 11,
    EMessageType_Sale = 21,
    EMessageType_BillPayment = 22,
    EMessageType_PrepaidCardSale = 23, // sale of a prepaid top-up voucher
    EMessageType_SpecialSale = 24,     // no request form
    EMessageType_TopUp = 27,           // direct mobile top-up
    EMessageType_PayETC = 28,          // toll payment; no request form
    EMessageType_Inquiry = 29,         // no request form
    EMessageType_BatchUpload = 31,     // one batch-upload record
    EMessageType_ReversalSale = 41,
    EMessageType_ReversalBill = 42,
    EMessageType_ReversalPrepaid = 43,
    EMessageType_ReversalSpecial = 44, // no request form
    EMessageType_ReversalTopUp = 45,
    EMessageType_Settlement = 51,
    EMessageType_BatchTrailer = 52,    // end of a batch upload
    EMessageType_Advice = 53,          // advice reply of another kind
    EMessageType_AdviceSale = 64,      // advice type = financial type + 43
    EMessageType_AdviceBillPayment = 65,
    EMessageType_AdvicePrepaid = 66,
    EMessageType_AdviceSpecial = 67,
    EMessageType_AdviceSaleBill = 68,  // advice with the bill processing code
    EMessageType_AdviceTopUp = 70,
    EMessageType_Config = 81,          // terminal configuration (merchant details)
    EMessageType_Login = 82,           // registration (identity and working keys)
    EMessageType_DailyLogon = 83,
};

// Response codes of field 39 the terminal names (the switch may send any
// two-digit code; 100 marks a reply that lacked field 0, 3 or 39).
enum _ISO8583_ResponseCodes {
    ERC_Successful = 0,
    ERC_ReferIssuer = 1,
    ERC_ReverseHasBeenDone = 2,
    ERC_InvalidMerchant = 3,
    ERC_TransactionCanceled = 5,
    ERC_InternalError = 6,
    ERC_SystemBusy = 9,
    ERC_PartialDispense = 10,
    ERC_InvalidTransaction = 12,
    ERC_InvalidAmount = 13,
    ERC_UnknownCardNO = 14,
    ERC_UnknownIssuer = 15,
    ERC_CustumerCanceledTrans = 17,
    ERC_ReenterTransaction = 19,
    ERC_InvalidResponse = 20,
    ERC_NoActionTaken = 21,
    ERC_SuspectedMalfunction = 22,
    ERC_notAvailable = 25,
    ERC_FormatError = 30,
    ERC_InvalidCardAcceptor = 31,
    ERC_CompletedPartially = 32,
    ERC_ExpiredCard = 33,
    ERC_NotApproval = 34,
    ERC_RestrictedCard = 36,
    ERC_ExceedPINTries = 38,
    ERC_NoCreditAccount = 39,
    ERC_FunctionNotSupported = 40,
    ERC_LostCard = 41,
    ERC_StolenCard = 43,
    ERC_BillAlreadyPaid = 48,
    ERC_NSF = 51, // not sufficient funds
    ERC_ExpiredCard2 = 54,
    ERC_InvalidPIN = 55,
    ERC_NoCardRecord = 56,
    ERC_TransactionNotPermitted = 57,
    ERC_TransactionNotPermittedToTerminal = 58,
    ERC_ExceedsApprovalAmount = 61,
    ERC_RestrictedCard2 = 62,
    ERC_OriginalAmountIncorrect = 64,
    ERC_ExceedWithdrawalFrequency = 65,
    ERC_NotActiveAccount = 66,
    ERC_HardCapture = 67,
    ERC_ResponseReceivedToLate = 68,
    ERC_ExceedPINTries2 = 75,
    ERC_InvalidInterchange = 76,
    ERC_InvalidBusinessDate = 77,
    ERC_InactiveCard = 78,
    ERC_UndefinedAccount = 79,
    ERC_TransactionNotProcessed = 80,
    ERC_NoResponseReceived = 84,
    ERC_InvalidOriginatorNumber = 85,
    ERC_notFirstConfig = 86,
    ERC_InactiveSwitch = 90,
    ERC_NoResponseReceived2 = 91,
    ERC_InvalidIssuer = 92,
    ERC_TransactionNotCompleted = 93,
    ERC_RepetedTransaction = 94,
    ERC_InternalSwitchError = 96,
    ERC_other = 99,
};

// PIN-pad key roles.
enum _ISO8583_KeyIndexes {
    EKey_Factory = 1,
    EKey_Master = 2,
    EKey_Mac = 3,
    EKey_Pin = 4,
};

// One payment-switch transaction: what the cashier and cardholder chose, the
// request built from it into `frame`, and the reply's values parsed back.
// Texts are NUL-terminated within their arrays.
typedef struct _ISO8583Packet_ {
    uint8_t message_type;       // _ISO8583_MessageTypes
    uint8_t response_code;      // field 39 as a number; 100 for a reply without field 0, 3 or 39
    uint8_t print_need;         // receipt logic only
    char tr2[38];               // track 2 (card number, "=", expiry, the rest)
    char pin[5];                // cleared only; the PIN block goes straight into field 52
    char refNumber[13];         // field 37
    char authResp[7];           // field 38
    char stan[7];               // 6 digits
    char batch[7];              // 6 digits
    char amount[13];            // Rials, up to 12 digits
    int32_t message_subtype;    // top-up operator selector (190000, 200000, 210000)
    int32_t response_code_isg;  // top-up operator's result code
    char additional1[1025];
    char additional2[1025];
    char additional3[1025];
    char addMessage[101];       // operator message of the receipts
    char auditTopup[25];        // top-up operator's result text
    DateTime jalaliDateTime;
    DateTime greDateTime;
    uint8_t *frame;             // ISO8583_FRAME_SIZE bytes: length, routing header, message
    uint32_t length;            // message bytes in frame from its MTI on (header not counted)
} ISO8583Packet;

// ---- The record ----

// A new record with its frame buffer, cleared by iso8583_reset; null (after a
// diagnostic) when it cannot be allocated.
ISO8583Packet *iso8583_new_packet();
// Clears pin, tr2, stan, refNumber, authResp, amount, additional1-3,
// addMessage, the whole frame and both date-times; keeps message_type,
// response_code, print_need, batch, message_subtype, response_code_isg,
// auditTopup and length. 0; -2 for null.
int iso8583_reset(ISO8583Packet *p);
// Releases the frame and the record. 0; -2 for null.
int iso8583_free_packet(ISO8583Packet *p);

// ---- Counters and totals (settings section "psp") ----

// Reads "stan", steps it by value_add (1 forward, -1 back, 0 not at all; it
// runs 000001 to 999999 and then 000001 again), stores and commits it when
// value_add is not 0, and writes it as 6 digits into stan (7 bytes). The
// result of reading the key (0 or the store's code; an unreadable key counts
// from 0); -40 when a step could not be stored and committed: the counter
// then stays where it was and stan holds the number before the step, which
// a request must not be sent with.
int iso8583_get_stan(char *stan, int value_add);
// "batch" as 6 digits into batchNO (7 bytes); the result of reading the key
// (an unreadable key reads as 1).
int iso8583_get_batchNO(char *batchNO);
// Steps "batch" by one (999999 is followed by 000001) and commits.
int iso8583_inc_batchNO();
// Adds one approved amount (up to 12 decimal digits) to "amount", 1 to
// "count", stores "lastamount" and commits. A missing key counts from 0.
// -20 (nothing changed) for an amount that is not 1 to 12 digits, a stored
// total or count that is not a decimal number, or a total that would no
// longer fit 12 digits; the store's code when it cannot be read or written.
int iso8583_amountUpdate(const char *new_amount_str);
// Whether the totals can take one more approved amount: 0, or what
// iso8583_amountUpdate would refuse it with. The request builder refuses a
// financial request the totals could not take, so an approval is never left
// out of them.
int iso8583_totalsAccept(const char *amount);
// Sets "amount" and "count" to 0 and commits.
int iso8583_amountReset();
// The 30-character totals block of the settlement request into data (31
// bytes): count in 3 digits, total in 12, fifteen zeros. -20 (data empty)
// when the count is above 999, the total above 12 digits, or either stored
// value is not a decimal number.
int iso8583_maketotalblock(char *data);

// ---- Batch-upload file ----

// Name of the batch-upload file in the working directory.
#define ISO8583_BATCH_UPLOAD_FILE "batchupload.csv"

// Book-keeping of an approved financial transaction: the totals move first
// (iso8583_amountUpdate; its error is returned and nothing else is written),
// then for a purchase the batch-upload record (card number enciphered) is
// appended and flushed. -1 when that record cannot be made or written (the
// totals have moved; the console says why, without the card number; the file
// keeps only whole records); else 0.
int iso8583_approve(ISO8583Packet *p);
// The next batch-upload record: processing code into pc (7 bytes), the card
// number deciphered and cut to 16 characters into pan (17 bytes), amount and
// reference number into the record. 0; -708 when there is no further record
// (the next call starts again at the first); -20 for a record that is not
// well formed (the next call reads the record after it).
int iso8583_getbatchuploaddata(ISO8583Packet *p, char *pc, char *pan);
// The card number of a track-2 text (the characters before "="), cut to 16
// characters, into pan (17 bytes). -20 when there is no "=" or the part
// before it has 20 or more characters; -2 for null.
int iso8583_get_pan(const char *tr2, char *pan);

// A length 0 to 9999 as two BCD bytes (digits 1-2, then 3-4); -21 above 9999.
int zu_lenToBCD(uint32_t len, uint8_t *data);
// Two BCD bytes back as a number; -20 when a nibble is not a decimal digit.
int zu_BCDToLen(const uint8_t *data);

// ---- Frame header, field 48, PIN block and MAC ----

// The 7 header bytes for a message of packet_size bytes at header: the
// length of routing header plus message (big-endian), 0x60, the card host's
// NII as four BCD digits, 0x00 0x00. 0; -2 for null; -21 when the frame
// length does not fit 16 bits; -20 when the stored NII is not 0 to 9999.
int iso8583_make_header(uint32_t packet_size, uint8_t *header);

// Appends one field-48 item [BCD length of tag and value][tag][value] at
// item + *used (capacity bytes in all) and advances *used. -21 when tag and
// value exceed 99 bytes, -10 when the item does not fit (nothing written).
int iso8583_add_field48_item(uint8_t *item, uint32_t capacity, uint32_t *used, uint8_t tag, const void *value,
                             uint32_t valueLength);
// The four items every request starts field 48 with (serial number, version
// string, tag 0x03 "0", tag 0x15 "2") into buffer; the bytes written, or the
// error of iso8583_add_field48_item.
int iso8583_make_common_field48(uint8_t *buffer, uint32_t capacity);

// Shows the PIN prompt and has the PIN pad return the 8-byte PIN block for
// the card of p->tr2 into pinBlock. -20 (before any prompt) when the card
// number is not 16 to 19 characters; -50 when the PIN pad fails or the entry
// is cancelled.
int iso8583_make_pin(ISO8583Packet *p, uint8_t *pinBlock);
// The account field of the PIN block for a card number of 16 to 19
// characters: "0000" and the 12 digits before the check digit, into account
// (17 bytes). -20 otherwise.
int iso8583_pin_account(const char *cardNumber, uint32_t length, char *account);

// MAC of length bytes at data with the PIN pad's MAC key in slot type (zero
// padded to a multiple of 8), as 8 upper-case hexadecimal characters into mac
// (not terminated). 0; -1 when the work buffer cannot be allocated; the PIN
// pad's code when it failed (mac then holds the characters of a zero result).
int iso8583_make_mac(const uint8_t *data, char *mac, uint32_t length, uint32_t type);
// Checks the MAC of the reply in p->frame (message at offset 7, p->length
// bytes; the frame's field-64 bytes are zero afterwards). 0 when the 8
// received characters equal the recomputed MAC exactly; -707 on a mismatch,
// a reply shorter than its MAC or longer than the frame, or a PIN-pad
// failure; -1 when the work buffer cannot be allocated; -2 for null.
int iso8583_verify(ISO8583Packet *p);

#endif
