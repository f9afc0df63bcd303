// Shared fixture of the receipt tests: the printer and a fresh database with
// the card host's merchant, the logo in the working directory, request
// records filled as the card flow fills them, and readers of what a printout
// holds in the terminal's spelling.
#ifndef TESTS_SRC_PRINTER_RECEIPTTEST_H
#define TESTS_SRC_PRINTER_RECEIPTTEST_H

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "datetime.h"
#include "ped.h"
#include "printdatabase.h"
#include "sim/core.h"
#include "displaylanguage.h"
#include "iso8583.h"
#include "printcheck.h"
#include "printertest.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "sim/display.h"
#include "sim/keypad.h"
#include "sim/printer.h"

namespace receipttest {

// A card of the first issuer of the deployment's prefix table: its issuer
// line prints.
constexpr const char *kPan = "6037995837261904";
constexpr const char *kTrack2 = "6037995837261904=14041011234567890";
constexpr const char *kTid = "12345678";
constexpr const char *kMid = "123456789012345";

// A text as the terminal spells Persian: Arabic yeh and kaf.
inline std::string spelled(std::string utf8) {
    for (const auto &swap : {std::make_pair(std::string("ی"), std::string("ي")),
                             std::make_pair(std::string("ک"), std::string("ك"))})
        for (size_t at = utf8.find(swap.first); at != std::string::npos;
             at = utf8.find(swap.first, at))
            utf8.replace(at, swap.first.size(), swap.second);
    return utf8;
}

// The logical texts of a printout, in drawing order.
inline std::vector<std::string> logicalTexts(const sim::Printout &p) {
    std::vector<std::string> out;
    for (const sim::PrinterEntry &e : p.entries)
        if (e.op == "text")
            out.push_back(e.logical);
    return out;
}

// The label of the successful amount band, as printed.
inline const std::string kSuccessBand = "تراكنش موفق";

// The footer's dashed rule, as long as the font lets it be.
constexpr const char *kRule = "<dashed rule>";

inline bool matches(const std::string &text, const std::string &wanted) {
    if (wanted == kRule)
        return text.size() >= 20 && text.find_first_not_of('-') == std::string::npos;
    return text == wanted;
}

// Each of `wanted` drawn in this order (others may come between); the first
// one missing otherwise. kRule stands for the footer's dashed rule.
inline ::testing::AssertionResult inOrder(const sim::Printout &p,
                                          const std::vector<std::string> &wanted) {
    const std::vector<std::string> texts = logicalTexts(p);
    size_t at = 0;
    for (const std::string &w : wanted) {
        while (at < texts.size() && !matches(texts[at], w))
            ++at;
        if (at == texts.size()) {
            ::testing::AssertionResult r = ::testing::AssertionFailure();
            r << "\"" << w << "\" missing or out of order; printed:";
            for (const std::string &t : texts)
                r << "\n  \"" << t << "\"";
            return r;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

inline bool printed(const sim::Printout &p, const std::string &text) {
    for (const std::string &t : logicalTexts(p))
        if (matches(t, text))
            return true;
    return false;
}

// The entry drawn with exactly this logical text (an empty one when none).
inline sim::PrinterEntry entry(const sim::Printout &p, const std::string &text) {
    return printtest::entryOf(p, text);
}

// A catalogue row of the print language as the draw record holds it.
inline std::string row(int r) {
    const char *t = clsMultiLangPrint::MessagesForPrint[r].GetText(GlobalDefinitions::curLangPrint);
    if (t == nullptr)
        return "";
    if (GlobalDefinitions::curLangPrint == LangPrnt_English)
        return t;
    // Windows-1256 but for the UTF-8 rows.
    return r == MSGP_NaMovafaghForushande || r == MSGP_Advertisment || r == MSGP_BillAlreadyPaid
               ? std::string(t)
               : printtest::utf8(t);
}

inline std::string display(int m) {
    const char *t =
        clsMultiMessageDisplay::MessagesForDisplay[m].GetText(GlobalDefinitions::curLangPrint);
    if (t == nullptr)
        return "";
    // English is ASCII; the toll labels are UTF-8 in every language.
    if (GlobalDefinitions::curLangPrint == LangPrnt_English || m == MesDis_NameAvareziTxt ||
        m == MesDis_ShomarePelakTxt || m == MesDis_NameSamaneTxt)
        return t;
    return printtest::utf8(t);
}

// A request record as the card flow leaves it after the reply: approved
// purchase of 1,250,000 Rials on 1399/05/06 at 14:05:09.
inline ISO8583Packet request(int type) {
    ISO8583Packet p;
    std::memset(&p, 0, sizeof p);
    p.message_type = static_cast<uint8_t>(type);
    p.response_code = 0;
    std::strcpy(p.tr2, kTrack2);
    std::strcpy(p.stan, "000045");
    std::strcpy(p.batch, "000007");
    std::strcpy(p.refNumber, "140512345678");
    std::strcpy(p.authResp, "123456");
    std::strcpy(p.amount, "000001250000");
    dt_set(1399, 5, 6, 14, 5, 9, &p.jalaliDateTime);
    return p;
}

// Everything drawn by the printouts since the start holds no full card
// number and not the digits 7 to 12 of the card.
// The merchant id and `allowed` (a 13-digit bill id) are digit runs that
// are no card number.
inline ::testing::AssertionResult noCardDigits(const std::vector<sim::Printout> &all,
                                               const std::string &pan = kPan,
                                               std::vector<std::string> allowed = {}) {
    const std::string middle = pan.substr(6, 6);
    allowed.push_back(kMid);
    for (const sim::Printout &p : all) {
        ::testing::AssertionResult clean = printcheck::clean(p, {pan}, allowed);
        if (!clean)
            return clean;
        for (const sim::PrinterEntry &e : p.entries)
            if (e.logical.find(middle) != std::string::npos ||
                e.visual.find(middle) != std::string::npos)
                return ::testing::AssertionFailure()
                       << "printout " << p.number << " holds " << middle << ": " << e.logical;
    }
    return ::testing::AssertionSuccess();
}

// The PIN pad's stored-data key (a test value), under which the receipt
// store enciphers card numbers and voucher codes.
inline void loadStoredDataKey() {
    const unsigned char key[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10};
    ASSERT_EQ(0, ped_inject_pin_key(3, 16, key));
}

// The terminal clock set to a Gregorian local date and time.
inline void setClock(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    ASSERT_TRUE(sim::set_terminal_seconds(static_cast<int64_t>(timegm(&t))));
}

// Stores a finished request as the card flow does.
inline void store(ISO8583Packet p) {
    ASSERT_TRUE(printdatabase().addReceipt(&p));
}

class ReceiptTest : public printtest::PrinterTest {
  protected:
    void SetUp() override {
        printtest::freshDatabase();
        PrinterTest::SetUp();
        printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg",
                            "shaparak_prn.jpg");
        PurseConfig config(2);
        std::snprintf(config.tid, sizeof config.tid, "%s", kTid);
        std::snprintf(config.mid, sizeof config.mid, "%s", kMid);
        std::snprintf(config.mName, sizeof config.mName, "%s", "فروشگاه نمونه");
        std::snprintf(config.mName_En, sizeof config.mName_En, "%s", "Sample Store");
        std::snprintf(config.phone, sizeof config.phone, "%s", "02188776655");
        std::snprintf(config.receptL3, sizeof config.receptL3, "%s", "با سپاس از خرید شما");
        config.balanceInqueryFee = 1206;
        config.update();
        std::memset(cardno, 0, sizeof cardno);
        loadStoredDataKey();
        sim::clear_keys();
        sim::reset_sound_counts();
        Display_SetLanguage(LangPrnt_English);
    }
    void TearDown() override {
        sim::clear_keys();
        Display_SetLanguage(LangPrnt_Persian);
        purse::database::testing::closeDatabase();
        PrinterTest::TearDown();
    }
    static void language(DefinedLanguagePrint lang) { Display_SetPrintLanguage(lang); }
    static bool rtl() { return GlobalDefinitions::RightToLeftPrint; }
};

} // namespace receipttest

#endif
