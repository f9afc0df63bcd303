/*
 * Stores purse purchases and charges as table rows and hands them out for settlement in windows of
 * consecutive UIDs. An insert enciphers the card number, then in one transaction checks the
 * totals, picks a free STAN, writes the row and moves the counters. Select opens a window or
 * repeats the one still waiting, and remove deletes it, so that the next select goes on from its
 * end. Both journals share this logic through templates, with a traits struct naming table,
 * columns and control row. They draw on one STAN counter, but each has its own totals and window
 * bounds.
 */
#include "pursejournal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "batchcontrol.h"
#include "database.h"
#include "defaults.h"
#include "errors.h"
#include "rowread.h"
#include "tools.h"
#include "utility/encryption.h"

namespace purse {

// ChargeTransaction::insert copies samID into the SAMID column, so it has to be set before a
// charge is stored.
char ChargeTransaction::samID[9] = {0};
char ChargeTransaction::samIDLicence[9] = {0};

namespace {

const int kWindow = 8;
// Six digits are what the seven-byte stan fields hold with their terminator.
const uint32_t kLastStan = 999999;

// Stops at the first zero byte or after n characters, so a full array without a terminator is not
// read past its end.
std::string field(const char *s, size_t n) {
    return std::string(s, strnlen(s, n));
}

template <size_t N> void cut(char (&f)[N], const std::string &text) {
    database::copyField(f, text);
}

// Leading decimal digits as a number; 0 when there are none.
long long leadingNumber(const char *s, size_t n) {
    // "1500" gives 1500 and an empty text gives 0. The callers pass the 10-byte amountStr, so the
    // value stays far inside long long.
    long long v = 0;
    for (size_t i = 0; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

std::string jalaliText(const DateTime &dt) {
    char text[32] = {0};
    helper::Tools::toStringxxxx(dt, text);
    return text;
}

// The card number's stored form; false when the PIN pad cannot make it: a
// card number is never written in the clear, so the operation is then not
// stored (and nothing of it is).
bool encipher(const char *pan, size_t n, std::string &stored) {
    const std::string clear = field(pan, n);
    char text[49] = {0};
    if (!database::utility::Encryption::encryptPan(clear.c_str(), text))
        return false;
    // Set on success alone, so a failed call leaves the caller's text as it was.
    stored = text;
    return true;
}

// The stored form deciphered; a row of an older build that still holds the
// digits in the clear reads as it is.
std::string decipher(const std::string &stored) {
    char clear[20] = {0};
    if (database::utility::Encryption::decryptPan(stored.c_str(), clear))
        return clear;
    // Deciphering failed: a text with any character other than a digit gives an empty card number,
    // so cipher text never shows up as one.
    for (char c : stored)
        if (c < '0' || c > '9')
            return std::string();
    return stored;
}

// Looks in both tables because purchases and charges share the STAN counter. LIMIT 1 is needed, as
// cppdb::row throws when a query returns more than one row.
bool stanInUse(database::Transaction &tr, uint32_t stan) {
    cppdb::result r =
        tr.sql() << "SELECT 1 FROM purchase_db WHERE STAN = ? UNION ALL SELECT 1 FROM charge_db "
                    "WHERE STAN = ? LIMIT 1;"
                 << static_cast<long long>(stan) << static_cast<long long>(stan) << cppdb::row;
    return !r.empty();
}

// 999998 gives 999999, and 999999 gives 1, so the wrap skips 0.
uint32_t nextStan(uint32_t stan) {
    return stan >= kLastStan ? 1 : stan + 1;
}

// The STAN counter's value, stepped past any STAN a stored operation still
// holds (after the counter has wrapped).
uint32_t freeStan(database::Transaction &tr, TotalCltr &totals) {
    // With the counter at 999999 and a stored row holding that number, the search tries 1, then 2,
    // until one is free. The limit on tries ends the loop after one full round.
    uint32_t stan = totals.stan;
    for (uint32_t tries = 0; stanInUse(tr, stan) && tries <= kLastStan; ++tries)
        stan = nextStan(stan);
    return stan;
}

// The parts of a row both journals read alike.
template <class R>
void readCommon(cppdb::result &r, R &rec, const char *cardBalanceColumn, char *cardBalance,
                size_t cardBalanceSize) {
    // On NULL, fetch returns false and leaves its target alone, so a NULL CTC or STAN reads as 0
    // and a NULL balance as "0". The get calls throw on NULL, so PAN, AMOUNT, HISTORY and
    // DATE_TIME must hold a value.
    long long ctc = 0;
    r.fetch("CTC", ctc);
    rec.ctc = static_cast<uint32_t>(ctc);
    cut(rec.pan, decipher(r.get<std::string>("PAN")).substr(0, 19));
    cut(rec.amount, r.get<std::string>("AMOUNT"));
    std::string balance;
    if (!r.fetch(cardBalanceColumn, balance))
        balance = "0";
    database::copyField(cardBalance, cardBalanceSize, balance);
    long long stan = 0;
    r.fetch("STAN", stan);
    cut(rec.stan, std::to_string(stan));
    cut(rec.additional1, r.get<std::string>("HISTORY"));
    const std::string date = r.get<std::string>("DATE_TIME");
    DateTime dt;
    dt_reset(&dt);
    if (date.size() >= 19 && dt_from_string(date.c_str(), EFMT_DT_ISO_8601_J, &dt) == 0)
        rec.dateTime = dt;
}

void readRow(cppdb::result &r, SaleTransaction &rec) {
    readCommon(r, rec, "CARDBALANCE", rec.cardBalance, sizeof rec.cardBalance);
}

// Without withCompleted, chargeIsCompleted keeps its value; selectLastTr can do without the column
// because its query already asks for 0.
void readRow(cppdb::result &r, ChargeTransaction &rec, bool withCompleted) {
    readCommon(r, rec, "CARDBALANCE", rec.balanceCard, sizeof rec.balanceCard);
    std::string sam;
    if (!r.fetch("SAMBALANCE", sam))
        sam = "0";
    cut(rec.balanceSam, sam);
    cut(rec.additional2, r.get<std::string>("SAMID"));
    long long tool = 0;
    r.fetch("CHARGETOOLS", tool);
    rec.tool = static_cast<uint8_t>(tool);
    if (withCompleted) {
        long long completed = 0;
        r.fetch("CHARGECOMPLETED", completed); // older rows: 0, completed
        rec.chargeIsCompleted = static_cast<int>(completed);
    }
}

// columns() has to name each column that read() fetches, since the values are looked up by name.
struct SaleTraits {
    static const char *table() { return "purchase_db"; }
    static int controlRow() { return 1; }
    static const char *columns() {
        return "UID, PAN, CTC, AMOUNT, CARDBALANCE, DATE_TIME, STAN, HISTORY";
    }
    static void read(cppdb::result &r, SaleTransaction &rec) { readRow(r, rec); }
};

struct ChargeTraits {
    static const char *table() { return "charge_db"; }
    static int controlRow() { return 2; }
    static const char *columns() {
        return "UID, PAN, CTC, AMOUNT, CARDBALANCE, SAMBALANCE, DATE_TIME, STAN, HISTORY, SAMID, "
               "CHARGETOOLS, "
               "CHARGECOMPLETED";
    }
    static void read(cppdb::result &r, ChargeTransaction &rec) { readRow(r, rec, true); }
};

// Appends the rows with from <= UID < to (toIncluded: <= to), in UID order.
template <class Traits, class R>
int readRange(std::list<R> &list, int from, int to, bool toIncluded) {
    database::Session s;
    cppdb::result r = s.sql() << std::string("SELECT ") + Traits::columns() + " FROM " +
                                     Traits::table() + " WHERE UID >= ? AND UID " +
                                     (toIncluded ? "<=" : "<") + " ? ORDER BY UID;"
                              << from << to;
    // Counts the rows this call adds, not those the list already held; selectWindow sets the
    // window's end from it.
    int n = 0;
    R scratch;
    while (r.next()) {
        Traits::read(r, scratch);
        list.push_back(scratch);
        scratch.resetData();
        ++n;
    }
    return n;
}

// A responce of 1 means the last window was acknowledged and a new one may open at endId.
// Otherwise the rows from beginId up to, but not including, endId are handed out again.
template <class Traits, class R> int selectWindow(std::list<R> &list) {
    database::Transaction tr;
    CltrTransaction control(Traits::controlRow());
    if (control.responce == 1) {
        CltrTransaction::duplicateSettelment = false;
        // With endId 9 and rows 9, 10 and 11 stored, the read covers UIDs 9 to 16 and finds 3, so
        // the window becomes beginId 9, endId 12. This relies on UIDs without gaps. When nothing
        // is found the control row stays as it is and the next call looks again.
        const int n = readRange<Traits>(list, control.endId, control.endId + kWindow, false);
        if (n > 0) {
            control.beginId = control.endId;
            control.endId = control.beginId + n;
            control.responce = 0;
            control.updateSettelment();
        }
        tr.commit();
        return n;
    }
    // Tells the caller that these rows were handed out before. The bounds are not moved, so
    // operations stored since then do not slip into the repeat.
    CltrTransaction::duplicateSettelment = true;
    const int n = readRange<Traits>(list, control.beginId, control.endId, false);
    tr.commit();
    return n;
}

// Deletes the range selectWindow handed out. The row at endId stays, being the first of the next
// window: after a window of 9 to 12, the next one starts at 12. Deletion and acknowledgement are
// one transaction, so the rows cannot be gone while the window still counts as open.
template <class Traits> void removeWindow() {
    database::Transaction tr;
    CltrTransaction control(Traits::controlRow());
    tr.sql() << std::string("DELETE FROM ") + Traits::table() + " WHERE UID >= ? AND UID < ?;"
             << control.beginId << control.endId << cppdb::exec;
    control.responce = 1;
    control.sumTransaction = 0;
    control.countTransaction = 0;
    helper::Tools().getCurrentTime(&control.lastSettDate);
    control.updateTime();
    tr.commit();
}

// The control row's totals with one more operation of `amount`; totals that
// would no longer fit their fields refuse the operation before anything of
// it is written, rather than wrap into a wrong settlement sum.
bool totalsFit(const CltrTransaction &control, const char *amount, size_t amountSize) {
    // Added in 64 bits so that the test itself cannot overflow: 2147483000 plus 647 still fits,
    // plus 648 is refused.
    const long long sum =
        static_cast<long long>(control.sumTransaction) + leadingNumber(amount, amountSize);
    return sum <= INT32_MAX && control.countTransaction < INT32_MAX && control.lastId < INT32_MAX;
}

// Why an operation was refused, on the console (never the card number).
int refused(const char *table, int code, const char *why) {
    std::printf("\r\n%s: operation not stored, %s\r\n", table, why);
    std::fflush(stdout);
    return code;
}

// Books one stored operation on its control row and the totals record; the
// caller's transaction holds the row and these updates together.
void book(database::Transaction &tr, CltrTransaction &control, TotalCltr &totals, uint32_t given,
          const char *amount, size_t amountSize, const char *table) {
    (void)tr;
    // The fault point lies between the row and its counters, where an interruption has to undo
    // both.
    const std::string point = std::string(table) + "-inserted";
    database::faultPoint(point.c_str());
    control.sumTransaction += static_cast<int32_t>(leadingNumber(amount, amountSize));
    control.countTransaction += 1;
    // Moves in step with the table's UIDs, which is why selectAll can use lastId as the newest
    // row's UID.
    control.lastId += 1;
    // Goes on from the STAN really given, so numbers that freeStan stepped over are not tried
    // again next time.
    totals.stan = nextStan(given);
    control.updateSale();
    totals.updateStan();
}

} // namespace

// ---- purchases ----

SaleTransaction::SaleTransaction() {
    // Needed here because resetData leaves dateTime alone.
    dt_reset(&dateTime);
    resetData();
}

void SaleTransaction::resetData() {
    std::memset(message_type, 0, sizeof message_type);
    std::memset(stan, 0, sizeof stan);
    std::memset(pan, 0, sizeof pan);
    std::memset(amount, 0, sizeof amount);
    std::memset(cardBalance, 0, sizeof cardBalance);
    std::memset(additional1, 0, sizeof additional1);
    ctc = 0;
}

int SaleTransaction::insert(PurseData &p, CardData &q) {
    std::string storedPan;
    // Done before the transaction starts, so a refusal by the PIN pad leaves nothing to undo.
    if (!encipher(q.pan, sizeof q.pan, storedPan))
        return refused("purchase_db", EEr_OperationFailed, "card number cannot be enciphered");
    database::Transaction tr;
    CltrTransaction control(1);
    TotalCltr totals;
    if (!totalsFit(control, p.amountStr, sizeof p.amountStr))
        return refused("purchase_db", EEr_InvalidFormat, "totals would pass their field");
    // Searched inside the transaction that stores the row, so finding the number and using it
    // belong to one change.
    const uint32_t given = freeStan(tr, totals);
    char balance[16] = {0};
    std::snprintf(balance, sizeof balance, "%u", q.balance);
    cppdb::statement st = tr.sql()
                          << "INSERT INTO purchase_db (PAN, CTC, AMOUNT, DATE_TIME, STAN, HISTORY, "
                             "CARDBALANCE) VALUES (?, ?, ?, ?, ?, ?, ?);"
                          << storedPan << static_cast<long long>(q.CTC)
                          << field(p.amountStr, sizeof p.amountStr) << jalaliText(p.transactionDate)
                          << static_cast<long long>(given)
                          << field(q.historyStr, sizeof q.historyStr) << std::string(balance);
    st.exec();
    book(tr, control, totals, given, p.amountStr, sizeof p.amountStr, "purchase_db");
    tr.commit();
    // Written after the commit, so a failed insert leaves p.stan unchanged.
    p.stan = given;
    return ESuccess;
}

int SaleTransaction::select(std::list<SaleTransaction> &transactions) {
    return selectWindow<SaleTraits>(transactions);
}

void SaleTransaction::remove() {
    removeWindow<SaleTraits>();
}

int SaleTransaction::selectAll(std::list<SaleTransaction> &transactions) {
    CltrTransaction control(1);
    // Starts at beginId to include a window still waiting: with beginId 9, endId 12 and lastId 14
    // the list gets 9 to 14.
    return readRange<SaleTraits>(transactions, control.beginId, control.lastId, true);
}

int SaleTransaction::selectLastTr() {
    database::Session s;
    cppdb::result r = s.sql() << std::string("SELECT ") + SaleTraits::columns() +
                                     " FROM purchase_db ORDER BY UID DESC LIMIT 1;"
                              << cppdb::row;
    if (r.empty())
        return kJournalEmpty;
    readRow(r, *this);
    return 0;
}

void SaleTransaction::init() {
    database::Transaction tr;
    // In SQLite, dropping the table also drops its AUTOINCREMENT sequence. Until then
    // AUTOINCREMENT keeps the UIDs of deleted rows from being used again, which the control row's
    // bounds depend on.
    tr.sql() << "DROP TABLE IF EXISTS purchase_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE purchase_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, CTC "
                "INTEGER, AMOUNT "
                "TEXT, CARDBALANCE TEXT, DATE_TIME TEXT, STAN INTEGER, HISTORY TEXT);"
             << cppdb::exec;
    // The new table numbers from 1 again: its control row starts afresh.
    tr.sql() << "DELETE FROM batchCTRL_db WHERE UID = 1;" << cppdb::exec;
    CltrTransaction control(1);
    tr.commit();
}

// ---- charges ----

ChargeTransaction::ChargeTransaction() {
    // resetData touches neither chargeIsCompleted nor dateTime, so they get their first values
    // here.
    chargeIsCompleted = 0;
    dt_reset(&dateTime);
    resetData();
}

void ChargeTransaction::resetData() {
    std::memset(message_type, 0, sizeof message_type);
    std::memset(stan, 0, sizeof stan);
    std::memset(pan, 0, sizeof pan);
    std::memset(amount, 0, sizeof amount);
    std::memset(balanceCard, 0, sizeof balanceCard);
    std::memset(balanceSam, 0, sizeof balanceSam);
    std::memset(additional1, 0, sizeof additional1);
    std::memset(additional2, 0, sizeof additional2);
    ctc = 0;
    tool = 0;
}

int ChargeTransaction::insert(PurseData &p, CardData &q) {
    std::string storedPan;
    if (!encipher(q.pan, sizeof q.pan, storedPan))
        return refused("charge_db", EEr_OperationFailed, "card number cannot be enciphered");
    database::Transaction tr;
    CltrTransaction control(2);
    TotalCltr totals;
    if (!totalsFit(control, p.amountStr, sizeof p.amountStr))
        return refused("charge_db", EEr_InvalidFormat, "totals would pass their field");
    const uint32_t given = freeStan(tr, totals);
    char cardBalance[16] = {0}, samBalance[16] = {0};
    std::snprintf(cardBalance, sizeof cardBalance, "%u", q.balance);
    std::snprintf(samBalance, sizeof samBalance, "%u", q.remainCharge);
    // CHARGECOMPLETED is the reverse of p.chargeIsComplete: true is stored as 0, and false, a
    // charge that ended half-way, as 1. SAMBALANCE takes the operator card's remaining credit.
    cppdb::statement st =
        tr.sql() << "INSERT INTO charge_db (PAN, CTC, AMOUNT, DATE_TIME, STAN, HISTORY, SAMID, "
                    "CHARGETOOLS, CARDBALANCE, SAMBALANCE, CHARGECOMPLETED) VALUES "
                    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"
                 << storedPan << static_cast<long long>(q.CTC)
                 << field(p.amountStr, sizeof p.amountStr) << jalaliText(p.transactionDate)
                 << static_cast<long long>(given) << field(q.historyStr, sizeof q.historyStr)
                 << field(samID, sizeof samID) << static_cast<int>(p.chargetool)
                 << std::string(cardBalance) << std::string(samBalance)
                 << (p.chargeIsComplete ? 0 : 1);
    st.exec();
    book(tr, control, totals, given, p.amountStr, sizeof p.amountStr, "charge_db");
    tr.commit();
    p.stan = given;
    return ESuccess;
}

int ChargeTransaction::select(std::list<ChargeTransaction> &transactions) {
    return selectWindow<ChargeTraits>(transactions);
}

void ChargeTransaction::remove() {
    removeWindow<ChargeTraits>();
}

int ChargeTransaction::selectAll(std::list<ChargeTransaction> &transactions) {
    CltrTransaction control(2);
    // Starts at endId, unlike the purchases: with beginId 9, endId 12 and lastId 14 it gives 12 to
    // 14 and leaves out the window last handed out.
    return readRange<ChargeTraits>(transactions, control.endId, control.lastId, true);
}

int ChargeTransaction::selectLastTr() {
    database::Session s;
    // Incomplete charges are passed over, so the row loaded may be older than the newest one
    // stored.
    cppdb::result r =
        s.sql() << std::string("SELECT ") + ChargeTraits::columns() +
                       " FROM charge_db WHERE CHARGECOMPLETED = 0 ORDER BY UID DESC LIMIT 1;"
                << cppdb::row;
    if (r.empty())
        return kJournalEmpty;
    readRow(r, *this, false);
    return 0;
}

} // namespace purse
