// The terminal printouts through the draw record, in the three print
// languages: the version printout (also without paper), the configuration
// printout by connection type, merchant-copy setting, network settings (and
// a network read that fails) and clock, the two notices, and the two
// management printouts print_Receipt prints for types 81 and 82.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "connectionconfig.h"
#include "pos_net.h"
#include "pos_printer.h"
#include "print_texts.h"
#include "receipts.h"
#include "receipttest.h"
#include "sim/net.h"
#include "terminalprintouts.h"

namespace {

using namespace receipttest;
using printtest::lastPrintout;

// Stores settings, picks a print language, calls a print function and compares the recorded
// drawing with the wanted texts, their order, font, inverse flag and position. The fixture writes
// the addresses and fixes the clock; its static helpers then rewrite stored records, so they have
// to run before the print call that reads them. The simulated printer, the network and the logo
// file outlast a single call, which is why the language loops reset the printer on each turn and
// faults are undone afterwards. The leading blank of this constant is part of the printed text.
constexpr const char *kVersion = " V 0.1.5";

class Printouts : public ReceiptTest {
  protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        // A case may switch the network read failure on and does not switch it off itself, so the
        // reset runs both before and after a test.
        sim::reset_net();
        PurseConfig config(2);
        std::snprintf(config.mAddress, sizeof config.mAddress, "%s", "تهران، خیابان آزادی");
        // The Arabic printouts take this address too: their cases want "Azadi St, Tehran".
        std::snprintf(config.mAddress_En, sizeof config.mAddress_En, "%s", "Azadi St, Tehran");
        config.update();
        // Jalali 1399/05/06 09:05:03.
        setClock(2020, 7, 27, 9, 5, 3);
    }
    void TearDown() override {
        sim::reset_net();
        ReceiptTest::TearDown();
    }
    // Fills the LAN fields and the dial-up fields whatever the type is. A line of the other type
    // missing from the printout therefore shows that the type was followed, not that the value was
    // empty.
    static void connection(unsigned type) {
        ConnectionConfig conn(2);
        // In the cases below, 1 brings HDLC, prefix and phone, 2 brings server IP and port, and 3
        // brings none of these.
        conn.connectiontype = type;
        std::snprintf(conn.ip, sizeof conn.ip, "%s", "203.0.113.7");
        conn.port1 = 8010;
        std::snprintf(conn.phone1, sizeof conn.phone1, "%s", "88776655");
        conn.prefix = "9";
        conn.update();
    }
    // Changes one field of the stored record and keeps the rest: the configuration cases still
    // find the address that SetUp wrote. Zero prints as switched off, while 1 and 7 both print as
    // active.
    static void merchantCopy(unsigned value) {
        PurseConfig config(2);
        config.mReceipt = value;
        config.update();
    }
    static void network() {
        NET_IPV4_CONFIG net;
        // Members not filled in below are stored as zero instead of whatever was on the stack.
        std::memset(&net, 0, sizeof net);
        std::strcpy(net.ip, "192.0.2.10");
        std::strcpy(net.mask, "255.255.255.0");
        std::strcpy(net.gateway, "192.0.2.1");
        std::strcpy(net.dns, "192.0.2.53");
        // A failed ASSERT leaves just this helper; the calling test is marked as failed but goes
        // on to print.
        ASSERT_EQ(0, NetSetTCPIPCfg(0, &net));
    }
};

// ---- version ----

