// The records of the kiosk's bakery sales and reports, and how each is filled
// from the comma-separated data of its command.
//
// Splitting: the data is cut at ','; every field, the last one too, ends with
// a ','; what follows the last ',' is no field. A NUL ends the data. The
// print commands drop empty fields; the purse-purchase command keeps them.
// A number is read with the usual decimal rule (leading digits, 0 when there
// are none).
#ifndef PAYTERM_APP_KIOSK_KIOSKRECORDS_H
#define PAYTERM_APP_KIOSK_KIOSKRECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "pursedata.h"

enum DefinedBreadType : int {
    BREAD_SANGAK = 0,
    BREAD_SANGAK1KONJED = 1,
    BREAD_SANGAK2KONJED = 2,
    BREAD_SANGAK2KONJED2 = 3,
    BREAD_BARBARI = 4,
    BREAD_BARBARIKONJED = 5,
    BREAD_BARBARIKONJED2 = 6,
    BREAD_LAVASH = 7,
    BREAD_TAFTON = 8,
    BREAD_NONE = 255, // no bread in this slot
};

// One bakery sale: the customer and baker receipt.
struct st_KioskReceipt {
    DefinedBreadType breadType1 = BREAD_NONE;
    std::string breadCount1, breadPrice1;
    DefinedBreadType breadType2 = BREAD_NONE;
    std::string breadCount2, breadPrice2;
    DefinedBreadType breadType3 = BREAD_NONE;
    std::string breadCount3, breadPrice3;
    bool isHaveBag = false;
    std::string bagPrice;
    std::string totalPrice; // Toman
    std::string queueType;  // "0" the single queue, anything else the multiple queue
    std::string queueNobat; // queue number
    std::string factorNumber;
    int32_t payType = 0; // 0 cash, 1 bank card, 2 bread card
    std::string userCode, firstNumber, secondNumber;
};

// A line of a report or of the last receipt.
struct KioskReportItem {
    DefinedBreadType breadType = BREAD_NONE;
    std::string count, price;
    KioskReportItem() {}
    KioskReportItem(DefinedBreadType type, const std::string &c, const std::string &p)
        : breadType(type), count(c), price(p) {}
};

struct KioskReportDate {
    std::string day, month, year;
};

// The seller's sales report.
struct KioskReport {
    enum report_type { A = 0, D = 1, R = 2 };              // all, from-to, one day
    enum payment_type { BreadCard = 0, Online = 1, Cash = 2, All = 3 };
    std::vector<KioskReportItem> items;
    bool hasBag = false;
    std::string bagPrice, bagCount;
    bool hasOtherProducts = false;
    std::string otherProductsPrice, otherProductsCount;
    std::string totalPrice, totalCount;
    bool hasFrom = false, hasTo = false;
    report_type reportType = A;
    KioskReportDate from, to;
    payment_type payType = All;
    std::string user = "1";
};

// The payments of all kiosk users.
struct KioskReportAllUsersSale {
    enum report_type { D = 0, R = 1 };
    std::string totalPrice;
    bool hasTo = false;
    report_type reportType = R;
    KioskReportDate from, to;
    std::string cash_count, cash_price, online_count, online_price, breadCard_count, breadCard_price;
};

// The last sale, reprinted.
struct KioskLastReceipt {
    enum payment_type { Cash = 0, Online = 1, BreadCard = 2 };
    std::vector<KioskReportItem> items;
    bool hasBag = false;
    std::string bagPrice, totalPrice, queueType, queueNobat, factorNumber;
    payment_type payType = Cash;
};

// A sale of other products.
struct KioskProductSaleReceipt {
    enum report_type { CASH = 0, ONLINE = 1, BREADCARD = 2 };
    std::string price = "0";
    report_type type = CASH;
};

// The balance of a bread card.
struct CardBalance {
    std::string price;
};

namespace kioskrecords {

// The fields of a command's data (length characters at most, up to a NUL).
std::vector<std::string> splitFields(const char *data, int length, bool keepEmpty);
// The usual decimal rule: blanks, a sign, leading digits; 0 without digits;
// saturated at the int range.
int number(const std::string &text);

// Command 4: false (record untouched) when fewer than 19 fields arrived.
bool parseReceipt(const char *data, int length, st_KioskReceipt &out);
// Commands 5 to 9: whatever arrived; missing fields keep their defaults.
void parseReport(const char *data, int length, KioskReport &out);
void parseProductSale(const char *data, int length, KioskProductSaleReceipt &out);
void parseLastReceipt(const char *data, int length, KioskLastReceipt &out);
void parseCardBalance(const char *data, int length, CardBalance &out);
void parseAllUsersSale(const char *data, int length, KioskReportAllUsersSale &out);

// Command 2: a purse purchase made on another device, into both records
// (reset first). 0; -20 when fewer than 5 fields arrived, the card number
// is longer than 20 characters, the amount longer than 9, the history field
// not 16 characters, or the date-time not six in-range numbers
// (year/month/day hour.minute.second, the year less 1300) read whole. On
// -20 the records are left reset.
int parsePurchase(const char *data, int length, purse::PurseData &purchase, purse::CardData &card);

} // namespace kioskrecords

#endif
