// libFuzzer target of the stored rows read back: any column texts in a row
// of the reversal queue, the advice queue, the receipt store or either purse
// journal, read by the record classes the way the terminal reads them (the
// card number deciphered under the stored-data key) and, for the queues and
// journals, rebuilt into the frame or upload element that goes to a switch.
// The first byte picks the table; the rest are the column texts in the
// table's order, separated by 0x1F. No reader may read or write past a
// field, and every text it hands back stays terminated within its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "advice.h"
#include "alterdatabase.h"
#include "database.h"
#include "fuzzwork.h"
#include "iso8583.h"
#include "ped.h"
#include "printdatabase.h"
#include "pursejournal.h"
#include "reversal.h"
#include "utility/encryption.h"

namespace {

struct Table {
    const char *name;
    const char *key;
    std::vector<const char *> columns;
};

const Table kTables[] = {
    {"reversal_db", "UID",
     {"PAN", "PROCESS_CODE", "AMOUNT", "STAN", "LOCAL_TIME", "LOCAL_DATE", "CARD_ENTRY", "NII", "POSCM",
      "TID", "MID", "ADDITINAL_DATA", "ISVALID", "CREATIONTIME", "ISSHOWN"}},
    {"advice_db", "UID",
     {"PAN", "PROCESS_CODE", "AMOUNT", "AMOUNT2", "STAN", "LOCAL_TIME", "LOCAL_DATE", "CARD_ENTRY", "NII",
      "POSCM", "RefNumber", "AuthResponse", "TID", "MID", "YEAR", "REPEAT", "CREATIONTIME"}},
    {"print", "ID",
     {"PAN", "TRANSACTIONTYPE", "STAN", "REFNUMBER", "DATE", "TIME", "RESCODE", "AMOUNT", "TERMINALID",
      "MERCHANTID", "LANGUAGE", "BILLID", "PAYMENTID", "ISSHOWN", "SUBTYPE"}},
    {"purchase_db", "UID", {"PAN", "CTC", "AMOUNT", "CARDBALANCE", "DATE_TIME", "STAN", "HISTORY"}},
    {"charge_db", "UID",
     {"PAN", "CTC", "AMOUNT", "CARDBALANCE", "SAMBALANCE", "DATE_TIME", "STAN", "HISTORY", "SAMID",
      "CHARGETOOLS", "CHARGECOMPLETED"}},
};

// The fuzzer's test keys: stored-data key (PIN slot 3), request MAC key
// (MAC slot 2). The seeds' card numbers are enciphered under the first.
const uint8_t kStoredKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10};
const uint8_t kMacKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

bool setUp() {
    fuzzwork::enterMemoryFolder();
    fuzzwork::quiet();
    {
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
        std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ped_inject_pin_key(3, 16, kStoredKey);
    ped_inject_mac_key(2, 16, kMacKey);
    task_AlterDatabase();
    Reversal::first_init();
    Advice::first_init();
    purse::database::Session s;
    // Each input rewrites one row in place; nothing of it must outlive a
    // power cut.
    s.sql() << "PRAGMA synchronous = OFF;" << cppdb::exec;
    s.sql() << "PRAGMA journal_mode = MEMORY;" << cppdb::row;
    s.sql() << "INSERT INTO reversal_db (UID, PAN) VALUES (1, '');" << cppdb::exec;
    s.sql() << "INSERT INTO advice_db (UID, PAN) VALUES (1, '');" << cppdb::exec;
    s.sql() << "INSERT INTO print (ID, TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, AMOUNT, "
               "TERMINALID, MERCHANTID, LANGUAGE) VALUES (1, 21, '', '', '', '', '', 0, '', '', '', 0);"
            << cppdb::exec;
    s.sql() << "INSERT INTO purchase_db (UID, PAN) VALUES (1, '');" << cppdb::exec;
    s.sql() << "INSERT INTO charge_db (UID, PAN, CHARGECOMPLETED) VALUES (1, '', 0);" << cppdb::exec;
    return true;
}

template <size_t N> void terminated(const char (&field)[N]) {
    if (strnlen(field, N) >= N)
        __builtin_trap();
}

void storeRow(const Table &t, const std::vector<std::string> &texts) {
    std::string sql = std::string("UPDATE ") + t.name + " SET ";
    for (size_t i = 0; i < t.columns.size(); ++i)
        sql += std::string(i ? ", " : "") + t.columns[i] + " = ?";
    sql += std::string(" WHERE ") + t.key + " = 1;";
    purse::database::Session s;
    cppdb::statement st = s.sql() << sql;
    for (size_t i = 0; i < t.columns.size(); ++i)
        st << (i < texts.size() ? texts[i] : std::string());
    st.exec();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setUp();
    if (!ready || size < 1 || size > 4096)
        return 0;
    const unsigned which = data[0] % (sizeof kTables / sizeof kTables[0]);
    std::vector<std::string> texts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0x1F)
            texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[i]);
    }
    // The stored card number as the cipher reads it, from a copy of its own size.
    {
        const std::string stored = texts[0];
        char clear[20];
        purse::database::utility::Encryption::decryptPan(stored.c_str(), clear);
        terminated(clear);
    }
    storeRow(kTables[which], texts);

    std::vector<uint8_t> frame(2001);
    switch (which) {
    case 0: {
        Reversal r;
        terminated(r.pan);
        terminated(r.amount);
        terminated(r.additional);
        r.make_packet(frame.data());
        break;
    }
    case 1: {
        Advice a;
        if (a.selectToSendAdvice(0)) {
            terminated(a.pan);
            a.make_packet(frame.data());
        }
        break;
    }
    case 2: {
        std::vector<printdatabase> receipts;
        printdatabase().getLastReceipt(1, receipts, false, -1);
        for (const printdatabase &p : receipts) {
            terminated(p.pan);
            terminated(p.refNumber);
            terminated(p.billID);
        }
        break;
    }
    case 3: {
        purse::SaleTransaction sale;
        if (sale.selectLastTr() == 0) {
            terminated(sale.pan);
            terminated(sale.additional1);
            sale.toIso8583(frame.data());
        }
        break;
    }
    default: {
        purse::ChargeTransaction charge;
        if (charge.selectLastTr() == 0) {
            terminated(charge.pan);
            terminated(charge.additional2);
            charge.toIso8583(frame.data(), 152);
        }
        break;
    }
    }
    return 0;
}
