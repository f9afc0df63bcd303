/*
 * Keeps the control rows of batchCTRL_db and totalCTRL_db in step with objects in memory.
 * Constructing an object loads its row, or inserts one with starting values when the table has
 * none, so a later UPDATE by UID finds a row. Callers then change fields and call the update
 * method that writes those columns; a changed field is not stored until then. Both tables can also
 * be dropped and rebuilt with their starting rows in one transaction. The schema step reaches the
 * constructors through the hooks installed at the end.
 */
#include "batchcontrol.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alterdatabase.h"
#include "database.h"
#include "rowread.h"
#include "tools.h"

namespace purse {

// Shared by all objects and kept in memory only: no row stores it and reset() leaves it alone, so
// it is false again after a restart.
bool CltrTransaction::duplicateSettelment = false;

namespace {

// The result goes into DATE_TIME, which the constructor parses back with EFMT_DT_ISO_8601_J, so
// the text written here must stay readable in that format.
std::string jalaliText(const DateTime &dt)
{
    char buffer[32] = {0};
    helper::Tools::toStringxxxx(dt, buffer);
    return buffer;
}

} // namespace

CltrTransaction::CltrTransaction(int auid)
{
    reset();
    uid = auid;
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT DATE_TIME, BEGIN_ID, END_ID, RESPONCE, LAST_ID, SUM_TR, COUNT_TR, STAN "
                                 "FROM batchCTRL_db WHERE UID = ?;"
                              << uid << cppdb::row;
    purse::database::faultPoint("batchCTRL_db-loaded");
    if (!r.empty()) {
        // A NULL in any column but STAN raises the layer's null-value error.
        const std::string date = r.get<std::string>("DATE_TIME");
        beginId = r.get<int>("BEGIN_ID");
        endId = r.get<int>("END_ID");
        responce = r.get<int>("RESPONCE");
        lastId = r.get<int>("LAST_ID");
        sumTransaction = r.get<int>("SUM_TR");
        countTransaction = r.get<int>("COUNT_TR");
        // The schema upgrade adds STAN without a default, so rows older than the column hold NULL
        // here and must still load.
        const std::string stanText = purse::database::columnText(r, "STAN");
        dt_from_string(date.c_str(), EFMT_DT_ISO_8601_J, &lastSettDate);
        std::memset(stan, 0, sizeof stan);
        // The strict comparison keeps room for the terminating zero. A text that does not fit
        // leaves stan empty instead of cut short.
        if (stanText.size() < sizeof stan)
            std::memcpy(stan, stanText.data(), stanText.size());
        return;
    }
    // No row yet: these values must match the literals in the INSERT below. The sum and count are
    // already 0 from reset().
    beginId = 1;
    endId = 1;
    lastId = 0;
    responce = 1;
    helper::Tools().getCurrentTime(&lastSettDate);
    s.sql() << "INSERT INTO batchCTRL_db (UID, DATE_TIME, BEGIN_ID, END_ID, RESPONCE, LAST_ID, SUM_TR, COUNT_TR, "
               "STAN) VALUES (?, ?, 1, 1, 1, 0, 0, 0, 0);"
            << uid << jalaliText(lastSettDate) << cppdb::exec;
}

// Clears memory only, the row stays as it is. Since uid becomes 0 too, an update called afterwards
// addresses row 0, not the row loaded before.
void CltrTransaction::reset()
{
    uid = 0;
    beginId = 0;
    endId = 0;
    responce = 0;
    lastId = 0;
    dt_reset(&lastSettDate);
    sumTransaction = 0;
    countTransaction = 0;
    std::memset(stan, 0, sizeof stan);
}

// Leaves the id range, RESPONCE, STAN and DATE_TIME of the row untouched, so unsaved changes to
// those fields stay in memory.
void CltrTransaction::updateSale()
{
    purse::database::Session s;
    s.sql() << "UPDATE batchCTRL_db SET LAST_ID = ?, SUM_TR = ?, COUNT_TR = ? WHERE UID = ?;" << lastId
            << sumTransaction << countTransaction << uid << cppdb::exec;
}

void CltrTransaction::updateSettelment()
{
    purse::database::Session s;
    // strnlen bounds the read to the array, so a stan filled to its last byte without a terminator
    // is still bound correctly.
    s.sql() << "UPDATE batchCTRL_db SET BEGIN_ID = ?, END_ID = ?, RESPONCE = ?, STAN = ? WHERE UID = ?;" << beginId
            << endId << responce << std::string(stan, strnlen(stan, sizeof stan)) << uid << cppdb::exec;
}

void CltrTransaction::updateTime()
{
    std::printf("responce is %d \r\n", responce);
    std::fflush(stdout);
    purse::database::Session s;
    s.sql() << "UPDATE batchCTRL_db SET DATE_TIME = ?, RESPONCE = ?, SUM_TR = ?, COUNT_TR = ?, STAN = ? WHERE UID = ?;"
            << jalaliText(lastSettDate) << responce << sumTransaction << countTransaction
            << std::string(stan, strnlen(stan, sizeof stan)) << uid << cppdb::exec;
}

void CltrTransaction::updateStan()
{
    purse::database::Session s;
    s.sql() << "UPDATE batchCTRL_db SET STAN = ? WHERE UID = ?;" << std::string(stan, strnlen(stan, sizeof stan)) << uid
            << cppdb::exec;
}

void CltrTransaction::firstinit()
{
    DateTime now;
    dt_reset(&now);
    helper::Tools().getCurrentTime(&now);
    const std::string text = jalaliText(now);
    // Drop, create and both inserts commit together; an exception on the way rolls back and the
    // old table survives.
    purse::database::Transaction tr;
    tr.sql() << "DROP TABLE IF EXISTS batchCTRL_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE batchCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, BEGIN_ID INTEGER, "
                "END_ID INTEGER, RESPONCE INTEGER, LAST_ID INTEGER, SUM_TR INTEGER, COUNT_TR INTEGER);"
             << cppdb::exec;
    for (int row = 1; row <= 2; ++row) {
        tr.sql() << "INSERT INTO batchCTRL_db (UID, DATE_TIME, BEGIN_ID, END_ID, RESPONCE, LAST_ID, SUM_TR, "
                    "COUNT_TR) VALUES (?, ?, 1, 1, 1, 0, 0, 0);"
                 << row << text << cppdb::exec;
    }
    tr.commit();
}

TotalCltr::TotalCltr() : stan(0), batch(1), uid(1)
{
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT BATCH, STAN FROM totalCTRL_db WHERE UID = ?;" << uid << cppdb::row;
    purse::database::faultPoint("totalCTRL_db-loaded");
    if (!r.empty()) {
        bool valid = false;
        // Each column is checked separately against the uint32_t range, and a bad one keeps its
        // initial value. With BATCH -1 and STAN 57, batch stays 1 and stan becomes 57.
        const int64_t b = purse::database::columnNumber(r, "BATCH", &valid);
        if (valid && b >= 0 && b <= 0xFFFFFFFFll)
            batch = static_cast<uint32_t>(b);
        const int64_t st = purse::database::columnNumber(r, "STAN", &valid);
        if (valid && st >= 0 && st <= 0xFFFFFFFFll)
            stan = static_cast<uint32_t>(st);
        return;
    }
    s.sql() << "INSERT INTO totalCTRL_db (UID, BATCH, STAN) VALUES (1, 1, 0);" << cppdb::exec;
}

void TotalCltr::updateStan()
{
    std::printf("e-purse stan is now %u \r\n", stan);
    std::fflush(stdout);
    purse::database::Session s;
    // Widened to a signed 64-bit value so that a stan above 2147483647 is stored as a positive
    // number, which the constructor's range check accepts.
    s.sql() << "UPDATE totalCTRL_db SET STAN = ? WHERE UID = ?;" << static_cast<long long>(stan) << uid << cppdb::exec;
}

void TotalCltr::updateBatch()
{
    purse::database::Session s;
    s.sql() << "UPDATE totalCTRL_db SET BATCH = ? WHERE UID = ?;" << static_cast<long long>(batch) << uid
            << cppdb::exec;
}

void TotalCltr::firstInit()
{
    purse::database::Transaction tr;
    tr.sql() << "DROP TABLE IF EXISTS totalCTRL_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE totalCTRL_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER);" << cppdb::exec;
    tr.sql() << "INSERT INTO totalCTRL_db (UID, BATCH, STAN) VALUES (1, 1, 0);" << cppdb::exec;
    tr.commit();
    // Set only after the commit, so a rebuild that throws leaves the object's values as they were.
    stan = 0;
    batch = 1;
    uid = 1;
}

void installBatchControlSchemaHooks()
{
    // The control rows are created on first use; only the totals row is
    // written by the schema step.
    purse::database::schemaHooks().batchControl = [] { CltrTransaction control; (void)control; };
    // The object is built only for its constructor's effect, inserting row 1 when missing. The
    // hook is a plain function pointer, so the lambda cannot capture anything.
    purse::database::schemaHooks().purseTotals = [] { TotalCltr totals; (void)totals; };
}

} // namespace purse
