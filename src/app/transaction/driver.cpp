// The financial transaction driver.
#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cardmodule.h"
#include "connectionconfig.h"
#include "crashpoint.h"
#include "database.h"
#include "encryption.h"
#include "errors.h"
#include "hdlc.h"
#include "iso8583.h"
#include "isohelper.h"
#include "iso8583_messages.h"
#include "magneticcard.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "printdatabase.h"
#include "purseconfig.h"
#include "receipts.h"
#include "reversal.h"
#include "senders.h"
#include "settings.h"
#include "stringplus.h"
#include "taskdisplay.h"
#include "tools.h"
#include "transactioninfo.h"

namespace {

constexpr int kCardHostRow = 2;
constexpr uint32_t kDialUp = 1;
constexpr uint32_t kBalanceWaitMs = 20000;
constexpr int kKeySliceMs = 100;
constexpr std::size_t kTotalDigits = 14;
constexpr std::size_t kAmountDigits = 12;
constexpr std::size_t kVoucherCipherDigits = 32;
constexpr std::size_t kVoucherBytes = 16;
constexpr uint32_t kShownDelayMs = 2000;

// The row of the reversal the request in progress stored; 0 when none.
int64_t ownReversal = 0;

void wipe(void *data, std::size_t size) {
    // Writes through a volatile pointer may not be dropped by the optimiser, as a memset of a
    // buffer that is about to go out of scope may be.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size-- > 0)
        *p++ = 0;
}

// Codes outside these three send the reply to declined().
bool approvedCode(uint8_t code) { return code == ERC_Successful || code == 8 || code == 16; }

// The types for which helper_AfterReadMagneticCard fills packetAdvice before the request goes out.
bool isAdviceKind(uint8_t type) {
    return type == EMessageType_Sale || type == EMessageType_BillPayment || type == EMessageType_PrepaidCardSale ||
           type == EMessageType_SpecialSale || type == EMessageType_TopUp;
}

// Removes the reversal this request stored, by its row, and nothing else:
// an older transaction's reversal waiting in the queue stays.
void removeOwnReversal() {
    if (ownReversal == 0)
        return;
    Reversal own;
    // The uid is overwritten because a newly made Reversal already carries one, that of the newest
    // row, which need not be ours.
    own.uid = ownReversal;
    own.remove();
    // Forgetting the row makes a second call do nothing.
    ownReversal = 0;
}

// A default-made Reversal carries the newest stored row. helper_makeReversal compares this value
// before and after storing to learn which row is its own.
int64_t newestReversalRow() {
    Reversal newest;
    return newest.uid;
}

void showCentred(uint8_t message) {
    lcdCls();
    show_message(0, 2, 0x40, message);
    lcdFlip();
}

// The decimal digits of a text of at most `max` digits as a number; false
// for another text. An empty text is 0.
bool digitsValue(const char *text, std::size_t max, unsigned long long *value) {
    const std::size_t n = std::strlen(text);
    if (n > max)
        return false;
    unsigned long long v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // "120" is built up as 1, 12, 120. `value` is written only when the whole text is digits,
        // so a refused text leaves the caller's number alone.
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
    }
    *value = v;
    return true;
}

// The voucher code of an approved voucher sale, 32 hexadecimal characters
// in additional2, deciphered in place with the data key (psp / pan, kept
// enciphered under the PIN pad's stored-data key). The key and the clear
// bytes are wiped; neither reaches the diagnostics. False, with additional2
// cleared, when the reply's code is not such a text or the key cannot be
// read.
bool decipherVoucherCode() {
    char *text = packet->additional2;
    // The length is bounded by the field, so a field filled to its end without a terminator is not
    // read past.
    const std::size_t n = strnlen(text, sizeof packet->additional2);
    uint8_t cipher[kVoucherBytes];
    bool ok = n == kVoucherCipherDigits;
    for (std::size_t i = 0; ok && i < kVoucherBytes; ++i)
        ok = kx_XXtoi(text + 2 * i, &cipher[i]) == 0;
    uint8_t key[kVoucherBytes] = {0};
    if (ok)
        ok = helper::Encryption::read_ini_pan_key(reinterpret_cast<char *>(key)) == static_cast<int>(kVoucherBytes);
    uint8_t clear[kVoucherBytes] = {0};
    if (ok)
        ok = helper::detail::tdes_ecb_decrypt(kVoucherBytes, cipher, clear, key, sizeof key) == 0;
    wipe(key, sizeof key);
    // Cipher and clear text share this field. It is emptied once the cipher bytes are taken out,
    // so the shorter clear code ends in zeros and a failure leaves nothing of the reply's text.
    std::memset(text, 0, sizeof packet->additional2);
    if (ok)
        std::memcpy(text, clear, strnlen(reinterpret_cast<const char *>(clear), kVoucherBytes));
    wipe(clear, sizeof clear);
    wipe(cipher, sizeof cipher);
    if (!ok) {
        std::printf("voucher code of the reply cannot be read \r\n");
        std::fflush(stdout);
    }
    return ok;
}

