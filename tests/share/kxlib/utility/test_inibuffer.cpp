// Reading and editing INI text in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "inibuffer.h"

namespace {

// An IniBuffer over a block of capacity + 1 bytes holding `text`.
struct Text {
    std::vector<char> block;
    // Works on the bytes of block itself, which is why an edit through ini shows up in str(). A
    // copied Text would get a new block while its ini still used the old one.
    IniBuffer ini{};
    explicit Text(const std::string &text, unsigned short capacity = 512)
        : block(static_cast<size_t>(capacity) + 1, '\0') {
        // copy() writes no terminator; the zeros that filled block supply it, and text longer than
        // capacity is cut here.
        text.copy(block.data(), std::min<size_t>(text.size(), capacity));
        EXPECT_EQ(0, inibuf_init(&ini, block.data(), capacity));
    }
    std::string str() const { return std::string(block.data()); }
    // Every byte behind the text is zero.
    bool tail_clear() const {
        for (size_t i = str().size(); i < block.size(); ++i) {
            if (block[i] != '\0') {
                return false;
            }
        }
        return true;
    }
};

std::string get(const Text &t, const char *section, const char *key, int *result,
                unsigned char length = 64) {
    // 256 bytes cover every length an unsigned char can hold. The array is not initialized, so
    // after a failed lookup the empty string that the not-found cases expect must be written by
    // inibuf_get_string.
    char value[256];
    *result = inibuf_get_string(&t.ini, section, key, value, length);
    return value;
}

} // namespace

