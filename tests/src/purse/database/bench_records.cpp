// Lookups at full size: a card looked up in a hot list of 100 000 entries
// (with its index, and without it for comparison), and the receipt searches
// in a store holding its 5000 receipts.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alterdatabase.h"
#include "database.h"
#include "hotlist.h"
#include "ped.h"
#include "printdatabase.h"
#include "testing.h"

namespace {

// Closes the session first, then runs the SQL on a connection of its own, so the session never
// holds the file open while rows are loaded or the index is dropped.
void rawExec(const std::string &sql) {
    purse::database::testing::closeDatabase();
    sqlite3 *db = nullptr;
    sqlite3_open("transactions.db", &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The close comes before the remove: a session left open would keep working on the deleted file
// instead of the new copy.
void freshDatabase() {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
    std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Builds the whole file anew on each call: key, copied file, schema step, then rows. A run that
// dropped the index therefore leaves nothing behind for the next one.
void prepare(bool withIndex) {
    mkdir("sim", 0700);
    const unsigned char key[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10};
    ped_inject_pin_key(3, 16, key);
    freshDatabase();
    purse::installHotlistSchemaHooks();
    task_AlterDatabase();
    // Row i gets month 1 + i % 12 and day 1 + i % 28, so i = 5 is dated 1403/06/06 and no day
    // passes 28. Type 22 falls on each fourth row, 1250 of the 5000.
    rawExec(std::string(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO hotlist_db (UIDCARD) SELECT printf('636214%013d', i) FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, "
                "AMOUNT, "
                "TERMINALID, MERCHANTID, LANGUAGE, ISSHOWN, SUBTYPE) SELECT CASE i % 4 WHEN 0 THEN "
                "22 ELSE "
                "21 END, '', printf('%06d', i), printf('%012d', i), printf('1403/%02d/%02d', 1 + i "
                "% 12, "
                "1 + i % 28), '10:00:00', 0, '1000', 't', 'm', 0, 1, 0 FROM n;") +
            (withIndex ? "" : "DROP INDEX IF EXISTS hotlist_uidcard;"));
}

// Google Benchmark may call this several times to settle the iteration count; prepare then runs
// again, outside the timed loop.
void BM_HotlistLookup(benchmark::State &state) {
    prepare(state.range(0) != 0);
    int i = 0;
    for (auto _ : state) {
        hotlist h;
        // 7919 shares no factor with 100000, so the first 100000 passes ask for each entry once,
        // in scattered order: 1, 7920, 15839.
        std::snprintf(h.cardid, sizeof h.cardid, "636214%013d", 1 + (i++ * 7919) % 100000);
        benchmark::DoNotOptimize(h.select());
    }
    state.SetLabel(state.range(0) != 0 ? "indexed" : "full scan");
}
BENCHMARK(BM_HotlistLookup)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HotlistMiss(benchmark::State &state) {
    prepare(true);
    for (auto _ : state) {
        hotlist h;
        // Stored numbers all begin with 636214, so this one can't match.
        std::snprintf(h.cardid, sizeof h.cardid, "%s", "6037991234567890");
        benchmark::DoNotOptimize(h.select());
    }
}
BENCHMARK(BM_HotlistMiss)->Unit(benchmark::kMicrosecond);

void BM_ReceiptByStan(benchmark::State &state) {
    prepare(true);
    int i = 0;
    for (auto _ : state) {
        std::vector<printdatabase> rows;
        // The step of 31 visits all 5000 numbers before repeating. The text is unpadded: the
        // second pass asks for 32, while the row stores 000032.
        const std::string stan = std::to_string(1 + (i++ * 31) % 5000);
        benchmark::DoNotOptimize(printdatabase().getReceiptByStan(stan.c_str(), rows));
    }
}
BENCHMARK(BM_ReceiptByStan)->Unit(benchmark::kMicrosecond);

void BM_ReceiptByReference(benchmark::State &state) {
    prepare(true);
    int i = 0;
    for (auto _ : state) {
        std::vector<printdatabase> rows;
        // A non-const string, because &rrn[0] must give a writable, terminated buffer.
        std::string rrn = std::to_string(1 + (i++ * 31) % 5000);
        benchmark::DoNotOptimize(printdatabase().getReceipt(&rrn[0], rows));
    }
}
BENCHMARK(BM_ReceiptByReference)->Unit(benchmark::kMicrosecond);

void BM_LastTwentyOfAType(benchmark::State &state) {
    prepare(true);
    for (auto _ : state) {
        std::vector<printdatabase> rows;
        // The twenty highest-numbered rows of type 22 are 4924 to 5000.
        benchmark::DoNotOptimize(printdatabase().getLastReceipt(20, rows, false, 22));
    }
}
BENCHMARK(BM_LastTwentyOfAType)->Unit(benchmark::kMicrosecond);

void BM_MonthReport(benchmark::State &state) {
    prepare(true);
    for (auto _ : state) {
        std::vector<printdatabase> rows;
        // Month 05 holds the rows with i % 12 == 4, which makes 417, all of type 22. Search and
        // count are timed together.
        char start[] = "1403/05/01", stop[] = "1403/05/31";
        benchmark::DoNotOptimize(printdatabase().getReceipt(start, stop, rows, -1));
        benchmark::DoNotOptimize(printdatabase().getRowCount(start, stop, -1));
    }
}
BENCHMARK(BM_MonthReport)->Unit(benchmark::kMicrosecond);

} // namespace