// One exchange of `packet`'s request with the card host.
int exchange() {
    showCentred(EMessage_ersal);
    ConnectionConfig host(kCardHostRow);
    // Five bytes travel besides packet->length, so a message of 100 is sent as 105.
    // doFinancialTransaction takes the same five off the reply.
    const int length = static_cast<int>(packet->length) + 5;
    if (host.connectiontype == kDialUp)
        return modem_hdlc_transaction_ex(packet->frame + 2, length, 1, 0, 0, EMessage_ersal);
    return net_serverTransaction_ex(packet->frame, length, 1, 0, 0, EMessage_ersal, kCardHostRow);
}

// Without a reply the host may or may not have booked the request. `reversal` flags the stored
// reversal for sending; `balanceFailed` only shows the failure, as nothing has to be taken back.
enum class OnNoReply { reversal, balanceFailed };
// Decides whether the reversal stored ahead of the request is dropped or stays queued when the
// connection or the send failed.
enum class OnNotSent { removeReversal, keepReversal };

// The shared body of the four exchanges; they differ in what a request
// without reply and one that never left do to the stored reversal.
int doFinancialTransaction(OnNoReply noReply, OnNotSent notSent) {
    const int n = exchange();
    if (n > 0) {
        // A reply of 205 bytes leaves a length of 200. One of five bytes or fewer becomes 0
        // instead of wrapping round.
        packet->length = n > 5 ? static_cast<uint32_t>(n - 5) : 0;
        return ESuccess;
    }
    if (n == EEr_NET_Receive) {
        if (noReply == OnNoReply::reversal) {
            // The reversal stays stored. The flags make helper_AfterReadMagneticCard print its
            // receipt and send it before the flow ends.
            flagReversalNeed = true;
            flagReversalPrintNeed = true;
        } else {
            showCentred(EMessage_namovafagh);
        }
        return EEr_NET_Receive;
    }
    showCentred(EMessage_khataertebat);
    if (n == EEr_NET_Connect || n == EEr_NET_Send) {
        // Nothing left the terminal: the request is as if never made.
        if (notSent == OnNotSent::removeReversal)
            removeOwnReversal();
        return n;
    }
    // Other results, 0 included, do not prove that nothing left the terminal. They are reported as
    // a connection failure, but the reversal is kept.
    return EEr_NET_Connect;
}

// The approval being counted, named in the settings commit that counts it:
// the row of the reversal it removes and the batch-upload file's size before
// its line. The counts are a settings commit and the reversal's removal a
// database commit; a crash between the two leaves the reversal queued, to be
// sent, so the start-up takes such an approval out of the counts again.
const char kCountingReversal[] = "countingreversal";
const char kCountingBatchSize[] = "countingbatchsize";

// Only stages the values, so it has to run before the settings commit that stores the totals. A
// missing file counts as size 0. Without a stored reversal the mark is "0", which the start-up
// reads as nothing to undo.
void stageCountingMark() {
    struct stat st;
    const long long size = stat(ISO8583_BATCH_UPLOAD_FILE, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ownReversal));
    ini_set_string("psp", kCountingReversal, text);
    std::snprintf(text, sizeof text, "%lld", size);
    ini_set_string("psp", kCountingBatchSize, text);
}

// A settings value of digits; 0 when it is missing or no number.
unsigned long long settingNumber(const char *name) {
    char text[kTotalDigits + 8] = {0};
    unsigned long long value = 0;
    if (ini_get_string("psp", name, text, sizeof text) < 0 || !digitsValue(text, kTotalDigits + 6, &value))
        return 0;
    return value;
}