TEST_F(Printouts, VersionInEachLanguageAndWithoutPaper) {
    const struct {
        DefinedLanguagePrint lang;
        std::vector<std::string> wanted;
        const char *png;
    } cases[] = {
        {LangPrnt_Persian,
         {"فروشگاه نمونه", "نشاني:", "تهران، خیابان آزادی", "ورژن", kVersion, "پيكربندي",
          "شناسه پايانه", kTid, "شناسه مشتري", kMid, kRule},
         "version_fa"},
        {LangPrnt_English,
         {"Sample Store", "Address", "Azadi St, Tehran", "VERSION", kVersion, "CONFIGURATION",
          std::string("TERMINAL : ") + kTid, std::string("MERCHANT : ") + kMid, kRule},
         "version_en"},
        {LangPrnt_Arabic,
         {"Address", "Azadi St, Tehran", "VERSION", kVersion, "CONFIGURATION",
          std::string("TERMINAL : ") + kTid},
         "version_ar"},
    };
    for (const auto &c : cases) {
        language(c.lang);
        sim::reset_printer();
        EXPECT_EQ(0, print_Receipt_Version());
        const auto all = printtest::done();
        ASSERT_EQ(1u, all.size());
        // at(0) throws on a printout without entries, so an empty one fails the test instead of
        // reading past the end.
        EXPECT_NE("logo", all[0].entries.at(0).op) << "no logo";
        EXPECT_TRUE(inOrder(all[0], c.wanted));
        // The Persian printout has no "VERSION" text to look up, so the font is checked for the
        // other two languages.
        if (c.lang != LangPrnt_Persian) {
            EXPECT_EQ("courbd.ttf", entry(all[0], "VERSION").font);
        }
        EXPECT_TRUE(noCardDigits(all));
        printtest::keepPng(all[0], c.png);
    }
    sim::printer_set_status(PRINTER_STATUS_NO_PAPER);
    EXPECT_EQ(0, print_Receipt_Version()) << "its hand-offs are not acted on";
    // The printer state is shared by the whole process; left without paper, it would make later
    // tests fail.
    sim::printer_set_status(0);
}

// ---- configuration ----

struct ConfigCase {
    // Becomes part of the test's name and of the PNG's file name, so it must be unique and hold
    // nothing but letters, digits and underscores.
    const char *name;
    DefinedLanguagePrint lang;
    unsigned connectionType;
    unsigned mReceipt;
    bool networkFails;
    std::vector<std::string> wanted;
    std::vector<std::string> absent;
};

// Googletest prints a parameter through this operator when a case fails; without it the failure
// would show the struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const ConfigCase &c) {
    return os << c.name;
}

// WithParamInterface adds the parameter to an existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class Configuration : public Printouts, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Configuration, PrintsTheTerminalsSettings) {
    const ConfigCase &c = GetParam();
    language(c.lang);
    connection(c.connectionType);
    merchantCopy(c.mReceipt);
    // The addresses are stored in the failing cases as well, and before the failure is switched
    // on. A missing "Local IP" line then comes from the failed read, not from an empty
    // configuration.
    network();
    sim::set_eth_read_fails(c.networkFails);
    // A failed network read is no error for the caller: the address lines are left out and the
    // result is still 0.
    EXPECT_EQ(0, print_Receipt_config());
    const auto all = printtest::done();
    ASSERT_EQ(1u, all.size());
    const sim::Printout &p = all[0];
    EXPECT_EQ("logo", p.entries.at(0).op);
    EXPECT_TRUE(inOrder(p, c.wanted));
    for (const std::string &text : c.absent)
        EXPECT_FALSE(printed(p, text)) << "\"" << text << "\" printed";
    // The clock: the date at the right, the time at the left on its line.
    const sim::PrinterEntry date = entry(p, "1399/5/6 ");
    // This printout does not pad its numbers: 09:05:03 comes out as "9:5:3" and month 05 as "5".
    const sim::PrinterEntry time = entry(p, "9:5:3");
    EXPECT_EQ(date.y, time.y);
    EXPECT_EQ("right", date.align);
    EXPECT_EQ("courbd.ttf", time.font) << "the body in the English font";
    if (!c.networkFails) {
        // Each address on the line of its label.
        for (const auto &pairOf : {std::make_pair("Local IP", "192.0.2.10"),
                                   std::make_pair("Subnet Mask", "255.255.255.0"),
                                   std::make_pair("Gateway", "192.0.2.1")})
            EXPECT_EQ(entry(p, pairOf.first).y, entry(p, pairOf.second).y) << pairOf.first;
    }
    EXPECT_TRUE(noCardDigits(all));
    printtest::keepPng(p, std::string("config_") + c.name);
}

