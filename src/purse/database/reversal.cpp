/*
 * Keeps reversal messages in reversal_db and rebuilds the table when it still has a TRACK2 column.
 * first_init has to run first, since the other calls expect the table. insert writes a row from an
 * ISO 8583 message with the card number enciphered; constructing a Reversal then loads the newest
 * row, and its uid ties updateValidness, updateStan and remove to that row. With an empty table
 * uid is 0 and these three change the object alone.
 */
#include "reversal.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "database.h"
#include "defaults.h"
#include "errors.h"
#include "pos_sys.h"
#include "rowread.h"
#include "utility/encryption.h"

using purse::database::columnNumber;
using purse::database::columnText;
using purse::database::copyField;

namespace purse {
namespace database {

// An empty stored text means no card number and gives an empty pan without a message. When
// deciphering fails, the console gets the table and UID, not the stored text.
void loadStoredPan(const std::string &stored, const char *table, long long uid, char *pan,
                   size_t capacity) {
    char clear[20] = {};
    if (!stored.empty() && !utility::Encryption::decryptPan(stored.c_str(), clear))
        std::printf("\r\n%s row %lld: card number not readable\r\n", table, uid);
    copyField(pan, capacity, clear);
    std::memset(clear, 0, sizeof clear);
}

// insert stores this value as CREATIONTIME and olderThan subtracts from it, so both have to stay
// on the same clock.
uint32_t queueNow() {
    // The terminal clock, never the host's: the rows' ages and dates are
    // judged on the same clock the cashier sets.
    return static_cast<uint32_t>(sysTerminalTime());
}

namespace {

// SQLite expects a quote inside a quoted name to be doubled: a"b becomes "a""b". Undoubled, it
// would end the name early.
std::string quoted(const std::string &name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// A declared type comes back from PRAGMA table_info as written in the
// table's CREATE statement. It cannot be quoted like a name, so only the
// forms a type name takes are let through ("INTEGER", "VARCHAR(20)",
// "DECIMAL(10,2)", "UNSIGNED BIG INT").
bool plainTypeName(const std::string &type) {
    // An empty type passes, as SQLite allows a column without one; a semicolon or a quote fails.
    for (char c : type) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == ' ' || c == '(' || c == ')' ||
                        c == ',' || c == '+' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

struct Column {
    std::string name;
    std::string type;
};

// PAN and STAN, both TEXT, give "PAN","STAN" without types and "PAN" TEXT,"STAN" TEXT with them.
// The copy statements need the same column order in each list.
std::string joined(const std::vector<Column> &columns, bool withTypes) {
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i != 0)
            out += ',';
        out += quoted(columns[i].name);
        if (withTypes && !columns[i].type.empty())
            out += ' ' + columns[i].type;
    }
    return out;
}

} // namespace

// Rebuilds the table without TRACK2 through a temporary copy and returns true if it did. Call it
// inside a transaction, as first_init does: between the DROP and the last INSERT the rows exist in
// the temporary table alone.
bool dropTrack2Column(const char *table, bool *hasCreationTime) {
    Session s;
    std::vector<Column> kept;
    bool track2 = false;
    bool creationTime = false;
    {
        // The inner block ends this query before the table is dropped, because SQLite refuses to
        // drop a table that a statement is still reading.
        cppdb::result r = s.sql() << "PRAGMA table_info(" + quoted(table) + ");";
        while (r.next()) {
            Column c{columnText(r, "name"), columnText(r, "type")};
            if (strcasecmp(c.name.c_str(), "TRACK2") == 0) {
                track2 = true;
                continue;
            }
            // Left out because the new table declares UID itself, as its primary key.
            if (strcasecmp(c.name.c_str(), "UID") == 0)
                continue;
            if (strcasecmp(c.name.c_str(), "CREATIONTIME") == 0)
                creationTime = true;
            kept.push_back(c);
        }
    }
    // Reported even when no rebuild is needed.
    if (hasCreationTime != nullptr)
        *hasCreationTime = creationTime;
    if (!track2)
        return false;
    // Checked before the first change, so a refused type leaves the table as it was.
    for (const Column &c : kept) {
        if (!plainTypeName(c.type))
            throw std::runtime_error(std::string(table) +
                                     ": a column's declared type is no type name");
    }

    const std::string name = quoted(table);
    const std::string temp = quoted(std::string(table) + "_temp");
    const std::string names = joined(kept, false);
    // Names and declared types carry over to the new table; defaults, other constraints and
    // indexes do not.
    std::string columns = "UID INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Column &c : kept)
        columns += "," + joined({c}, true);

    // The copy keeps the rows in UID order, so the new UIDs (from 1, the
    // dropped table's sequence goes with it) follow the old order.
    s.sql() << "CREATE TEMPORARY TABLE " + temp + "(" + joined(kept, true) + ");" << cppdb::exec;
    s.sql() << "INSERT INTO " + temp + " SELECT " + names + " FROM " + name + " ORDER BY UID;"
            << cppdb::exec;
    s.sql() << "DROP TABLE " + name + ";" << cppdb::exec;
    s.sql() << "CREATE TABLE " + name + "(" + columns + ");" << cppdb::exec;
    // UID is not in the list, so SQLite numbers the rows itself: old UIDs 4, 7 and 9 become 1, 2
    // and 3. A UID noted before the rebuild no longer points to the same row.
    s.sql() << "INSERT INTO " + name + "(" + names + ") SELECT " + names + " FROM " + temp +
                   " ORDER BY rowid;"
            << cppdb::exec;
    s.sql() << "DROP TABLE " + temp + ";" << cppdb::exec;
    return true;
}

} // namespace database
} // namespace purse