// Stages the value only; the caller commits.
void setNumber(const char *name, unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", value);
    ini_set_string("psp", name, text);
}

// A failed print is repeated once, and only when print_last_unsuccessful returned 0. The result of
// the second try is not reported.
void printWithRecovery(int (*print)(ISO8583Packet *)) {
    if (print(packet) != 0 && print_last_unsuccessful() == 0)
        print(packet);
}

// Stores the outcome first, then shows and prints it, so a power cut during the display or the
// printing does not lose the row.
void declined() {
    {
        purse::database::Transaction change;
        print_Receipt_saleSaveData(packet);
        const uint8_t type = packet->message_type;
        // A refused request booked nothing, so its reversal goes in the same commit as the receipt
        // row. For types outside this list a stored reversal is left in the queue.
        if (type == EMessageType_Sale || type == EMessageType_BillPayment || type == EMessageType_PrepaidCardSale ||
            type == EMessageType_TopUp)
            removeOwnReversal();
        change.commit();
    }
    lcdCls();
    task_display_response_message(packet->response_code);
    sysBeef(6, 500);
    sysDelayMs(2000);
    printdatabase::setIsShown(kShownDelayMs);
    printWithRecovery(print_Receipt_unsuccessful);
}

// After a failed first print only sales and bill payments get the second copy; prepaid card sales
// and top-ups lose theirs.
bool merchantCopyKind(uint8_t type, bool afterRecovery) {
    if (afterRecovery)
        return type == EMessageType_Sale || type == EMessageType_BillPayment;
    return type == EMessageType_Sale || type == EMessageType_BillPayment || type == EMessageType_PrepaidCardSale ||
           type == EMessageType_TopUp;
}

bool merchantCopies() {
    PurseConfig config(kCardHostRow);
    return config.mReceipt == 1;
}

// Completes the advice, stores the whole approval, and only then sends, shows and prints. The
// order matters: once the customer sees the approval, the records behind it are already committed.
void approvedFinancial() {
    const uint8_t type = packet->message_type;
    // The card data, the amount and the request's trace number were put into packetAdvice before
    // the exchange; these values come from the reply.
    std::snprintf(packetAdvice->refNumber, sizeof packetAdvice->refNumber, "%s", packet->refNumber);
    std::snprintf(packetAdvice->authResp, sizeof packetAdvice->authResp, "%s", packet->authResp);
    std::snprintf(packetAdvice->stan, sizeof packetAdvice->stan, "%s", packet->stan);
    // The advice type lies 43 above its financial type. Renumbering either group of message types
    // must keep that distance, here and in helper_AfterReadMagneticCard.
    packetAdvice->message_type = static_cast<uint8_t>(type + 43);
    packetAdvice->message_subtype = packet->message_subtype;
    packetAdvice->greDateTime = packet->greDateTime;
    packetAdvice->jalaliDateTime = packet->jalaliDateTime;

    {
        // Everything the approval keeps, before it is shown: one database
        // commit (advice, receipt row, the reversal's removal) and one
        // settings commit (both totals), then the batch-upload line.
        purse::database::Transaction change;
        PurseConfig config(kCardHostRow);
        // Reset first, so a failed insert does not leave the flow pointing at an earlier advice
        // row.
        taskMagneticCard_setFlowAdviceRow(-1);
        if (clsAdvice != nullptr && clsAdvice->insert(packetAdvice, config.nii, config.tid, config.mid) == ESuccess)
            taskMagneticCard_setFlowAdviceRow(clsAdvice->uid);
        helper::crash::at("advice_stored");
        // Staged without a commit, so that this total and the batch totals reach the settings
        // together.
        const bool totalStaged = helper_updateTotalAmount(packet->amount, false) == ESuccess;
        // Has to come before iso8583_approve: the mark must be in the same commit as the totals,
        // and the file size must be taken before the new line is added.
        stageCountingMark();
        const int approved = iso8583_approve(packet);
        helper::crash::at("batch_line_stored");
        // Totals the batch refused leave psp / totalamount as it was too.
        if (approved < 0 && approved != -1 && totalStaged)
            ini_reinit();
        print_Receipt_saleSaveData(packet);
        helper::crash::at("receipt_row_stored");
        // Shares the commit with the advice. A crash before it keeps the reversal and drops the
        // advice; a crash after it leaves the advice without the reversal.
        removeOwnReversal();
        helper::crash::at("reversal_removed");
        change.commit();
        helper::crash::at("approval_committed");
    }

    // Called only after the commit, so the advice that goes off is one that a restart would still
    // find stored.
    helper_SendAdvice(true, false);
    task_display_response_message(packet->response_code);
    sysBeef(7, 150);
    printdatabase::setIsShown(kShownDelayMs);

    if (print_Receipt(packet) == 0) {
        helper::crash::at("receipt_printed");
        if (merchantCopies() && merchantCopyKind(type, false))
            print_Receipt_saleSecond(packet);
        helper::crash::at("merchant_copy_done");
    } else {
        std::printf("\n----- nop could'nt print receipt :(\r\n");
        std::fflush(stdout);
        sysDelayMs(2000);
        // The same recovery as in printWithRecovery, written out because the merchant copy follows
        // the receipt here.
        if (print_last_unsuccessful() == 0) {
            print_Receipt(packet);
            if (merchantCopies() && merchantCopyKind(type, true))
                print_Receipt_saleSecond(packet);
        }
    }
    // Raised even when no receipt could be printed: the approval stands, and its advice still has
    // to be finished by helper_AfterReadMagneticCard.
    flagSettlementNeed = true;
}

