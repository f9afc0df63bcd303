/*
 * Keeps a queue of advice records in the advice_db table, one row for each stored transaction.
 * insert turns an ISO 8583 message into a row with its card number enciphered, and
 * selectToSendAdvice loads a row back into the object's fields. The object is tied to its row
 * through uid, which remove() and increaseRepeat() use, so a row has to be inserted or selected
 * before they can change the table. first_init must have prepared the table before the other
 * database methods run.
 */
#include "advice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "database.h"
#include "defaults.h"
#include "errors.h"
#include "iso8583.h"
#include "reversal.h" // the queues' shared repair and clock
#include "rowread.h"
#include "utility/encryption.h"

using purse::database::columnNumber;
using purse::database::columnText;
using purse::database::copyField;

namespace {

// selectToSendAdvice reads these columns back by name, so a column it needs must be listed here as
// well.
const char kColumns[] = "UID, PAN, PROCESS_CODE, AMOUNT, AMOUNT2, STAN, LOCAL_TIME, LOCAL_DATE, "
                        "CARD_ENTRY, NII, POSCM, RefNumber, AuthResponse, TID, MID, YEAR, REPEAT, "
                        "CREATIONTIME";

constexpr uint32_t kSecondsPerDay = 86400;

// Reads an integer column into `field` unless it is NULL (or no number).
template <class T> void numberInto(cppdb::result &r, const char *name, T &field) {
    bool present = false;
    const int64_t v = columnNumber(r, name, &present);
    if (present)
        field = static_cast<T>(v);
}

} // namespace

Advice::Advice() {
    // reset() leaves repeat alone, so it gets its first value here.
    repeat = 0;
    reset();
}

void Advice::reset() {
    // -1 stands for no row: remove() and increaseRepeat() then leave the table alone.
    uid = -1;
    std::memset(pan, 0, sizeof pan);
    std::memset(proccess_code, 0, sizeof proccess_code);
    std::memset(amount, 0, sizeof amount);
    std::memset(amount2, 0, sizeof amount2);
    std::memset(stan, 0, sizeof stan);
    std::memset(local_time, 0, sizeof local_time);
    std::memset(local_date, 0, sizeof local_date);
    std::memset(card_entry, 0, sizeof card_entry);
    std::memset(nii, 0, sizeof nii);
    std::memset(POSCM, 0, sizeof POSCM);
    std::memset(refNumber, 0, sizeof refNumber);
    std::memset(authResp, 0, sizeof authResp);
    std::memset(tid, 0, sizeof tid);
    std::memset(mid, 0, sizeof mid);
    year = 0;
    creationTime = 0;
}

bool Advice::checkAdviceNeeded() {
    return count() > 0;
}

uint32_t Advice::count() {
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT COUNT(*) AS N FROM advice_db;" << cppdb::row;
    if (r.empty())
        return 0;
    const int64_t n = columnNumber(r, "N");
    return n < 0 ? 0u : static_cast<uint32_t>(n);
}

const char *Advice::processCodeFor(int messageType) {
    switch (messageType) {
    case EMessageType_AdviceSale:
        return "000000";
    case EMessageType_AdviceBillPayment:
    case EMessageType_AdviceSaleBill:
        return "170000";
    case EMessageType_AdvicePrepaid:
        return "190000";
    case EMessageType_AdviceSpecial:
        return "160000";
    // An unlisted message type still gets a code, so insert goes ahead with it instead of failing.
    default:
        return "666666";
    }
}

