#include "alterdatabase.h"

#include "database.h"
#include "defaults.h"
#include "batchcontrol.h"
#include "hotlist.h"
#include "passwordconfig.h"
#include "settelment.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "utility/encryption.h"

namespace purse {
namespace database {

SchemaHooks &schemaHooks() {
    static SchemaHooks hooks;
    return hooks;
}

static void runHook(void (*hook)()) {
    if (hook != nullptr)
        hook();
}

namespace {

void exec(const std::string &sql) {
    Session s;
    s.sql() << sql << cppdb::exec;
}

struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// Every column name of the table; empty when the table does not exist.
std::set<std::string, NoCase> columnsOf(const std::string &table) {
    std::set<std::string, NoCase> names;
    Session s;
    cppdb::result r = s.sql() << "PRAGMA table_info(" + table + ");";
    while (r.next()) {
        std::string name;
        r.fetch(1, name);
        names.insert(name);
    }
    return names;
}

} // namespace

void upgradeColumns(const std::string &table, const std::vector<std::string> &columns) {
    Database::Lock lock;
    std::set<std::string, NoCase> present = columnsOf(table);
    if (present.empty())
        return;
    for (const std::string &column : columns) {
        const std::string name = column.substr(0, column.find(' '));
        if (present.count(name) != 0)
            continue;
        exec("ALTER TABLE " + table + " ADD COLUMN " + column + ";");
        present.insert(name);
    }
}

int schemaVersion() {
    Session s;
    cppdb::result r = s.sql() << "SELECT version FROM schema_version WHERE id = 0;" << cppdb::row;
    if (r.empty())
        return -1;
    int v = 0;
    r.fetch(0, v);
    return v;
}

} // namespace database
} // namespace purse

using purse::database::runHook;
using purse::database::upgradeColumns;