// Stores nothing. The balance stays on the display until a key comes or 20 s pass, and only the
// enter key prints it.
void approvedBalance() {
    sysBeep();
    helper::Tools tools;
    tools.task_display_MessageWithNumber(EMessageStr_mojudi, reinterpret_cast<const uint8_t *>(packet->additional1));
    kbFlush();
    const uint32_t start = sysGetTimerCount();
    int key = 0;
    // Each call waits at most a 100 ms slice, so the time limit is checked about ten times a
    // second.
    while (key == 0 && sysGetTimerCount() - start < kBalanceWaitMs)
        key = kbGetKeyMs(kKeySliceMs);
    if (key == KEY_ENTER && print_Receipt(packet) != 0) {
        showCentred(EMessage_faghedeKaghaz);
        sysBeef(6, 500);
        sysDelayMs(2000);
    }
    helper::crash::at("receipt_printed");
    showCentred(EMessage_montazer);
}

void securityError() { showCentred(EMessage_khataamniat); }

} // namespace

int64_t helper_ownReversal() { return ownReversal; }

// Undoes the counts of an approval cut off between its two commits. With lastamount 500, amount
// 1500, totalamount 9000 and count 3 it leaves 1000, 8500 and 2. It has to run before queued
// reversals are sent: once the marked row has left the queue, the approval looks completely stored
// and stays counted.
void helper_uncountUnstoredApproval() {
    const unsigned long long row = settingNumber(kCountingReversal);
    // 0 stands for a missing mark, an unreadable one, an undo already done, or an approval that
    // had no reversal.
    if (row == 0)
        return;
    bool queued = false;
    {
        purse::database::Session s;
        cppdb::result r = s.sql() << "SELECT COUNT(*) FROM reversal_db WHERE UID = ?;" << static_cast<long long>(row);
        int n = 0;
        if (r.next())
            r >> n;
        queued = n > 0;
    }
    // The row is gone, so the database commit came through and the counts are right.
    if (!queued)
        return;
    // Counted, but its database commit never came: its reversal will go, so
    // it must not be counted. The batch line goes first; the counts and the
    // mark's end are one commit, so a second start after a crash here takes
    // nothing out twice.
    const unsigned long long batchSize = settingNumber(kCountingBatchSize);
    struct stat st;
    // Cuts off only what was added after the mark: a file grown from 1200 to 1320 bytes goes back
    // to 1200. If the cut fails the mark stays, and the next start tries again.
    if (stat(ISO8583_BATCH_UPLOAD_FILE, &st) == 0 && static_cast<unsigned long long>(st.st_size) > batchSize &&
        truncate(ISO8583_BATCH_UPLOAD_FILE, static_cast<off_t>(batchSize)) != 0)
        return;
    const unsigned long long last = settingNumber("lastamount");
    const unsigned long long amount = settingNumber("amount");
    const unsigned long long total = settingNumber("totalamount");
    const unsigned long long count = settingNumber("count");
    // The floors at 0 keep the unsigned subtraction from wrapping when the stored numbers do not
    // fit together.
    setNumber("amount", amount > last ? amount - last : 0);
    setNumber("totalamount", total > last ? total - last : 0);
    setNumber("count", count > 0 ? count - 1 : 0);
    ini_set_string("psp", kCountingReversal, "0");
    if (ini_commit() < 0) {
        // Drops the staged numbers. The mark on disk is unchanged, so the next start repeats the
        // undo from the same values.
        ini_reinit();
        return;
    }
    ini_reinit();
    std::printf("an approval stored only in part is counted no more: its reversal goes \r\n");
    std::fflush(stdout);
}

