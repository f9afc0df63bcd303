// The details report of 1000 stored receipts on the simulated printer, from
// the rows read out of the store to the last block handed, without the PNG
// encoding of the printout (the terminal's own work). The simulator's state
// goes to $PAYTERM_SIM_DIR (default "sim" here); run from a folder of its
// own.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "datetime.h"
#include "displaylanguage.h"
#include "iso8583.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "newprinter.h"
#include "ped.h"
#include "printdatabase.h"
#include "receiptframe.h"
#include "reports.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/printer.h"
#include "testing.h"

namespace {

using Dfb::NewPrinter;

void freshDatabase() {
    purse::database::testing::closeDatabase();
    std::remove("transactions.db");
    std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
    std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// 1000 sales of one day, stored as the terminal stores them: one through
// the store, the rest copies of it.
bool prepare(std::vector<printdatabase> &rows) {
    mkdir("sim", 0700);
    sim::use_virtual_clock(true);
    sim::set_setting("printer_png", "0");
    sim::reset_printer();
    const unsigned char key[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10};
    ped_inject_pin_key(3, 16, key);
    freshDatabase();
    clsMultiMessageDisplay::initilizeMessageForDisplay();
    clsMultiLangPrint::initilizeMessageForPrint();
    Display_SetPrintLanguage(LangPrnt_Persian);
    if (sim::dfb() == nullptr || NewPrinter::initialize() != 0)
        return false;
    ISO8583Packet p;
    std::memset(&p, 0, sizeof p);
    p.message_type = 21;
    std::strcpy(p.tr2, "6037995837261904=1404101");
    std::strcpy(p.stan, "000001");
    std::strcpy(p.refNumber, "140512345678");
    std::strcpy(p.amount, "000001250000");
    dt_set(1399, 5, 6, 14, 5, 9, &p.jalaliDateTime);
    printdatabase store;
    if (!store.addReceipt(&p))
        return false;
    purse::database::testing::closeDatabase();
    sqlite3 *db = nullptr;
    sqlite3_open("transactions.db", &db);
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                 "INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, "
                 "AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, ISSHOWN, SUBTYPE) "
                 "SELECT TRANSACTIONTYPE, PAN, printf('%06d', i), REFNUMBER, DATE, TIME, RESCODE, "
                 "AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, ISSHOWN, SUBTYPE "
                 "FROM print, n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    char start[] = "1399/05/01", stop[] = "1399/05/31";
    return store.getReceipt(start, stop, rows, -1) && rows.size() == 1000;
}

void BM_DetailsReport1000Rows(benchmark::State &state) {
    static std::vector<printdatabase> rows;
    static const bool ready = prepare(rows);
    if (!ready)
        return state.SkipWithError("no store or no printer");
    int handoffs = 0;
    for (auto _ : state) {
        char start[] = "1399/05/01", stop[] = "1399/05/31";
        print_all_reportRightToLeft(start, stop, rows, -1);
        state.PauseTiming();
        // A report of this size is some 13 MB of dots: the simulator keeps
        // no more than one of them.
        handoffs = sim::printer_handoffs();
        sim::reset_printer();
        state.ResumeTiming();
    }
    state.counters["handoffs"] = handoffs;
}
BENCHMARK(BM_DetailsReport1000Rows)->Unit(benchmark::kMillisecond);

} // namespace
