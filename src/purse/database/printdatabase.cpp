/*
 * Keeps card receipts in table `print`, one row per stored transaction, with the card number and
 * voucher codes enciphered before they reach SQL. addReceipt turns a finished message into a row
 * and trims the table in the same transaction. The receipt readers select the same column list and
 * hand each row to readRow, which fills a fresh record for the caller's vector. setIsShown queues
 * a delayed job, and the pool's worker marks that receipt and removes declined ones. Both threads
 * reach the database through the shared session, so each holds it only around its own statements.
 */
#include "printdatabase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "database.h"
#include "defaults.h"
#include "globaldefinitions.h"
#include "iso8583.h"
#include "ped.h"
#include "pos_sys.h"
#include "printdatabase_screens.h"
#include "purseconfig.h"
#include "utility/encryption.h"

using purse::database::copyField;

PrintIsShownMarkerTaskPool printIsShownMarkerTaskPool;

namespace {

// Every reader takes the 16 columns by position, in the table's own order.
const char *const kColumns =
    "ID, TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, AMOUNT, "
    "TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, ISSHOWN, SUBTYPE";

// Positions in kColumns, counted from 0. The two lists must keep the same order, since readRow
// fetches by these numbers and a shifted column would land in the wrong field.
enum Col {
    cId,
    cType,
    cPan,
    cStan,
    cRef,
    cDate,
    cTime,
    cRes,
    cAmount,
    cTid,
    cMid,
    cLang,
    cBill,
    cPayment,
    cShown,
    cSubType
};

// The type filter of the readers: -1 every type, 27 top-ups and voucher
// sales, any other value that type. Appends the condition and returns the
// values to bind (none, or one or two types).
std::vector<int> typeFilter(int type, std::string &where) {
    // -1 leaves `where` untouched and binds nothing. Every other value appends placeholders at the
    // end of the condition, so callers bind the returned types after the values of their own
    // earlier placeholders.
    if (type == -1)
        return {};
    if (type == 27) {
        where += " AND TRANSACTIONTYPE IN (?, ?)";
        return {27, 23};
    }
    where += " AND TRANSACTIONTYPE = ?";
    return {type};
}

// A NULL column reads as "", so the rows of kinds that store no BILLID or PAYMENTID need no
// special case in readRow.
std::string text(cppdb::result &r, int col) {
    std::string v;
    if (!r.is_null(col))
        r.fetch(col, v);
    return v;
}

// Goes through text so that a column holding digits as text and one holding an integer read alike.
// NULL and text without leading digits both give 0.
int number(cppdb::result &r, int col) {
    if (r.is_null(col))
        return 0;
    long long v = 0;
    std::string t;
    r.fetch(col, t);
    v = std::strtoll(t.c_str(), nullptr, 10);
    return static_cast<int>(v);
}

// Left-pads a search text with "0" to `width` characters; a longer text is
// used as it is.
std::string padded(const char *s, size_t width) {
    // With width 6, "123" becomes "000123"; a null pointer counts as "" and becomes "000000".
    std::string v = s != nullptr ? s : "";
    if (v.size() < width)
        v.insert(0, width - v.size(), '0');
    return v;
}

// YYYY?MM?DD: month 1 to 12, day 1 to 31.
bool parseDate(const char *d, int &y, int &m, int &day) {
    // The length is checked first, so the fixed positions read below lie inside the text.
    if (d == nullptr || std::strlen(d) < 10)
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9')
            return false;
    y = std::atoi(std::string(d, 4).c_str());
    m = (d[5] - '0') * 10 + (d[6] - '0');
    day = (d[8] - '0') * 10 + (d[9] - '0');
    return m >= 1 && m <= 12 && day >= 1 && day <= 31;
}

// Both dates must parse and the range must not run backwards. Year, month and day are compared in
// that order, so the first difference decides: 1402/12/29 to 1403/01/01 passes on the year alone,
// and equal dates pass as a one-day range.
bool datesValid(const char *start, const char *stop) {
    int y1, m1, d1, y2, m2, d2;
    if (!parseDate(start, y1, m1, d1) || !parseDate(stop, y2, m2, d2))
        return false;
    if (y2 != y1)
        return y2 > y1;
    if (m2 != m1)
        return m2 > m1;
    return d2 >= d1;
}

// The voucher charge code of a voucher sale rests in PAYMENTID enciphered
// under the stored-data key, in the stored form of the card numbers (48
// hexadecimal characters). False (and "" stored) when the PIN pad cannot
// encipher it: the code is never stored in the clear.
bool encipherVoucherCode(const std::string &code, std::string &stored) {
    // The local copy is wiped once `stored` has its own, and the result is kept in `ok` because
    // the buffer can no longer tell success from failure.
    char enciphered[49] = {0};
    const bool ok = purse::database::utility::Encryption::encryptPan(code.c_str(), enciphered);
    stored = ok ? enciphered : "";
    std::memset(enciphered, 0, sizeof enciphered);
    return ok;
}

// Tells an enciphered code from one kept as it is: exactly 48 characters, each 0-9 or upper-case
// A-F. A lower-case digit or any other length makes readVoucherCode take the text literally.
bool isStoredForm(const std::string &text) {
    if (text.size() != 48)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The voucher code of a stored row: deciphered from its stored form; a row
// stored before the code was enciphered holds it as it is. "" when the PIN
// pad cannot decipher it.
void readVoucherCode(const std::string &stored, char (&code)[20]) {
    // The form is tested before the PIN pad is asked, so a row with a clear code still reads when
    // the pad is unavailable.
    if (!isStoredForm(stored)) {
        copyField(code, stored);
        return;
    }
    char clear[20] = {0};
    if (purse::database::utility::Encryption::decryptPan(stored.c_str(), clear))
        copyField(code, std::string(clear));
    else
        code[0] = '\0';
    std::memset(clear, 0, sizeof clear);
}

// Only the last decimal digit counts: 15 ends in 5 and gives 3, 12 gives 2, 10 gives 0. The
// remainder of a negative number is negative in C++, so -12 yields -2 and is turned to 2 before
// the switch.
int subTypeOf(int32_t messageSubtype) {
    int digit = messageSubtype % 10;
    if (digit < 0)
        digit = -digit;
    switch (digit) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 5:
        return 3;
    default:
        return 0;
    }
}

} // namespace