int Advice::insert(struct _ISO8583Packet_ *msg, const char *nii_, const char *tid_,
                   const char *mid_) {
    if (msg == nullptr || nii_ == nullptr || tid_ == nullptr || mid_ == nullptr)
        return EEr_InvalidPointer;

    // The card number is the part of track 2 before its separator. A track
    // can fill the field without a terminator: the scan stops at its end.
    char cardNumber[20] = {};
    size_t end = 0;
    while (end < sizeof msg->tr2 && msg->tr2[end] != '\0' && msg->tr2[end] != '=')
        ++end;
    // At most 19 characters are copied, so the last zero byte stays as the terminator. Sixteen
    // digits followed by '=' give end = 16; a longer run without a separator is cut at 19.
    std::memcpy(cardNumber, msg->tr2, end < sizeof cardNumber - 1 ? end : sizeof cardNumber - 1);
    char encrypted[49] = {};
    const bool ok = purse::database::utility::Encryption::encryptPan(cardNumber, encrypted);
    std::memset(cardNumber, 0, sizeof cardNumber);
    // Without a ciphertext no row is written, so the plain card number does not reach the table
    // and the caller must take the advice as not queued.
    if (!ok) {
        std::printf("\r\nadvice not stored: the card number could not be enciphered\r\n");
        return EEr_OperationFailed;
    }

    // Fields 12 and 13 of the transaction, the blocks the e-purse helpers
    // form for the request (hhmmss, MMDD of the Gregorian date-time).
    const DateTime &dt = msg->greDateTime;
    char dateBlock[5] = {};
    char timeBlock[7] = {};
    // Zero padding keeps both blocks at a fixed width: 09:05:07 on 3 April gives "090507" and
    // "0403".
    std::snprintf(timeBlock, sizeof timeBlock, "%02u%02u%02u", static_cast<unsigned>(dt.hour),
                  static_cast<unsigned>(dt.minute), static_cast<unsigned>(dt.second));
    std::snprintf(dateBlock, sizeof dateBlock, "%02u%02u", static_cast<unsigned>(dt.month),
                  static_cast<unsigned>(dt.day));
    // The record's texts are terminated within their arrays; copies bound
    // them all the same.
    char amountText[sizeof msg->amount] = {};
    char stanText[sizeof msg->stan] = {};
    char refText[sizeof msg->refNumber] = {};
    char authText[sizeof msg->authResp] = {};
    std::memcpy(amountText, msg->amount, sizeof amountText - 1);
    std::memcpy(stanText, msg->stan, sizeof stanText - 1);
    std::memcpy(refText, msg->refNumber, sizeof refText - 1);
    std::memcpy(authText, msg->authResp, sizeof authText - 1);

    repeat = 0;
    purse::database::Session s;
    cppdb::statement st =
        s.sql() << "INSERT INTO advice_db (PAN, PROCESS_CODE, AMOUNT, AMOUNT2, STAN, LOCAL_TIME, "
                   "LOCAL_DATE, CARD_ENTRY, NII, POSCM, RefNumber, AuthResponse, TID, MID, YEAR, "
                   "REPEAT, CREATIONTIME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                   "?);";
    // The binds are positional and must follow the column list of the INSERT; the amount is bound
    // twice, for AMOUNT and AMOUNT2.
    st.bind(encrypted);
    st.bind(processCodeFor(msg->message_type));
    st.bind(amountText);
    st.bind(amountText);
    st.bind(stanText);
    st.bind(timeBlock);
    st.bind(dateBlock);
    st.bind("021");
    st.bind(nii_);
    st.bind("00");
    st.bind(refText);
    st.bind(authText);
    st.bind(tid_);
    st.bind(mid_);
    st.bind(static_cast<int>(msg->greDateTime.year));
    st.bind(repeat);
    st.bind(static_cast<long long>(purse::database::queueNow()));
    st.exec();
    // With the new row's key, remove() and increaseRepeat() can act on it without a select. Apart
    // from uid and repeat, insert does not fill the object's fields.
    uid = st.last_insert_id();
    return 0;
}

