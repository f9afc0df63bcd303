/*
 * Stores, lists and clears settlement rows in two tables through one set of templates, and keeps
 * the single row of settlement thresholds. Table<R> picks the table at compile time, and a macro
 * gives both record classes members that forward to the templates. A row goes in from the object's
 * fields, is listed again by print batch, and gets its new status through the UID that the listing
 * filled in; removal then takes the rows whose status is no longer 0. Each database operation
 * opens its own session, so no state is shared between calls except the tables.
 */
#include "settelment.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alterdatabase.h"
#include "database.h"
#include "defaults.h"
#include "rowread.h"

namespace purse {

namespace {

// Left without a body so that a record type lacking a specialisation fails to compile instead of
// reaching some other table.
template <class R> struct Table;
template <> struct Table<SettelmentSale> {
    static const char *name() { return "settel_sale_db"; }
    static bool verbose() { return true; }
};
template <> struct Table<SettelmentCharge> {
    static const char *name() { return "settel_charge_db"; }
    static bool verbose() { return false; }
};

// A placeholder can bind a value but not a table name, so the name is joined into the text; it
// comes from the constants in Table<R>.
std::string sql(const char *head, const char *table, const char *tail) {
    return std::string(head) + table + tail;
}

// Leaves uid alone, so code that builds a new record has to set it separately, as selectRecords
// does.
template <class R> void resetRecord(R &r) {
    r.batch = 0;
    r.stan = 0;
    r.sumTransaction = 0;
    r.countTransaction = 0;
    std::memset(r.refNumber, 0, sizeof r.refNumber);
    r.status = 0;
    std::memset(r.date, 0, sizeof r.date);
    std::memset(r.time, 0, sizeof r.time);
    r.printBatch = 0;
}

// UID is not among the columns, so the database assigns it, and the new value is not copied back
// into `r`. A later status update therefore needs a record obtained from selectRecords.
template <class R> void insertRecord(R &r) {
    database::Session s;
    // strnlen stops at the array size, so a text field filled to its last byte is stored without
    // reading past it. The widening cast keeps a stan above 2147483647 positive.
    s.sql() << sql("INSERT INTO ", Table<R>::name(),
                   " (BATCH, STAN, SUM_TR, COUNT_TR, REF_NO, STATUS, DATE, TIME, PRINTBATCH) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);")
            << r.batch << static_cast<long long>(r.stan) << static_cast<long long>(r.sumTransaction) << r.countTransaction
            << std::string(r.refNumber, strnlen(r.refNumber, sizeof r.refNumber)) << r.status
            << std::string(r.date, strnlen(r.date, sizeof r.date))
            << std::string(r.time, strnlen(r.time, sizeof r.time)) << r.printBatch << cppdb::exec;
}

// A row whose STATUS is NULL stays, because NULL <> 0 is not true in SQL.
template <class R> void removeRecords() {
    database::Session s;
    s.sql() << sql("DELETE FROM ", Table<R>::name(), " WHERE UID > 0 AND STATUS <> 0;")
            << cppdb::exec;
}

// Only STATUS is written, so other fields changed in the object are not saved. A uid that matches
// no row updates nothing and is not reported to the caller.
template <class R> void updateRecordStatus(R &r) {
    std::printf("\r\nsettlement row %d status %d\r\n", r.uid, r.status);
    std::fflush(stdout);
    database::Session s;
    s.sql() << sql("UPDATE ", Table<R>::name(), " SET STATUS = ? WHERE UID = ?;") << r.status
            << r.uid << cppdb::exec;
}

template <class R> std::vector<int> printBatches() {
    std::vector<int> batches;
    database::Session s;
    cppdb::result res =
        s.sql() << sql("SELECT DISTINCT PRINTBATCH FROM ", Table<R>::name(), " WHERE UID > 0;");
    while (res.next()) {
        // Declared inside the loop so that a NULL gives 0 rather than the batch of the row before.
        int v = 0;
        res.fetch(0, v); // NULL reads as 0
        batches.push_back(v);
        if (Table<R>::verbose())
            std::printf("\r\nsettlement print batch %d\r\n", v);
    }
    if (Table<R>::verbose())
        std::printf("\r\nsettlement table has %s\r\n", batches.empty() ? "no data" : "data");
    std::fflush(stdout);
    return batches;
}

// The column's text cut to `n` characters, copied into a field.
template <size_t N> void cut(char (&field)[N], const std::string &text, size_t n) {
    // substr accepts an `n` beyond the end and then gives the whole text, so short values need no
    // check of their own.
    database::copyField(field, text.substr(0, n));
}

// Rows are appended and the result is the size of the whole list: with two elements already there
// and three matching rows it returns 5. Pass an empty list to get the number of rows found. The
// query has no ORDER BY, so callers cannot rely on an order.
template <class R> int32_t selectRecords(std::list<R> &list, int printBatch) {
    database::Session s;
    cppdb::result res =
        s.sql() << sql("SELECT UID, BATCH, STAN, SUM_TR, COUNT_TR, REF_NO, STATUS, DATE, TIME, "
                       "PRINTBATCH FROM ",
                       Table<R>::name(), " WHERE UID > 0 AND PRINTBATCH = ?;")
                << printBatch;
    while (res.next()) {
        R r;
        // resetRecord does not touch uid and the constructor sets nothing, so it is cleared here.
        r.uid = 0;
        resetRecord(r);
        // A NULL column leaves its field as resetRecord set it: 0, or the
        // empty text.
        long long stan = 0;
        std::string ref, date, time;
        res.fetch("BATCH", r.batch);
        // Read through a 64-bit variable because the field is unsigned: 4000000000 would not fit a
        // signed 32-bit integer, but survives the narrowing to uint32_t.
        res.fetch("STAN", stan);
        r.stan = static_cast<uint32_t>(stan);
        long long sum = 0;
        res.fetch("SUM_TR", sum);
        r.sumTransaction = sum;
        res.fetch("COUNT_TR", r.countTransaction);
        res.fetch("REF_NO", ref);
        res.fetch("UID", r.uid);
        res.fetch("STATUS", r.status);
        res.fetch("DATE", date);
        res.fetch("TIME", time);
        res.fetch("PRINTBATCH", r.printBatch);
        // Each limit is one less than its array (12 of 13, 11 of 12, 9 of 10), which leaves room
        // for the terminating zero.
        cut(r.refNumber, ref, 12);
        cut(r.date, date, 11);
        cut(r.time, time, 9);
        list.push_back(r);
    }
    if (Table<R>::verbose()) {
        std::printf("\r\nsettlement rows of print batch %d: %zu\r\n", printBatch, list.size());
        std::fflush(stdout);
    }
    return static_cast<int32_t>(list.size());
}

// Every stored row is lost. The drop has to come first, since CREATE TABLE without IF NOT EXISTS
// fails when the table is already there.
template <class R> void recreate() {
    database::Session s;
    s.sql() << sql("DROP TABLE IF EXISTS ", Table<R>::name(), ";") << cppdb::exec;
    s.sql() << sql("CREATE TABLE ", Table<R>::name(),
                   " (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER, SUM_TR INTEGER, "
                   "COUNT_TR INTEGER, "
                   "REF_NO TEXT);")
            << cppdb::exec;
}

// Constructing the object is the whole job: its constructor inserts the default row when row 1 is
// missing, and the object itself is then discarded.
void writeDefaultSettingRow() {
    SettelmentSetting setting;
    (void)setting;
}

} // namespace

// remove, getPrintBatchNumbers and firstinit name the record type explicitly because their
// templates have no argument to deduce it from. They also ignore the object's fields and act on
// the table as a whole.
#define PURSE_SETTELMENT_MEMBERS(Name)                                                             \
    void Name::reset() {                                                                           \
        resetRecord(*this);                                                                        \
    }                                                                                              \
    void Name::insert() {                                                                          \
        insertRecord(*this);                                                                       \
    }                                                                                              \
    void Name::remove() {                                                                          \
        removeRecords<Name>();                                                                     \
    }                                                                                              \
    void Name::updateStatus() {                                                                    \
        updateRecordStatus(*this);                                                                 \
    }                                                                                              \
    std::vector<int> Name::getPrintBatchNumbers() {                                                \
        return printBatches<Name>();                                                               \
    }                                                                                              \
    int32_t Name::select(std::list<Name> &transactions, int printBatch) {                          \
        return selectRecords(transactions, printBatch);                                            \
    }                                                                                              \
    void Name::firstinit() {                                                                       \
        recreate<Name>();                                                                          \
    }

PURSE_SETTELMENT_MEMBERS(SettelmentSale)
PURSE_SETTELMENT_MEMBERS(SettelmentCharge)

#undef PURSE_SETTELMENT_MEMBERS

SettelmentSetting::SettelmentSetting() : maxCountTr(100), maxCountDay(1), uid(1) {
    database::Session s;
    cppdb::result r =
        s.sql() << "SELECT MAX_COUNT_TR, MAX_COUNT_DAY FROM settel_setting_db WHERE UID = ?;" << uid
                << cppdb::row;
    // The inserted literals equal the values in the initialiser list, so the object already
    // matches the new row and needs no second read. Change both together, along with firstInit.
    if (r.empty()) {
        s.sql() << "INSERT INTO settel_setting_db (UID, MAX_COUNT_TR, MAX_COUNT_DAY) VALUES (1, "
                   "100, 1);"
                << cppdb::exec;
        return;
    }
    bool valid = false;
    // columnNumber clears `valid` before it parses, so one flag serves both columns. A stored 250
    // replaces the default 100, while a NULL or a text that is no number leaves it.
    const int64_t tr = database::columnNumber(r, "MAX_COUNT_TR", &valid);
    if (valid)
        maxCountTr = static_cast<int32_t>(tr);
    const int64_t day = database::columnNumber(r, "MAX_COUNT_DAY", &valid);
    if (valid)
        maxCountDay = static_cast<int32_t>(day);
}

// Set maxCountTr first; the constructor has made sure that row 1 exists for the update to find.
void SettelmentSetting::updateCountTr() {
    database::Session s;
    s.sql() << "UPDATE settel_setting_db SET MAX_COUNT_TR = ? WHERE UID = ?;" << maxCountTr << uid
            << cppdb::exec;
}

void SettelmentSetting::updatemaxDate() {
    database::Session s;
    s.sql() << "UPDATE settel_setting_db SET MAX_COUNT_DAY = ? WHERE UID = ?;" << maxCountDay << uid
            << cppdb::exec;
}

void SettelmentSetting::firstInit() {
    database::Session s;
    s.sql() << "DROP TABLE IF EXISTS settel_setting_db;" << cppdb::exec;
    s.sql() << "CREATE TABLE settel_setting_db (UID INTEGER PRIMARY KEY, MAX_COUNT_TR INTEGER, "
               "MAX_COUNT_DAY "
               "INTEGER);"
            << cppdb::exec;
    s.sql()
        << "INSERT INTO settel_setting_db (UID, MAX_COUNT_TR, MAX_COUNT_DAY) VALUES (1, 100, 1);"
        << cppdb::exec;
    // Brings the object back in line with the row just written, whatever it held before.
    maxCountTr = 100;
    maxCountDay = 1;
    uid = 1;
}

// Only registers the function; no row is written until the hook is called.
void installSettelmentSchemaHooks() {
    database::schemaHooks().settlementSetting = writeDefaultSettingRow;
}

} // namespace purse