printdatabase::printdatabase() {
    reset();
}

// -1 marks id, type, response code and language as not loaded; 0 could not do so for resCode,
// where it means approved.
void printdatabase::reset() {
    id = -1;
    transactionType = -1;
    subType = 0;
    std::memset(pan, 0, sizeof pan);
    std::memset(amount, 0, sizeof amount);
    std::memset(stan, 0, sizeof stan);
    std::memset(time, 0, sizeof time);
    std::memset(date, 0, sizeof date);
    std::memset(refNumber, 0, sizeof refNumber);
    resCode = -1;
    std::memset(tid, 0, sizeof tid);
    std::memset(mid, 0, sizeof mid);
    language = -1;
    std::memset(billID, 0, sizeof billID);
    std::memset(paymentID, 0, sizeof paymentID);
    std::memset(documentNumber, 0, sizeof documentNumber);
    isgResCode = 0;
    isShown = false;
}

// Fills this record from the current row of a reader. voucherIds: the
// newest-receipt readers take BILLID/PAYMENTID for voucher sales too.
void printdatabase::readRow(void *result, bool withSubType, bool voucherIds) {
    // `result` must point to a cppdb::result standing on a row selected with kColumns; the void
    // pointer lets the class header do without the cppdb types. The reset keeps values of a former
    // row out of fields this row's type does not fill.
    cppdb::result &r = *static_cast<cppdb::result *>(result);
    reset();
    long long rowId = 0;
    r.fetch(cId, rowId);
    id = rowId;
    transactionType = number(r, cType);
    // When the stored number cannot be deciphered, or the row was kept without one, pan stays
    // empty and the rest of the row is still read.
    char clear[20] = {0};
    const std::string stored = text(r, cPan);
    if (purse::database::utility::Encryption::decryptPan(stored.c_str(), clear))
        copyField(pan, clear);
    copyField(stan, text(r, cStan));
    copyField(refNumber, text(r, cRef));
    copyField(date, text(r, cDate));
    copyField(time, text(r, cTime));
    resCode = number(r, cRes);
    copyField(amount, text(r, cAmount));
    copyField(tid, text(r, cTid));
    copyField(mid, text(r, cMid));
    language = number(r, cLang);
    // Rows older than the column count as shown.
    isShown = r.is_null(cShown) || number(r, cShown) != 0;
    // Without this flag subType keeps the 0 from reset, which is also what a stored 0 gives.
    if (withSubType)
        subType = number(r, cSubType);
    const std::string bill = text(r, cBill);
    const std::string payment = text(r, cPayment);
    // BILLID and PAYMENTID change meaning with the type. Bills hold their two identifiers, 23
    // holds additional1 and the enciphered code, and 27 holds the audit text and the operator
    // result as decimal text. A 23 row read without voucherIds leaves both fields empty.
    if (transactionType == 22 || transactionType == 42) {
        copyField(billID, bill);
        copyField(paymentID, payment);
    } else if (voucherIds && transactionType == 23) {
        copyField(billID, bill);
        readVoucherCode(payment, paymentID);
    } else if (transactionType == 27) {
        copyField(documentNumber, bill);
        isgResCode = static_cast<int32_t>(std::strtol(payment.c_str(), nullptr, 10));
    }
}

