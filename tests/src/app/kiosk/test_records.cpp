// The kiosk records filled from their commands' comma-separated data: the
// field split, each command's record, and the purse purchase of command 2
// with fields that are missing, too long or malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "kioskrecords.h"

namespace {

using kioskrecords::splitFields;

// Counts bytes, including a NUL inside the string, and converts to the int length that the parsers
// take.
int len(const std::string &s) { return static_cast<int>(s.size()); }

// A comma ends a field rather than separating two, so text after the last comma is dropped: "5,3"
// gives just "5". The other record tests rely on this, which is why their data ends with a comma.
TEST(KioskFields, EveryFieldEndsWithAComma) {
    // The four commas of ",,7,," make four fields when empty ones are kept, and one otherwise. In
    // the last row a NUL ends the reading before the length does: "2" has met no comma by then, so
    // "1" alone is left. That row needs the explicit 7, as a plain literal would be cut at the
    // NUL.
    const struct {
        std::string data;
        bool keepEmpty;
        std::vector<std::string> fields;
    } kCases[] = {
        {",,7,,", false, {"7"}},
        {",,7,,", true, {"", "", "7", ""}},
        {"5,3", false, {"5"}},
        {"5,3,", false, {"5", "3"}},
        {"", false, {}},
        {"abc", true, {}},
        {std::string("1,2\0,3,", 7), false, {"1"}},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.fields, splitFields(c.data.data(), len(c.data), c.keepEmpty)) << c.data;
    // A null pointer gives no fields, even when the length says 5.
    EXPECT_TRUE(splitFields(nullptr, 5, false).empty());
    EXPECT_EQ(std::vector<std::string>{"1"}, splitFields("1,2,", 2, false)) << "only `length` characters";
}

// Leading blanks and a sign are accepted, reading stops at the first other character, and text
// without leading digits gives 0. Values beyond the int range are held at its ends.
TEST(KioskFields, NumbersTakeTheirLeadingDigits) {
    EXPECT_EQ(250, kioskrecords::number("250"));
    EXPECT_EQ(12, kioskrecords::number(" 12abc"));
    EXPECT_EQ(0, kioskrecords::number("x1"));
    EXPECT_EQ(-7, kioskrecords::number("-7"));
    EXPECT_EQ(2147483647, kioskrecords::number("99999999999999999999"));
    // Written as a subtraction because 2147483648 does not fit an int, so the negated literal
    // would have a wider type.
    EXPECT_EQ(-2147483647 - 1, kioskrecords::number("-99999999999999999999"));
}

TEST(KioskRecords, ProductSaleNeedsTwoFields) {
    KioskProductSaleReceipt r;
    kioskrecords::parseProductSale("250,1,", 6, r);
    EXPECT_EQ("250", r.price);
    EXPECT_EQ(KioskProductSaleReceipt::ONLINE, r.type);
    // A new record for each call, so that the defaults can be seen. Type 5 is unknown: the price
    // is taken and the type stays CASH.
    KioskProductSaleReceipt kept;
    kioskrecords::parseProductSale("250,5,", 6, kept);
    EXPECT_EQ("250", kept.price);
    EXPECT_EQ(KioskProductSaleReceipt::CASH, kept.type);
    KioskProductSaleReceipt single;
    // With one field nothing is taken, not even the price that is there: it stays at its default
    // "0".
    kioskrecords::parseProductSale("250,", 4, single);
    EXPECT_EQ("0", single.price);
    EXPECT_EQ(KioskProductSaleReceipt::CASH, single.type);
}

TEST(KioskRecords, TheBakeryReceiptTakesNineteenFields) {
    // Three breads of kind, count and price make 9 fields, the bag flag and price 11, the total
    // 12, the two queue fields 14, and the last five 19. Kind 255 is BREAD_NONE and keeps its
    // slot. The total is 12500 + 8000 + 500 = 21000.
    const std::string data = "0,5,12.500,255,0,0,4,2,8000,1,500,21000,0,17,F-33,1,U7,B2,D9,";
    st_KioskReceipt r;
    ASSERT_TRUE(kioskrecords::parseReceipt(data.data(), len(data), r));
    EXPECT_EQ(BREAD_SANGAK, r.breadType1);
    // The price is kept as text with its dot; the parser does not turn it into a number.
    EXPECT_EQ("12.500", r.breadPrice1);
    EXPECT_EQ(BREAD_NONE, r.breadType2);
    EXPECT_EQ(BREAD_BARBARI, r.breadType3);
    EXPECT_TRUE(r.isHaveBag);
    EXPECT_EQ("500", r.bagPrice);
    EXPECT_EQ("21000", r.totalPrice);
    EXPECT_EQ("0", r.queueType);
    EXPECT_EQ("17", r.queueNobat);
    EXPECT_EQ("F-33", r.factorNumber);
    EXPECT_EQ(1, r.payType);
    EXPECT_EQ("U7", r.userCode);
    EXPECT_EQ("B2", r.firstNumber);
    EXPECT_EQ("D9", r.secondNumber);

    // Carries a marker so that a refusal can be seen to leave the record as it was.
    st_KioskReceipt untouched;
    untouched.userCode = "kept";
    // Cuts off the last field with its comma, leaving 18 complete fields; cutting only the comma
    // would have the same effect.
    const std::string shortData = data.substr(0, data.rfind("D9,"));
    EXPECT_FALSE(kioskrecords::parseReceipt(shortData.data(), len(shortData), untouched)) << "18 fields";
    EXPECT_EQ("kept", untouched.userCode);
}

TEST(KioskRecords, TheSalesReportReadsBreadLinesBagOtherProductsTotalsDatesKindAndUser) {
    // The data is bread triples up to K, the bag flag with count and price if set, M and the other
    // products likewise, total and count, then the kind A, D or R with its dates, the payment
    // letter and the user. D needs six date fields; with five no date is taken, and a 1403 ends up
    // as the user. The last row's bag flag is the byte 1, not the digit '1', and counts as set
    // too.
    const struct {
        const char *name;
        std::string data;
        std::size_t items;
        bool bag, other;
        const char *total, *count;
        KioskReport::report_type type;
        // The first and the last of the six date fields, so dates read one place off would show.
        // In the data the year comes first.
        const char *fromYear, *toDay;
        KioskReport::payment_type pay;
        const char *user;
    } kCases[] = {
        {"all kinds, no dates", "0,5,2500,4,2,3000,K,1,3,600,M,1,2,9000,15100,10,A,S,2,", 2, true, true, "15100", "10",
         KioskReport::A, "", "", KioskReport::Online, "2"},
        {"from-to", "7,1,100,K,0,M,0,100,1,D,1403,1,2,1403,1,9,N,4,", 1, false, false, "100", "1", KioskReport::D,
         "1403", "9", KioskReport::Cash, "4"},
        {"one day", "8,1,50,K,0,M,0,50,1,R,1403,5,6,C,1,", 1, false, false, "50", "1", KioskReport::R, "1403", "",
         KioskReport::BreadCard, "1"},
        {"a D with five fields only", "8,1,50,K,0,M,0,50,1,D,1403,5,6,1403,5,", 1, false, false, "50", "1",
         KioskReport::A, "", "", KioskReport::All, "1403"},
        {"user and kind missing", "8,1,50,K,0,M,0,50,1,", 1, false, false, "50", "1", KioskReport::A, "", "",
         KioskReport::All, "1"},
        {"nothing", "", 0, false, false, "", "", KioskReport::A, "", "", KioskReport::All, "1"},
        {"a bag flag of byte 1", std::string("K,\x01,4,800,M,0,1,1,"), 0, true, false, "1", "1", KioskReport::A, "",
         "", KioskReport::All, "1"},
    };
    for (const auto &c : kCases) {
        // New for each case, so that what a short line leaves out shows as a default and not as
        // the previous case's value.
        KioskReport r;
        kioskrecords::parseReport(c.data.data(), len(c.data), r);
        EXPECT_EQ(c.items, r.items.size()) << c.name;
        EXPECT_EQ(c.bag, r.hasBag) << c.name;
        EXPECT_EQ(c.other, r.hasOtherProducts) << c.name;
        EXPECT_EQ(c.total, r.totalPrice) << c.name;
        EXPECT_EQ(c.count, r.totalCount) << c.name;
        EXPECT_EQ(c.type, r.reportType) << c.name;
        EXPECT_EQ(c.fromYear, r.from.year) << c.name;
        EXPECT_EQ(c.toDay, r.to.day) << c.name;
        // The second date is marked as present for kind D and no other.
        EXPECT_EQ(c.type == KioskReport::D, r.hasTo) << c.name;
        EXPECT_EQ(c.pay, r.payType) << c.name;
        EXPECT_EQ(c.user, r.user) << c.name;
    }
    // The first case once more, for the fields that the table has no columns for.
    KioskReport r;
    const std::string data = "0,5,2500,4,2,3000,K,1,3,600,M,1,2,9000,15100,10,A,S,2,";
    kioskrecords::parseReport(data.data(), len(data), r);
    // An ASSERT, because items[1] is read next and must exist.
    ASSERT_EQ(2u, r.items.size());
    EXPECT_EQ(BREAD_BARBARI, r.items[1].breadType);
    EXPECT_EQ("3", r.bagCount);
    EXPECT_EQ("600", r.bagPrice);
    EXPECT_EQ("2", r.otherProductsCount);
    EXPECT_EQ("9000", r.otherProductsPrice);
}

TEST(KioskRecords, TheLastReceiptDropsBreadOfKind255) {
    // The middle bread has kind 255 and is left out of the list, unlike in the bakery receipt,
    // where it keeps its slot. The third bread, kind 7, therefore becomes items[1]. The total fits
    // the two that remain: 1000 + 900 + 400 = 2300.
    const std::string data = "0,2,1000,255,1,1,7,3,900,1,400,2300,1,12,F9,2,";
    KioskLastReceipt r;
    kioskrecords::parseLastReceipt(data.data(), len(data), r);
    ASSERT_EQ(2u, r.items.size());
    EXPECT_EQ(BREAD_LAVASH, r.items[1].breadType);
    EXPECT_EQ("900", r.items[1].price);
    EXPECT_TRUE(r.hasBag);
    EXPECT_EQ("400", r.bagPrice);
    EXPECT_EQ("2300", r.totalPrice);
    EXPECT_EQ("1", r.queueType);
    EXPECT_EQ("12", r.queueNobat);
    EXPECT_EQ("F9", r.factorNumber);
    EXPECT_EQ(KioskLastReceipt::BreadCard, r.payType);
    KioskLastReceipt shortOne;
    // Two fields do not make up even one bread, so the list stays empty and the payment stays
    // Cash.
    kioskrecords::parseLastReceipt("0,1,", 4, shortOne);
    EXPECT_TRUE(shortOne.items.empty());
    EXPECT_EQ(KioskLastReceipt::Cash, shortOne.payType);
}

TEST(KioskRecords, AllUsersSaleAndCardBalance) {
    // Three pairs of count and price, their total 300 + 400 + 500 = 1200, then the kind and its
    // dates, year first.
    const std::string data = "3,300,4,400,5,500,1200,D,1403,1,1,1403,1,30,";
    KioskReportAllUsersSale r;
    kioskrecords::parseAllUsersSale(data.data(), len(data), r);
    EXPECT_EQ("3", r.cash_count);
    EXPECT_EQ("500", r.breadCard_price);
    EXPECT_EQ("1200", r.totalPrice);
    EXPECT_EQ(KioskReportAllUsersSale::D, r.reportType);
    EXPECT_TRUE(r.hasTo);
    EXPECT_EQ("30", r.to.day);
    // The kind stays at its default R, the one-day report, when the data does not reach it.
    KioskReportAllUsersSale missing;
    kioskrecords::parseAllUsersSale("3,", 2, missing);
    EXPECT_EQ("3", missing.totalPrice) << "a single field is the total";
    EXPECT_EQ(KioskReportAllUsersSale::R, missing.reportType);
    KioskReportAllUsersSale none;
    kioskrecords::parseAllUsersSale("", 0, none);
    EXPECT_EQ("", none.totalPrice);

    CardBalance b;
    // The balance is the first field; the second does not disturb it.
    kioskrecords::parseCardBalance("45000,9,", 8, b);
    EXPECT_EQ("45000", b.price);
}

TEST(KioskRecords, ThePursePurchaseOfCommandTwo) {
    const std::string history = "ABCDEFGHIJKLMNOP";
    // Card number, 16 bytes of history, amount, balance, then date and time. The year counts from
    // 1300, so 103 is 1403, and is stored as years after 1380.
    const std::string good = "6037991234567890123," + history + ",1500,198500,103/05/06 14.05.03,";
    purse::PurseData p;
    purse::CardData c;
    ASSERT_EQ(0, kioskrecords::parsePurchase(good.data(), len(good), p, c));
    EXPECT_STREQ("6037991234567890123", c.pan);
    // The length is given because the history is 16 raw bytes and is not read as a terminated
    // string.
    EXPECT_EQ(history, std::string(reinterpret_cast<const char *>(c.history), 16));
    EXPECT_NE('\0', c.historyStr[0]);
    EXPECT_STREQ("1500", p.amountStr);
    EXPECT_EQ(198500u, c.balance);
    EXPECT_EQ(23u, p.transactionDate.year) << "1403 is 23 years after 1380";
    EXPECT_EQ(5u, p.transactionDate.month);
    EXPECT_EQ(6u, p.transactionDate.day);
    EXPECT_EQ(14u, p.transactionDate.hour);
    EXPECT_EQ(5u, p.transactionDate.minute);
    EXPECT_EQ(3u, p.transactionDate.second);
    // Before 1400 the year has two digits.
    const std::string older = "1," + history + ",1,0,99/12/29 23.59.59,";
    ASSERT_EQ(0, kioskrecords::parsePurchase(older.data(), len(older), p, c));
    // 1300 + 99 = 1399, which is 19 years after 1380. The same two records are filled again, so
    // the new values replace those of the first purchase.
    EXPECT_EQ(19u, p.transactionDate.year);

    // Each row breaks one rule in a line that is otherwise good. The history must be exactly 16
    // bytes, so both 15 and 17 are refused, and year 79 is 1379, one before the first that can be
    // stored.
    const struct {
        const char *name;
        std::string data;
    } kRefused[] = {
        {"four fields", "1," + history + ",1500,0,"},
        {"card number of 21", std::string(21, '1') + "," + history + ",1500,0,103/05/06 14.05.03,"},
        {"amount of 10", "1," + history + ",1234567890,0,103/05/06 14.05.03,"},
        {"history of 15", "1," + history.substr(1) + ",1500,0,103/05/06 14.05.03,"},
        {"history of 17", "1," + history + "Q,1500,0,103/05/06 14.05.03,"},
        {"a seventh number", "1," + history + ",1500,0,103/05/06 14.05.03.1,"},
        {"seconds missing", "1," + history + ",1500,0,103/05/06 14.05,"},
        {"month 13", "1," + history + ",1500,0,103/13/06 14.05.03,"},
        {"minute 60", "1," + history + ",1500,0,103/05/06 14.60.03,"},
        {"a letter", "1," + history + ",1500,0,103/05/0x 14.05.03,"},
        {"year before 1380", "1," + history + ",1500,0,79/05/06 14.05.03,"},
        {"two blanks", "1," + history + ",1500,0,103/05/06  14.05.03,"},
    };
    // The records still hold the purchase parsed above when the loop starts, so the empty strings
    // below show that a refusal clears them and leaves no old card number or amount behind.
    for (const auto &r : kRefused) {
        EXPECT_EQ(EEr_InvalidFormat, kioskrecords::parsePurchase(r.data.data(), len(r.data), p, c)) << r.name;
        EXPECT_STREQ("", c.pan) << r.name;
        EXPECT_STREQ("", p.amountStr) << r.name;
    }
    // 20 characters fit the card number, 9 the amount.
    const std::string full = std::string(20, '2') + "," + history + ",123456789,0,103/05/06 14.05.03,";
    // One character more in either field is refused above: 21 for the card number, 10 for the
    // amount. It also shows that the records can be used again after a refusal.
    EXPECT_EQ(0, kioskrecords::parsePurchase(full.data(), len(full), p, c));
}

} // namespace