// The wanted texts pin the wording as printed, mixed languages included: the Arabic printout has
// an English merchant-copy line and a Persian version label. The two blanks in "VERSION :  V
// 0.1.5" are the one after the colon and the one that starts the version text.
const ConfigCase kConfigs[] = {
    {"lan_fa", LangPrnt_Persian, 2, 1, false,
     {"فروشگاه نمونه", "نشاني:", "تهران، خیابان آزادی", "چاپ رسيد پذيرنده:  فعال",
      "ورژن :  V 0.1.5", "تنظيمات ترمينال", "1399/5/6 ", "9:5:3", "شناسه پايانه : 12345678",
      "شناسه مشتري : 123456789012345", "S/N: 1A2B3C4D", "نوع ارتباط ", "اينترنت",
      "server IP: 203.0.113.7", "server port: 8010", "Local IP", "192.0.2.10", "Subnet Mask",
      "255.255.255.0", "Gateway", "192.0.2.1", kRule},
     {"Merchant Receipt :  Active"}},
    {"dialup_en_copy_off", LangPrnt_English, 1, 0, false,
     {"Address", "Azadi St, Tehran", "Merchant Receipt :  Deactive", "VERSION :  V 0.1.5",
      "CONFIGURATION", "TERMINAL : 12345678", "MERCHANT : 123456789012345", "S/N: 1A2B3C4D",
      "CONNECTION TYPE", "HDLC", "PREFIX : 9", "PHONE1 NUMBER : 88776655", "Local IP", kRule},
     {"server IP: 203.0.113.7"}},
    {"gprs_ar_copy_7_network_fails", LangPrnt_Arabic, 3, 7, true,
     {"العنوان:", "Azadi St, Tehran", "Merchant Receipt :  Active", "ورژن :  V 0.1.5",
      "تنظيمات ترمينال", "نوع ارتباط ", kRule},
     {"Local IP", "Subnet Mask", "Gateway", "HDLC", "LAN", "تلفن", "اينترنت", "PREFIX : 9",
      "server IP: 203.0.113.7"}},
    {"dialup_fa_copy_off_network_fails", LangPrnt_Persian, 1, 0, true,
     {"چاپ رسيد پذيرنده:  غير فعال", "نوع ارتباط ", "تلفن", "PREFIX : 9"},
     {"Local IP"}},
};