namespace {

// ADDITINAL_DATA is spelled as in first_init's CREATE statement and has to match it.
const char kColumns[] = "UID, PAN, PROCESS_CODE, AMOUNT, STAN, LOCAL_TIME, LOCAL_DATE, CARD_ENTRY, "
                        "NII, POSCM, TID, MID, ADDITINAL_DATA, ISVALID, CREATIONTIME, ISSHOWN";

// A present field's text, or null.
const char *fieldText(FE_ISO8583_MSG *msg, int field) {
    char *text = nullptr;
    if (FE_ISO8583_MSG_GetField_Str(field, msg, &text) != FE_RESULT_OK || text == nullptr)
        return nullptr;
    return text;
}

// Binds a present field's text, an absent field as NULL.
void bindOrNull(cppdb::statement &st, FE_ISO8583_MSG *msg, int field) {
    const char *text = fieldText(msg, field);
    if (text != nullptr)
        st.bind(text);
    else
        st.bind_null();
}

// Binds a present field's text, an absent field as the empty text.
void bindOrEmpty(cppdb::statement &st, FE_ISO8583_MSG *msg, int field) {
    const char *text = fieldText(msg, field);
    st.bind(text != nullptr ? text : "");
}

} // namespace

Reversal::Reversal() {
    reset();
    purse::database::Session s;
    cppdb::result r = s.sql() << std::string("SELECT ") + kColumns +
                                     " FROM reversal_db ORDER BY UID DESC LIMIT 1;"
                              << cppdb::row;
    // uid stays 0, which marks the object as having no row behind it.
    if (r.empty())
        return;
    uid = columnNumber(r, "UID");
    purse::database::loadStoredPan(columnText(r, "PAN"), "reversal_db", static_cast<long long>(uid), pan,
                                   sizeof pan);
    copyField(proccess_code1, columnText(r, "PROCESS_CODE"));
    copyField(amount, columnText(r, "AMOUNT"));
    copyField(stan, columnText(r, "STAN"));
    copyField(local_time, columnText(r, "LOCAL_TIME"));
    copyField(local_date, columnText(r, "LOCAL_DATE"));
    copyField(card_entry, columnText(r, "CARD_ENTRY"));
    copyField(nii, columnText(r, "NII"));
    copyField(POSCM, columnText(r, "POSCM"));
    copyField(tid, columnText(r, "TID"));
    copyField(mid, columnText(r, "MID"));
    copyField(additional, columnText(r, "ADDITINAL_DATA"));
    // Separates NULL from a stored number: a NULL ISVALID keeps BRAND_NEW from reset, and a NULL
    // ISSHOWN, which is how insert leaves it, keeps 0.
    bool present = false;
    const int64_t state = columnNumber(r, "ISVALID", &present);
    if (present)
        isValid = static_cast<int>(state);
    const int64_t created = columnNumber(r, "CREATIONTIME", &present);
    // A value outside 0 to 4294967295 would change in the cast, so creationTime then stays 0 and
    // olderThan sees a very old row.
    if (present && created >= 0 && created <= 0xFFFFFFFFll)
        creationTime = static_cast<uint32_t>(created);
    const int64_t shown = columnNumber(r, "ISSHOWN", &present);
    if (present)
        isshown = static_cast<int>(shown);
}

void Reversal::reset() {
    uid = 0;
    std::memset(pan, 0, sizeof pan);
    std::memset(proccess_code1, 0, sizeof proccess_code1);
    std::memset(amount, 0, sizeof amount);
    std::memset(stan, 0, sizeof stan);
    std::memset(local_time, 0, sizeof local_time);
    std::memset(local_date, 0, sizeof local_date);
    std::memset(card_entry, 0, sizeof card_entry);
    std::memset(nii, 0, sizeof nii);
    std::memset(POSCM, 0, sizeof POSCM);
    std::memset(tid, 0, sizeof tid);
    std::memset(mid, 0, sizeof mid);
    std::memset(additional, 0, sizeof additional);
    isValid = BRAND_NEW;
    isshown = 0;
    creationTime = 0;
}

uint32_t Reversal::count() {
    purse::database::Session s;
    // Counts over the whole table, not just the loaded row, and leaves out those marked DISABLED.
    cppdb::result r = s.sql() << "SELECT COUNT(*) AS N FROM reversal_db WHERE ISVALID <> ?;"
                              << static_cast<int>(DISABLED) << cppdb::row;
    if (r.empty())
        return 0;
    const int64_t n = columnNumber(r, "N");
    return n < 0 ? 0u : static_cast<uint32_t>(n);
}

