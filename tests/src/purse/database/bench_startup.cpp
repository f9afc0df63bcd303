// Start-up cost of the database: compaction, session open and the schema
// step on a database holding 5000 stored receipts and full queues.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "alterdatabase.h"
#include "database.h"
#include "ped.h"
#include "testing.h"

namespace {

// Loads the rows through a direct connection, with the session closed, so that the timed code is
// the first to open the finished file through the session.
void fill() {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    {
        // The inner block ends the streams' lives, which flushes and closes the copy before SQLite
        // opens it.
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db",
                         std::ios::binary);
        std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    sqlite3 *db = nullptr;
    sqlite3_open("transactions.db", &db);
    // One transaction covers all 5400 inserts; without it SQLite would commit each statement
    // separately, and filling would take far longer.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    const std::string pan(48, 'A');
    for (int i = 0; i < 5000; ++i) {
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, "
                      "RESCODE, AMOUNT, "
                      "TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, ISSHOWN, SUBTYPE) "
                      "VALUES (21, '%s', "
                      "'%06d', '%012d', '1405/09/30', '12:00:00', 0, '000000010000', '11111111', "
                      "'111111111111111', 0, '', '', 1, 0);",
                      pan.c_str(), i, i);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    for (int i = 0; i < 200; ++i) {
        // Both inserts share one buffer and one sqlite3_exec call. The text must stay below 512
        // bytes, or snprintf cuts it off.
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO reversal_db (PAN, PROCESS_CODE, AMOUNT, STAN, ISVALID, "
                      "CREATIONTIME) VALUES "
                      "('%s', '000000', '000000010000', '%06d', 1, 0);"
                      "INSERT INTO advice_db (PAN, PROCESS_CODE, AMOUNT, AMOUNT2, STAN, REPEAT, "
                      "CREATIONTIME) "
                      "VALUES ('%s', '000000', '000000010000', '000000010000', '%06d', 0, 0);",
                      pan.c_str(), i, pan.c_str(), i);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    // Needed before the close, which would otherwise roll back every row.
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The file is filled once per call, ahead of the timed loop, so each later pass reopens it as the
// pass before left it.
void BM_StartupCompactionAndSchema(benchmark::State &state) {
    const char *dir = std::getenv("PAYTERM_SIM_DIR");
    if (dir != nullptr)
        mkdir(dir, 0700);
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ped_inject_pin_key(3, 16, key);
    fill();
    for (auto _ : state) {
        // Ends the previous pass's session so that the next line has to open the database again;
        // the time of this close counts in the result.
        purse::database::testing::closeDatabase();
        purse::Pool::Database(); // compacts and opens
        task_AlterDatabase();
    }
    // The last pass leaves its session open, so it is closed here, outside the timing.
    purse::database::testing::closeDatabase();
}

} // namespace

BENCHMARK(BM_StartupCompactionAndSchema)->Unit(benchmark::kMillisecond);
