// The receipt store: which kinds are kept, the 5000-row cap, the searches
// with their padding rules, the filters, the refused dates and the
// enciphered card number.
#include "dbtest.h"

#include <cstring>

#include "alterdatabase.h"
#include "globaldefinitions.h"
#include "iso8583.h"
#include "printdatabase.h"
#include "sim/core.h"
#include "sim/display.h"
#include "sim/ped.h"
#include "utility/encryption.h"

namespace {

// Each test gets the initial database brought through task_AlterDatabase, with the receipt table
// emptied. Tests then add rows through addReceipt() with a packet() they can vary, or through
// fill(), which bypasses the store's own insert, and check the result both by raw SQL and by the
// store's searches.
class ReceiptStore : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::use_virtual_clock(true);
        // The PIN pad needs its key before task_AlterDatabase and before receipts are added, since
        // the card number and the voucher code are expected in enciphered form.
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        task_AlterDatabase();
        // Several checks query the table without a WHERE and the cap test expects IDs to begin at
        // 1, so no earlier row may remain.
        dbtest::rawExec("DELETE FROM print;");
        GlobalDefinitions::RightToLeft = false;
    }
    // The flag is global to the process. It is set to true outright, not to a value saved in
    // SetUp.
    void TearDown() override { GlobalDefinitions::RightToLeft = true; }

    // Builds an approved or declined packet whose other fields are fixed, so expected columns can
    // be written as literals. The zeroing leaves every field not set here empty.
    static ISO8583Packet packet(int type, int rc, const char *stan, int isg = 0) {
        ISO8583Packet p;
        std::memset(&p, 0, sizeof p);
        p.message_type = static_cast<uint8_t>(type);
        p.response_code = static_cast<uint8_t>(rc);
        std::strcpy(p.tr2, "6037991234567890=14041011234");
        std::snprintf(p.stan, sizeof p.stan, "%s", stan);
        std::strcpy(p.refNumber, "000000000123");
        std::strcpy(p.amount, "000000050000");
        std::strcpy(p.additional1, "1111111111");
        std::strcpy(p.additional2, "2222222222");
        std::strcpy(p.auditTopup, "DOC77");
        p.response_code_isg = isg;
        // Rows of kinds 23 and 27 are expected to carry SUBTYPE 3, not this raw number.
        p.message_subtype = 200005;
        // Month, day, minute and second are single digits on purpose: the stored text must be
        // padded to 1403/05/09 and 14:05:09, and the date searches compare such fixed-width text.
        dt_set(1403, 5, 9, 14, 5, 9, &p.jalaliDateTime);
        return p;
    }

    static std::string count() { return dbtest::queryText("SELECT count(*) FROM print;"); }

    // Rows written straight into the table, as a full store would hold them.
    static void fill(int rows, int rescode = 0) {
        // The recursive query counts from 1 to rows in one statement, so row 45 gets STAN 000045
        // and REFNUMBER 000000000045. The seed row is unconditional, so a count below 1 still
        // writes one row. PAN stays empty, which spares the PIN pad thousands of encipherments.
        std::string sql =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows) +
            ") INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, RESCODE, "
            "AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, ISSHOWN) SELECT 21, '', printf('%06d', i), "
            "printf('%012d', i), '1403/05/09', '10:00:00', " +
            std::to_string(rescode) + ", '1000', 't', 'm', 0, 1 FROM n;";
        dbtest::rawExec(sql);
    }
};

// The return value and the storing are separate expectations because a packet can be accepted and
// still leave no row, as kinds 23 and 27 do with isg 3. The three column texts are not compared
// when stored is false.
struct KindCase {
    int type;
    int isg;
    bool result;
    bool stored;
    const char *bill;    // BILLID as stored
    const char *payment; // PAYMENTID as stored ("<enciphered>": the stored form)
    const char *subType; // SUBTYPE as stored
};