namespace {

// The date text that settlement rows older than their DATE column hold.
const char *const kZeroDate = "DATE TEXT DEFAULT '0000/00/00'";

// One statement of a migration step.
struct MigrationStatement {
    enum Kind { End, Sql, AddColumn, SetFromDefault, EncipherCardNumbers, EncipherGeneratorKey } kind;
    const char
        *a; // Sql: the statement; AddColumn: the table; SetFromDefault: the statement with one '?'
    const char
        *b; // AddColumn: "NAME definition"; SetFromDefault: the defaults_db name bound to '?';
            // EncipherCardNumbers: the table's row key (a is the table)
};

// Row n raises the schema from version n - 1 to n; each row runs as one
// transaction. Columns are added only when missing (an initial database may
// carry them already), and the deployment's texts are bound, never pasted in.
const MigrationStatement kMigrations[6][8] = {
    {{MigrationStatement::End, nullptr, nullptr}},
    {
        {MigrationStatement::AddColumn, "config_db", "RECEP_L2_EN text not null default ''"},
        {MigrationStatement::AddColumn, "config_db", "RECEP_L2_AR text not null default ''"},
        {MigrationStatement::Sql, "update schema_version set version = 1 where id = 0;", nullptr},
        {MigrationStatement::SetFromDefault, "update config_db set RECP_L2 = ?;", "brand_recp_l2"},
        {MigrationStatement::SetFromDefault, "update config_db set RECEP_L2_EN = ?;",
         "brand_recp_l2_en"},
        {MigrationStatement::SetFromDefault, "update config_db set RECEP_L2_AR = ?;",
         "brand_recp_l2_ar"},
        {MigrationStatement::End, nullptr, nullptr},
    },
    {
        {MigrationStatement::AddColumn, "config_db",
         "BALANCE_INQUERY_FEE text not null default ''"},
        {MigrationStatement::AddColumn, "center_db",
         "TRANSACTION_READ_TIMEOUT integer not null default 120"},
        {MigrationStatement::Sql, "update config_db set BALANCE_INQUERY_FEE = 1206;", nullptr},
        {MigrationStatement::Sql, "update schema_version set version = 2 where id = 0;", nullptr},
        {MigrationStatement::End, nullptr, nullptr},
    },
    {
        {MigrationStatement::SetFromDefault, "update config_db set M_NAME = ?;", "merchant_name"},
        {MigrationStatement::SetFromDefault, "update config_db set M_ADDRESS = ?;",
         "merchant_address"},
        {MigrationStatement::Sql, "update schema_version set version = 3 where id = 0;", nullptr},
        {MigrationStatement::End, nullptr, nullptr},
    },
    {
        {MigrationStatement::AddColumn, "reversal_db", "CREATIONTIME integer not null default 0"},
        {MigrationStatement::Sql, "update schema_version set version = 4 where id = 0;", nullptr},
        {MigrationStatement::End, nullptr, nullptr},
    },
    // Older builds kept card numbers in the clear in their transaction
    // tables: they are enciphered under the stored-data key, all in this
    // one step, and so is the daily passwords' generator key. The hot list
    // stays as it is (its entries are looked up by equality).
    {
        {MigrationStatement::EncipherCardNumbers, "reversal_db", "UID"},
        {MigrationStatement::EncipherCardNumbers, "advice_db", "UID"},
        {MigrationStatement::EncipherCardNumbers, "print", "ID"},
        {MigrationStatement::EncipherCardNumbers, "purchase_db", "UID"},
        {MigrationStatement::EncipherCardNumbers, "charge_db", "UID"},
        {MigrationStatement::EncipherGeneratorKey, nullptr, nullptr},
        {MigrationStatement::Sql, "update schema_version set version = 5 where id = 0;", nullptr},
        {MigrationStatement::End, nullptr, nullptr},
    },
};

const unsigned kMigrationCount = 6;

// A card number as older builds stored it: 1 to 19 digits.
bool clearCardNumber(const std::string &text) {
    return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Enciphers every clear card number of the table's PAN column in place;
// false when the PIN pad cannot encipher one (the step then stops and is
// not committed, and the next start tries again).
bool encipherCardNumbers(purse::database::Transaction &tr, const char *table, const char *key) {
    if (purse::database::columnsOf(table).count("PAN") == 0)
        return true; // a table this database does not have yet
    std::vector<std::pair<long long, std::string>> clear;
    {
        cppdb::result r = tr.sql() << std::string("SELECT ") + key + ", PAN FROM " + table +
                                          " WHERE PAN IS NOT NULL AND PAN <> '';";
        while (r.next()) {
            long long id = 0;
            std::string pan;
            r.fetch(0, id);
            r.fetch(1, pan);
            if (clearCardNumber(pan))
                clear.emplace_back(id, pan);
        }
    }
    for (auto &row : clear) {
        char stored[49] = {0};
        const bool ok = purse::database::utility::Encryption::encryptPan(row.second.c_str(), stored);
        std::fill(row.second.begin(), row.second.end(), '\0');
        if (!ok) {
            std::printf("DB MIGRATION: the PIN pad cannot encipher the card numbers of %s\r\n", table);
            std::fflush(stdout);
            return false;
        }
        tr.sql() << std::string("UPDATE ") + table + " SET PAN = ? WHERE " + key + " = ?;"
                 << std::string(stored) << row.first << cppdb::exec;
    }
    if (!clear.empty()) {
        std::printf("DB MIGRATION: %zu card numbers of %s enciphered\r\n", clear.size(), table);
        std::fflush(stdout);
    }
    return true;
}

std::string describe(const MigrationStatement &m) {
    switch (m.kind) {
    case MigrationStatement::AddColumn:
        return std::string("alter table ") + m.a + " add column " + m.b + ";";
    case MigrationStatement::Sql:
    case MigrationStatement::SetFromDefault:
        return m.a;
    case MigrationStatement::EncipherCardNumbers:
        return std::string("encipher the card numbers of ") + m.a;
    case MigrationStatement::EncipherGeneratorKey:
        return "encipher the generator key";
    case MigrationStatement::End:
        break;
    }
    return std::string();
}

// False when the step cannot be completed now (nothing of it is committed).
bool run(purse::database::Transaction &tr, const MigrationStatement &m) {
    switch (m.kind) {
    case MigrationStatement::EncipherCardNumbers:
        return encipherCardNumbers(tr, m.a, m.b);
    case MigrationStatement::EncipherGeneratorKey:
        // A terminal whose PIN pad has no key yet (its first start) has no
        // key to encipher with: the key goes under it when the passwords
        // are written after the factory key is loaded.
        if (!purse::database::encipherGeneratorKey(false)) {
            std::printf("DB MIGRATION: generator key left for the password rewrite\r\n");
            std::fflush(stdout);
        }
        return true;
    case MigrationStatement::AddColumn:
        upgradeColumns(m.a, {m.b});
        break;
    case MigrationStatement::Sql:
        tr.sql() << m.a << cppdb::exec;
        break;
    case MigrationStatement::SetFromDefault: {
        // A deployment without the text keeps the rows' texts as they are.
        std::string value;
        if (purse::database::defaultText(m.b, value))
            tr.sql() << m.a << value << cppdb::exec;
        break;
    }
    case MigrationStatement::End:
        break;
    }
    return true;
}

} // namespace

bool task_doMigration(unsigned int version) {
    if (version == 0 || version >= kMigrationCount)
        return false;
    std::printf("DB MIGRATION: MIGRATING TO VERSION: %u\r\n", version);
    std::fflush(stdout);
    purse::database::Transaction tr;
    for (const MigrationStatement *m = kMigrations[version]; m->kind != MigrationStatement::End;
         ++m) {
        try {
            if (!run(tr, *m)) {
                std::printf("DB MIGRATION: VERSION %u NOT COMPLETED, KEPT FOR THE NEXT START\r\n", version);
                std::fflush(stdout);
                return false; // the transaction rolls back
            }
        } catch (const std::exception &e) {
            std::printf("ERRRR: %s\r\n", e.what());
            std::printf("  WHILE EXECUTING: %s\r\n", describe(*m).c_str());
            std::fflush(stdout);
            throw;
        }
    }
    std::string point = "migration-" + std::to_string(version);
    purse::database::faultPoint(point.c_str());
    tr.commit();
    return true;
}

void task_doMigration() {
    purse::Database::Lock lock;
    const int v = purse::database::schemaVersion();
    if (v < 0)
        return;
    std::printf("DB MIGRATION: DETECTED SCHEMA VERSION %d, COUNT=%u\r\n", v, kMigrationCount);
    std::fflush(stdout);
    for (unsigned n = static_cast<unsigned>(v) + 1; n < kMigrationCount; ++n) {
        if (!task_doMigration(n))
            break;
    }
}

void task_AlterDatabase() {
    using purse::database::schemaHooks;
    std::printf("\n\r-----task_AlterDatabase\r\n");
    std::fflush(stdout);
    // The default rows of the batch control, purse totals, hot-list control
    // and settlement settings are written by their own record classes.
    purse::installBatchControlSchemaHooks();
    purse::installHotlistSchemaHooks();
    purse::installSettelmentSchemaHooks();

    purse::Database::Lock lock;
    auto exec = [](const char *sql) {
        purse::database::Session s;
        s.sql() << sql << cppdb::exec;
    };

    // The deployment's values (passwords, TMS login, texts); the initial
    // database fills it, a database made from nothing has it empty.
    exec("CREATE TABLE IF NOT EXISTS defaults_db (NAME TEXT PRIMARY KEY NOT NULL, VALUE TEXT);");

    exec("CREATE TABLE IF NOT EXISTS batchCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, "
         "BEGIN_ID INTEGER, "
         "END_ID INTEGER, RESPONCE INTEGER, LAST_ID INTEGER, SUM_TR INTEGER, COUNT_TR INTEGER);");
    runHook(schemaHooks().batchControl);

    exec("CREATE TABLE IF NOT EXISTS center_db (UID INTEGER PRIMARY KEY, CONNECTION_TYPE INTEGER, "
         "SMS TEXT, "
         "SSL_IP TEXT, SSL_PORT INTEGER, IP TEXT, PORT1 INTEGER, PORT2 INTEGER, PORT3 INTEGER, APN "
         "TEXT, "
         "GPRS_TIMEOUT INTEGER, SSL_ACTIVE INTEGER, PHONE1 TEXT, PHONE2 TEXT, PHONE3 TEXT, PREFIX "
         "TEXT, "
         "DIAL_TIMEOUT INTEGER, CONNECTION_TIMEOUT INTEGER);");
    exec("CREATE TABLE IF NOT EXISTS config_db (UID INTEGER PRIMARY KEY, NII TEXT, TID TEXT, MID "
         "TEXT, "
         "M_NAME TEXT, M_ADDRESS TEXT, RECP_L2 TEXT, RECP_L3 TEXT, PHONE TEXT, POSTAL_CODE, "
         "SCHEDULE_TYPE, "
         "SCHEDULE_DT, TMS_TYPE, TMS_PHONE, TMS_IP TEXT, TMS_PORT TEXT, TMS_TIME TEXT, ACTIVE "
         "TEXT);");
    // Columns the initial database holds and no migration adds: a database
    // made from nothing (its initial copy missing too) gets them here, or
    // the terminal configuration record could not be read at all.
    upgradeColumns("config_db", {"M_NAME_En TEXT", "M_ADDRESS_En TEXT", "sec_receipt INTEGER DEFAULT 1",
                                 "firstTime INTEGER DEFAULT 0"});
    exec("CREATE TABLE IF NOT EXISTS hotlist_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, UIDCARD "
         "TEXT);");
    exec("CREATE TABLE IF NOT EXISTS hotlistCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, "
         "BEGIN_ID INTEGER, "
         "END_ID INTEGER, RESPONCE INTEGER);");
    runHook(schemaHooks().hotlistControl);

    exec(
        "CREATE TABLE IF NOT EXISTS password_db (UID INTEGER PRIMARY KEY, SPASS TEXT, CPASS TEXT, "
        "MPASS INTEGER, MLOCK INTEGER, SLOCK INTEGER, CLOCK INTEGER, TMSPASS TEXT, TMSUSER TEXT);");
    { PasswordConfig passwords(1); }

    exec("CREATE TABLE IF NOT EXISTS settel_sale_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN "
         "INTEGER, "
         "SUM_TR INTEGER, COUNT_TR INTEGER, REF_NO TEXT, STATUS INTEGER, DATE TEXT, TIME TEXT, "
         "PRINTBATCH INTEGER);");
    upgradeColumns("settel_sale_db", {"STATUS INTEGER DEFAULT 0", kZeroDate,
                                      "TIME TEXT DEFAULT '00:00'", "PRINTBATCH INTEGER DEFAULT 0"});

    exec("CREATE TABLE IF NOT EXISTS purchase_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, "
         "CTC INTEGER, "
         "AMOUNT TEXT, CARDBALANCE TEXT, DATE_TIME TEXT, STAN INTEGER, HISTORY TEXT);");
    upgradeColumns("purchase_db", {"CARDBALANCE TEXT"});

    exec("CREATE TABLE IF NOT EXISTS charge_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, "
         "CTC INTEGER, "
         "AMOUNT TEXT, CARDBALANCE TEXT, SAMBALANCE TEXT, DATE_TIME TEXT, STAN INTEGER, HISTORY "
         "TEXT, "
         "SAMID TEXT, CHARGETOOLS INTEGER);");
    upgradeColumns("charge_db",
                   {"CARDBALANCE TEXT", "SAMBALANCE TEXT", "CHARGECOMPLETED INTEGER DEFAULT 0"});

    exec("CREATE TABLE IF NOT EXISTS settel_charge_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, "
         "STAN INTEGER, "
         "SUM_TR INTEGER, COUNT_TR INTEGER, REF_NO TEXT, STATUS INTEGER, DATE TEXT, TIME TEXT);");
    upgradeColumns("settel_charge_db",
                   {"STATUS INTEGER DEFAULT 0", kZeroDate, "TIME TEXT DEFAULT '00:00'",
                    "PRINTBATCH INTEGER DEFAULT 0"});

    upgradeColumns("advice_db", {"AuthResponse TEXT"});

    exec("CREATE TABLE IF NOT EXISTS settel_setting_db (UID INTEGER PRIMARY KEY, MAX_COUNT_TR "
         "INTEGER, "
         "MAX_COUNT_DAY INTEGER);");
    runHook(schemaHooks().settlementSetting);

    exec("CREATE TABLE IF NOT EXISTS totalCTRL_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN "
         "INTEGER);");
    runHook(schemaHooks().purseTotals);

    exec("CREATE TABLE IF NOT EXISTS ctrlLogin_db (ID INTEGER PRIMARY KEY NOT NULL, STATUS INTEGER "
         "NOT NULL, "
         "DATE TEXT NOT NULL);");
    exec("CREATE TABLE IF NOT EXISTS lastLogonTime (ID INTEGER PRIMARY KEY NOT NULL, TIME DOUBLE "
         "NOT NULL);");
    exec("CREATE TABLE IF NOT EXISTS print (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
         "TRANSACTIONTYPE INTEGER NOT NULL, PAN TEXT NOT NULL, STAN TEXT NOT NULL, REFNUMBER TEXT "
         "NOT NULL, "
         "DATE TEXT NOT NULL, TIME TEXT NOT NULL, RESCODE INTEGER NOT NULL, AMOUNT TEXT NOT NULL, "
         "TERMINALID TEXT NOT NULL, MERCHANTID TEXT NOT NULL, LANGUAGE INTEGER NOT NULL, BILLID "
         "TEXT, "
         "PAYMENTID TEXT);");

    upgradeColumns("batchCTRL_db", {"STAN TEXT"});

    exec("CREATE INDEX IF NOT EXISTS print_refnumber ON print (REFNUMBER);");
    exec("CREATE INDEX IF NOT EXISTS print_stan ON print (STAN);");
    exec("CREATE INDEX IF NOT EXISTS print_rescode ON print (RESCODE);");
    // Reports read the receipts of a date range, and the purse logic looks
    // every card up in the hot list: neither may scan its whole table.
    exec("CREATE INDEX IF NOT EXISTS print_date ON print (DATE);");
    exec("CREATE INDEX IF NOT EXISTS hotlist_uidcard ON hotlist_db (UIDCARD);");

    // The reversal queue must exist before migration 4 alters it, and with
    // every column its record reads, whatever build left the file.
    exec("CREATE TABLE IF NOT EXISTS reversal_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, "
         "PROCESS_CODE TEXT, AMOUNT TEXT, STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY "
         "TEXT, "
         "NII TEXT, POSCM TEXT, TID TEXT, MID TEXT, ADDITINAL_DATA TEXT, ISVALID INTEGER, "
         "CREATIONTIME INTEGER, ISSHOWN INTEGER);");
    upgradeColumns("reversal_db", {"ISVALID INTEGER", "ISSHOWN INTEGER"});

    // The receipt store reads its 16 columns by position: ISSHOWN, then
    // SUBTYPE, behind PAYMENTID.
    upgradeColumns("print", {"ISSHOWN INTEGER", "SUBTYPE INTEGER"});

    exec("CREATE TABLE IF NOT EXISTS schema_version (id integer not null primary key, "
         "version integer not null default 0);");
    if (purse::database::schemaVersion() < 0)
        exec("INSERT INTO schema_version (id, version) VALUES (0, 0);");

    task_doMigration();
}
