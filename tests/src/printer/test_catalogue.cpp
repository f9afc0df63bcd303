// The print catalogue: every row and response code filled in every language,
// the fixed texts as the receipts print them, each column in the encoding its
// text operation takes, and the deployment's names built in.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "multilangprint.h"
#include "print_texts.h"
#include "printcheck.h"
#include "printertest.h"

namespace {

using printtest::utf8;

// The first test crosses each catalogue row with these three values, so a language missing here
// goes unchecked by it. The value 3 is kept out because that test uses it as the unknown language.
const DefinedLanguagePrint kLanguages[] = {LangPrnt_Persian, LangPrnt_English, LangPrnt_Arabic};

// Rows whose English column holds Persian (UTF-8).
const std::set<int> kPersianEnglish = {2, 9, 19, 21, 22, 30, 31, 32, 53, 54, 55, 62, 63, 64, 67};
// Rows whose Persian and Arabic texts are UTF-8.
const std::set<int> kUtf8Rows = {25, 105, 114};

bool ascii(const char *s) {
    // The cast matters where plain char is signed: a Windows-1256 byte such as 0xC7 would be
    // negative there, compare below 0x80 and pass as ASCII. An empty text passes too.
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80)
            return false;
    return true;
}

// Well-formed UTF-8 holding Arabic letters.
bool persianUtf8(const char *s) {
    std::vector<uint32_t> cps;
    if (!printcheck::decode(s, cps))
        return false;
    // One code point of the Arabic block is enough, so digits, spaces and Latin letters may stand
    // beside it.
    for (uint32_t cp : cps)
        if (cp >= 0x600 && cp <= 0x6FF)
            return true;
    // Reached by an empty or purely Latin text: well-formed, yet not Persian.
    return false;
}

TEST(PrintCatalogue, EveryRowAndResponseCodeIsFilledInEveryLanguage) {
    // The catalogue is static and the other tests here fill it too, so this holds only if this
    // test runs before them in the process.
    EXPECT_STREQ("", clsMultiLangPrint::MessagesForPrint[0].persian) << "empty before it is filled";
    clsMultiLangPrint::initilizeMessageForPrint();
    for (int row = 0; row < MSGP_MessageCount; ++row)
        for (DefinedLanguagePrint lang : kLanguages) {
            const char *t = clsMultiLangPrint::MessagesForPrint[row].GetText(lang);
            // Fatal, since strlen below would read through a null pointer. The length check is
            // not, so one run lists all the empty rows.
            ASSERT_NE(nullptr, t);
            EXPECT_GT(std::strlen(t), 0u) << "row " << row << " language " << lang;
        }
    for (int row = 0; row < ResCode_Count; ++row)
        for (DefinedLanguagePrint lang : kLanguages) {
            const char *t = clsMultiLangPrint::ResponseCodeForPrint[row].GetText(lang);
            ASSERT_NE(nullptr, t);
            EXPECT_GT(std::strlen(t), 0u) << "response code row " << row << " language " << lang;
        }
    // An unknown language gives null and not some default column; receipttest::row and
    // receipttest::display test for that null.
    EXPECT_EQ(nullptr,
              clsMultiLangPrint::MessagesForPrint[0].GetText(static_cast<DefinedLanguagePrint>(3)));
}

struct TextCase {
    int row;
    DefinedLanguagePrint lang;
    const char *text; // UTF-8, as printed
};

class PrintCatalogueText : public ::testing::TestWithParam<TextCase> {
  protected:
    // Filled once for the suite, so a single case also works when it is run alone.
    static void SetUpTestSuite() { clsMultiLangPrint::initilizeMessageForPrint(); }
};

TEST_P(PrintCatalogueText, ReadsAsGiven) {
    const TextCase c = GetParam();
    const char *t = clsMultiLangPrint::MessagesForPrint[c.row].GetText(c.lang);
    // The English column is taken as it stands even where it holds Persian, because that Persian
    // is already UTF-8. The other two columns are converted from Windows-1256 unless the row is in
    // kUtf8Rows: MSGP_Tarikh in Arabic goes through utf8(), MSGP_CardPazirandeh in English does
    // not.
    const bool utf8Column = c.lang == LangPrnt_English ? true : kUtf8Rows.count(c.row) > 0;
    EXPECT_EQ(c.text, utf8Column ? std::string(t) : utf8(t));
}

// The comparison is exact, so double and trailing spaces count, as in "Price" with its seven
// spaces. Spell new Persian cases with Arabic yeh and kaf, as these are.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrintCatalogueText,
    ::testing::Values(
        TextCase{MSGP_AmaliatMovafagh, LangPrnt_Persian, "عمليات موفق  كد:"},
        TextCase{MSGP_AmaliatMovafagh, LangPrnt_English, "Successful Operation: "},
        TextCase{MSGP_CardPazirandeh, LangPrnt_English, "كارت پذيرنده: "},
        TextCase{MSGP_Tarikh, LangPrnt_Arabic, "التأريخ:"},
        TextCase{MSGP_ShomarePeigiri, LangPrnt_Persian, "شماره پيگيرى:"},
        TextCase{MSGP_MablaghKharid, LangPrnt_Persian, "مبلغ "},
        TextCase{MSGP_NaMovafaghForushande, LangPrnt_Persian, "رسيد فروشنده"},
        TextCase{MSGP_MessageMostarad2, LangPrnt_Arabic, "مبلغ آن طي 72 ساعت برگشت داده"},
        TextCase{MSGP_ResidMoshtari, LangPrnt_English, "Customer's receipt"},
        TextCase{MSGP_bank, LangPrnt_Persian, "بانك صادر كننده:"},
        TextCase{MSGP_Advertisment, LangPrnt_English, "Vombpay"},
        TextCase{MSGP_BillAlreadyPaid, LangPrnt_Persian, "قبض تكراري كد:"},
        TextCase{MSGP_BalanceFee, LangPrnt_Arabic, "كارمزد عمليات مانده موجودي 1206 ريال"},
        TextCase{MSGP_Price, LangPrnt_English, "Price       "},
        TextCase{MSGP_AllReport_Header, LangPrnt_Persian,
                 "ساعت    تاريخ    پيگيري            مبلغ"},
        TextCase{MSGP_HeaderSpecial, LangPrnt_Arabic, "الخاص"}));

