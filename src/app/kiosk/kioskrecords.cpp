// Filling the kiosk records from their commands' data.
#include "kioskrecords.h"

#include <climits>
#include <cstring>

#include "cardinterface.h"
#include "errors.h"

namespace kioskrecords {
namespace {

// Field i of the fields, or the empty text when it did not arrive.
struct Fields {
    std::vector<std::string> f;
    bool has(std::size_t i) const { return i < f.size(); }
    // The reference points into f or at the shared empty text, so it must not outlive this object.
    const std::string &at(std::size_t i) const {
        static const std::string none;
        return has(i) ? f[i] : none;
    }
    // A missing field and an empty one both give '\0', which matches no letter or digit the
    // parsers compare with.
    char first(std::size_t i) const { return has(i) && !f[i].empty() ? f[i][0] : '\0'; }
};

// The cast checks no range: "255" becomes BREAD_NONE, and a number outside the enum is carried on
// unchanged.
DefinedBreadType breadType(const std::string &text) { return static_cast<DefinedBreadType>(number(text)); }

// The date arrives year first and takes fields i to i + 2; callers check that all three arrived.
void date(const Fields &f, std::size_t i, KioskReportDate &d) {
    d.year = f.at(i);
    d.month = f.at(i + 1);
    d.day = f.at(i + 2);
}

// Digits only, the whole text; false for an empty one.
bool allDigits(const std::string &s) {
    // Without this test the loop below would accept an empty text, since it would find no wrong
    // character.
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// year/month/day hour.minute.second, six numbers, each whole and in range;
// the year is the Jalali year less 1300, held as its offset from 1380.
bool purchaseTime(const std::string &text, DateTime &out) {
    // Starting with one empty part keeps back() valid. Two separators in a row leave an empty
    // part, which allDigits refuses later.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '/' || c == '.' || c == ' ')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() != 6)
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        // allDigits shuts out the signs and blanks that number() would accept, and three digits at
        // most keep the value far from saturation.
        if (!allDigits(parts[static_cast<std::size_t>(i)]) || parts[static_cast<std::size_t>(i)].size() > 3)
            return false;
        v[i] = number(parts[static_cast<std::size_t>(i)]);
    }
    // A sent year of 103 stands for 1403 and is held as 23; 80 to 143 is the accepted span. Hour,
    // minute and second need no lower check because digits alone cannot give a negative number.
    const int yearOffset = v[0] - 80;
    if (yearOffset < 0 || yearOffset > 63 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 ||
        v[4] > 59 || v[5] > 59)
        return false;
    // The output is first touched here, after every check has passed.
    dt_reset(&out);
    out.year = static_cast<unsigned>(yearOffset);
    out.month = static_cast<unsigned>(v[1]);
    out.day = static_cast<unsigned>(v[2]);
    out.hour = static_cast<unsigned>(v[3]);
    out.minute = static_cast<unsigned>(v[4]);
    out.second = static_cast<unsigned>(v[5]);
    return true;
}

} // namespace

// "5,,7," gives "5" and "7" with keepEmpty false, so later fields move down one index; with true
// the empty middle field keeps its place. "5,7" without a closing comma gives only "5".
std::vector<std::string> splitFields(const char *data, int length, bool keepEmpty) {
    std::vector<std::string> out;
    if (data == nullptr || length <= 0)
        return out;
    std::string current;
    for (int i = 0; i < length && data[i] != '\0'; ++i) {
        if (data[i] != ',') {
            current += data[i];
            continue;
        }
        if (keepEmpty || !current.empty())
            out.push_back(current);
        current.clear();
    }
    return out;
}

int number(const std::string &text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication within long long. The cap is one
        // above INT_MAX so that "-2147483648" still reaches INT_MIN exactly; the positive case is
        // cut back to INT_MAX at the return.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool parseReceipt(const char *data, int length, st_KioskReceipt &out) {
    const Fields f{splitFields(data, length, false)};
    if (f.f.size() < 19)
        return false;
    // Filling a fresh record means that nothing from an earlier sale in out survives the
    // assignment.
    st_KioskReceipt r;
    r.breadType1 = breadType(f.at(0));
    r.breadCount1 = f.at(1);
    r.breadPrice1 = f.at(2);
    r.breadType2 = breadType(f.at(3));
    r.breadCount2 = f.at(4);
    r.breadPrice2 = f.at(5);
    r.breadType3 = breadType(f.at(6));
    r.breadCount3 = f.at(7);
    r.breadPrice3 = f.at(8);
    r.isHaveBag = f.first(9) == '1';
    r.bagPrice = f.at(10);
    r.totalPrice = f.at(11);
    r.queueType = f.at(12);
    r.queueNobat = f.at(13);
    r.factorNumber = f.at(14);
    r.payType = number(f.at(15));
    r.userCode = f.at(16);
    r.firstNumber = f.at(17);
    r.secondNumber = f.at(18);
    out = r;
    return true;
}

// Walks the fields with one cursor, i, each section starting where the last one stopped.
// "0,2,3000,K,1,1,500,M,0,3500,3,A,T,1," gives one bread line, a bag (count 1, price 500), no
// other products, total 3500 with count 3, report type A, payment All and user "1".
void parseReport(const char *data, int length, KioskReport &out) {
    const Fields f{splitFields(data, length, false)};
    std::size_t i = 0;
    bool bagSeen = false, otherSeen = false;
    // The bread lines carry no count, so the K and M groups, in either order, mark their end. Once
    // both are seen the loop must stop, or the totals would be taken for another bread line.
    while (f.has(i + 2) && !(bagSeen && otherSeen)) {
        const char c = f.first(i);
        if (c == 'K' || c == 'M') {
            const char flag = f.first(i + 1);
            // The flag may be the character '1' or the byte 1. A present group also needs its
            // count and price, four fields in all; an absent one takes only the letter and the
            // flag.
            const bool present = (flag == '1' || flag == 1) && f.has(i + 3);
            if (c == 'K') {
                bagSeen = true;
                if (present) {
                    out.hasBag = true;
                    out.bagCount = f.at(i + 2);
                    out.bagPrice = f.at(i + 3);
                }
            } else {
                otherSeen = true;
                if (present) {
                    out.hasOtherProducts = true;
                    out.otherProductsCount = f.at(i + 2);
                    out.otherProductsPrice = f.at(i + 3);
                }
            }
            i += present ? 4 : 2;
        } else {
            out.items.emplace_back(breadType(f.at(i)), f.at(i + 1), f.at(i + 2));
            i += 3;
        }
    }
    // The two totals are taken together or not at all, and the cursor moves only when they were.
    if (f.has(i + 1)) {
        out.totalPrice = f.at(i);
        out.totalCount = f.at(i + 1);
        i += 2;
    }
    if (f.has(i)) {
        // D needs six date fields after it and R three. When nothing matches, i stays put and the
        // same field is looked at next as the payment type.
        const char c = f.first(i);
        if (c == 'A') {
            out.reportType = KioskReport::A;
            out.hasFrom = out.hasTo = false;
            i += 1;
        } else if (c == 'D' && f.has(i + 6)) {
            out.reportType = KioskReport::D;
            date(f, i + 1, out.from);
            date(f, i + 4, out.to);
            out.hasFrom = out.hasTo = true;
            i += 7;
        } else if (c == 'R' && f.has(i + 3)) {
            out.reportType = KioskReport::R;
            date(f, i + 1, out.from);
            out.hasFrom = true;
            out.hasTo = false;
            i += 4;
        }
    }
    // The payment letter is read only when another field follows it, so a single remaining field
    // is taken as the user. An unknown letter keeps the default but is still stepped over.
    if (f.has(i + 1)) {
        switch (f.first(i)) {
        case 'C': out.payType = KioskReport::BreadCard; break;
        case 'S': out.payType = KioskReport::Online; break;
        case 'N': out.payType = KioskReport::Cash; break;
        case 'T': out.payType = KioskReport::All; break;
        default: break;
        }
        i += 1;
    }
    if (f.has(i))
        out.user = f.at(i);
}

void parseProductSale(const char *data, int length, KioskProductSaleReceipt &out) {
    const Fields f{splitFields(data, length, false)};
    // Price and type are needed together; otherwise the record keeps its defaults, "0" and CASH.
    if (!f.has(1))
        return;
    out.price = f.at(0);
    switch (f.first(1)) {
    case '0': out.type = KioskProductSaleReceipt::CASH; break;
    case '1': out.type = KioskProductSaleReceipt::ONLINE; break;
    case '2': out.type = KioskProductSaleReceipt::BREADCARD; break;
    default: break;
    }
}

void parseLastReceipt(const char *data, int length, KioskLastReceipt &out) {
    const Fields f{splitFields(data, length, false)};
    std::size_t i = 0;
    // Seven fields follow the bread lines, so a line is read only while at least eight remain.
    // With 13 fields, lines start at 0 and 3 and the tail runs from 6 to 12.
    for (; f.has(i + 7); i += 3) {
        const DefinedBreadType kind = breadType(f.at(i));
        // An empty slot is left out of the items, yet its three fields are still stepped over.
        if (kind != BREAD_NONE)
            out.items.emplace_back(kind, f.at(i + 1), f.at(i + 2));
    }
    if (f.has(i))
        out.hasBag = f.first(i) == '1';
    if (f.has(i + 1))
        out.bagPrice = f.at(i + 1);
    if (f.has(i + 2))
        out.totalPrice = f.at(i + 2);
    if (f.has(i + 3))
        out.queueType = f.at(i + 3);
    if (f.has(i + 4))
        out.queueNobat = f.at(i + 4);
    if (f.has(i + 5))
        out.factorNumber = f.at(i + 5);
    switch (f.first(i + 6)) {
    case '1': out.payType = KioskLastReceipt::Online; break;
    case '2': out.payType = KioskLastReceipt::BreadCard; break;
    default: break; // '0', another character or nothing: cash
    }
}

void parseCardBalance(const char *data, int length, CardBalance &out) {
    const Fields f{splitFields(data, length, false)};
    if (f.has(0))
        out.price = f.at(0);
}

void parseAllUsersSale(const char *data, int length, KioskReportAllUsersSale &out) {
    const Fields f{splitFields(data, length, false)};
    std::size_t i = 0;
    // The order of this table is the order on the wire: cash, online, bread card, each with its
    // count before its price.
    std::string *pairs[3][2] = {{&out.cash_count, &out.cash_price},
                                {&out.online_count, &out.online_price},
                                {&out.breadCard_count, &out.breadCard_price}};
    for (auto &p : pairs) {
        if (f.has(i + 1)) {
            *p[0] = f.at(i);
            *p[1] = f.at(i + 1);
            i += 2;
        }
    }
    if (f.has(i))
        out.totalPrice = f.at(i);
    i += 1;
    if (f.has(i)) {
        const char c = f.first(i);
        // The range counts only with all its date fields; otherwise reportType, from, to and hasTo
        // stay as the caller passed them.
        if (c == 'D' && f.has(i + 6)) {
            out.reportType = KioskReportAllUsersSale::D;
            date(f, i + 1, out.from);
            date(f, i + 4, out.to);
            out.hasTo = true;
        } else if (c == 'R' && f.has(i + 3)) {
            out.reportType = KioskReportAllUsersSale::R;
            date(f, i + 1, out.from);
            out.hasTo = false;
        }
    }
}

int parsePurchase(const char *data, int length, purse::PurseData &purchase, purse::CardData &card) {
    // Both records are cleared before any check, so every early return leaves no data of a former
    // purchase in them.
    purchase.reset();
    card.reset();
    // Empty fields are kept here, so the date-time is at index 4 even when an earlier field is
    // blank.
    const Fields f{splitFields(data, length, true)};
    if (f.f.size() < 5)
        return EEr_InvalidFormat;
    const std::string &pan = f.at(0), &history = f.at(1), &amount = f.at(2);
    DateTime when;
    // Card number and amount must be shorter than their arrays, which leaves room for an end mark;
    // memcpy writes none, so that rests on the resets above. The history has a fixed size and must
    // fill its array exactly.
    if (pan.size() >= sizeof card.pan || history.size() != sizeof card.history ||
        amount.size() >= sizeof purchase.amountStr || !purchaseTime(f.at(4), when))
        return EEr_InvalidFormat;
    std::memcpy(card.pan, pan.data(), pan.size());
    std::memcpy(card.history, history.data(), sizeof card.history);
    // Must follow the copy above, since it works from card.history.
    purse::CardInterface::makeFromHistory(card.history, card.historyStr);
    std::memcpy(purchase.amountStr, amount.data(), amount.size());
    const int balance = number(f.at(3));
    // A negative balance becomes 0; cast directly, -1 would turn into 4294967295.
    card.balance = balance < 0 ? 0u : static_cast<uint32_t>(balance);
    purchase.transactionDate = when;
    return 0;
}

} // namespace kioskrecords
