// The balance-fee box reads the fee from the card host's row of the terminal
// configuration record.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "alterdatabase.h"
#include "database.h"
#include "displaylanguage.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "sim/core.h"
#include "sim/display.h"
#include "testing.h"

namespace {

// Works on a real transactions.db in the working directory, built once for the suite. Each test
// writes its fees there, and the message display reads them back through its own access to the
// database.
class BalanceFeeBox : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The terminal's first start: the initial database, then the schema step.
        purse::database::testing::closeDatabase();
        // The database is closed first, since a connection still open would keep using the removed
        // file.
        std::remove("transactions.db");
        {
            // The block ends the life of both streams, so the copy is flushed and closed before
            // the schema step opens it.
            std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
            ASSERT_TRUE(in.good()) << "the initial database is built with the database library";
            std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        task_AlterDatabase();
        clsMultiMessageDisplay::initilizeMessageForDisplay();
    }
    void SetUp() override
    {
        sim::use_virtual_clock(true);
        sim::reset_display();
        lcdCls();
    }
    void TearDown() override
    {
        // Language and font outlast a test, so Persian is put back for whatever runs next.
        Display_SetLanguage(LangPrnt_Persian);
        setFontForLanguage(-1);
    }
    static void set_fee(long long fee, unsigned row)
    {
        purse::database::Session s;
        s.sql() << "UPDATE config_db SET BALANCE_INQUERY_FEE = ? WHERE UID = ?" << fee << row << cppdb::exec;
    }
};

TEST_F(BalanceFeeBox, ShowsTheCardHostsFee)
{
    // Both rows get a fee and they differ, so 1206 on the screen can only have come from row 2.
    set_fee(1206, 2);
    set_fee(77, 1);
    Display_SetLanguage(LangPrnt_English);
    setFontForLanguage(-1);
    EXPECT_EQ(0, show_message(0, 2, 0x40, EMessage_balance_fee));
    EXPECT_EQ("Fee 1206 Rial", sim::screen_rows()[2]);

    // In Persian the number stands in the UTF-8 fee text, reordered.
    Display_SetLanguage(LangPrnt_Persian);
    setFontForLanguage(-1);
    lcdCls();
    show_message(0, 2, 0x40, EMessage_balance_fee);
    const std::string row = sim::screen_rows()[2];
    EXPECT_NE(std::string::npos, row.find("1206")) << row;
    // A percent sign left in the row would mean the text was shown without its number filled in.
    EXPECT_EQ(std::string::npos, row.find('%')) << row;
}

} // namespace