INSTANTIATE_TEST_SUITE_P(Settings, Configuration, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<ConfigCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(Printouts, ConfigurationLogoAndBodyFaults) {
    // Removes the copy in the working directory, where the print functions look for the logo.
    std::remove("shaparak_prn.jpg");
    EXPECT_EQ(-2590, print_Receipt_config());
    EXPECT_EQ(-2590, print_Receipt_config_succes());
    EXPECT_EQ(-2590, print_Receipt_doRegister());
    EXPECT_TRUE(printtest::done().empty()) << "nothing printed without the logo";
    // Put back from the build directory at once, because the fault below has to strike after the
    // logo has been printed.
    printtest::copyFile(std::string(PAYTERM_BINARY_ROOT) + "/shaparak_prn.jpg",
                        "shaparak_prn.jpg");
    // Logo and merchant block printed, then the body's hand-off meets the
    // printer out of paper.
    sim::printer_fail_after(2, PRINTER_STATUS_NO_PAPER);
    // Two hand-offs succeed and the third finds no paper. Unlike the version printout, this one
    // passes the printer's failure on to its caller.
    EXPECT_EQ(-4, print_Receipt_config());
    sim::printer_set_status(0);
}

// ---- notices ----

TEST_F(Printouts, MerchantInformationAndKeyNotices) {
    {
        // The ids as stored, blanks included.
        PurseConfig config(2);
        std::snprintf(config.tid, sizeof config.tid, "%s", "1234567 ");
        config.update();
    }
    const struct {
        DefinedLanguagePrint lang;
        std::vector<std::string> info, keys;
    } cases[] = {
        {LangPrnt_Persian,
         {"فروشگاه نمونه", kRule, "دريافت اطلاعات پذيرنده با", "موفقيت انجام شد",
          "شناسه پايانه : 1234567 ", "شناسه فروشنده : 123456789012345", kRule},
         {"فروشگاه نمونه", "دريافت كليد با", "موفقيت انجام شد", kRule}},
        {LangPrnt_English,
         {"Sample Store", "Merchant Info received successfully", "Terminal id : 1234567 ",
          "Merchant id : 123456789012345", kRule},
         {"Sample Store", "Key received successfully", kRule}},
        {LangPrnt_Arabic, {"Merchant Info received successfully"}, {"Key received successfully"}},
    };
    // Indexed by the language value below, so the order must follow the enum's numbering: Persian,
    // English, Arabic.
    const char *names[] = {"fa", "en", "ar"};
    for (const auto &c : cases) {
        language(c.lang);
        sim::reset_printer();
        EXPECT_EQ(0, print_Receipt_config_succes());
        // No printer reset between the two calls: the first notice is all[0] and the second
        // all[1].
        EXPECT_EQ(0, print_Receipt_doRegister());
        const auto all = printtest::done();
        ASSERT_EQ(2u, all.size());
        EXPECT_EQ("logo", all[0].entries.at(0).op);
        EXPECT_TRUE(inOrder(all[0], c.info));
        EXPECT_TRUE(inOrder(all[1], c.keys));
        EXPECT_TRUE(noCardDigits(all));
        printtest::keepPng(all[0], std::string("notice_merchant_info_") + names[c.lang]);
        printtest::keepPng(all[1], std::string("notice_keys_") + names[c.lang]);
    }
}

// ---- the management replies through print_Receipt ----

TEST_F(Printouts, RegistrationReplyPrintsTheFailurePrintoutAlone) {
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        connection(2);
        sim::reset_printer();
        ISO8583Packet p = request(82);
        p.response_code = 12;
        // The result tells whether printing worked; the refusal code 12 in the packet does not
        // change it.
        EXPECT_EQ(0, print_Receipt(&p));
        const auto all = printtest::done();
        ASSERT_EQ(1u, all.size());
        const sim::Printout &out = all[0];
        EXPECT_EQ("logo", out.entries.at(0).op);
        // The same English texts are wanted under both languages. 14:05:09 is the packet's time,
        // since the terminal's clock stands at 09:05:03, and here the date is padded with zeros.
        EXPECT_TRUE(inOrder(out, {"Getting Configuration Failed", "Terminal ID ", kTid,
                                  "Merchant ID ", kMid, "Connection type", " LAN ",
                                  "1399/05/06", "14:05:09", "Reponse Code : 12"}));
        EXPECT_TRUE(entry(out, "Getting Configuration Failed").inverse);
        EXPECT_TRUE(entry(out, "Reponse Code : 12").inverse);
        EXPECT_FALSE(printed(out, kRule)) << "no footer";
        EXPECT_TRUE(noCardDigits(all));
        printtest::keepPng(out, lang == LangPrnt_Persian ? "registration_failed_fa"
                                                         : "registration_failed_en");
    }
}

TEST_F(Printouts, ConfigurationReplyPrintsTheConfiguringNoticeInPersianWhiteOnBlack) {
    for (DefinedLanguagePrint lang : {LangPrnt_Persian, LangPrnt_English}) {
        language(lang);
        sim::reset_printer();
        ISO8583Packet p = request(81);
        EXPECT_EQ(0, print_Receipt(&p));
        const auto all = printtest::done();
        ASSERT_EQ(1u, all.size());
        const sim::Printout &out = all[0];
        const std::string company = printtest::utf8(print_texts::glenvo_txt);
        // Of these texts, just the merchant name follows the language. The rule is listed twice
        // because one stands above that name and one below it.
        EXPECT_TRUE(inOrder(out, {"در حال پيكربندى", "پايانه:", kTid, "پذيرنده:", kMid,
                                  "1399/05/06", "14:05:09", company, kRule,
                                  lang == LangPrnt_Persian ? "فروشگاه نمونه" : "Sample Store",
                                  kRule}));
        for (const std::string &text : {std::string("در حال پيكربندى"), company})
            EXPECT_TRUE(entry(out, text).inverse) << text;
        // A rule is recorded by its op, so the entries are searched for an inverse one instead of
        // looking up a text.
        bool rule = false;
        for (const sim::PrinterEntry &e : out.entries)
            rule = rule || (e.op == "rule" && e.inverse);
        EXPECT_TRUE(rule) << "the rule under the identity";
        EXPECT_TRUE(noCardDigits(all));
        printtest::keepPng(out, lang == LangPrnt_Persian ? "configuring_fa" : "configuring_en");
    }
}

} // namespace