class ReceiptKinds : public ReceiptStore, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ReceiptKinds, AreKeptOrSkippedByType) {
    const KindCase &c = GetParam();
    ISO8583Packet p = packet(c.type, 0, "000045", c.isg);
    printdatabase store;
    EXPECT_EQ(c.result, store.addReceipt(&p));
    // This has to be fatal: the queries below have no WHERE and rely on exactly one row being
    // there.
    ASSERT_EQ(c.stored ? "1" : "0", count());
    if (!c.stored)
        return;
    EXPECT_EQ(c.bill, dbtest::queryText("SELECT BILLID FROM print;"));
    const std::string payment = dbtest::queryText("SELECT PAYMENTID FROM print;");
    // The enciphered form is checked by its shape, 48 characters without the clear code inside,
    // rather than against a fixed text.
    if (std::string(c.payment) == "<enciphered>") {
        EXPECT_EQ(48u, payment.size()) << payment;
        EXPECT_EQ(std::string::npos, payment.find("2222222222"));
    } else {
        EXPECT_EQ(c.payment, payment);
    }
    EXPECT_EQ(c.subType, dbtest::queryText("SELECT SUBTYPE FROM print;"));
    // A new receipt starts as not shown; setting the mark is the separate job of setIsShown().
    EXPECT_EQ("0", dbtest::queryText("SELECT ISSHOWN FROM print;"));
    EXPECT_EQ("1403/05/09", dbtest::queryText("SELECT DATE FROM print;"));
    EXPECT_EQ("14:05:09", dbtest::queryText("SELECT TIME FROM print;"));
    EXPECT_EQ(std::to_string(c.type), dbtest::queryText("SELECT TRANSACTIONTYPE FROM print;"));
}

// Kinds 11, 24 and 28 are refused. Kinds 21 and 41 leave the bill columns NULL, 22 and 42 keep
// both identifiers in the clear, 23 enciphers the second one, and 27 puts auditTopup in BILLID
// with a payment of 0.
INSTANTIATE_TEST_SUITE_P(
    Types, ReceiptKinds,
    ::testing::Values(KindCase{11, 0, false, false, "", "", ""},
                      KindCase{24, 0, false, false, "", "", ""},
                      KindCase{28, 0, false, false, "", "", ""},
                      KindCase{21, 0, true, true, "<null>", "<null>", "<null>"},
                      KindCase{41, 0, true, true, "<null>", "<null>", "<null>"},
                      KindCase{22, 0, true, true, "1111111111", "2222222222", "<null>"},
                      KindCase{42, 0, true, true, "1111111111", "2222222222", "<null>"},
                      KindCase{23, 0, true, true, "1111111111", "<enciphered>", "3"},
                      KindCase{27, 0, true, true, "DOC77", "0", "3"},
                      KindCase{23, 3, true, false, "", "", ""},
                      KindCase{27, 3, true, false, "", "", ""}));

TEST_F(ReceiptStore, CardNumberIsStoredEncipheredWithFiveDigitsReplaced) {
    ISO8583Packet p = packet(21, 0, "000001");
    printdatabase store;
    ASSERT_TRUE(store.addReceipt(&p));
    const std::string stored = dbtest::queryText("SELECT PAN FROM print;");
    EXPECT_EQ(48u, stored.size());
    EXPECT_EQ(std::string::npos, stored.find("6037991234567890"));

    std::vector<printdatabase> rows;
    // Type -1 means no filter by kind, and reading through the store also deciphers the card
    // number.
    ASSERT_TRUE(store.getLastReceipt(1, rows, false, -1));
    const std::string pan = rows[0].pan;
    ASSERT_EQ(16u, pan.size());
    // The 16 digits split as 6037991, 23456 and 7890. The first seven and last four must survive;
    // the middle five are checked just for being digits, since their replacements are not fixed.
    EXPECT_EQ("6037991", pan.substr(0, 7));
    EXPECT_EQ("7890", pan.substr(12));
    for (char ch : pan.substr(7, 5))
        EXPECT_TRUE(ch >= '0' && ch <= '9');
    EXPECT_STREQ("000001", rows[0].stan);
    EXPECT_EQ(0, rows[0].resCode);
    EXPECT_FALSE(rows[0].isShown);
    EXPECT_STREQ("11111111", rows[0].tid); // the card host's configuration row
}

