// Shared fixture code of the persistence tests: each test starts from a known
// database file in the test's working directory and a PIN pad holding a
// stored-data key.
#ifndef TESTS_PURSE_DATABASE_DBTEST_H
#define TESTS_PURSE_DATABASE_DBTEST_H

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database.h"
#include "ped.h"
#include "testing.h"

namespace dbtest {

inline const char *dbFile() {
    return "transactions.db";
}

inline std::string initDbPath() {
    return std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db";
}

// Closes the session and removes the file (and any journal left by a killed
// process).
inline void removeDatabase() {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    std::remove("transactions.db-journal");
}

inline void copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << from;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// transactions.db as the terminal's first start finds it.
inline void freshFromInit() {
    removeDatabase();
    copyFile(initDbPath(), dbFile());
}

// Runs SQL on the file directly, the session closed (a fixture of an older
// build's database).
inline void rawExec(const std::string &sql) {
    purse::database::testing::closeDatabase();
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dbFile(), &db));
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << message << "\n" << sql;
}

// One text value of a query on the session; "<null>" for NULL, "<none>"
// without a row.
inline std::string queryText(const std::string &sql) {
    purse::database::Session s;
    cppdb::result r = s.sql() << sql << cppdb::row;
    if (r.empty())
        return "<none>";
    if (r.is_null(0))
        return "<null>";
    std::string v;
    r.fetch(0, v);
    return v;
}

inline std::vector<std::string> columnsOf(const std::string &table) {
    std::vector<std::string> names;
    purse::database::Session s;
    cppdb::result r = s.sql() << "PRAGMA table_info(" + table + ");";
    while (r.next()) {
        std::string name;
        r.fetch(1, name);
        names.push_back(name);
    }
    return names;
}

// The whole content of the file as text: schema and every row.
inline std::string dump() {
    std::ostringstream out;
    purse::database::Session s;
    std::vector<std::string> tables;
    {
        cppdb::result r = s.sql() << "SELECT name, sql FROM sqlite_master ORDER BY name;";
        while (r.next()) {
            std::string name, sql;
            r.fetch(0, name);
            r.fetch(1, sql);
            out << name << ": " << sql << "\n";
            if (sql.rfind("CREATE TABLE", 0) == 0)
                tables.push_back(name);
        }
    }
    for (const std::string &t : tables) {
        cppdb::result r = s.sql() << "SELECT * FROM [" + t + "];";
        while (r.next()) {
            out << t << ":";
            for (int c = 0; c < r.cols(); ++c) {
                std::string v;
                out << " " << (r.fetch(c, v) ? v : std::string("<null>"));
            }
            out << "\n";
        }
    }
    return out.str();
}

// The stored-data key used by the tests (a test key).
inline void loadStoredDataKey(const char *hex = "112233445566778899AABBCCDDEEFF10") {
    const char *dir = std::getenv("PAYTERM_SIM_DIR");
    if (dir != nullptr)
        mkdir(dir, 0700);
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        key[i] = static_cast<unsigned char>(v);
    }
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, key));
}

// Fault-injection: ends the process at the named point (crash tests run it
// inside EXPECT_EXIT, so the test program itself lives on).
inline std::string &killPoint() {
    static std::string point;
    return point;
}

inline void killHook(const char *point) {
    if (killPoint() == point)
        _exit(77);
}

inline void killAt(const std::string &point) {
    killPoint() = point;
    purse::database::setFaultHook(killHook);
}

} // namespace dbtest

#endif
