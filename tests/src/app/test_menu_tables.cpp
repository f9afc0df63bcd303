// The menu-tree tables after createMenus in each screen language.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "globaldefinitions.h"
#include "menus.h"

namespace {

// A menu table as the sweep sees it. rows points at the live global array, so an entry shows
// whatever the last createMenus call wrote, while rowCount is the capacity and items the number of
// leading rows that must hold text.
struct Table {
    const char *name;
    char (*rows)[kMenuRowSize];
    std::size_t rowCount;
    std::size_t items; // the same in every language
};

// The argument must be the array itself: sizeof has to see the whole array for the division by
// kMenuRowSize to give its number of rows, and a pointer would give a wrong count. The stringized
// name is what failure messages print.
#define TABLE(t, n)                                                                                \
    Table {                                                                                        \
#t, t, sizeof(t) / kMenuRowSize, n                                                         \
    }

const Table kTables[] = {
    TABLE(main_menu, 3),
    TABLE(manager_menu, 7),
    TABLE(cashier_menu, 9),
    TABLE(report_menu, 6),
    TABLE(typeLastReport_menu, 4),
    TABLE(manual_menu, 4),
    TABLE(supervisor_menu, 2),
    TABLE(operation_menu, 2),
    TABLE(operation_purse_menu, 6),
    TABLE(payment_menu, 4),
    TABLE(pre_paid_menu, 3),
    TABLE(select_chargeType_menu, 2),
    TABLE(topup_operation_menu, 2),
    TABLE(HAMRAH_menu, 4),
    TABLE(IRANCEL_menu, 4),
    TABLE(RIGHTEL_menu, 5),
    TABLE(TALIA_menu, 3),
    TABLE(DRAVIK_menu, 3),
    TABLE(terminal_menu, 10),
};

// Windows-1256 text as UTF-8; "" when it does not decode.
std::string fromCp1256(const char *text) {
    // iconv_open reports failure as (iconv_t)-1, not as null, hence the cast in the check below.
    iconv_t cd = iconv_open("UTF-8", "CP1256");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string in(text);
    // One Windows-1256 byte becomes at most three UTF-8 bytes, so four for each is enough. The
    // extra byte is never offered to iconv and stays zero, which ends the string: 10 input bytes
    // give a buffer of 41, of which 40 are offered.
    std::vector<char> out(in.size() * 4 + 1, '\0');
    char *src = in.data();
    std::size_t srcLeft = in.size();
    char *dst = out.data();
    std::size_t dstLeft = out.size() - 1;
    // iconv moves src and dst forward as it converts, so the result is read from the start of out
    // and not from dst.
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        return "";
    return std::string(out.data());
}

// One letter is enough, so a row such as "100000 ريالى" passes in spite of its digits. The loop
// variable is unsigned because a signed char would make 0xD8 negative and the range check would
// never match. An empty string, which is also what a failed decode gives, holds no script and
// fails the caller's check.
bool holdsArabicScript(const std::string &utf8) {
    // Arabic-block letters are encoded with lead bytes 0xD8 to 0xDB.
    for (unsigned char c : utf8)
        if (c >= 0xD8 && c <= 0xDB)
            return true;
    return false;
}

// createMenus takes no argument, so the language globals have to be set before it runs. Any value
// other than English counts as right to left.
void fill(DefinedLanguagePrint lang) {
    GlobalDefinitions::curLang = lang;
    GlobalDefinitions::RightToLeft = lang != LangPrnt_English;
    createMenus();
}

class MenuTables : public ::testing::TestWithParam<DefinedLanguagePrint> {};

TEST_P(MenuTables, EveryTableHoldsItsItemsAndEmptyRowsAfter) {
    fill(GetParam());
    for (const Table &t : kTables) {
        for (std::size_t i = 0; i < t.rowCount; ++i) {
            const char *row = t.rows[i];
            // strnlen returns kMenuRowSize when a row has no terminating zero. This has to be an
            // ASSERT: the string reads below would otherwise run on into the next row.
            ASSERT_LT(strnlen(row, kMenuRowSize), kMenuRowSize) << t.name << " row " << i;
            if (i >= t.items) {
                EXPECT_EQ(row[0], '\0') << t.name << " row " << i;
                continue;
            }
            ASSERT_NE(row[0], '\0') << t.name << " row " << i;
            // No Persian keheh (0x98): the terminal's texts write it as kaf.
            EXPECT_EQ(std::strchr(row, '\x98'), nullptr) << t.name << " row " << i;
            if (GetParam() == LangPrnt_English) {
                for (const char *p = row; *p; ++p)
                    EXPECT_EQ(static_cast<unsigned char>(*p) & 0x80, 0) << t.name << " row " << i;
            } else if (t.rows != terminal_menu || GetParam() == LangPrnt_Persian) {
                // terminal_menu is checked here in Persian only, because its Arabic table holds
                // Latin text, such as "Terminal ID" in row 0.
                const std::string utf8 = fromCp1256(row);
                EXPECT_TRUE(holdsArabicScript(utf8)) << t.name << " row " << i << ": " << utf8;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MenuTables,
                         ::testing::Values(LangPrnt_Persian, LangPrnt_English, LangPrnt_Arabic),
                         [](const ::testing::TestParamInfo<DefinedLanguagePrint> &info) {
                             return info.param == LangPrnt_Persian   ? std::string("Persian")
                                    : info.param == LangPrnt_English ? std::string("English")
                                                                     : std::string("Arabic");
                         });

TEST(MenuTexts, ReadAsTheOperatorExpects) {
    // The table pointers refer to the globals, so each expected text is compared with what the
    // fill of its own case has just written.
    const struct {
        DefinedLanguagePrint lang;
        char (*table)[kMenuRowSize];
        int item;
        // Windows-1256 decodes its kaf to U+0643, so the expected texts must be spelt with that
        // letter. The Persian keheh U+06A9 looks alike but would not compare equal.
        const char *utf8;
    } cases[] = {
        {LangPrnt_English, main_menu, 0, "Customer"},
        {LangPrnt_English, cashier_menu, 8, "Merchant Receipt"},
        {LangPrnt_English, manager_menu, 5, "Reset cashier PWD "},
        {LangPrnt_English, RIGHTEL_menu, 4, "500000 Rial"},
        {LangPrnt_English, typeLastReport_menu, 3, "all"},
        {LangPrnt_Persian, main_menu, 1, "فروشگاه"},
        {LangPrnt_Persian, manager_menu, 2, "كليدگذارى"},
        {LangPrnt_Persian, report_menu, 1, "چاپ 20 تراكنش آخر"},
        {LangPrnt_Persian, HAMRAH_menu, 3, "100000 ريالى"},
        {LangPrnt_Persian, topup_operation_menu, 1, "شارژ شگفت انگيز"},
        {LangPrnt_Persian, terminal_menu, 9, "دريافت پيكربندي"},
        {LangPrnt_Arabic, main_menu, 1, "أمين الصندوق"},
        {LangPrnt_Arabic, supervisor_menu, 1, "إعادة تعيين كلمة مرور أمين الصندوق"},
        {LangPrnt_Arabic, terminal_menu, 0, "Terminal ID"},
        {LangPrnt_Arabic, DRAVIK_menu, 2, "50000 ريالى"},
    };
    for (const auto &c : cases) {
        fill(c.lang);
        EXPECT_EQ(fromCp1256(c.table[c.item]), c.utf8) << c.utf8;
    }
}

TEST(MenuTexts, TheTerminalInformationItemHasAnArabicText) {
    fill(LangPrnt_Arabic);
    EXPECT_TRUE(holdsArabicScript(fromCp1256(manager_menu[4])));
}

TEST(MenuTexts, AnUnknownLanguageLeavesEveryTable) {
    fill(LangPrnt_Arabic);
    // A copy is needed, since createMenus rewrites the rows in place and a pointer would compare
    // the row with itself.
    const std::string before = cashier_menu[0];
    fill(static_cast<DefinedLanguagePrint>(7));
    EXPECT_EQ(cashier_menu[0], before);
    // Filling in English afterwards shows that the table can still change, so the equality above
    // comes from the unknown language.
    fill(LangPrnt_English);
    EXPECT_STREQ(cashier_menu[0], "Reports");
}

TEST(CopyItems, StaysWithinTheTable) {
    char table[3][kMenuRowSize];
    // The pattern makes untouched bytes visible. Row 2 is never terminated, so only its first byte
    // may be compared.
    std::memset(table, 'x', sizeof table);
    // The text must be longer than a row holds for the cut to show: kMenuRowSize - 1 letters
    // remain and the last byte is the terminating zero.
    const std::string longText(150, 'a');
    copyItems(table, {"one", longText.c_str()});
    EXPECT_STREQ(table[0], "one");
    EXPECT_EQ(std::string(table[1]), std::string(kMenuRowSize - 1, 'a'));
    EXPECT_EQ(table[2][0], 'x'); // rows after the last text keep what they held

    // More texts than rows: the extra ones are dropped, not written past.
    char small[2][kMenuRowSize] = {};
    copyItems(small, {"a", "b", "c", "d"});
    EXPECT_STREQ(small[0], "a");
    EXPECT_STREQ(small[1], "b");

    // A null text ends the list.
    char list[3][kMenuRowSize] = {};
    // Row 1 stays empty, which also shows that "c" does not move up into the place of the null
    // text.
    copyItems(list, {"a", nullptr, "c"});
    EXPECT_STREQ(list[0], "a");
    EXPECT_EQ(list[1][0], '\0');
}

} // namespace