TEST_F(ReceiptStore, ReceiptWhoseCardNumberCannotBeEncipheredIsKeptWithoutIt) {
    ISO8583Packet p = packet(21, 0, "000046");
    printdatabase store;
    // The fault stays in force until it is cleared, so it covers the whole insert. Losing the card
    // number must not lose the receipt.
    sim::ped_fail(sim::PedCall::tdea);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(store.addReceipt(&p));
    const std::string console = ::testing::internal::GetCapturedStdout();
    sim::ped_clear_faults();
    EXPECT_NE(std::string::npos, console.find("could not be enciphered")) << console;
    // The warning goes to the console, so it must not carry the card number it is about.
    EXPECT_EQ(std::string::npos, console.find("6037991")) << console;
    // The column holds an empty text here, not NULL, which queryText would give as <null>.
    EXPECT_EQ("", dbtest::queryText("SELECT PAN FROM print WHERE STAN = '000046';"));
    std::vector<printdatabase> found;
    ASSERT_TRUE(store.getReceiptByStan("000046", found));
    ASSERT_EQ(1u, found.size());
    EXPECT_STREQ("000000000123", found[0].refNumber);
    EXPECT_STREQ("", found[0].pan);
}

TEST_F(ReceiptStore, VoucherCodeRestsEncipheredAndReadsBackInTheClear) {
    ISO8583Packet p = packet(23, 0, "000050");
    std::strcpy(p.additional2, "1234567890123456");
    printdatabase store;
    ASSERT_TRUE(store.addReceipt(&p));
    const std::string stored = dbtest::queryText("SELECT PAYMENTID FROM print;");
    EXPECT_EQ(48u, stored.size());
    EXPECT_EQ(std::string::npos, stored.find("1234567890123456"));
    // A row stored before the code was enciphered still reads.
    dbtest::rawExec("INSERT INTO print (TRANSACTIONTYPE, PAN, STAN, REFNUMBER, DATE, TIME, "
                    "RESCODE, AMOUNT, TERMINALID, MERCHANTID, LANGUAGE, BILLID, PAYMENTID, "
                    "ISSHOWN, SUBTYPE) VALUES (23, '', '000051', '000000000124', '1403/05/09', "
                    "'14:05:09', 0, '000000050000', 't', 'm', 0, '1111', '9876543210987654', 1, "
                    "2);");
    std::vector<printdatabase> rows;
    // Results come newest first: the row inserted by hand, 000051, is at index 0 and the
    // enciphered 000050 at index 1.
    ASSERT_TRUE(store.getLastReceipt(2, rows, false, 23));
    ASSERT_EQ(2u, rows.size());
    EXPECT_STREQ("9876543210987654", rows[0].paymentID);
    EXPECT_STREQ("1234567890123456", rows[1].paymentID);
    EXPECT_STREQ("1111111111", rows[1].billID);

    // The PIN pad that cannot encipher it: the row is kept without the code.
    ISO8583Packet q = packet(23, 0, "000052");
    std::strcpy(q.additional2, "1111222233334444");
    sim::ped_fail(sim::PedCall::tdea);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(store.addReceipt(&q));
    const std::string console = ::testing::internal::GetCapturedStdout();
    sim::ped_clear_faults();
    EXPECT_NE(std::string::npos, console.find("voucher code could not be enciphered")) << console;
    EXPECT_EQ(std::string::npos, console.find("1111222233334444"));
    EXPECT_EQ("", dbtest::queryText("SELECT PAYMENTID FROM print WHERE STAN = '000052';"));
    // Without the PIN pad's key a stored code reads as nothing, never as
    // its stored form.
    sim::ped_fail(sim::PedCall::tdea);
    // Emptied so that the size check below counts this call's rows alone.
    rows.clear();
    ASSERT_TRUE(store.getLastReceipt(3, rows, false, 23));
    sim::ped_clear_faults();
    ASSERT_EQ(3u, rows.size());
    // With three rows stored, newest first, the enciphered 000050 is now the last one. The search
    // still succeeds; just the code is blank.
    EXPECT_STREQ("000050", rows[2].stan);
    EXPECT_STREQ("", rows[2].paymentID);
}

TEST_F(ReceiptStore, TheInsertPastTheCapDropsTheOldestOnly) {
    // The rows take IDs 1 to 5000. The next insert gets 5001 and pushes out ID 1, so the count
    // stays at 5000 and the lowest ID becomes 2.
    fill(printdatabase::kMaxRows);
    ASSERT_EQ("5000", count());
    ISO8583Packet p = packet(21, 0, "999999");
    printdatabase store;
    ASSERT_TRUE(store.addReceipt(&p));
    EXPECT_EQ("5000", count());
    EXPECT_EQ("2", dbtest::queryText("SELECT min(ID) FROM print;"));
    EXPECT_EQ("999999", dbtest::queryText("SELECT STAN FROM print ORDER BY ID DESC LIMIT 1;"));
}