// A missing row, a NULL and any status other than 1 all count as not logged on, which stops a card
// flow before anything is stored.
bool helper_dailyLogonDone() {
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT STATUS FROM ctrllogin_db WHERE ID = 1;";
    if (!r.next())
        return false;
    int status = 0;
    if (r.is_null(0))
        return false;
    r >> status;
    return status == 1;
}

void helper_showLogonRequired() {
    lcdCls();
    lcdDisplay(0, 1, 0x40, "%s", "LOGON IS REQUIRED");
    uLcdDisplay(0, 3, 0x40, "%s", "ابتدا پیکربندی");
    uLcdDisplay(0, 5, 0x40, "%s", "دریافت شود");
    lcdFlip();
    sysBeef(6, 500);
    sysDelayMs(1000);
    kbFlush();
}

// With `commit` false the new total is only staged, and the caller must commit it or drop it with
// ini_reinit. On any failure the stored total keeps its old value.
int helper_updateTotalAmount(const char *new_amount_str, bool commit) {
    if (new_amount_str == nullptr)
        return EEr_InvalidPointer;
    // One character more than a total may have, so a longer one is seen.
    char stored[kTotalDigits + 2] = {0};
    const int got = ini_get_string("psp", "totalamount", stored, sizeof stored);
    // A missing key or section is no error: the total then starts from 0.
    if (got < 0 && got != EEr_Ini_ValueNotFound && got != EEr_Ini_SectionNotFound) {
        std::printf("\n\r ini_get_string error %d \n\r", got);
        std::fflush(stdout);
        return got;
    }
    unsigned long long total = 0, amount = 0;
    // An empty new amount needs its own test because digitsValue reads an empty text as 0.
    if (!digitsValue(stored, kTotalDigits, &total) || new_amount_str[0] == '\0' ||
        !digitsValue(new_amount_str, kAmountDigits, &amount)) {
        std::printf("\n\r totalamount is not a total of digits: left as it is \n\r");
        std::fflush(stdout);
        return EEr_InvalidFormat;
    }
    // Cannot overflow: a total of 14 digits plus an amount of 12 stays far below the range of the
    // type.
    const unsigned long long sum = total + amount;
    char text[24];
    std::snprintf(text, sizeof text, "%llu", sum);
    // 99999999999999 plus 1 would need 15 digits and is refused, since the next read would not
    // accept such a total.
    if (std::strlen(text) > kTotalDigits) {
        std::printf("\n\r totalamount would pass %u digits: left as it is \n\r", static_cast<unsigned>(kTotalDigits));
        std::fflush(stdout);
        return EEr_InvalidFormat;
    }
    int rc = ini_set_string("psp", "totalamount", text);
    if (rc >= 0 && commit) {
        rc = ini_commit();
        if (rc >= 0)
            rc = ini_reinit();
    }
    if (rc < 0) {
        std::printf("\n\r ini_set_int error %d \n\r", rc);
        std::fflush(stdout);
        // Drops the staged total, and with it anything else staged and not yet committed.
        ini_reinit();
        return rc;
    }
    return ESuccess;
}

// Stores the reversal of the request still to be built. The packet takes on the reversal type for
// that time and gets its own type back at the end, also when the type has no reversal.
void helper_makeReversal() {
    const uint8_t type = packet->message_type;
    if (convertPacketMessageTypeToReversal()) {
        const int64_t before = newestReversalRow();
        // A reversal type is stored, not framed: -1 says it was stored.
        const int rc = iso8583_make(packet);
        const int64_t after = newestReversalRow();
        // Both conditions are needed: the code tells that a reversal was stored, the changed
        // newest row tells which one it is.
        if (rc == -1 && after != before)
            ownReversal = after;
        // The request is built into the same frame next, so it starts from an empty one.
        std::memset(packet->frame, 0, ISO8583_FRAME_SIZE);
    }
    packet->message_type = type;
}