// The order matters: kinds not kept are refused first, then the card number is masked and
// enciphered, and only then does the transaction open. PIN pad work and the configuration lookup
// therefore do not happen inside it.
bool printdatabase::addReceipt(_ISO8583Packet_ *msg) {
    if (msg == nullptr)
        return false;
    std::printf("\r\naddReceipt message code       %u\r\n", msg->message_type);
    std::fflush(stdout);
    const int type = msg->message_type;
    const bool bill = type == 22 || type == 42;
    const bool topup = type == 27 || type == 23;
    if (!(type == 21 || type == 41 || bill || topup))
        return false;
    // Nothing is written here and `id` is not changed, so a true result alone does not prove that
    // a row exists.
    if (topup && msg->response_code_isg != 0)
        return true;

    // The card number up to the track-2 separator, five middle digits
    // replaced by random ones: the store never needs the full number back.
    char cardNo[20] = {0};
    // Stops one short of the buffer so the last byte remains the terminator, and also at the end
    // of tr2, which need not be terminated.
    for (size_t i = 0; i < sizeof cardNo - 1 && i < sizeof msg->tr2 && msg->tr2[i] != '\0' &&
                       msg->tr2[i] != '=' && msg->tr2[i] != 'D';
         ++i)
        cardNo[i] = msg->tr2[i];
    // Positions 7 to 11 counted from 0: in 1234567890123456 the digits 89012 are replaced, while
    // 1234567 and 3456 remain. The cast to unsigned keeps the remainder within 0 to 9, and
    // stopping at the terminator keeps a short number from growing.
    for (size_t i = 7; i <= 11 && cardNo[i] != '\0'; ++i)
        cardNo[i] = static_cast<char>('0' + static_cast<unsigned>(ped_get_random()) % 10);
    // The row is kept without the card number when the PIN pad cannot
    // encipher it: the reprint, the recovery and the ECR reply need the
    // rest, and the number is never stored in the clear.
    char enciphered[49] = {0};
    if (!purse::database::utility::Encryption::encryptPan(cardNo, enciphered)) {
        enciphered[0] = '\0';
        std::printf("\r\naddReceipt: card number could not be enciphered; stored without it\r\n");
        std::fflush(stdout);
    }
    std::memset(cardNo, 0, sizeof cardNo);

    char dateText[16] = {0};
    char timeText[16] = {0};
    const DateTime &dt = msg->jalaliDateTime;
    // The year is held as an offset from 1380, so 23 gives 1403. Two-digit month and day make each
    // date the same width, as in "1403/05/09"; the range searches compare dates as text and depend
    // on that.
    std::snprintf(dateText, sizeof dateText, "%02d/%02d/%02d", static_cast<int>(dt.year) + 1380,
                  static_cast<int>(dt.month), static_cast<int>(dt.day));
    std::snprintf(timeText, sizeof timeText, "%02d:%02d:%02d", static_cast<int>(dt.hour),
                  static_cast<int>(dt.minute), static_cast<int>(dt.second));

    // Terminal and merchant numbers come from configuration row 2, not from the message. This
    // constructor creates the row with default values if it is missing.
    PurseConfig cardHost(2);
    // Message fields may fill their whole array without a terminator, so the length is bounded by
    // the array size.
    auto field = [](const char *s, size_t n) { return std::string(s, strnlen(s, n)); };

    std::string billText, paymentText;
    int sub = 0;
    if (bill) {
        billText = field(msg->additional1, sizeof msg->additional1);
        paymentText = field(msg->additional2, sizeof msg->additional2);
    } else if (type == 23) {
        billText = field(msg->additional1, sizeof msg->additional1);
        if (!encipherVoucherCode(field(msg->additional2, sizeof msg->additional2), paymentText)) {
            std::printf("\r\naddReceipt: voucher code could not be enciphered; stored without it\r\n");
            std::fflush(stdout);
        }
    } else if (type == 27) {
        billText = field(msg->auditTopup, sizeof msg->auditTopup);
        paymentText = std::to_string(msg->response_code_isg);
    }
    if (topup)
        sub = subTypeOf(msg->message_subtype);

    // The insert and the trimming share one commit, so the table is not left above its limit by a
    // stop between them.
    purse::database::Transaction tr;
    // ISSHOWN is written as a literal 0, leaving 14 placeholders for 15 columns. The values below
    // must be bound in column order, with the subtype last.
    cppdb::statement st =
        tr.sql() << "INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, "
                    "RESCODE, AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, "
                    "ISSHOWN, SUBTYPE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?);";
    st << type << std::string(enciphered) << field(msg->stan, sizeof msg->stan)
       << field(msg->refNumber, sizeof msg->refNumber) << std::string(dateText)
       << std::string(timeText) << static_cast<int>(msg->response_code)
       << field(msg->amount, sizeof msg->amount) << field(cardHost.tid, sizeof cardHost.tid)
       << field(cardHost.mid, sizeof cardHost.mid)
       << static_cast<int>(GlobalDefinitions::curLangPrint);
    // Kinds without these values still bind NULL, since every placeholder needs a value and
    // skipping one would shift the subtype into BILLID.
    if (bill || topup)
        st << billText << paymentText;
    else
        st << cppdb::null << cppdb::null;
    if (topup)
        st << sub;
    else
        st << cppdb::null;
    st.exec();
    id = st.last_insert_id();
    // One deletion is enough, because each call adds a single row: 5000 rows become 5001, and the
    // one with the lowest ID goes.
    if (getRowCount() > kMaxRows)
        deleteFirstRow();
    tr.commit();
    return true;
}