// Loads one advice, with row counted from 0, by stepping through the ordered result: row 2 takes
// two steps past the first. An empty table gives false and leaves the object as it was; a row past
// the end gives false with the fields already cleared and uid at -1.
bool Advice::selectToSendAdvice(int row) {
    if (row < 0)
        return false;
    purse::database::Session s;
    // The first row is the lowest UID, the order rows were stored in.
    cppdb::result r =
        s.sql() << std::string("SELECT ") + kColumns + " FROM advice_db ORDER BY UID;";
    if (!r.next())
        return false;
    reset();
    for (int i = 0; i < row; ++i) {
        if (!r.next())
            return false;
    }
    // The UID comes first because loadStoredPan is given it together with the table name.
    numberInto(r, "UID", uid);
    purse::database::loadStoredPan(columnText(r, "PAN"), "advice_db", static_cast<long long>(uid), pan,
                                   sizeof pan);
    copyField(proccess_code, columnText(r, "PROCESS_CODE"));
    copyField(amount, columnText(r, "AMOUNT"));
    copyField(amount2, columnText(r, "AMOUNT2"));
    copyField(stan, columnText(r, "STAN"));
    copyField(local_time, columnText(r, "LOCAL_TIME"));
    copyField(local_date, columnText(r, "LOCAL_DATE"));
    copyField(card_entry, columnText(r, "CARD_ENTRY"));
    copyField(nii, columnText(r, "NII"));
    copyField(POSCM, columnText(r, "POSCM"));
    copyField(refNumber, columnText(r, "RefNumber"));
    copyField(authResp, columnText(r, "AuthResponse"));
    copyField(tid, columnText(r, "TID"));
    copyField(mid, columnText(r, "MID"));
    numberInto(r, "YEAR", year);
    numberInto(r, "REPEAT", repeat);
    bool present = false;
    const int64_t created = columnNumber(r, "CREATIONTIME", &present);
    // The cast would cut a value that does not fit 32 bits. Such a time, like a NULL, stays 0,
    // which createdBeforeToday takes as old.
    if (present && created >= 0 && created <= 0xFFFFFFFFll)
        creationTime = static_cast<uint32_t>(created);
    return true;
}

// Returns 1 whether or not a row was selected. Clearing uid makes a second call delete nothing.
int Advice::remove() {
    if (uid != -1) {
        purse::database::Session s;
        s.sql() << "DELETE FROM advice_db WHERE UID = ?;" << static_cast<long long>(uid)
                << cppdb::exec;
    }
    uid = -1;
    return 1;
}

// Deletes every row with this STAN and returns 1 even for a null pointer or no match; uid is not
// touched.
int Advice::remove(const char *stanRevers) {
    if (stanRevers == nullptr)
        return 1;
    purse::database::Session s;
    s.sql() << "DELETE FROM advice_db WHERE STAN = ?;" << stanRevers << cppdb::exec;
    return 1;
}

void Advice::increaseRepeat() {
    // The object's counter rises even when no row is selected; otherwise the new value is stored
    // in the row too.
    ++repeat;
    if (uid == -1)
        return;
    purse::database::Session s;
    s.sql() << "UPDATE advice_db SET REPEAT = ? WHERE UID = ?;" << repeat
            << static_cast<long long>(uid) << cppdb::exec;
}

// Compares day numbers, not elapsed time: 86399 / 86400 is 0 and 86400 / 86400 is 1, so an advice
// made one second before midnight already counts as earlier. An unset creation time of 0 counts as
// earlier too.
bool Advice::createdBeforeToday() const {
    if (creationTime == 0)
        return true;
    // Terminal clock seconds count local wall time, so whole days of them
    // are local calendar days.
    return creationTime / kSecondsPerDay < purse::database::queueNow() / kSecondsPerDay;
}

int Advice::first_init() {
    purse::database::Transaction tr;
    // An existing table keeps its rows, so this can run again on a database already in use.
    tr.sql() << "CREATE TABLE IF NOT EXISTS advice_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN "
                "TEXT, PROCESS_CODE TEXT, AMOUNT TEXT, AMOUNT2 TEXT, STAN TEXT, LOCAL_TIME TEXT, "
                "LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT, RefNumber TEXT, "
                "AuthResponse TEXT, TID TEXT, MID TEXT, YEAR INTEGER, REPEAT INTEGER);"
             << cppdb::exec;
    bool hasCreationTime = false;
    purse::database::dropTrack2Column("advice_db", &hasCreationTime);
    // The CREATE above lists no CREATIONTIME, so a new table and an older one both get the column
    // here. The flag keeps it from being added twice, which would be an SQL error.
    if (!hasCreationTime)
        tr.sql() << "ALTER TABLE advice_db ADD COLUMN CREATIONTIME INTEGER;" << cppdb::exec;
    tr.commit();
    return 0;
}