TEST(PrintCatalogue, ResponseCodeTextsAsGiven) {
    clsMultiLangPrint::initilizeMessageForPrint();
    const ST_MultiLanguageMessage *rc = clsMultiLangPrint::ResponseCodeForPrint;
    EXPECT_EQ("صادر كننده كارت از انجام تراكنش صرفنظر كرد", utf8(rc[ResCode_1].persian));
    EXPECT_STREQ(" Successful transaction by detecting cardholder identity", rc[ResCode_8].english);
    EXPECT_STREQ("No channel to send transaction to destination", rc[ResCode_92].english);
    EXPECT_EQ("عمليات ناموفق", utf8(rc[ResCode_default].persian));
    EXPECT_STREQ("Operation failed", rc[ResCode_default].english);
    // utf8() returns an empty text when the conversion fails, so this asks for a filled text and a
    // convertible one at once.
    EXPECT_NE("", utf8(rc[ResCode_51].arabic)) << "Arabic is Windows-1256 too";
}

TEST(PrintCatalogue, EachColumnInTheEncodingItsOperationTakes) {
    clsMultiLangPrint::initilizeMessageForPrint();
    for (int row = 0; row < MSGP_MessageCount; ++row) {
        const ST_MultiLanguageMessage &m = clsMultiLangPrint::MessagesForPrint[row];
        // The sets hold bare row numbers, so a row inserted into the catalogue shifts them. The
        // check works both ways: a listed row must hold Persian and an unlisted one must be pure
        // ASCII, so translating a row means editing the set.
        if (kPersianEnglish.count(row))
            EXPECT_TRUE(persianUtf8(m.english)) << "row " << row << ": Persian kept in UTF-8";
        else
            EXPECT_TRUE(ascii(m.english)) << "row " << row;
        for (const char *t : {m.persian, m.arabic}) {
            if (kUtf8Rows.count(row))
                EXPECT_TRUE(persianUtf8(t)) << "row " << row;
            else
                EXPECT_FALSE(utf8(t).empty()) << "row " << row << " is Windows-1256";
        }
    }
    // The Persian Windows-1256 texts are not UTF-8 by accident.
    EXPECT_FALSE(persianUtf8(clsMultiLangPrint::MessagesForPrint[MSGP_Tarikh].persian));
}

TEST(PrintCatalogue, TheDeploymentsNamesAreBuiltIn) {
    clsMultiLangPrint::initilizeMessageForPrint();
    const ST_MultiLanguageMessage *m = clsMultiLangPrint::MessagesForPrint;
    // Relies on the issuer rows being numbered without gaps.
    for (int row = MSGP_Issuer1; row <= MSGP_Issuer36; ++row) {
        EXPECT_STREQ(m[row].persian, m[row].arabic) << "row " << row;
        EXPECT_TRUE(ascii(m[row].english)) << "row " << row;
        // At least one byte above 0x7F shows that the Persian column is not a copy of the English
        // name.
        EXPECT_FALSE(ascii(m[row].persian)) << "row " << row;
    }
    for (int row : {MSGP_glenvo, MSGP_samanetuvek, MSGP_braskocart}) {
        // The same name has different bytes in the two columns, Windows-1256 and UTF-8, so the
        // Persian one is converted before comparing.
        EXPECT_EQ(utf8(m[row].persian), m[row].english)
            << "one name in all three languages, row " << row;
        EXPECT_STREQ(m[row].persian, m[row].arabic);
    }
    // One call-centre number in every language of rows 41, 51 and 52.
    const std::string label = "Call Center:";
    // Cuts the first 12 characters, the length of the label, and keeps the rest with any space in
    // it. A text shorter than that makes substr throw.
    const std::string number = std::string(m[MSGP_pasokhguee].english).substr(label.size());
    // Searching for an empty string succeeds in any text, so without this stop the checks below
    // would pass whatever the rows held.
    ASSERT_FALSE(number.empty());
    for (int row : {MSGP_MessageMostarad5, MSGP_Pasokhguee2, MSGP_pasokhguee}) {
        EXPECT_NE(std::string::npos, std::string(m[row].english).find(number)) << row;
        EXPECT_NE(std::string::npos, utf8(m[row].persian).find(number)) << row;
    }
    EXPECT_NE(std::string::npos, utf8(m[MSGP_Pasokhguee2].arabic).find(number));
    EXPECT_FALSE(utf8(print_texts::glenvo_txt).empty());

    int prefixes = 0;
    for (int i = 0; i < print_texts::kIssuerPrefixesRows; ++i) {
        const print_texts::PrefixRow &p = print_texts::kIssuerPrefixes[i];
        // The row must be one of the issuer names checked above, since a prefix points to its name
        // by this number.
        EXPECT_GE(p.row, MSGP_Issuer1);
        EXPECT_LE(p.row, MSGP_Issuer36);
        EXPECT_EQ(6u, std::strlen(p.first));
        // A row counts once for its first prefix and once more if the second is not empty: one row
        // with two prefixes and one with a single prefix add up to 3.
        prefixes += 1 + (p.second[0] != '\0');
    }
    // Changes with each prefix added to or dropped from the table.
    EXPECT_EQ(45, prefixes);
}

} // namespace
