// The purse printouts from the simulated printer's draw record: receipts,
// settlement printouts and the paper check; PNGs kept under
// build/<flavour>/printouts/ for a person to open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "displaypurse.h"
#include "logictest.h"
#include "lerrors.h"
#include "printcheck.h"
#include "purselogic.h"
#include "sim/keypad.h"

namespace {

using logictest::Bench;

// Prints through the display class and then examines what the simulated printer recorded.
// Settlement tests first store rows with settelmentRow, and the STATUS column tells whether a row
// has been printed. The keep helper copies a finished picture out of the simulator for viewing and
// decides nothing about the layout.
class Printouts : public Bench {
  protected:
    static void keep(const sim::Printout &p, const std::string &name) {
        const std::string dir = std::string(PAYTERM_BINARY_ROOT) + "/printouts";
        // The result is ignored because the folder usually exists from an earlier printout. A
        // folder that could not be made shows only as a missing picture, not as a failed test.
        mkdir(dir.c_str(), 0755);
        ASSERT_FALSE(p.png.empty()) << name;
        std::ifstream in(p.png, std::ios::binary);
        std::ofstream out(dir + "/" + name + ".png", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    // Stores one settled batch as still to be printed: status 0 becomes 1 once the printout has
    // succeeded. The reference is cut to leave room for its terminating zero.
    static void settelmentRow(int batch, uint32_t stan, int sum, int count, const char *ref,
                              int printBatch = 0) {
        purse::SettelmentSale row;
        row.uid = 0;
        row.batch = batch;
        row.stan = stan;
        row.sumTransaction = sum;
        row.countTransaction = count;
        std::memset(row.refNumber, 0, sizeof row.refNumber);
        std::memcpy(row.refNumber, ref, std::min(std::strlen(ref), sizeof row.refNumber - 1));
        row.status = 0;
        std::snprintf(row.date, sizeof row.date, "%s", "1402/06/15");
        std::snprintf(row.time, sizeof row.time, "%s", "10:30:45");
        row.printBatch = printBatch;
        row.insert();
    }
    // Constructed with the fixture, before SetUp stores the terminal and merchant ids, so printing
    // has to read them at the time of the print.
    purse::DisplayPurse display;
};

// The clock plays no part here: date and time come from the purchase data. The year is counted
// from 1380, so 22 prints as 1402.
TEST_F(Printouts, APurchaseReceiptShowsTheMaskedCardAndTheGroupedAmount) {
    purse::PurseData data;
    purse::CardData card;
    std::strcpy(data.amountStr, "1234500");
    data.stan = 42;
    dt_set(22, 6, 15, 10, 30, 45, &data.transactionDate);
    std::strcpy(card.pan, "1234567890123456789");
    EXPECT_EQ(0, display.printPurchase(data, card));
    const std::vector<sim::Printout> all = printed();
    ASSERT_EQ(1u, all.size());
    const sim::Printout &p = all.back();
    EXPECT_TRUE(printcheck::clean(p, {"1234567890123456789"}));
    // Four digits, nine stars and six digits keep the full length of the 19-digit number.
    EXPECT_TRUE(p.has_text("6789*********456789"));
    EXPECT_TRUE(p.has_text("1,234,500"));
    EXPECT_TRUE(p.has_text("87654321"));     // terminal id
    EXPECT_TRUE(p.has_text("000087654"));    // the station: the merchant id from its 7th character
    EXPECT_TRUE(p.has_text("1402/06/15"));
    EXPECT_TRUE(p.has_text("10:30:45"));
    EXPECT_TRUE(p.has_text("02100000000"));  // support telephone (a deployment value)
    EXPECT_TRUE(p.has_ink(0, 40));
    keep(p, "purse_purchase");
}

// The station starts at the 7th character of the merchant id, so an id of five characters has
// none. The receipt must still print, and must not fall back to the whole id.
TEST_F(Printouts, AShortMerchantIdPrintsNoStation) {
    dbtest::rawExec("UPDATE config_db SET MID = '12345' WHERE UID = 1;");
    purse::PurseData data;
    purse::CardData card;
    std::strcpy(data.amountStr, "1000");
    std::strcpy(card.pan, "1234567890123456789");
    EXPECT_EQ(0, display.printPurchase(data, card));
    EXPECT_FALSE(printed().back().has_text("12345"));
}

// Two blocks succeed before the failure, so an error in the middle of a receipt must still reach
// the caller and not be hidden by the blocks that went well.
TEST_F(Printouts, AReceiptWhoseBlockFailedIsAFailure) {
    sim::printer_fail_after(2, 0x4); // the third block meets an empty roll
    purse::PurseData data;
    purse::CardData card;
    std::strcpy(data.amountStr, "1000");
    std::strcpy(card.pan, "1234567890123456789");
    EXPECT_EQ(-1, display.printPurchase(data, card));
}

// One printout covers both pending batches. Ranges are written with the higher number first, as in
// 5 - 4 for the batches and 18 - 17 for the stans, and the total is 8000 + 3000 = 11000. Both rows
// are then marked, which is what makes the second call find nothing.
TEST_F(Printouts, ASettlementPrintoutSpansItsBatchesAndMarksItsRows) {
    settelmentRow(4, 17, 8000, 8, "000000000001");
    settelmentRow(5, 18, 3000, 3, "000000000002");
    EXPECT_EQ(0, display.printSettelSale());
    const sim::Printout p = printed().back();
    EXPECT_TRUE(printcheck::clean(p));
    EXPECT_TRUE(p.has_text("5 - 4"));
    EXPECT_TRUE(p.has_text("18 - 17"));
    EXPECT_TRUE(p.has_text("11000"));
    EXPECT_TRUE(p.has_text("000000000001"));
    EXPECT_TRUE(p.has_text("000000000002"));
    EXPECT_EQ("1,1", dbtest::queryText("SELECT group_concat(STATUS) FROM settel_sale_db;"));
    keep(p, "purse_settelment");
    // Printed once; nothing is left to print.
    EXPECT_EQ(purse::EEr_DataIsNotExist, display.printSettelSale());
}

TEST_F(Printouts, NothingStoredPrintsNothing) {
    EXPECT_EQ(purse::EEr_DataIsNotExist, display.printSettelSale());
    EXPECT_EQ(purse::EEr_DataIsNotExist, display.printSettelCharge());
    // These two calls are not checked for a result, so the empty printer record below is the
    // evidence that they printed nothing.
    display.print_last_tr_offline(3);
    display.print_last_tr_offline(1);
    EXPECT_TRUE(printed().empty());
}

// Forty rows use batches 10 to 49 and references 1 to 40 padded to twelve digits. Finding the last
// reference shows that the list was not cut off when it went over to another block.
TEST_F(Printouts, ALongReferenceListGoesOverSeveralBlocks) {
    for (int i = 0; i < 40; ++i) {
        char ref[32];
        std::snprintf(ref, sizeof ref, "%012d", i + 1);
        settelmentRow(10 + i, 100 + i, 1000, 1, ref);
    }
    EXPECT_EQ(0, display.printSettelSale());
    const sim::Printout p = printed().back();
    EXPECT_TRUE(printcheck::clean(p)) << "no line past the page";
    EXPECT_TRUE(p.has_text("000000000040"));
    EXPECT_TRUE(p.has_text("49 - 10"));
}

// A row may be marked as printed only after the whole printout has succeeded. If it were marked
// earlier, an empty roll would lose the settlement printout for good.
TEST_F(Printouts, AFailedFooterLeavesTheBatchToPrintAgain) {
    settelmentRow(4, 17, 8000, 8, "000000000001");
    sim::printer_set_status(0x4);
    EXPECT_EQ(-1, display.printSettelSale());
    EXPECT_EQ("0", dbtest::queryText("SELECT STATUS FROM settel_sale_db;"));
    sim::printer_set_status(0);
    purse::PurseLogic logic;
    // The sales are printed first and the charges after them. The code returned here is that of
    // the missing charges, so the status read below is what proves the sales were printed.
    EXPECT_EQ(purse::EEr_DataIsNotExist, logic.printLastSettelment()) << "no charge printouts";
    EXPECT_EQ("1", dbtest::queryText("SELECT STATUS FROM settel_sale_db;"));
}

// ---- the paper check ----

TEST_F(Printouts, ThePaperCheckTakesEnterOrEsc) {
    // The check blocks until it gets a key, so each key is scripted before its call. One key
    // answers one call.
    sim::script_key(KEY_ENTER);
    EXPECT_EQ(0, display.IsPaperExist());
    sim::script_key(KEY_CANCEL);
    EXPECT_EQ(-1, display.IsPaperExist());
}

TEST_F(Printouts, ThePaperCheckGivesUpAfterAMinute) {
    sim::printer_set_status(0x4);
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(-1, display.IsPaperExist());
    // Unsigned subtraction gives the right duration even if the timer count wraps between the two
    // readings.
    const uint32_t took = sysGetTimerCount() - start;
    EXPECT_GE(took, 60000u);
    // The three seconds above the minute leave room for the last poll to finish.
    EXPECT_LT(took, 63000u);
}

TEST_F(Printouts, ThePaperCheckCountsTheKeyWaitInItsMinute) {
    // Paper, and no key: the wait for the key ends with the minute.
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(-1, display.IsPaperExist());
    // The key wait must share the minute with the paper wait. If it had a minute of its own, this
    // could take about 120000 ms.
    EXPECT_LT(sysGetTimerCount() - start, 63000u);
}

} // namespace