TEST_F(ReceiptStore, SearchesPadTheirKeysButRemovalDoesNot) {
    ISO8583Packet p = packet(23, 0, "000045");
    printdatabase store;
    ASSERT_TRUE(store.addReceipt(&p));

    std::vector<printdatabase> rows;
    // The key is padded with zeros to the six digits of a STAN, so 45 finds 000045.
    EXPECT_TRUE(store.getReceiptByStan("45", rows));
    char rrn[] = "123";
    EXPECT_TRUE(store.getReceipt(rrn, rows));
    // Both searches found the same single receipt, and the size is 2 because each search appends
    // to the vector instead of replacing its contents.
    ASSERT_EQ(2u, rows.size());
    // A row found carries its operator; the voucher's serial and code stay
    // out of it.
    for (const printdatabase &row : rows) {
        EXPECT_EQ(3, row.subType);
        EXPECT_STREQ("", row.billID);
        EXPECT_STREQ("", row.paymentID);
    }
    // Thirteen characters, one more than a reference number. Its first twelve equal the stored
    // 000000000123, so a search that cut the key to length would wrongly find the row.
    char longer[] = "0000000001234";
    EXPECT_FALSE(store.getReceipt(longer, rows));
    EXPECT_FALSE(store.getReceiptByStan("46", rows));

    // Removal compares the STAN exactly and returns false when no row matches, so a short key
    // cannot delete a receipt.
    EXPECT_FALSE(printdatabase::removeByStan("45"));
    EXPECT_EQ("1", count());
    EXPECT_TRUE(printdatabase::removeByStan("000045"));
    EXPECT_EQ("0", count());
}

TEST_F(ReceiptStore, NewestReceiptsFilterByTypeOrApproval) {
    struct {
        // Stored in this order with STAN 1 to 5, so the last entry is the newest. Three are
        // approved: 21, 23 and 22.
        int type, rc;
    } rows[] = {{21, 0}, {23, 0}, {27, 51}, {22, 0}, {21, 55}};
    int n = 0;
    for (auto r : rows) {
        ISO8583Packet p = packet(r.type, r.rc, std::to_string(++n).c_str());
        printdatabase().addReceipt(&p);
    }
    printdatabase store;
    std::vector<printdatabase> got;
    // Asking for kind 27 also brings kind 23, so two rows match; kind 23 asked for in other tests
    // is its own filter value.
    ASSERT_TRUE(store.getLastReceipt(10, got, false, 27));
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(27, got[0].transactionType); // newest first
    EXPECT_EQ(23, got[1].transactionType);
    EXPECT_STREQ("DOC77", got[0].documentNumber);
    EXPECT_STREQ("1111111111", got[1].billID);
    EXPECT_EQ(3, got[1].subType);

    got.clear();
    // The approved rows, newest first, are 22, 23 and 21, even though 27 is passed as the type.
    ASSERT_TRUE(store.getLastReceipt(10, got, true, 27)); // approval ignores the type
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(22, got[0].transactionType);

    got.clear();
    ASSERT_TRUE(store.getLastReceipt(2, got, false, -1));
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(55, got[0].resCode);

    got.clear();
    // An empty result returns false for either count, but the message appears for the request of
    // 20 and not for 5. Checking its absence first shows that the second call put it up.
    EXPECT_FALSE(store.getLastReceipt(5, got, false, 41));
    EXPECT_FALSE(sim::screen_has_text("receipt Not Found!"));
    EXPECT_FALSE(store.getLastReceipt(20, got, false, 41));
    EXPECT_TRUE(sim::screen_has_text("receipt Not Found!"));
}

TEST_F(ReceiptStore, RowsOlderThanTheShownColumnReadAsShown) {
    fill(1);
    // NULL stands for a row written before the column existed; it must not read as a receipt still
    // waiting to be shown.
    dbtest::rawExec("UPDATE print SET ISSHOWN = NULL;");
    std::vector<printdatabase> got;
    ASSERT_TRUE(printdatabase().getLastReceipt(1, got, false, -1));
    EXPECT_TRUE(got[0].isShown);
}