// When the key is found, result is the number of characters in value; otherwise it is an EEr_ code
// and value is empty.
struct ReadCase {
    const char *name;
    const char *text;
    const char *section;
    const char *key;
    int result;
    const char *value;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheKeyOfItsOwnSection) {
    const ReadCase &c = GetParam();
    Text t(c.text);
    int r = 0;
    std::string v = get(t, c.section, c.key, &r);
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(c.value, v);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[center]\nip=10.0.0.1\n", "center", "ip", 8, "10.0.0.1"},
        ReadCase{"key_inside_other_key", "[center]\ntmsip=1.1.1.1\nip=2.2.2.2\n", "center", "ip", 7,
                 "2.2.2.2"},
        ReadCase{"only_longer_key", "[center]\ntmsip=1.1.1.1\n", "center", "ip",
                 EEr_Ini_ValueNotFound, ""},
        ReadCase{"key_in_later_section", "[psp]\na=1\n[center]\nip=3\n", "psp", "ip",
                 EEr_Ini_ValueNotFound, ""},
        ReadCase{"missing_section", "[psp]\na=1\n", "center", "a", EEr_Ini_SectionNotFound, ""},
        ReadCase{"blanks_around_equals", "[s]\n \tk \t= v w \n", "s", "k", 5, " v w "},
        ReadCase{"crlf_line", "[s]\r\nk=abc\r\nn=1\r\n", "s", "k", 3, "abc"},
        ReadCase{"last_line_without_lf", "[s]\nk=end", "s", "k", 3, "end"},
        ReadCase{"empty_value", "[s]\nk=\nn=1\n", "s", "k", 0, ""},
        ReadCase{"name_inside_value", "[s]\na=k=1\n", "s", "k", EEr_Ini_ValueNotFound, ""},
        ReadCase{"keys_before_any_section", "k=0\n[s]\nk=1\n", "s", "k", 1, "1"},
        ReadCase{"key_only_before_any_section", "k=0\n[s]\nn=1\n", "s", "k",
                 EEr_Ini_ValueNotFound, ""},
        // A header counts only at the start of a line.
        ReadCase{"header_inside_value", "[a]\nx=[s]\nk=1\n", "s", "k", EEr_Ini_SectionNotFound, ""},
        ReadCase{"header_inside_value_then_real", "[a]\nx=[s]\n[s]\nk=2\n", "s", "k", 1, "2"},
        ReadCase{"first_section_wins", "[s]\nk=1\n[s]\nk=2\n", "s", "k", 1, "1"},
        ReadCase{"case_sensitive", "[S]\nK=1\n", "s", "k", EEr_Ini_SectionNotFound, ""},
        ReadCase{"comment_line", "[s]\n;k=1\nk=2\n", "s", "k", 1, "2"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(IniRead, CutsToTheValueLengthAndChecksArguments) {
    Text t("[s]\nk=1234567\n");
    int r = 0;
    // The length includes the terminator: 5 leaves room for "1234", and the result is the 4
    // characters copied, not the 7 stored.
    EXPECT_EQ("1234", get(t, "s", "k", &r, 5));
    EXPECT_EQ(4, r);

    // 255 is the largest length the unsigned char can carry, so this read returns 254 of the 300
    // characters.
    std::string longValue(300, 'v');
    Text l("[s]\nk=" + longValue + "\n");
    EXPECT_EQ(std::string(254, 'v'), get(l, "s", "k", &r, 255));
    EXPECT_EQ(254, r);

    char value[8];
    EXPECT_EQ(EEr_InvalidPointer, inibuf_get_string(&t.ini, nullptr, "k", value, 8));
    EXPECT_EQ(EEr_InvalidPointer, inibuf_get_string(&t.ini, "s", "k", nullptr, 8));
    EXPECT_EQ(EEr_InvalidPointer, inibuf_get_string(&t.ini, "s", "k", value, 0));
    // A null text pointer counts as uninitialized even with an acceptable capacity, and so does a
    // null IniBuffer. Both have a code of their own, apart from bad arguments.
    IniBuffer none{nullptr, 64};
    EXPECT_EQ(EEr_Uninitialized, inibuf_get_string(&none, "s", "k", value, 8));
    EXPECT_EQ(EEr_Uninitialized, inibuf_get_string(nullptr, "s", "k", value, 8));

    IniBuffer ini;
    char block[65];
    // 64 is the smallest capacity accepted: the write tests start a buffer with exactly 64, and 63
    // is refused.
    EXPECT_EQ(EEr_SmallBuffer, inibuf_init(&ini, block, 63));
    EXPECT_EQ(EEr_InvalidPointer, inibuf_init(&ini, nullptr, 64));
}

TEST(IniRead, Numbers) {
    // Parsing skips leading blanks and stops at the first character that does not fit, so "  -17x"
    // gives -17. A value without digits, such as "" or "abc", is a success with 0, which a caller
    // cannot tell from a stored 0. The lowest int is spelled -2147483647 - 1 because 2147483648
    // does not fit an int.
    struct Case {
        const char *value;
        int result;
        int number; // *value starts at 77
    } cases[] = {
        {"42", 0, 42},        {"  -17x", 0, -17},        {"+5", 0, 5},
        {"", 0, 0},           {"abc", 0, 0},             {"2147483647", 0, 2147483647},
        {"-2147483648", 0, -2147483647 - 1},
        {"2147483648", EEr_InvalidFormat, 77}, // beyond int: refused, not wrapped
        {"999999999999999", EEr_InvalidFormat, 77},
    };
    for (const Case &c : cases) {
        Text t(std::string("[s]\nk=") + c.value + "\n");
        int n = 77;
        EXPECT_EQ(c.result, inibuf_get_int(&t.ini, "s", "k", &n)) << c.value;
        EXPECT_EQ(c.number, n) << c.value;
    }
    Text t("[s]\nf=2.5\n");
    int n = 77;
    EXPECT_EQ(EEr_Ini_ValueNotFound, inibuf_get_int(&t.ini, "s", "missing", &n));
    EXPECT_EQ(77, n);
    float f = 0;
    EXPECT_EQ(0, inibuf_get_float(&t.ini, "s", "f", &f));
    EXPECT_FLOAT_EQ(2.5f, f);
}

struct WriteCase {
    const char *name;
    const char *before;
    const char *section;
    const char *key;
    const char *value;
    const char *after;
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, EditsInPlace) {
    const WriteCase &c = GetParam();
    Text t(c.before);
    EXPECT_EQ(0, inibuf_set_string(&t.ini, c.section, c.key, c.value));
    EXPECT_EQ(c.after, t.str());
    EXPECT_TRUE(t.tail_clear());
}

// A replacement keeps the line up to and including '=' and swaps what follows: "k = old" with " x"
// becomes "k = x". A CR at the line end survives. A missing key is added at the end of its
// section, a missing section at the end of the text, and a last line without LF gets one first.
// Added lines end in a plain LF even among CRLF lines, as crlf_new_key shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"replace_longer", "[c]\nip=1\nx=2\n", "c", "ip", "10.0.0.1",
                  "[c]\nip=10.0.0.1\nx=2\n"},
        WriteCase{"replace_shorter", "[c]\nip=10.0.0.1\nx=2\n", "c", "ip", "1", "[c]\nip=1\nx=2\n"},
        WriteCase{"only_own_line", "[c]\ntmsip=1\nip=2\n", "c", "ip", "9", "[c]\ntmsip=1\nip=9\n"},
        WriteCase{"append_missing_key", "[c]\ntmsip=1\n", "c", "ip", "9", "[c]\ntmsip=1\nip=9\n"},
        WriteCase{"key_before_next_section", "[a]\nx=1\n[b]\nk=2\n", "a", "k", "3",
                  "[a]\nx=1\nk=3\n[b]\nk=2\n"},
        WriteCase{"new_section_after_lf", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n[b]\nk=v\n"},
        WriteCase{"new_section_last_line_without_lf", "[a]\nx=1", "b", "k", "v",
                  "[a]\nx=1\n[b]\nk=v\n"},
        WriteCase{"new_key_last_line_without_lf", "[a]\nx=1", "a", "k", "v", "[a]\nx=1\nk=v\n"},
        WriteCase{"empty_text", "", "a", "k", "v", "[a]\nk=v\n"},
        WriteCase{"keys_before_any_section", "k=0\n", "a", "k", "1", "k=0\n[a]\nk=1\n"},
        WriteCase{"crlf_kept", "[a]\r\nk=old\r\nn=1\r\n", "a", "k", "new",
                  "[a]\r\nk=new\r\nn=1\r\n"},
        WriteCase{"crlf_new_key", "[a]\r\nn=1\r\n[b]\r\n", "a", "k", "v",
                  "[a]\r\nn=1\r\nk=v\n[b]\r\n"},
        WriteCase{"blank_value_kept_leading", "[a]\nk = old\n", "a", "k", " x", "[a]\nk = x\n"},
        WriteCase{"header_inside_value_not_used", "[a]\nx=[b]\n", "b", "k", "1",
                  "[a]\nx=[b]\n[b]\nk=1\n"}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// The old value is longer than the 254 characters one read can return, so the edit must find the
// real end of the line.
TEST(IniWrite, LongValueLineIsReplacedLikeAnyOther) {
    std::string longValue(300, 'v');
    Text t("[s]\nk=" + longValue + "\nn=1\n");
    EXPECT_EQ(0, inibuf_set_string(&t.ini, "s", "k", "short"));
    EXPECT_EQ("[s]\nk=short\nn=1\n", t.str());
}

TEST(IniWrite, RefusesLineBreaksInNamesAndValues) {
    const std::string before = "[a]\nk=1\n";
    // Written as it is, the first value would end its line early and open a [psp] section with a
    // key of its own.
    for (const char *value : {"1\n[psp]\nkey=x", "1\r", "\n"}) {
        Text t(before);
        EXPECT_EQ(EEr_InvalidFormat, inibuf_set_string(&t.ini, "a", "k", value));
        EXPECT_EQ(before, t.str());
    }
    Text t(before);
    EXPECT_EQ(EEr_InvalidFormat, inibuf_set_string(&t.ini, "a", "k\nx", "1"));
    EXPECT_EQ(EEr_InvalidFormat, inibuf_set_string(&t.ini, "a]\n[b", "k", "1"));
    EXPECT_EQ(before, t.str());
    EXPECT_EQ(EEr_InvalidPointer, inibuf_set_string(&t.ini, "a", "k", nullptr));
}

// A name that cannot stand on a key line of its own is refused whole.
TEST(IniWrite, RefusesAnEmptyKeyOrOneHoldingAnEqualsSign) {
    // "k=x" with value 2 would give the line k=x=2, which reads back as key k with value x=2.
    const std::string before = "[a]\nk=1\n";
    for (const char *name : {"", "=", "k=x", "pin="}) {
        Text t(before);
        EXPECT_EQ(EEr_InvalidFormat, inibuf_set_string(&t.ini, "a", name, "2")) << name;
        // This section does not exist, so the key must be checked before a header is added;
        // otherwise a stray [new] would remain.
        EXPECT_EQ(EEr_InvalidFormat, inibuf_set_string(&t.ini, "new", name, "2")) << name;
        EXPECT_EQ(EEr_InvalidFormat, inibuf_set_int(&t.ini, "a", name, 2)) << name;
        EXPECT_EQ(before, t.str()) << name;
    }
}

// Capacity 64: the text may hold at most 63 characters after an edit.
TEST(IniWrite, CapacityBoundary) {
    const std::string base = "[a]\nk=\n"; // 7 characters
    std::string fits(63 - base.size(), 'x');
    Text t(base, 64);
    EXPECT_EQ(0, inibuf_set_string(&t.ini, "a", "k", fits.c_str()));
    EXPECT_EQ(63u, t.str().size());
    EXPECT_TRUE(t.tail_clear());

    Text full(base, 64);
    // 57 characters would bring the text to 64, one over the limit; the 56 in fits end exactly at
    // 63.
    std::string reaches(64 - base.size(), 'x');
    EXPECT_EQ(EEr_Ini_SmallCapacity, inibuf_set_string(&full.ini, "a", "k", reaches.c_str()));
    EXPECT_EQ(base, full.str());

    // No room for a new key: unchanged.
    Text nokey("[a]\nk=" + std::string(55, 'x') + "\n", 64); // 62 characters
    const std::string before = nokey.str();
    // The line n=1 with its LF needs 4 more characters, and 62 + 4 = 66 is over 63.
    EXPECT_EQ(EEr_Ini_SmallCapacity, inibuf_set_string(&nokey.ini, "a", "n", "1"));
    EXPECT_EQ(before, nokey.str());
    // No room for a new section: unchanged.
    EXPECT_EQ(EEr_Ini_SmallCapacity, inibuf_set_string(&nokey.ini, "b", "n", "1"));
    EXPECT_EQ(before, nokey.str());
}

TEST(IniWrite, IntegersAndFloats) {
    Text t("[a]\n");
    EXPECT_EQ(0, inibuf_set_int(&t.ini, "a", "n", -2147483647 - 1));
    // 0.5 has an exact binary form, so its text is certain. The key goes behind n, which fixes the
    // order expected below.
    EXPECT_EQ(0, inibuf_set_float(&t.ini, "a", "f", 0.5f));
    EXPECT_EQ("[a]\nn=-2147483648\nf=0.5\n", t.str());
    int n = 0;
    EXPECT_EQ(0, inibuf_get_int(&t.ini, "a", "n", &n));
    EXPECT_EQ(-2147483647 - 1, n);
}

TEST(IniDelete, KeysAndSections) {
    // Deleting a key takes its entire line, line end included; deleting a section takes everything
    // from its header up to the next header or the end of the text. In "[a]\nx=1\nk=2" the last
    // line has no LF, and the line before it keeps its own. A name that is not found changes
    // nothing.
    struct Case {
        const char *before;
        const char *section;
        const char *key; // null: delete the section
        int result;
        const char *after;
    } cases[] = {
        {"[a]\nx=1\nk=2\ny=3\n", "a", "k", 0, "[a]\nx=1\ny=3\n"},
        {"[a]\nx=1\nk=2", "a", "k", 0, "[a]\nx=1\n"},
        {"[a]\r\nk=2\r\ny=3\r\n", "a", "k", 0, "[a]\r\ny=3\r\n"},
        // Leading blanks go with the line, so the next header stays at a line start.
        {"[a]\n  k=2\n[b]\nz=1\n", "a", "k", 0, "[a]\n[b]\nz=1\n"},
        {"[a]\nx=1\n", "a", "k", EEr_Ini_ValueNotFound, "[a]\nx=1\n"},
        {"[a]\nx=1\n", "b", "k", EEr_Ini_SectionNotFound, "[a]\nx=1\n"},
        {"[a]\nx=1\n[b]\ny=2\n[c]\nz=3\n", "b", nullptr, 0, "[a]\nx=1\n[c]\nz=3\n"},
        {"[a]\nx=1\n[b]\ny=2\n", "b", nullptr, 0, "[a]\nx=1\n"},
        {"[a]\nx=1\n", "b", nullptr, EEr_Ini_SectionNotFound, "[a]\nx=1\n"},
    };
    for (const Case &c : cases) {
        Text t(c.before);
        int r = c.key ? inibuf_delete_key(&t.ini, c.section, c.key)
                      : inibuf_delete_section(&t.ini, c.section);
        EXPECT_EQ(c.result, r) << c.before;
        EXPECT_EQ(c.after, t.str()) << c.before;
        EXPECT_TRUE(t.tail_clear());
    }
    Text t("[a]\n");
    // A null name gives EEr_InvalidArgument here, while inibuf_get_string answers a null section
    // with EEr_InvalidPointer.
    EXPECT_EQ(EEr_InvalidArgument, inibuf_delete_key(&t.ini, nullptr, "k"));
    EXPECT_EQ(EEr_InvalidArgument, inibuf_delete_section(&t.ini, nullptr));
}

TEST(IniRead, TextThatFillsTheWholeCapacity) {
    // A loaded file may fill all capacity characters; reads stay inside.
    std::string text = "[a]\nk=" + std::string(64 - 6, 'v');
    Text t(text, 64);
    int r = 0;
    EXPECT_EQ(std::string(58, 'v'), get(t, "a", "k", &r, 255));
    EXPECT_EQ(58, r);
    // Replacing 58 characters with 58 would leave 64. Loaded text may have that size but an edited
    // one may not, so only a shorter value gets in.
    EXPECT_EQ(EEr_Ini_SmallCapacity, inibuf_set_string(&t.ini, "a", "k", std::string(58, 'w').c_str()));
    EXPECT_EQ(0, inibuf_set_string(&t.ini, "a", "k", "short"));
    EXPECT_EQ("[a]\nk=short", t.str());
}