// Works from msg alone and leaves this object as it is, so a new Reversal has to be constructed to
// handle the stored row. Success is 1, not 0.
int Reversal::insert(FE_ISO8583_MSG *msg) {
    if (msg == nullptr)
        return EEr_InvalidPointer;
    // Stays empty when the message has no field 2; the constructor reads that back as an empty
    // pan.
    char encrypted[49] = {};
    const char *clear = fieldText(msg, 2);
    if (clear != nullptr) {
        char cardNumber[20] = {};
        // Copies at most 19 characters, and the zeroed last byte ends the text.
        std::strncpy(cardNumber, clear, sizeof cardNumber - 1);
        const bool ok = purse::database::utility::Encryption::encryptPan(cardNumber, encrypted);
        // Cleared before the result is tested, so success and failure both wipe it.
        std::memset(cardNumber, 0, sizeof cardNumber);
        if (!ok) {
            std::printf("\r\nreversal not stored: the card number could not be enciphered\r\n");
            return EEr_OperationFailed;
        }
    }

    purse::database::Session s;
    cppdb::statement st =
        s.sql() << "INSERT INTO reversal_db (PAN, PROCESS_CODE, AMOUNT, STAN, LOCAL_TIME, "
                   "LOCAL_DATE, CARD_ENTRY, NII, POSCM, TID, MID, ADDITINAL_DATA, ISVALID, "
                   "CREATIONTIME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
    // Values bind by position, so the order has to follow the column list: field 11 goes to STAN,
    // 41 to TID and 62 to ADDITINAL_DATA.
    st.bind(encrypted);
    bindOrNull(st, msg, 3);
    bindOrNull(st, msg, 4);
    bindOrNull(st, msg, 11);
    // Local time and date become empty text when absent, where the other message fields bound here
    // become NULL.
    bindOrEmpty(st, msg, 12);
    bindOrEmpty(st, msg, 13);
    bindOrNull(st, msg, 22);
    bindOrNull(st, msg, 24);
    bindOrNull(st, msg, 25);
    bindOrNull(st, msg, 41);
    bindOrNull(st, msg, 42);
    bindOrNull(st, msg, 62);
    st.bind(static_cast<int>(BRAND_NEW));
    st.bind(static_cast<long long>(purse::database::queueNow()));
    st.exec();
    return 1;
}

void Reversal::updateValidness(int value) {
    isValid = value;
    if (uid == 0)
        return;
    purse::database::Session s;
    s.sql() << "UPDATE reversal_db SET ISVALID = ? WHERE UID = ?;" << value
            << static_cast<long long>(uid) << cppdb::exec;
}

// There is no WHERE: every row is marked as shown, whichever one is loaded, and this object's
// isshown keeps its value.
void Reversal::updateIsshown() {
    purse::database::Session s;
    s.sql() << "UPDATE reversal_db SET ISSHOWN = ?;" << 1 << cppdb::exec;
}

int Reversal::remove() {
    std::printf("\r\nDelete Reversal ************\r");
    if (uid != 0) {
        purse::database::Session s;
        s.sql() << "DELETE FROM reversal_db WHERE UID = ?;" << static_cast<long long>(uid)
                << cppdb::exec;
    }
    // Later updates through this object then reach no row, and a second call deletes nothing but
    // still returns 1.
    uid = 0;
    return 1;
}

int Reversal::static_remove() {
    // The constructor picks the highest UID, so older reversals stay in the table.
    Reversal newest;
    return newest.remove();
}

void Reversal::updateStan(const char *newStan) {
    if (newStan == nullptr)
        return;
    // Copied first and then bound from the member, so row and object hold the same text.
    copyField(stan, newStan);
    if (uid == 0)
        return;
    purse::database::Session s;
    s.sql() << "UPDATE reversal_db SET STAN = ? WHERE UID = ?;" << stan
            << static_cast<long long>(uid) << cppdb::exec;
}

bool Reversal::olderThan(uint32_t seconds) const {
    const uint32_t now = purse::database::queueNow();
    // The clock may have been set back. With creationTime 1000 and now 900, the unsigned
    // difference would wrap to 4294967196, so such a row counts as not old. Otherwise the limit is
    // strict: for a row created at 1000, olderThan(60) is false at 1060 and true at 1061.
    if (creationTime > now)
        return false;
    return now - creationTime > seconds;
}

int Reversal::first_init() {
    purse::database::Transaction tr;
    tr.sql() << "CREATE TABLE IF NOT EXISTS reversal_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, "
                "PAN TEXT, PROCESS_CODE TEXT, AMOUNT TEXT, STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE "
                "TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT, TID TEXT, MID TEXT, ADDITINAL_DATA "
                "TEXT, ISVALID INTEGER, CREATIONTIME INTEGER, ISSHOWN INTEGER);"
             << cppdb::exec;
    // A newly created table has no TRACK2 and passes through unchanged. If the rebuild throws, the
    // commit below is not reached.
    purse::database::dropTrack2Column("reversal_db", nullptr);
    tr.commit();
    return 0;
}
