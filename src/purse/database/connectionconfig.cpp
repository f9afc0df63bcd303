/*
 * Keeps one row of center_db in memory as a record: the loading constructor reads the row by UID
 * and, when there is none, stores a default one, so a lookup also writes. Callers change the
 * public fields and then call update, which writes every column back. Text from the database is
 * cut to the fixed-size fields, and numbers are range-checked before they are narrowed. Each
 * database step holds the recursive session lock, so these methods can call one another and can
 * run inside a caller's transaction.
 */
#include "connectionconfig.h"

#include "database.h"
#include "defaults.h"
#include "rowread.h"

#include <cstdio>
#include <cstring>

using purse::database::columnNumber;
using purse::database::columnText;
using purse::database::copyField;

namespace {

// Turns a value that does not fit 32 bits into 0 instead of letting the cast wrap: -1 would
// otherwise become 4294967295, and 4294967297 would become 1.
uint32_t asUnsigned(int64_t v) {
    return v < 0 || v > 0xFFFFFFFFll ? 0u : static_cast<uint32_t>(v);
}

// A stored port outside 0..65535 cannot be a port: it is refused (loads as
// 0, so the link reports a connection failure) and reported.
uint16_t asPort(cppdb::result &r, const char *column, uint32_t uid) {
    // The range is checked on the 64-bit value, before narrowing. A stored 70000 cast directly
    // would become 4464, a plausible but wrong port.
    const int64_t v = columnNumber(r, column);
    if (v < 0 || v > 65535) {
        std::printf("\r\ncenter_db row %u: %s %lld is no port; refused\r\n", uid, column,
                    static_cast<long long>(v));
        return 0;
    }
    return static_cast<uint16_t>(v);
}

const char *const kDefaultApn = "mtnirancell";

} // namespace

ConnectionConfig::ConnectionConfig() {
    clear();
}

ConnectionConfig::~ConnectionConfig() = default;

// Gives every field a defined value, with the character arrays zeroed to their full size so that
// they are terminated even if a later load throws.
void ConnectionConfig::clear() {
    uid = 0;
    connectiontype = 0;
    sms.clear();
    std::memset(sslIp, 0, sizeof sslIp);
    sslPort = 0;
    std::memset(ip, 0, sizeof ip);
    port1 = port2 = port3 = 0;
    std::memset(apn, 0, sizeof apn);
    gprsTimeout = 0;
    sslActive = 0;
    std::memset(phone1, 0, sizeof phone1);
    std::memset(phone2, 0, sizeof phone2);
    std::memset(phone3, 0, sizeof phone3);
    prefix.clear();
    dialTimeout = 0;
    connectionTimeout = 0;
    readTimeout = 0;
}

// Fills every field except uid, which the caller sets or binds itself. The texts come from
// defaults_db, or from the initial database when the name is missing there; with neither, they are
// empty. These lookups use the session, so this can run inside an open transaction of the same
// thread.
void ConnectionConfig::setDefaults() {
    connectiontype = 2;
    // The deployment's hosts and numbers.
    sms = purse::database::defaultTextOr("center_sms", "");
    // The field keeps at most 15 characters and its terminator, just enough for the longest dotted
    // IPv4 address; longer text is cut without a report.
    copyField(sslIp, purse::database::defaultTextOr("center_ssl_ip", ""));
    sslPort = 16000;
    copyField(ip, purse::database::defaultTextOr("center_ip", ""));
    port1 = 8010;
    port2 = 17567;
    port3 = 17778;
    copyField(apn, kDefaultApn);
    gprsTimeout = kDefaultGprsTimeout;
    sslActive = 0;
    copyField(phone1, purse::database::defaultTextOr("center_phone1", ""));
    std::memset(phone2, 0, sizeof phone2);
    std::memset(phone3, 0, sizeof phone3);
    prefix = "9";
    dialTimeout = 30;
    connectionTimeout = 60;
    readTimeout = 120;
}