bool printdatabase::getLastReceipt(int count, std::vector<printdatabase> &receipts,
                                   bool getSuccessOnly, int transaction_type) {
    // "1" is a condition that holds for all rows, there so that typeFilter can append its " AND
    // ...". With getSuccessOnly the filter is not called and transaction_type has no effect.
    std::string where = "1";
    std::vector<int> types;
    if (getSuccessOnly)
        where = "RESCODE = 0";
    else
        types = typeFilter(transaction_type, where);
    size_t found = 0;
    {
        // The inner block ends the session before showNotFound, which holds the screen for over
        // two seconds.
        purse::database::Session s;
        cppdb::statement st = s.sql() << std::string("SELECT ") + kColumns + " FROM print WHERE " +
                                             where + " ORDER BY ID DESC LIMIT ?;";
        for (int t : types)
            st << t;
        // SQLite takes a negative LIMIT as no limit, so a negative count is turned into 0 and
        // finds nothing.
        st << (count < 0 ? 0 : count);
        cppdb::result r = st.query();
        while (r.next()) {
            printdatabase rec;
            rec.readRow(&r, true, true);
            receipts.push_back(rec);
            ++found;
        }
    }
    if (found == 0) {
        if (count == 20)
            purse::database::showNotFound();
        return false;
    }
    return true;
}

bool printdatabase::getReceipt(char *startDate, char *stopDate,
                               std::vector<printdatabase> &receipts, int transaction_type) {
    // Checked before any SQL, since a malformed date would still compare as text and give a
    // meaningless selection.
    if (!datesValid(startDate, stopDate)) {
        purse::database::refuseDates();
        return false;
    }
    std::string where = "DATE >= ? AND DATE <= ?";
    std::vector<int> types = typeFilter(transaction_type, where);
    size_t found = 0;
    purse::database::Session s;
    cppdb::statement st =
        s.sql() << std::string("SELECT ") + kColumns + " FROM print WHERE " + where + ";";
    // The dates belong to the first two placeholders and the types follow, matching the order in
    // which `where` was built.
    st << std::string(startDate) << std::string(stopDate);
    for (int t : types)
        st << t;
    cppdb::result r = st.query();
    while (r.next()) {
        printdatabase rec;
        rec.readRow(&r, false, false);
        receipts.push_back(rec);
        ++found;
    }
    return found != 0;
}

// The search text is padded to the stored width, so "4521" finds "000000004521".
bool printdatabase::getReceipt(char *rrn, std::vector<printdatabase> &receipts) {
    purse::database::Session s;
    cppdb::result r =
        s.sql() << std::string("SELECT ") + kColumns + " FROM print WHERE REFNUMBER = ? LIMIT 1;"
                << padded(rrn, 12) << cppdb::row;
    if (r.empty())
        return false;
    printdatabase rec;
    // A row found carries its operator, so that its reprint names it.
    rec.readRow(&r, true, false);
    receipts.push_back(rec);
    return true;
}

bool printdatabase::getReceiptByStan(const char *stan, std::vector<printdatabase> &receipts) {
    purse::database::Session s;
    cppdb::result r =
        s.sql() << std::string("SELECT ") + kColumns + " FROM print WHERE STAN = ? LIMIT 1;"
                << padded(stan, 6) << cppdb::row;
    if (r.empty())
        return false;
    printdatabase rec;
    rec.readRow(&r, true, false);
    receipts.push_back(rec);
    return true;
}