// The reversal is stored before the request is built and sent. A power cut at any later moment
// then finds it in the queue, instead of a payment nobody takes back.
int helper_makeISOPacket() {
    showCentred(EMessage_bargharariertebat);
    std::memset(packet->tr2, 0, sizeof packet->tr2);
    std::memcpy(packet->tr2, tr2, strnlen(tr2, sizeof packet->tr2 - 1));
    // Forgets the previous request's row, so a clean-up in this flow cannot remove that one.
    ownReversal = 0;
    const uint8_t type = packet->message_type;
    const bool storesReversal =
        type == EMessageType_Sale || type == EMessageType_BillPayment || type == EMessageType_PrepaidCardSale;
    if (type != EMessageType_TopUp) {
        helper_makeReversal();
        // These three types must not go out without a stored reversal. Other types continue even
        // when none was stored.
        if (storesReversal && ownReversal == 0) {
            std::printf("reversal not stored: the request is not sent \r\n");
            std::fflush(stdout);
            return EEr_OperationFailed;
        }
    }
    const int rc = iso8583_make(packet);
    if (rc == ESuccess) {
        // Clearing all 17 characters and copying at most 16 keeps the text terminated.
        std::memset(cardid, 0, kCardIdSize);
        std::memcpy(cardid, packet->tr2, strnlen(packet->tr2, kCardIdSize - 1));
        return ESuccess;
    }
    // The request was never formed, so nothing can have been booked and its reversal must not be
    // sent.
    removeOwnReversal();
    return rc;
}

int helper_doFinancialTransaction_default() {
    // A balance inquiry moves no money, so a lost reply only shows the failure; the two kinds
    // named here flag a reversal.
    const bool reversible = card_action == ETransaction_Purchase || card_action == ETransaction_ChargeCard;
    return doFinancialTransaction(reversible ? OnNoReply::reversal : OnNoReply::balanceFailed,
                                  OnNotSent::removeReversal);
}

int helper_doFinancialTransaction_bill() {
    return doFinancialTransaction(OnNoReply::reversal, OnNotSent::removeReversal);
}

int helper_doFinancialTransaction_charge() {
    return doFinancialTransaction(OnNoReply::reversal, OnNotSent::removeReversal);
}

int helper_doFinancialTransaction_special() {
    // The one kind whose reversal stays queued even when the request never left.
    return doFinancialTransaction(OnNoReply::reversal, OnNotSent::keepReversal);
}

// Chooses the exchange by card_action, not by the packet's message type, so both must describe the
// same transaction. Other kinds are refused without sending.
int helper_doFinancialTransaction() {
    switch (card_action) {
    case ETransaction_Purchase:
    case ETransaction_GetValue:
        return helper_doFinancialTransaction_default();
    case ETransaction_Bill:
        return helper_doFinancialTransaction_bill();
    case ETransaction_Charge:
        return helper_doFinancialTransaction_charge();
    case ETransaction_Special:
        return helper_doFinancialTransaction_special();
    default:
        return EEr_InvalidArgument;
    }
}

// True means that the reply was genuine and has been handled, a decline included. After false
// nothing of the reply is stored and a reversal stored for the request stays queued; the next flow
// tries to send it before its own request.
bool helper_afterFinancialTransaction() {
    lcdClrLine(2, 4);
    lcdCls();
    // The parse checks the reply's MAC; the verification after it (never
    // before: it clears field 64) checks it once more.
    const int parsed = iso8583_parse(packet);
    lcdCls();
    if (parsed != ESuccess || iso8583_verify(packet) != ESuccess) {
        securityError();
        return false;
    }
    helper::crash::at("reply_mac_checked");
    const uint8_t type = packet->message_type;
    const bool approved = approvedCode(packet->response_code);
    // Deciphered before anything is stored, so a sale whose voucher code cannot be read is neither
    // counted nor given a receipt, and its reversal stays.
    if (type == EMessageType_PrepaidCardSale && approved && !decipherVoucherCode()) {
        securityError();
        return false;
    }
    if (!approved) {
        declined();
        return true;
    }
    switch (type) {
    case EMessageType_Sale:
    case EMessageType_BillPayment:
    case EMessageType_PrepaidCardSale:
    case EMessageType_SpecialSale:
    case EMessageType_TopUp:
    case EMessageType_PayETC:
        approvedFinancial();
        break;
    case EMessageType_BalanceInquiry:
        approvedBalance();
        break;
    default:
        break;
    }
    return true;
}

