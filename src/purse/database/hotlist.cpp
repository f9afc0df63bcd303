/*
 * Stores listed card numbers in one SQLite table and the state of their download in row 1 of a
 * second. The two list parsers share one walker, which cuts comma-separated text into items and
 * passes a temporary entry for each usable item to insert or remove, committing once at the end.
 * The control object is a copy of its row: constructing it loads or creates the row, and later
 * field changes reach the table only through update(). Both init functions discard the rows
 * already there.
 */
#include "hotlist.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alterdatabase.h"
#include "database.h"
#include "errors.h"
#include "rowread.h"
#include "tools.h"

namespace {

// The constructor of hotlistCltr reads this text back with EFMT_DT_ISO_8601_J, so the form written
// here must stay readable in that format.
std::string dateText(const DateTime &dt) {
    char text[32] = {0};
    helper::Tools::toStringxxxx(dt, text);
    return text;
}

DateTime now() {
    DateTime dt;
    dt_reset(&dt);
    helper::Tools().getCurrentTime(&dt);
    return dt;
}

// Walks a comma-separated list without changing it, handing each usable
// item to `apply` inside one transaction.
template <class Apply> void walk(const char *list, Apply apply) {
    if (list == nullptr)
        return;
    purse::database::Transaction tr;
    const char *item = list;
    for (;;) {
        const char *comma = std::strchr(item, ',');
        // The last item has no comma after it and runs to the terminator. For "12,,345" the
        // lengths are 2, 0 and 3, so two entries are applied; a trailing comma just gives one more
        // empty item.
        const size_t len = comma != nullptr ? static_cast<size_t>(comma - item) : std::strlen(item);
        // An empty item is no card, and a longer one cannot be one: neither
        // may reach the list (nor be cut into a different number).
        if (len > 0 && len < sizeof(hotlist().cardid)) {
            hotlist h;
            std::memcpy(h.cardid, item, len);
            h.cardid[len] = '\0';
            apply(h);
        }
        if (comma == nullptr)
            break;
        item = comma + 1;
    }
    // Reached only when no item threw; an exception from apply leaves the function before the
    // commit.
    tr.commit();
}

void writeDefaultControlRow() {
    // Constructing the object is the whole job: its constructor inserts row 1 when the table has
    // none.
    hotlistCltr control;
    (void)control;
}

} // namespace

hotlist::hotlist() {
    std::memset(cardid, 0, sizeof cardid);
}

int32_t hotlist::select() {
    purse::database::Session s;
    // The strnlen bound keeps the read inside the array even if a caller filled all 21 bytes
    // without a terminator.
    cppdb::result r = s.sql() << "SELECT 1 FROM hotlist_db WHERE UIDCARD = ? LIMIT 1;"
                              << std::string(cardid, strnlen(cardid, sizeof cardid)) << cppdb::row;
    return r.empty() ? EEr_OperationFailed : ESuccess;
}

// UIDCARD has no unique constraint, so adding the same number twice gives two rows; remove()
// deletes both. The number is cleared afterwards, so set cardid again before reusing the object.
int32_t hotlist::insert() {
    {
        purse::database::Session s;
        s.sql() << "INSERT INTO hotlist_db (UIDCARD) VALUES (?);"
                << std::string(cardid, strnlen(cardid, sizeof cardid)) << cppdb::exec;
    }
    std::memset(cardid, 0, sizeof cardid);
    return ESuccess;
}

void hotlist::remove() {
    {
        purse::database::Session s;
        s.sql() << "DELETE FROM hotlist_db WHERE UIDCARD = ?;"
                << std::string(cardid, strnlen(cardid, sizeof cardid)) << cppdb::exec;
    }
    std::memset(cardid, 0, sizeof cardid);
}

void hotlist::init() {
    purse::database::Transaction tr;
    tr.sql() << "DROP TABLE IF EXISTS hotlist_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE hotlist_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, UIDCARD TEXT);"
             << cppdb::exec;
    // Cards are looked up by equality before each purse operation.
    tr.sql() << "CREATE INDEX IF NOT EXISTS hotlist_uidcard ON hotlist_db (UIDCARD);"
             << cppdb::exec;
    tr.commit();
}

hotlistCltr::hotlistCltr() {
    reset();
    // reset() leaves the date alone, so it is cleared separately; a stored DATE_TIME that cannot
    // be parsed then leaves this cleared date.
    dt_reset(&lastHotlistDate);
    purse::database::Session s;
    cppdb::result r =
        s.sql()
        << "SELECT UID, DATE_TIME, BEGIN_ID, END_ID, RESPONCE FROM hotlistCTRL_db WHERE UID = 1;"
        << cppdb::row;
    if (!r.empty()) {
        uid = static_cast<int32_t>(purse::database::columnNumber(r, "UID"));
        beginId = static_cast<int32_t>(purse::database::columnNumber(r, "BEGIN_ID"));
        endId = static_cast<int32_t>(purse::database::columnNumber(r, "END_ID"));
        responce = static_cast<int32_t>(purse::database::columnNumber(r, "RESPONCE"));
        const std::string text = purse::database::columnText(r, "DATE_TIME");
        DateTime dt;
        dt_reset(&dt);
        if (dt_from_string(text.c_str(), EFMT_DT_ISO_8601_J, &dt) == 0)
            lastHotlistDate = dt;
        return;
    }
    lastHotlistDate = now();
    s.sql() << "INSERT INTO hotlistCTRL_db (UID, DATE_TIME, BEGIN_ID, END_ID, RESPONCE) VALUES (1, "
               "?, 0, 0, 0);"
            << dateText(lastHotlistDate) << cppdb::exec;
    uid = 1;
    beginId = endId = responce = 0;
}

void hotlistCltr::reset() {
    uid = beginId = endId = responce = 0;
}

// The row is chosen by uid. After reset() uid is 0, which matches no row created here, so nothing
// would be written.
void hotlistCltr::update() {
    purse::database::Session s;
    s.sql() << "UPDATE hotlistCTRL_db SET DATE_TIME = ?, BEGIN_ID = ?, END_ID = ?, RESPONCE = ? "
               "WHERE UID = ?;"
            << dateText(lastHotlistDate) << beginId << endId << responce << uid << cppdb::exec;
}

void hotlistCltr::remove() {
    purse::database::Session s;
    s.sql() << "DELETE FROM hotlistCTRL_db WHERE UID = 1;" << cppdb::exec;
}

void hotlistCltr::init() {
    lastHotlistDate = now();
    purse::database::Transaction tr;
    tr.sql() << "DROP TABLE IF EXISTS hotlistCTRL_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE hotlistCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, BEGIN_ID "
                "INTEGER, END_ID "
                "INTEGER, RESPONCE INTEGER);"
             << cppdb::exec;
    tr.sql() << "INSERT INTO hotlistCTRL_db (UID, DATE_TIME, BEGIN_ID, END_ID, RESPONCE) VALUES "
                "(1, ?, 0, 0, 0);"
             << dateText(lastHotlistDate) << cppdb::exec;
    tr.commit();
    // Brings the object in line with the row just committed, so a following update() finds it.
    uid = 1;
    beginId = endId = responce = 0;
}

int32_t hotlistCltr::hotlistParser(char *blacklist) {
    walk(blacklist, [](hotlist &h) { h.insert(); });
    return 0;
}

int32_t hotlistCltr::whitelistParser(char *whitelist) {
    walk(whitelist, [](hotlist &h) { h.remove(); });
    return 0;
}

namespace purse {
void installHotlistSchemaHooks() {
    database::schemaHooks().hotlistControl = writeDefaultControlRow;
}
} // namespace purse