ConnectionConfig::ConnectionConfig(int auid) {
    clear();
    uid = static_cast<uint32_t>(auid);
    // Must outlive r: the result may be read only while the session lock is held, and the column
    // reads go on to the end of the constructor.
    purse::database::Session s;
    cppdb::result r =
        s.sql()
        << "SELECT UID, CONNECTION_TYPE, SMS, SSL_IP, SSL_PORT, IP, PORT1, PORT2, PORT3, APN, "
           "GPRS_TIMEOUT, SSL_ACTIVE, PHONE1, PHONE2, PHONE3, PREFIX, DIAL_TIMEOUT, "
           "CONNECTION_TIMEOUT, TRANSACTION_READ_TIMEOUT FROM center_db WHERE UID = ?;"
        << uid << cppdb::row;
    purse::database::faultPoint("center_db-loaded");
    if (r.empty()) {
        setDefaults();
        // Takes the recursive lock a second time on the same thread. As s never let go of it, no
        // other thread of the program can insert this UID between the SELECT and the INSERT.
        purse::database::Session w;
        w.sql() << "INSERT INTO center_db (UID, CONNECTION_TYPE, SMS, SSL_IP, SSL_PORT, IP, PORT1, "
                   "PORT2, PORT3, "
                   "APN, GPRS_TIMEOUT, SSL_ACTIVE, PHONE1, PHONE2, PHONE3, PREFIX, DIAL_TIMEOUT, "
                   "CONNECTION_TIMEOUT, TRANSACTION_READ_TIMEOUT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                   "?, ?, ?, ?, ?, "
                   "NULL, NULL, ?, ?, ?, ?);"
                << uid << connectiontype << sms << sslIp << static_cast<int>(sslPort) << ip
                << static_cast<int>(port1) << static_cast<int>(port2) << static_cast<int>(port3)
                << apn << gprsTimeout << sslActive << phone1 << prefix << dialTimeout
                << connectionTimeout << readTimeout << cppdb::exec;
        // The fields already hold what was just stored, and r has no row to read.
        return;
    }
    connectiontype = asUnsigned(columnNumber(r, "CONNECTION_TYPE"));
    sms = columnText(r, "SMS");
    copyField(sslIp, columnText(r, "SSL_IP"));
    sslPort = asPort(r, "SSL_PORT", uid);
    copyField(ip, columnText(r, "IP"));
    port1 = asPort(r, "PORT1", uid);
    port2 = asPort(r, "PORT2", uid);
    port3 = asPort(r, "PORT3", uid);
    copyField(apn, columnText(r, "APN"));
    gprsTimeout = asUnsigned(columnNumber(r, "GPRS_TIMEOUT"));
    sslActive = asUnsigned(columnNumber(r, "SSL_ACTIVE"));
    copyField(phone1, columnText(r, "PHONE1"));
    copyField(phone2, columnText(r, "PHONE2"));
    copyField(phone3, columnText(r, "PHONE3"));
    prefix = columnText(r, "PREFIX");
    dialTimeout = asUnsigned(columnNumber(r, "DIAL_TIMEOUT"));
    connectionTimeout = asUnsigned(columnNumber(r, "CONNECTION_TIMEOUT"));
    readTimeout = asUnsigned(columnNumber(r, "TRANSACTION_READ_TIMEOUT"));
}

// Writes the row under the current uid. It is a plain INSERT, so with UID as primary key an
// existing row makes it throw instead of being replaced.
uint32_t ConnectionConfig::insert() {
    purse::database::Session s;
    s.sql() << "INSERT INTO center_db (UID, CONNECTION_TYPE, SMS, SSL_IP, SSL_PORT, IP, PORT1, "
               "PORT2, PORT3, APN, "
               "GPRS_TIMEOUT, SSL_ACTIVE, PHONE1, PHONE2, PHONE3, PREFIX, DIAL_TIMEOUT, "
               "CONNECTION_TIMEOUT, "
               "TRANSACTION_READ_TIMEOUT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
               "?, ?, ?);"
            << uid << connectiontype << sms << sslIp << static_cast<int>(sslPort) << ip
            << static_cast<int>(port1) << static_cast<int>(port2) << static_cast<int>(port3) << apn
            << gprsTimeout << sslActive << phone1 << phone2 << phone3 << prefix << dialTimeout
            << connectionTimeout << readTimeout << cppdb::exec;
    return uid;
}