// Runs one card flow from the stored leftovers to the advice. With `getInfo` false the caller must
// have filled the packet, which is then not reset. ESuccess means only that the request was built
// and the flow ran to its end: a decline, a lost reply or a bad MAC gives it too.
int helper_AfterReadMagneticCard(bool getInfo) {
    if (packet == nullptr || packetAdvice == nullptr || tr2 == nullptr)
        return EEr_OperationFailed;
    if (!helper_dailyLogonDone()) {
        helper_showLogonRequired();
        return EEr_OperationFailed;
    }
    if (getInfo)
        iso8583_reset(packet);
    // Older reversals go first, then older advices, then the new request. If either cannot be
    // sent, the flow stops before a new payment adds to the queue.
    if (taskMagneticCard_sendReversal() != ESuccess) {
        lcdCls();
        show_message(0, 2, 0x40, EMessage_error_reversal);
        sysBeef(5, 500);
        sysDelayMs(2000);
        // Counts as an attempt, so the retry back-off starts again from now.
        lastTimeAdv = sysGetTimerCount();
        return kReversalNotSent;
    }
    if (taskMagneticCard_manageAdvice(true) != ESuccess) {
        lcdCls();
        show_message(0, 2, 0x40, EMessage_error_advice);
        sysBeef(6, 500);
        sysDelayMs(2000);
        lastTimeAdv = sysGetTimerCount();
        return kAdviceNotSent;
    }
    if (getInfo) {
        const int rc = helper_getTransactionInfo(false);
        if (rc != ESuccess)
            return rc;
    }
    const int built = helper_makeISOPacket();
    if (built != ESuccess)
        return built;

    // Filled before the exchange because the reply is parsed into `packet`, the same object that
    // holds the request. approvedFinancial adds the reply's values later.
    iso8583_reset(packetAdvice);
    taskMagneticCard_setFlowAdviceRow(-1);
    if (isAdviceKind(packet->message_type)) {
        std::memcpy(packetAdvice->tr2, packet->tr2, sizeof packetAdvice->tr2);
        std::memcpy(packetAdvice->amount, packet->amount, sizeof packetAdvice->amount);
        std::memcpy(packetAdvice->stan, packet->stan, sizeof packetAdvice->stan);
        packetAdvice->message_type = static_cast<uint8_t>(packet->message_type + 43);
    }

    lcdCls();
    if (helper_doFinancialTransaction() == ESuccess) {
        lcdCls();
        helper_afterFinancialTransaction();
    }

    if (flagReversalPrintNeed) {
        ISOHelper::iso8583_getCurrentTime(&packet->jalaliDateTime, &packet->greDateTime);
        const uint8_t type = packet->message_type;
        // The type is changed only for the printing and put back afterwards, so the packet again
        // names the transaction that was made.
        convertPacketMessageTypeToReversal();
        printWithRecovery(print_Receipt);
        Reversal::updateIsshown();
        packet->message_type = type;
    }
    if (flagReversalNeed) {
        flagReversalConnectionNeed = false;
        // Tried at once, and the result is not used: the start of the next flow calls it again
        // before any new request.
        taskMagneticCard_sendReversal();
        lastTimeAdv = sysGetTimerCount();
    }
    if (flagSettlementNeed) {
        lcdCls();
        // The message appears only while the background job is still running.
        if (taskMagneticCard_adviceInFlight() && !adviceAsyncTask->ready()) {
            show_message(0, 2, 0x40, EMessage_tasvie);
            lcdFlip();
        }
        helper_SendAdvice(false, true);
        lastTimeAdv = sysGetTimerCount();
    }
    // The flow is over, so helper_ownReversal must no longer report its row.
    ownReversal = 0;
    return ESuccess;
}