// Uses the same condition as the date search but does not check the dates or show a screen. A null
// start becomes "", which leaves the range open at its lower end.
int32_t printdatabase::getRowCount(char *startDate, char *stopDate, int transaction_type) {
    std::string where = "DATE >= ? AND DATE <= ?";
    std::vector<int> types = typeFilter(transaction_type, where);
    purse::database::Session s;
    cppdb::statement st = s.sql() << "SELECT count(*) FROM print WHERE " + where + ";";
    st << std::string(startDate != nullptr ? startDate : "")
       << std::string(stopDate != nullptr ? stopDate : "");
    for (int t : types)
        st << t;
    cppdb::result r = st.row();
    long long n = 0;
    r.fetch(0, n);
    return static_cast<int32_t>(n);
}

int32_t printdatabase::getRowCount() {
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT count(*) FROM print;" << cppdb::row;
    long long n = 0;
    r.fetch(0, n);
    return static_cast<int32_t>(n);
}

// The lowest ID is the oldest receipt. On an empty table min(ID) is NULL, which equals nothing, so
// no row goes and the result is false.
bool printdatabase::deleteFirstRow() {
    purse::database::Session s;
    cppdb::statement st = s.sql() << "DELETE FROM print WHERE ID = (SELECT min(ID) FROM print);";
    st.exec();
    return st.affected() > 0;
}

// The text is not padded as in getReceiptByStan: "123" does not remove a row stored as "000123",
// so pass the STAN as it was stored.
bool printdatabase::removeByStan(const char *stan) {
    purse::database::Session s;
    cppdb::statement st = s.sql() << "DELETE FROM print WHERE STAN = ?;"
                                  << std::string(stan != nullptr ? stan : "");
    st.exec();
    return st.affected() > 0;
}

// The newest ID is looked up now, not when the job runs, so a receipt stored during the delay is
// not marked by mistake. With an empty table no job is queued.
void printdatabase::setIsShown(uint32_t delay) {
    std::vector<printdatabase> newest;
    printdatabase accessor;
    if (!accessor.getLastReceipt(1, newest, false, -1))
        return;
    PrintIsShownMarkerTask *job = new PrintIsShownMarkerTask;
    job->id = newest.front().id;
    job->wait = delay;
    job->operation = PrintIsShownMarkerTask::OPERATION_MARK_ISSHOWN;
    printIsShownMarkerTaskPool.start();
    try {
        // Once queued, the job belongs to the worker, where doWork frees it; only the failure path
        // below may delete it here.
        printIsShownMarkerTaskPool.enqueue(job, 0);
    } catch (const std::exception &e) {
        // A mark that cannot be queued costs only a reprint of this receipt
        // at the next start, never the transaction.
        delete job;
        std::printf("\r\nreceipt mark not queued: %s\r\n", e.what());
        std::fflush(stdout);
    }
}

// The stop belongs in this destructor, not only in a base one: after it ends, a worker's call to
// the virtual doWork would no longer reach this class.
PrintIsShownMarkerTaskPool::~PrintIsShownMarkerTaskPool() {
    // No job may run on this object while it is torn down.
    stop();
}

void PrintIsShownMarkerTaskPool::doWork(void *data, int *result) {
    // Takes ownership of the queued job, so it is freed on each way out, an exception included.
    helper::shared_ptr<PrintIsShownMarkerTask> job(static_cast<PrintIsShownMarkerTask *>(data));
    // The wait comes before the transaction, so the other threads can use the session during the
    // delay.
    sysDelayMs(job->wait);
    if (job->operation == PrintIsShownMarkerTask::OPERATION_MARK_ISSHOWN) {
        // The session is shared with the main and ECR threads: both
        // statements run under its lock, as one change.
        purse::database::Transaction tr;
        purse::database::faultPoint("print-marker-locked");
        tr.sql() << "UPDATE print SET ISSHOWN = 1 WHERE ID = ?;" << static_cast<long long>(job->id)
                 << cppdb::exec;
        // Clears declined rows of the whole table, not just this job's; a receipt marked just
        // above goes too if its response code is not 0, 8 or 16. Until this runs, a declined
        // receipt can still be read for a reprint.
        tr.sql() << "DELETE FROM print WHERE RESCODE NOT IN (0, 8, 16);" << cppdb::exec;
        tr.commit();
    }
    // Reached after the block above has ended, so the transaction object is already gone.
    purse::database::faultPoint("print-marker-done");
    *result = 0;
}