// Returns uid whether or not a row was deleted. The object's fields stay as they were, and loading
// the same UID later creates the default row again.
uint32_t ConnectionConfig::remove() {
    purse::database::Session s;
    s.sql() << "DELETE FROM center_db WHERE UID = ?;" << uid << cppdb::exec;
    return uid;
}

uint32_t ConnectionConfig::update() {
    // One transaction, the row changed in place: an interruption leaves the
    // old row, never a re-created default one.
    purse::database::Transaction tr;
    // Kept as a named statement because the count of affected rows is read from it after it has
    // run.
    cppdb::statement st =
        tr.sql()
        << "UPDATE center_db SET CONNECTION_TYPE = ?, SMS = ?, SSL_IP = ?, SSL_PORT = ?, IP = ?, "
           "PORT1 = ?, PORT2 = ?, PORT3 = ?, APN = ?, GPRS_TIMEOUT = ?, SSL_ACTIVE = ?, PHONE1 = "
           "?, "
           "PHONE2 = ?, PHONE3 = ?, PREFIX = ?, DIAL_TIMEOUT = ?, CONNECTION_TIMEOUT = ?, "
           "TRANSACTION_READ_TIMEOUT = ? WHERE UID = ?;"
        << connectiontype << sms << sslIp << static_cast<int>(sslPort) << ip
        << static_cast<int>(port1) << static_cast<int>(port2) << static_cast<int>(port3) << apn
        << gprsTimeout << sslActive << phone1 << phone2 << phone3 << prefix << dialTimeout
        << connectionTimeout << readTimeout << uid;
    st.exec();
    // SQLite counts the rows matched by the WHERE clause, even when the new values equal the old
    // ones. Zero therefore means that the row does not exist, not that nothing differed.
    const unsigned long long changed = st.affected();
    purse::database::faultPoint("center_db-write-back");
    // The insert runs on the same session, inside the savepoint opened above. If it throws, tr is
    // destroyed uncommitted and rolls back.
    if (changed == 0)
        insert();
    // Releases the savepoint. Inside a caller's own Transaction the change becomes permanent only
    // when that outer one commits.
    tr.commit();
    return uid;
}

// Discards all stored rows and rebuilds the table. SQLite's DROP and CREATE are transactional, so
// a failure before the commit brings back the old table with its rows.
int ConnectionConfig::first_init() {
    purse::database::Transaction tr;
    tr.sql() << "DROP TABLE IF EXISTS center_db;" << cppdb::exec;
    tr.sql() << "CREATE TABLE center_db (UID INTEGER PRIMARY KEY, CONNECTION_TYPE INTEGER, SMS "
                "TEXT, SSL_IP TEXT, "
                "SSL_PORT INTEGER, IP TEXT, PORT1 INTEGER, PORT2 INTEGER, PORT3 INTEGER, APN TEXT, "
                "GPRS_TIMEOUT INTEGER, SSL_ACTIVE INTEGER, PHONE1 TEXT, PHONE2 TEXT, PHONE3 TEXT, "
                "PREFIX TEXT, "
                "DIAL_TIMEOUT INTEGER, CONNECTION_TIMEOUT INTEGER);"
             << cppdb::exec;
    // Built without a UID, so that no row is looked up or created here. Its uid stays 0; the loop
    // binds the row number instead, giving rows 1 and 2 the same defaults.
    ConnectionConfig d;
    d.setDefaults();
    for (uint32_t row = 1; row <= 2; ++row) {
        tr.sql() << "INSERT INTO center_db (UID, CONNECTION_TYPE, SMS, SSL_IP, SSL_PORT, IP, "
                    "PORT1, PORT2, PORT3, "
                    "APN, GPRS_TIMEOUT, SSL_ACTIVE, PHONE1, PHONE2, PHONE3, PREFIX, DIAL_TIMEOUT, "
                    "CONNECTION_TIMEOUT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, "
                    "NULL, ?, ?, ?);"
                 << row << d.connectiontype << d.sms << d.sslIp << static_cast<int>(d.sslPort)
                 << d.ip << static_cast<int>(d.port1) << static_cast<int>(d.port2)
                 << static_cast<int>(d.port3) << d.apn << d.gprsTimeout << d.sslActive << d.phone1
                 << d.prefix << d.dialTimeout << d.connectionTimeout << cppdb::exec;
    }
    tr.commit();
    return 0;
}
