// The settings import as a table of files: what each stores in the four
// rows and in the settings file, what it skips, and when the file goes;
// a failing store keeps the file, and an import killed anywhere is done
// whole at the next start.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "menutest.h"
#include "settings.h"
#include "settingsimport.h"
#include "testing.h"

namespace {

const char kFile[] = "setting.txt";

bool exists(const char *path) { return access(path, F_OK) == 0; }

void write(const std::string &content) { std::ofstream(kFile, std::ios::binary | std::ios::trunc) << content; }

// Only the last newline goes, so a query over both rows keeps the one between them: "Shop\nShop\n"
// becomes "Shop\nShop". A query without rows gives an empty text.
std::string one(const std::string &query) {
    std::string r = menutest::rows(query);
    if (!r.empty() && r.back() == '\n')
        r.pop_back();
    return r;
}

// section / key of the settings file on disk, "<none>" when absent.
std::string fileSetting(const std::string &section, const std::string &key) {
    // The file is read afresh from disk at each call, past the settings store in memory, so a
    // value that was set but not yet saved does not show here.
    std::ifstream in("pos5927.ini");
    std::string line, current;
    // The key must start its line and be followed at once by "=", so "port" does not match
    // "ports=16000" or "tmsport=9000". The first match in the section wins; a key written twice
    // goes unnoticed here, which is why the Killed test counts "tid=" itself.
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            current = line.substr(1, line.find(']') - 1);
        else if (current == section && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "<none>";
}

using Check = std::pair<std::string, std::string>; // query or "section/key", value

// One file and what must be true after its import. With rows and settings both empty, the case
// claims that nothing at all changes, and the test compares the whole store instead of single
// values.
struct FileCase {
    const char *name;
    std::string content;
    std::vector<Check> rows;
    std::vector<Check> settings;
    bool kept;
    const char *said; // on the console ("" for nothing in particular)
};

const std::string kName50 = std::string(50, 'N');
// 24 Persian letters of two bytes: the 49-byte field ends inside the 25th.
const std::string kPersian25 = [] {
    // 25 letters of two bytes make 50 bytes. A cut at 49 would leave half a letter, so the row is
    // expected to hold 48 bytes, that is 24 letters.
    std::string s;
    for (int i = 0; i < 25; ++i)
        s += "\xd8\xb3"; // U+0633
    return s;
}();

class Import : public ::testing::Test {
  protected:
    void SetUp() override {
        // This must come before the UPDATE below, which works on the terminal's own database. The
        // normalised dial numbers keep a write-back that changes no value from showing as a
        // difference between two everything() snapshots.
        menutest::terminal();
        // The records write empty dial numbers back as empty texts.
        menutest::exec("UPDATE center_db SET PHONE2 = '', PHONE3 = '';");
        std::remove(kFile);
    }
    void TearDown() override {
        // The hook goes first, so that one left set by a test cannot fire while the rest of the
        // cleanup runs.
        purse::database::setFaultHook(nullptr);
        std::remove(kFile);
        menutest::leave();
    }
    // Runs one import and returns what it printed. The capture is ended before any check, so a
    // failed expectation prints to the real console.
    static std::string run() {
        testing::internal::CaptureStdout();
        update_ini(kFile);
        return testing::internal::GetCapturedStdout();
    }
};

class Files : public Import, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Files, StoreWhatTheyHoldAndGoOnceStored) {
    const FileCase &c = GetParam();
    // Taken before the file is written and imported, as the reference for the cases that must
    // change nothing.
    const std::string untouched = menutest::everything();
    write(c.content);
    const std::string out = run();
    for (const Check &r : c.rows)
        EXPECT_EQ(one(r.first), r.second) << r.first;
    for (const Check &s : c.settings) {
        // "psp/tid" splits at the first slash into section "psp" and key "tid".
        const std::size_t slash = s.first.find('/');
        EXPECT_EQ(fileSetting(s.first.substr(0, slash), s.first.substr(slash + 1)), s.second) << s.first;
    }
    EXPECT_EQ(exists(kFile), c.kept);
    // Naming no value would otherwise check nothing, so such a case must leave everything as it
    // was, whether the file is removed (empty values) or kept (five bytes).
    if (c.rows.empty() && c.settings.empty()) {
        EXPECT_EQ(menutest::everything(), untouched);
    }
    if (c.said[0] != '\0') {
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

// Row 2 takes the [online] values and row 1 the [offline] ones; [tms] and [merchant] go to both.
// Many cases query the other row too, to show that it stayed at 11111111.
const char kTid2[] = "SELECT TID FROM config_db WHERE UID = 2;";
const char kTid1[] = "SELECT TID FROM config_db WHERE UID = 1;";
const char kTms[] = "SELECT UID, TMS_IP, TMS_PORT, TMS_TYPE, TMS_PHONE FROM config_db ORDER BY UID;";
// Columns are parted by "|" and rows by a newline, in UID order; one() has already dropped the
// newline after the second row.
const char kTmsBoth[] = "1|10.1.1.1|9000|01|0215\n2|10.1.1.1|9000|01|0215";
const char kLink1[] = "SELECT IP, PORT1, CONNECTION_TYPE FROM center_db WHERE UID = 1;";
const char kLink2[] = "SELECT IP, PORT1, CONNECTION_TYPE, SSL_ACTIVE FROM center_db WHERE UID = 2;";
const std::string kTmsFile = "[tms]\nip=10.1.1.1\nport=9000\ntype=01\nphone=0215\n";

// Gives the same text with each line feed preceded by a carriage return, so that both line endings
// can be held against the same expected rows; a return left on a value would break the match.
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A file whose line "[online] tid" straddles the 4096-byte limit; mid comes
// before it.
std::string cutAtTheLimit() {
    // The two lines here take 29 bytes. The filler adds 2 + 4061 + 1 and ends at byte 4093, so
    // only "tid" of the last line lies within the first 4096 bytes and its "=" is already outside.
    // Changing the mid line is harmless, as the filler's length follows from f.size().
    std::string f = "[online]\nmid=222222222222222\n";
    f += "x=" + std::string(4090 - f.size(), 'p') + "\n";
    f += "tid=33333333\n";
    return f;
}

// Each case starts from the same terminal: TID 11111111, port 8010, connection type 2, SSL off.
// Values are judged one by one: port 70000 is skipped while the ip beside it is stored, and the
// file still goes. The row and the settings file can differ: a name of 50 letters is cut to 49 in
// the row but whole in the settings. In the control character case the literal is split after
// \x01, because a hex escape would otherwise take the digits 5678 as its own.
INSTANTIATE_TEST_SUITE_P(
    Table, Files,
    ::testing::Values(
        FileCase{"OnlyOnlineTid",
                 "[online]\ntid=12345678\n",
                 {{kTid2, "12345678"}, {kTid1, "11111111"}, {kLink2, "127.0.0.1|8010|2|0"}},
                 {{"psp/tid", "12345678"}, {"center/mid", "111111111111111"}},
                 false,
                 ""},
        FileCase{"EmptyValuesChangeNothing", "[online]\ntid=\nmid=   \n[tms]\nip=\n", {}, {}, false, ""},
        FileCase{"TmsIntoBothRows",
                 kTmsFile,
                 {{kTms, kTmsBoth}},
                 {{"center/tmsip", "10.1.1.1"}, {"center/tmsport", "9000"}, {"center/tmsphone", "0215"}},
                 false,
                 ""},
        FileCase{"CrLfGivesTheSameRows",
                 crlf(kTmsFile),
                 {{kTms, kTmsBoth}},
                 {{"center/tmsip", "10.1.1.1"}, {"center/tmstype", "01"}},
                 false,
                 ""},
        FileCase{"OfflineIntoRowOneOnlyNeverTheSettingsFile",
                 "[offline]\ntid=87654321\nip=10.2.2.2\nport=9001\nconnectiontype=1\n",
                 {{kTid1, "87654321"}, {kTid2, "11111111"}, {kLink1, "10.2.2.2|9001|1"},
                  {kLink2, "127.0.0.1|8010|2|0"}},
                 {{"psp/tid", "11111111"}, {"center/ip", "127.0.0.1"}, {"center/port", "8010"},
                  {"center/connectiontype", "2"}},
                 false,
                 ""},
        FileCase{"PortOutOfRangeSkipped",
                 "[online]\nport=70000\nip=10.3.3.3\n",
                 {{kLink2, "10.3.3.3|8010|2|0"}},
                 {{"center/port", "8010"}, {"center/ip", "10.3.3.3"}},
                 false,
                 "[online].port skipped: out of range"},
        FileCase{"OutOfRangeAndTooLongSkippedInRowAndSettings",
                 "[online]\nconnectiontype=4\nssl=2\ntid=123456789\nhdlc_readtimeout=-5\nports=0\n"
                 "balanceinquery=-1\nnii=12345\nprefix=98765\n",
                 {{kLink2, "127.0.0.1|8010|2|0"},
                  {kTid2, "11111111"},
                  {"SELECT TRANSACTION_READ_TIMEOUT, SSL_PORT, PREFIX FROM center_db WHERE UID = 2;", "120|16000|9"},
                  {"SELECT NII, BALANCE_INQUERY_FEE FROM config_db WHERE UID = 2;", "11|1206"}},
                 {{"center/connectiontype", "2"}, {"center/ssl", "0"}, {"psp/tid", "11111111"},
                  {"center/ports", "16000"}, {"psp/nii", "11"}, {"center/prefix", "9"}},
                 false,
                 "[online].tid skipped: too long for its field"},
        FileCase{"NumbersAndBlanksAroundValues",
                 "[online]\n  ssl =  1  \nconnectiontype= 1\nhdlc_readtimeout=45\nports=443\nprefix=0\n",
                 {{kLink2, "127.0.0.1|8010|1|1"},
                  {"SELECT TRANSACTION_READ_TIMEOUT, SSL_PORT, PREFIX FROM center_db WHERE UID = 2;", "45|443|0"}},
                 {{"center/ssl", "1"}, {"center/connectiontype", "1"}, {"center/ports", "443"},
                  {"center/prefix", "0"}},
                 false,
                 ""},
        FileCase{"FiftyCharacterNameKeptAsFortyNine",
                 "[merchant]\nname=" + kName50 + "\n",
                 {{"SELECT M_NAME FROM config_db ORDER BY UID;", kName50.substr(0, 49) + "\n" + kName50.substr(0, 49)}},
                 {{"psp/name", kName50}},
                 false,
                 ""},
        FileCase{"PersianNameCutAtAWholeCharacter",
                 "[merchant]\nname=" + kPersian25 + "\n",
                 {{"SELECT M_NAME FROM config_db WHERE UID = 2;", kPersian25.substr(0, 48)}},
                 {{"psp/name", kPersian25.substr(0, 50)}},
                 false,
                 ""},
        FileCase{"ControlCharacterSkipped",
                 std::string("[online]\ntid=1234\x01" "5678\nmid=123\nphone1=0219\n"),
                 {{kTid2, "11111111"}, {"SELECT MID FROM config_db WHERE UID = 2;", "123"}},
                 {{"psp/tid", "11111111"}, {"center/mid", "123"}, {"center/phone1", "0219"}},
                 false,
                 "[online].tid skipped: control character"},
        FileCase{"PhoneOneIsSaidOnTheConsole",
                 "[online]\nphone1=02155\n",
                 {{"SELECT PHONE1 FROM center_db WHERE UID = 2;", "02155"}},
                 {{"center/phone1", "02155"}},
                 false,
                 "INI: found [online].phone1: 02155"},
        FileCase{"FiveBytesKept", "[a]\nb", {}, {}, true, ""},
        FileCase{"LineCutAtTheLimitIsAbsent",
                 cutAtTheLimit(),
                 {{"SELECT MID FROM config_db WHERE UID = 2;", "222222222222222"}, {kTid2, "11111111"}},
                 {{"center/mid", "222222222222222"}, {"psp/tid", "11111111"}},
                 false,
                 ""}),
    [](const ::testing::TestParamInfo<FileCase> &i) { return std::string(i.param.name); });

// Covers a path with no file behind it and a null path; one comparison at the end serves both
// calls.
TEST_F(Import, MissingFileChangesNothing) {
    const std::string before = menutest::everything();
    update_ini(kFile);
    update_ini(nullptr);
    EXPECT_EQ(menutest::everything(), before);
}

TEST_F(Import, RowsThatCannotBeStoredKeepTheFileAndTheOldValues) {
    const std::string before = menutest::everything();
    // Another connection holds the write lock: the rows cannot be written.
    sqlite3 *other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open("transactions.db", &other));
    // IMMEDIATE takes the write lock at once, without a write of its own. A plain BEGIN would lock
    // nothing yet, and the import would succeed.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr));
    write("[online]\ntid=12345678\nmid=999\n");
    const std::string out = run();
    // The lock must be gone before the second import below, which has to be able to write.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(exists(kFile));
    EXPECT_NE(out.find("kept for the next start"), std::string::npos) << out;
    EXPECT_EQ(menutest::everything(), before);
    // The settings store dropped the values too: a later commit writes none.
    ASSERT_EQ(0, ini_commit());
    // Read from disk after the commit: had the failed import left its tid in the store, the commit
    // would have written 12345678 here.
    EXPECT_EQ(fileSetting("psp", "tid"), "11111111");
    // The next start imports it.
    update_ini(kFile);
    EXPECT_FALSE(exists(kFile));
    EXPECT_EQ(one(kTid2), "12345678");
}

TEST_F(Import, SettingsFileThatCannotBeSavedKeepsTheFile) {
    // A folder under this name stands in the way of the save, as a folder cannot be opened for
    // writing as a file.
    ASSERT_EQ(0, mkdir("pos5927.ini.new", 0700));
    write("[online]\ntid=12345678\n");
    const std::string out = run();
    // Removed before the checks, so that the second import can save. Until then only the import
    // file and the settings file are checked; the row is checked after the retry.
    rmdir("pos5927.ini.new");
    EXPECT_TRUE(exists(kFile));
    EXPECT_EQ(fileSetting("psp", "tid"), "11111111");
    update_ini(kFile);
    EXPECT_FALSE(exists(kFile));
    EXPECT_EQ(fileSetting("psp", "tid"), "12345678");
    EXPECT_EQ(one(kTid2), "12345678");
}

void killAt(const char *point) {
    // Static, because a lambda without captures can still read it and because it must outlive this
    // call: the hook fires later, inside the import.
    static std::string where;
    where = point;
    // _exit ends the process on the spot, with no destructors, exit handlers or flushed streams,
    // much as a power cut would end it. The code 77 tells this end from an ordinary exit.
    purse::database::setFaultHook([](const char *p) {
        if (where == p)
            _exit(77);
    });
}

class Killed : public Import, public ::testing::WithParamInterface<const char *> {};

TEST_P(Killed, AnywhereTheNextStartImportsOnceAndTheFileGoes) {
    // The fast style forks and goes on from this point with the state already set up. The
    // threadsafe style would start the test program anew and run SetUp again in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string file = "[online]\ntid=12345678\nport=9100\n[offline]\ntid=87654321\n[merchant]\nname=Shop\n";
    write(file);
    // The import runs in a forked child, so only its changes on disk reach this process. The child
    // must end with 77, so a point that the import never reaches fails the test.
    EXPECT_EXIT(
        {
            killAt(GetParam());
            update_ini(kFile);
        },
        ::testing::ExitedWithCode(77), "");
    purse::database::setFaultHook(nullptr);
    // This process still holds the connection and the settings from before the child ran. Closing
    // the one and reloading the other makes it see the disk as a fresh start would.
    purse::database::testing::closeDatabase();
    ASSERT_GE(ini_reinit(), 0);
    // Old or new, never half: both rows of a kind agree with each other.
    const std::string tids = one("SELECT TID FROM config_db ORDER BY UID;");
    // Row 1 holds the offline tid and row 2 the online one, so "11111111\n12345678" would mean
    // that only one of the two rows was stored.
    EXPECT_TRUE(tids == "11111111\n11111111" || tids == "87654321\n12345678") << tids;
    // Holds at each of the four points, even after the settings are saved: the file may go only as
    // the last step, or a kill could lose the values.
    EXPECT_TRUE(exists(kFile));

    // Depending on the point, the rows or the settings may already hold the new values; importing
    // them again must end in the same state.
    update_ini(kFile);
    EXPECT_FALSE(exists(kFile));
    EXPECT_EQ(one("SELECT TID FROM config_db ORDER BY UID;"), "87654321\n12345678");
    EXPECT_EQ(one("SELECT PORT1 FROM center_db WHERE UID = 2;"), "9100");
    EXPECT_EQ(one("SELECT M_NAME FROM config_db ORDER BY UID;"), "Shop\nShop");
    EXPECT_EQ(fileSetting("psp", "tid"), "12345678");
    EXPECT_EQ(fileSetting("center", "port"), "9100");
    const std::string settings = apptest::fileText("pos5927.ini");
    // First and last occurrence agree only when there is one. That there is one at all was shown
    // by the psp/tid check above.
    EXPECT_EQ(settings.find("tid="), settings.rfind("tid=")) << "a key written twice";
}

// The names must match the text the code under test passes to the hook, since killAt compares them
// whole.
INSTANTIATE_TEST_SUITE_P(Points, Killed,
                         ::testing::Values("config_db-write-back", "settings-import-rows",
                                           "settings-import-committed", "settings-import-saved"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             // Test names may not contain hyphens, so only letters and digits are
                             // kept: "config_db-write-back" becomes "configdbwriteback". The names
                             // must still differ from each other after that.
                             std::string n;
                             for (const char *p = i.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

} // namespace