// Both ends of the range are inclusive, and type -1 selects all kinds. A range that is refused and
// a valid one without rows both expect false and no rows.
struct RangeCase {
    const char *start;
    const char *stop;
    int type;
    bool result;
    size_t rows;
};

class ReceiptRanges : public ReceiptStore, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ReceiptRanges, SelectOrRefuse) {
    const char *dates[] = {"1403/05/01", "1403/05/09", "1403/06/01"};
    int n = 0;
    for (const char *d : dates) {
        // The middle row is kind 23 and the outer two are kind 21, so a filter by kind gives a
        // different count from the unfiltered range.
        const int type = n == 1 ? 23 : 21;
        ++n;
        ISO8583Packet p = packet(type, 0, std::to_string(n).c_str());
        printdatabase().addReceipt(&p);
        purse::database::Session s;
        // packet() gives every receipt the same date, so each row is moved to its own day after
        // the insert. The STAN is matched as stored, unpadded.
        s.sql() << "UPDATE print SET DATE = ? WHERE STAN = ?;" << std::string(d)
                << std::to_string(n) << cppdb::exec;
    }
    const RangeCase &c = GetParam();
    std::vector<printdatabase> got;
    // The searches take writable character pointers, so the literals of the case are copied first.
    std::string start = c.start, stop = c.stop;
    printdatabase store;
    EXPECT_EQ(c.result, store.getReceipt(&start[0], &stop[0], got, c.type));
    EXPECT_EQ(c.rows, got.size());
    // The count is compared just for ranges the search accepted with rows; the others end here.
    if (std::string(c.start).substr(5, 2) == "13" || !c.result)
        return;
    EXPECT_EQ(static_cast<int32_t>(c.rows), store.getRowCount(&start[0], &stop[0], c.type));
}

// Kind 27 over the full range finds one row, the kind 23 receipt. Month 13, day 32 and a start
// after its stop are refused, while 1403/07/01 to 1403/07/30 is well formed but holds no receipt.
INSTANTIATE_TEST_SUITE_P(Dates, ReceiptRanges,
                         ::testing::Values(RangeCase{"1403/05/01", "1403/06/01", -1, true, 3},
                                           RangeCase{"1403/05/02", "1403/05/31", -1, true, 1},
                                           RangeCase{"1403/05/01", "1403/06/01", 21, true, 2},
                                           RangeCase{"1403/05/01", "1403/06/01", 27, true, 1},
                                           RangeCase{"1403/13/01", "1403/06/01", -1, false, 0},
                                           RangeCase{"1403/05/32", "1403/06/01", -1, false, 0},
                                           RangeCase{"1403/06/02", "1403/06/01", -1, false, 0},
                                           RangeCase{"1403/07/01", "1403/07/30", -1, false, 0}));

TEST_F(ReceiptStore, DateRangesUseAnIndex) {
    purse::database::Session s;
    // SQLite reports the plan without running the query. The check covers the bare comparison on
    // DATE written here, so a store query that wraps the column in a function would not be
    // covered.
    cppdb::result r =
        s.sql() << "EXPLAIN QUERY PLAN SELECT ID FROM print WHERE DATE >= ? AND DATE <= ?;"
                << std::string("1403/05/01") << std::string("1403/05/31");
    std::string plan;
    while (r.next()) {
        std::string detail;
        // Column 3, counted from 0, is the readable detail of a plan step; the steps are joined
        // because a plan can have several.
        r.fetch(3, detail);
        plan += detail;
    }
    EXPECT_NE(std::string::npos, plan.find("print_date")) << plan;
}

TEST_F(ReceiptStore, RefusedDatesAreShown) {
    std::vector<printdatabase> got;
    // Month 13 makes the start invalid while the stop is valid, so one bad end is enough to refuse
    // the search and show the message.
    char start[] = "1403/13/01", stop[] = "1403/06/01";
    EXPECT_FALSE(printdatabase().getReceipt(start, stop, got, -1));
    EXPECT_TRUE(sim::screen_has_text("INVALID FORMAT"));
}

} // namespace
