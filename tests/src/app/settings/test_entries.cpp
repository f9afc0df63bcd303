// The manager's settings entries on scripted keys, on the virtual clock:
// what each stores in its row and in the settings file, what it refuses
// (with a beep), and that Esc changes nothing anywhere.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connectionconfig.h"
#include "errors.h"
#include "globalparams.h"
#include "menutest.h"
#include "pos_kb.h"
#include "purseconfig.h"
#include "settingentries.h"
#include "settings.h"
#include "sim/keypad.h"

namespace {

using menutest::keys;
using menutest::text;
using menutest::operator+;
using menutest::exec;

const int E = KEY_ENTER, X = KEY_CANCEL, B = KEY_BACKSPACE, U = KEY_UP, D = KEY_DOWN;

// Tests script the keys first, call the entry directly, then look in three places: the database
// row through one(), the setting through setting(), and the text of the settings file through
// fileSetting(). Sounds and shown screens tell what the user was told. terminal() has to run
// before any of this and leave() after it, so derived fixtures inherit both.
class Entries : public ::testing::Test {
  protected:
    void SetUp() override { menutest::terminal(); }
    void TearDown() override { menutest::leave(); }

    // Drops the newline that ends the last row, so a single value compares equal to plain text.
    // Columns stay joined by a bar, as in "Shop 7|Main St 1".
    static std::string one(const std::string &query) {
        std::string r = menutest::rows(query);
        if (!r.empty() && r.back() == '\n')
            r.pop_back();
        return r;
    }
    static std::string setting(const char *section, const char *key) {
        char v[64] = {0};
        return ini_get_string(section, key, v, sizeof v) < 0 ? "<none>" : v;
    }
    // The newlines on both sides demand a whole line: "ssl=1" is not found inside "ssl=10" or
    // "xssl=1". A match on the very first line of the file, with no newline before it, would not
    // count.
    static std::string fileSetting(const std::string &line) {
        const std::string file = apptest::fileText("pos5927.ini");
        return file.find("\n" + line + "\n") != std::string::npos ? "yes" : "no";
    }
    // A running count, so a test that calls several entries sees their beeps added together.
    static unsigned beeps() { return sim::sound_counts().sysBeef; }
};

// ---- ports ----

struct PortCase {
    const char *name;
    int32_t (*entry)(uint32_t);
    const char *column;
    int initial;
    std::vector<int> script;
    // On success the entry returns the port itself, not ESuccess; a refused port gives an error
    // code.
    int32_t result;
    // Equals initial in the refused and cancelled cases.
    int stored;
    unsigned beeps;
};

class Ports : public Entries, public ::testing::WithParamInterface<PortCase> {};

// The column is set to a known port first, because editing begins from the stored digits. No
// scripted key may be left, which shows that the entry read as far as the final Enter or Esc.
TEST_P(Ports, TakeOneToSixtyFiveThousandFiveHundredThirtyFive) {
    const PortCase &c = GetParam();
    menutest::exec(std::string("UPDATE center_db SET ") + c.column + " = " + std::to_string(c.initial) +
                   " WHERE UID = 2;");
    sim::script_keys(c.script);
    EXPECT_EQ(c.entry(2), c.result);
    EXPECT_EQ(one(std::string("SELECT ") + c.column + " FROM center_db WHERE UID = 2;"), std::to_string(c.stored));
    EXPECT_EQ(beeps(), c.beeps);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

// Enough Backs for the four digits of 8010. The five of 16000 need one more, which the SSL case
// adds.
const std::vector<int> kClear4 = {B, B, B, B};

// Both sides of the upper limit are tried: 65535 is stored, 65536 is refused with a beep. In
// SslPort one Back makes 16000 into 1600, and the 1 gives 16001. A stored 0 is refused on a bare
// Enter, so leaving the value untouched does not get it past the range check.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ports,
    ::testing::Values(PortCase{"One", task_supsetting_port, "PORT1", 8010, kClear4 + keys({'1', E}), 1, 1, 0},
                      PortCase{"Largest", task_supsetting_port, "PORT1", 8010, kClear4 + text("65535") + keys({E}),
                               65535, 65535, 0},
                      PortCase{"OnePastTheLargest", task_supsetting_port, "PORT1", 8010,
                               kClear4 + text("65536") + keys({E}), EEr_InvalidArgument, 8010, 1},
                      PortCase{"SeventyThousand", task_supsetting_ports, "SSL_PORT", 16000,
                               kClear4 + keys({B}) + text("70000") + keys({E}), EEr_InvalidArgument, 16000, 1},
                      PortCase{"StoredZeroIsNotKept", task_supsetting_port, "PORT1", 0, keys({E}),
                               EEr_InvalidArgument, 0, 1},
                      PortCase{"SslPort", task_supsetting_ports, "SSL_PORT", 16000, keys({B, '1', E}), 16001, 16001, 0},
                      PortCase{"EscKeepsIt", task_supsetting_port, "PORT1", 8010, keys({B, '9', X}),
                               EEr_OperationCanceled, 8010, 0}),
    [](const ::testing::TestParamInfo<PortCase> &i) { return std::string(i.param.name); });

TEST_F(Entries, TmsPortRefusesAFirstZeroASixthDigitAndAPortPastTheLargest) {
    exec("UPDATE config_db SET TMS_PORT = '' WHERE UID = 2;");
    // Enter on 70000 beeps but keeps the entry open. That 65535 then fits without another beep
    // means the field is empty after the single Back; with 7000 left in it, just one more digit
    // would go in.
    sim::script_keys(keys({'0'}) + text("70000") + keys({'1', E, B}) + text("65535") + keys({E}));
    EXPECT_EQ(task_supsetting_tms_port(), ESuccess);
    EXPECT_EQ(one("SELECT TMS_PORT FROM config_db WHERE UID = 2;"), "65535");
    // "0" first, the sixth digit, Enter on 70000.
    EXPECT_EQ(beeps(), 3u);
}

// ---- dial-up ----

TEST_F(Entries, NiiTakesThreeDigitsAndBackOnNothingDoesNothing) {
    exec("UPDATE config_db SET NII = '1' WHERE UID = 2;");
    // The first Back removes the stored 1 and the second finds nothing and stays silent. Enter on
    // the empty text beeps and the entry goes on; 025 fills the field and the 7 is refused. The
    // leading zero survives because the value is kept as text.
    sim::script_keys({B, B, E, '0', '2', '5', '7', E});
    EXPECT_EQ(task_supsetting_nii(2), ESuccess);
    EXPECT_EQ(one("SELECT NII FROM config_db WHERE UID = 2;"), "025");
    // Enter on the empty text, the fourth digit.
    EXPECT_EQ(beeps(), 2u);
}

TEST_F(Entries, PrefixClearedThenEnterStoresNullInRowAndSettingsAndReloadsTheDialNumbers) {
    // The reload of the dial numbers is seen here through the lines it prints, so the output is
    // captured around the call and released straight after it.
    testing::internal::CaptureStdout();
    // One Back after the 1 is enough to end up with null, so it clears the whole prefix, including
    // what was there before typing.
    sim::script_keys({'1', B, E});
    EXPECT_EQ(task_supsetting_prefix(2), ESuccess);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(one("SELECT PREFIX FROM center_db WHERE UID = 2;"), "null");
    EXPECT_EQ(setting("center", "prefix"), "null");
    EXPECT_EQ(fileSetting("prefix=null"), "yes");
    for (const char *line : {" dial number 1 is", " dial number 2 is", " dial number 3 is"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_TRUE(menutest::wasShown("null"));
}

TEST_F(Entries, PrefixDigitsAreKeptInRowAndSettings) {
    // The initial settings hold "9"; digits are added to it.
    sim::script_keys({'0', '1', '2', '3', E});
    EXPECT_EQ(task_supsetting_prefix(2), ESuccess);
    // The 9 and the digits 012 make four characters, which fill the field; the 3 is the fifth and
    // causes the one beep.
    EXPECT_EQ(one("SELECT PREFIX FROM center_db WHERE UID = 2;"), "9012");
    EXPECT_EQ(setting("center", "prefix"), "9012");
    EXPECT_EQ(beeps(), 1u);
}

TEST_F(Entries, PrefixWithoutASettingIsRefused) {
    ASSERT_EQ(ini_delete_key("center", "prefix"), 0);
    sim::script_keys({E});
    EXPECT_EQ(task_supsetting_prefix(2), EEr_OperationFailed);
    // The Enter is still waiting, so the entry failed on the missing setting before it read a key.
    EXPECT_EQ(sim::scripted_keys_left(), 1u);
}

TEST_F(Entries, PhoneUpOnTheFirstIsTheThirdAFifteenthDigitBeepsAClearedNumberIsNull) {
    // The text 'null' stands for no number: the digits typed on number 2 are stored without it in
    // front. Number 1 is passed on the way and must keep 021.
    exec("UPDATE center_db SET PHONE1 = '021', PHONE2 = 'null', PHONE3 = '55' WHERE UID = 2;");
    // Up on number 1 is number 3, which is cleared; down twice is number 2,
    // which takes 14 of 15 digits; down again is number 3.
    sim::script_keys(keys({U, B, B, D, D}) + text("123456789012345") + keys({D, E}));
    EXPECT_EQ(task_supsetting_phone(2), ESuccess);
    EXPECT_TRUE(menutest::wasShown("Phone 3 of 3"));
    EXPECT_EQ(one("SELECT PHONE1, PHONE2, PHONE3 FROM center_db WHERE UID = 2;"), "021|12345678901234|null");
    EXPECT_EQ(beeps(), 1u);
}

TEST_F(Entries, DialAndIdleTimeouts) {
    sim::script_keys({B, B, '4', '5', E});
    // A confirmed time-out is returned as the number itself, 45, where many other entries return
    // ESuccess.
    EXPECT_EQ(task_supsetting_dialtimeo(2), 45);
    sim::script_keys({X});
    EXPECT_EQ(task_supsetting_idletimeo(2), EEr_OperationCanceled);
    EXPECT_EQ(one("SELECT DIAL_TIMEOUT FROM center_db WHERE UID = 2;"), "45");
}

// ---- addresses ----

struct AddressCase {
    const char *name;
    int32_t (*entry)(uint32_t);
    std::vector<int> script;
    int32_t result;
    // Reads back the column this entry writes, since the three kinds of address live in different
    // columns and tables.
    const char *query;
    const char *stored;
    unsigned beeps;
};

class Addresses : public Entries, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(Addresses, AreSavedOnlyWhenValid) {
    const AddressCase &c = GetParam();
    // Emptied columns make the typed text the whole address, and an empty result afterwards proves
    // that nothing was saved.
    exec("UPDATE center_db SET IP = '', SSL_IP = '' WHERE UID = 2;");
    exec("UPDATE config_db SET TMS_IP = '' WHERE UID = 2;");
    sim::script_keys(c.script);
    EXPECT_EQ(c.entry(2), c.result);
    EXPECT_EQ(one(c.query), c.stored);
    EXPECT_EQ(beeps(), c.beeps);
}

// Drops the row argument so that the TMS entry fits the function pointer in AddressCase.
int32_t tmsIp(uint32_t) { return task_supsetting_tms_ip(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Addresses,
    ::testing::Values(
        AddressCase{"SslSevenCharacters", task_supsetting_ips, text("1.2.3.4") + keys({E}), 0,
                    "SELECT SSL_IP FROM center_db WHERE UID = 2;", "1.2.3.4", 0},
        AddressCase{"SslNumberPast255", task_supsetting_ips, text("1.2.3.256") + keys({E}), 0,
                    "SELECT SSL_IP FROM center_db WHERE UID = 2;", "", 1},
        AddressCase{"SslThreeNumbers", task_supsetting_ips, text("10.0.0") + keys({E, X}), EEr_OperationCanceled,
                    "SELECT SSL_IP FROM center_db WHERE UID = 2;", "", 1},
        AddressCase{"SslHostName", task_supsetting_ips, text("host.lan") + keys({E}), 0,
                    "SELECT SSL_IP FROM center_db WHERE UID = 2;", "", 1},
        AddressCase{"HostNameKeptForTheCardHost", task_supsetting_ip, text("host.lan") + keys({E}), 0,
                    "SELECT IP FROM center_db WHERE UID = 2;", "host.lan", 0},
        AddressCase{"CardHostAddress", task_supsetting_ip, text("10.20.30.40") + keys({E}), 0,
                    "SELECT IP FROM center_db WHERE UID = 2;", "10.20.30.40", 0},
        AddressCase{"TmsSevenCharacters", tmsIp, text("5.6.7.8") + keys({E}), 0,
                    "SELECT TMS_IP FROM config_db WHERE UID = 2;", "5.6.7.8", 0},
        AddressCase{"TmsNotAnAddress", tmsIp, text("5.6.7.8.9") + keys({E}), 0,
                    "SELECT TMS_IP FROM config_db WHERE UID = 2;", "", 1}),
    [](const ::testing::TestParamInfo<AddressCase> &i) { return std::string(i.param.name); });

TEST_F(Entries, SslAddressGoesToTheSettingsFileToo) {
    // The Backs remove the address already there; without them the new digits would be added to
    // its end.
    sim::script_keys(keys({B, B, B, B, B, B, B, B, B}) + text("10.9.8.7") + keys({E}));
    EXPECT_EQ(task_supsetting_ips(2), ESuccess);
    EXPECT_EQ(setting("center", "ips"), "10.9.8.7");
    EXPECT_EQ(fileSetting("ips=10.9.8.7"), "yes");
}

TEST_F(Entries, SslSwitchFlipsOnTheArrowsAndIsKeptOnEnter) {
    // Three arrows flip the switch on, off and on again from its off state, whichever way they
    // point, so Enter stores 1.
    sim::script_keys({U, D, U, E});
    EXPECT_EQ(task_supsetting_ssl(2), ESuccess);
    EXPECT_EQ(one("SELECT SSL_ACTIVE FROM center_db WHERE UID = 2;"), "1");
    EXPECT_EQ(fileSetting("ssl=1"), "yes");
    EXPECT_TRUE(menutest::wasShown("SSL use:  yes"));
    // 20 s without an arrow key: nothing kept.
    sim::script_keys({D});
    EXPECT_EQ(task_supsetting_ssl(2), EEr_OperationTimedOut);
    EXPECT_EQ(one("SELECT SSL_ACTIVE FROM center_db WHERE UID = 2;"), "1");
}

// ---- TMS ----

TEST_F(Entries, TmsPhoneEnterAtOnceClearsItDigitsReplaceIt) {
    sim::script_keys({E});
    EXPECT_EQ(task_supsetting_tms_phone(), ESuccess);
    EXPECT_EQ(one("SELECT TMS_PHONE FROM config_db WHERE UID = 2;"), "");
    // The Back discards all six digits typed before it. Had it taken just the last one,
    // 021550214444 would be stored.
    sim::script_keys(text("021555") + keys({B}) + text("0214444") + keys({E}));
    EXPECT_EQ(task_supsetting_tms_phone(), ESuccess);
    EXPECT_EQ(one("SELECT TMS_PHONE FROM config_db WHERE UID = 2;"), "0214444");
}

TEST_F(Entries, TmsScheduleIsShownOnly) {
    // The twelve digits are read in pairs, with 20 put before the year: 25 01 02 03 04 05 is shown
    // as 2025/01/02 03:04:05.
    exec("UPDATE config_db SET SCHEDULE_DT = '250102030405' WHERE UID = 2;");
    sim::script_keys({'5', E});
    EXPECT_EQ(task_supsetting_tms_time(), ESuccess);
    EXPECT_TRUE(menutest::wasShown("2025/01/02 03:04:05"));
    // The script is used up, so this second call gets no key and runs into its time-out, while
    // Enter above ended the first with ESuccess.
    EXPECT_EQ(task_supsetting_tms_time(), EEr_OperationTimedOut);
}

TEST_F(Entries, TmsPasswordIsTypedUnderStarsAndStoredEncipheredOnlyOnEnter) {
    // Taken before typing, so the cancelled attempt can be compared with the stored form without
    // knowing its clear text.
    const std::string before = one("SELECT TMSPASS FROM password_db WHERE UID = 1;");
    sim::script_keys(text("secret7") + keys({X}));
    EXPECT_EQ(task_supsetting_tms_password(), EEr_OperationCanceled);
    EXPECT_EQ(one("SELECT TMSPASS FROM password_db WHERE UID = 1;"), before);

    sim::script_keys(text("secret7") + keys({E}));
    EXPECT_EQ(task_supsetting_tms_password(), ESuccess);
    const std::string stored = one("SELECT TMSPASS FROM password_db WHERE UID = 1;");
    EXPECT_EQ(stored.size(), 48u);
    EXPECT_EQ(stored.find("secret7"), std::string::npos);
    char clear[16] = {0};
    // Reading it back through PasswordConfig proves that the stored text can be deciphered again,
    // not merely that it differs from what was typed.
    ASSERT_TRUE(PasswordConfig(1).GetTmsPass(clear, sizeof clear));
    EXPECT_STREQ(clear, "secret7");
    EXPECT_TRUE(menutest::wasShown("*******"));
    // Looks for the first six letters and not the full password, so a screen that showed them
    // before the last key would be caught too.
    EXPECT_FALSE(menutest::wasShown("secret")) << menutest::shownScreens();
    EXPECT_FALSE(menutest::wasShown("kavel")) << "the stored password was shown";
}

TEST_F(Entries, TmsPasswordThePinPadCannotEncipherIsNotStoredAndSaysSo) {
    const std::string before = one("SELECT TMSPASS FROM password_db WHERE UID = 1;");
    // The failure strikes after the password has been typed and confirmed. The entry still returns
    // ESuccess, so the caller learns nothing from the result: the message on the screen and the
    // unchanged row are the evidence.
    sim::ped_fail(sim::PedCall::tdea);
    sim::script_keys(text("secret7") + keys({E}));
    EXPECT_EQ(task_supsetting_tms_password(), ESuccess);
    sim::ped_clear_faults();
    EXPECT_EQ(one("SELECT TMSPASS FROM password_db WHERE UID = 1;"), before);
    EXPECT_TRUE(menutest::wasShown("Operation failed"));
}

TEST_F(Entries, TmsUserIsStoredOnEnterOnly) {
    sim::script_keys(keys({B, B, B, B, B}) + text("abcde") + keys({E}));
    EXPECT_EQ(task_supsetting_tms_username(), ESuccess);
    EXPECT_EQ(one("SELECT TMSUSER FROM password_db WHERE UID = 1;"), "abcde");
    // Here a Back takes one character, unlike in the TMS phone: abcde becomes abcd, and xyz is
    // added to give abcdxyz.
    sim::script_keys(keys({B}) + text("xyz") + keys({E}));
    EXPECT_EQ(task_supsetting_tms_username(), ESuccess);
    EXPECT_EQ(one("SELECT TMSUSER FROM password_db WHERE UID = 1;"), "abcdxyz");
}

// ---- terminal information ----

TEST_F(Entries, IdentityIsShownForTwoSecondsWhateverKeyComes) {
    exec("UPDATE config_db SET TID = '12345678', MID = '987654321012345', POSTAL_CODE = '1234567890', "
         "PHONE = '02188776655' WHERE UID = 2;");
    // Pairs each entry with the title and the value it must show, the values being those put into
    // the row above.
    struct {
        int32_t (*entry)();
        const char *title, *value;
    } const kShown[] = {{task_supsetting_tid, "Terminal ID", "12345678"},
                        {task_supsetting_caid, "Merchant ID", "987654321012345"},
                        {task_supsetting_MPCode, "Postal Code", "1234567890"},
                        {task_supsetting_MPhoneNum, "Phone Number", "02188776655"}};
    for (const auto &s : kShown) {
        // Screens shown by the previous entry would otherwise still count as a match.
        sim::clear_shown_screens();
        // Esc neither shortens the two seconds nor turns the result into a cancellation.
        sim::script_keys({X});
        const uint32_t start = sysGetTimerCount();
        EXPECT_EQ(s.entry(), ESuccess);
        EXPECT_GE(sysGetTimerCount() - start, 2000u);
        EXPECT_TRUE(menutest::wasShown(s.title)) << s.title;
        EXPECT_TRUE(menutest::wasShown(s.value)) << s.value;
        sim::clear_keys();
    }
}

TEST_F(Entries, EnglishNameAndAddress) {
    sim::script_keys(text("Shop 7") + keys({E}));
    EXPECT_EQ(task_supsetting_MName_En(), ESuccess);
    // The second visit edits the stored name and leaves with Esc; the query at the end must still
    // find "Shop 7" without the Q.
    sim::script_keys(keys({B}) + text("Q") + keys({X}));
    EXPECT_EQ(task_supsetting_MName_En(), EEr_OperationCanceled);
    sim::script_keys(text("Main St 1") + keys({E}));
    EXPECT_EQ(task_supsetting_MAddress_En(), ESuccess);
    EXPECT_EQ(one("SELECT M_NAME_En, M_ADDRESS_En FROM config_db WHERE UID = 2;"), "Shop 7|Main St 1");
}

TEST_F(Entries, PersianNameIsEditedWithTheLetterKeys) {
    exec("UPDATE config_db SET M_NAME = '' WHERE UID = 2;");
    // The 2 acts as a letter key in this editor. Which letter it gives is not pinned down, just
    // that the name is no longer empty.
    sim::script_keys({'2', E});
    EXPECT_EQ(task_supsetting_MName(), ESuccess);
    EXPECT_FALSE(one("SELECT M_NAME FROM config_db WHERE UID = 2;").empty());
    const std::string before = one("SELECT M_ADDRESS FROM config_db WHERE UID = 2;");
    sim::script_keys({'3', X});
    EXPECT_EQ(task_supsetting_MAddress(), EEr_OperationCanceled);
    EXPECT_EQ(one("SELECT M_ADDRESS FROM config_db WHERE UID = 2;"), before);
}

// ---- Esc anywhere ----

struct EscCase {
    const char *name;
    // A std::function because the entries take different arguments, or none; each lambda binds the
    // row or flag it needs.
    std::function<int32_t()> entry;
    std::vector<int> script;
};

class EscChangesNothing : public Entries, public ::testing::WithParamInterface<EscCase> {};

// The snapshots are taken before the keys are scripted and compared as a whole, so a change to an
// unrelated row is noticed as well. That no key is left shows the entry got as far as Esc and did
// not stop earlier.
TEST_P(EscChangesNothing, RowsSettingsFileAndNetworkStayAsTheyWere) {
    const EscCase &c = GetParam();
    const std::string rows = menutest::everything();
    const std::string net = menutest::netModel();
    sim::script_keys(c.script);
    EXPECT_EQ(c.entry(), EEr_OperationCanceled);
    EXPECT_EQ(menutest::everything(), rows);
    EXPECT_EQ(menutest::netModel(), net);
    EXPECT_EQ(sim::scripted_keys_left(), 0u);
}

// Digits come before Esc so that an entry which stored on each key press, and not on Enter, would
// be caught.
const std::vector<int> kTypedThenEsc = {'1', '2', '3', X};
const std::vector<int> kAddressThenEsc = {'1', '0', '.', '1', '.', '1', '.', '9', X};

// The Phone case edits one number, moves down and edits the next before Esc, so moving between
// numbers must not store the first. TmsTime has nothing to edit and gets Esc alone.
INSTANTIATE_TEST_SUITE_P(
    Every, EscChangesNothing,
    ::testing::Values(
        EscCase{"ConnectionType", [] { return task_supConnectionType(true); }, {D, X}},
        EscCase{"Ip", [] { return task_supsetting_ip(2); }, kAddressThenEsc},
        EscCase{"Port", [] { return task_supsetting_port(2); }, kTypedThenEsc},
        EscCase{"SslIp", [] { return task_supsetting_ips(2); }, kAddressThenEsc},
        EscCase{"SslPort", [] { return task_supsetting_ports(2); }, kTypedThenEsc},
        EscCase{"Ssl", [] { return task_supsetting_ssl(2); }, {U, X}},
        EscCase{"Nii", [] { return task_supsetting_nii(2); }, {B, B, '7', X}},
        EscCase{"Prefix", [] { return task_supsetting_prefix(2); }, {B, '5', X}},
        EscCase{"Phone", [] { return task_supsetting_phone(2); }, {'5', D, '6', X}},
        EscCase{"DialTimeout", [] { return task_supsetting_dialtimeo(2); }, kTypedThenEsc},
        EscCase{"IdleTimeout", [] { return task_supsetting_idletimeo(2); }, kTypedThenEsc},
        EscCase{"TmsIp", [] { return task_supsetting_tms_ip(); }, kAddressThenEsc},
        EscCase{"TmsPort", [] { return task_supsetting_tms_port(); }, {B, '7', X}},
        EscCase{"TmsPhone", [] { return task_supsetting_tms_phone(); }, kTypedThenEsc},
        EscCase{"TmsTime", [] { return task_supsetting_tms_time(); }, {X}},
        EscCase{"TmsUser", [] { return task_supsetting_tms_username(); }, {'a', 'b', X}},
        EscCase{"TmsPassword", [] { return task_supsetting_tms_password(); }, {'a', 'b', X}},
        EscCase{"PersianName", [] { return task_supsetting_MName(); }, {'2', X}},
        EscCase{"PersianAddress", [] { return task_supsetting_MAddress(); }, {'2', X}},
        EscCase{"EnglishName", [] { return task_supsetting_MName_En(); }, {'a', X}},
        EscCase{"EnglishAddress", [] { return task_supsetting_MAddress_En(); }, {'a', X}},
        EscCase{"LogoMode", [] { return task_supsetting_logomode(); }, {U, X}},
        EscCase{"IpFlag", [] { return task_supsetting_ipflag(); }, {U, X}},
        EscCase{"CardCheck", [] { return task_supsetting_cardcheck(); }, {U, X}},
        EscCase{"UrlParam", [] { return task_supSetting_urlparam(6); }, kTypedThenEsc},
        EscCase{"IdleTime", [] { return task_cashier_idletimeo(); }, kTypedThenEsc}),
    [](const ::testing::TestParamInfo<EscCase> &i) { return std::string(i.param.name); });

TEST_F(Entries, FactoryResetLeftWithEscOrTwentySecondsChangesNothing) {
    const std::string rows = menutest::everything();
    sim::script_keys({'5', X});
    // Leaving this entry with Esc returns ESuccess, not EEr_OperationCanceled, which is why it has
    // its own test and no place in the table above.
    EXPECT_EQ(task_supsetting_ResetConf(), ESuccess);
    EXPECT_EQ(task_supsetting_ResetConf(), ESuccess); // no key for 20 s
    EXPECT_EQ(menutest::everything(), rows);
}

// ---- entries no menu reaches (their table is with the menu tree's tests) ----

TEST_F(Entries, IdleTimeSetsTheTurnOffDelay) {
    sim::script_keys({B, '2', E});
    ASSERT_EQ(task_cashier_idletimeo(), ESuccess);
    // The delay is held in milliseconds: a typed 2 becomes 2 * 60000 = 120000, so the entry takes
    // minutes.
    EXPECT_EQ(global_param()->runtime.turnoffTimeout, 120000u);
}

TEST_F(Entries, SettingsFileDialNumbers) {
    // Parameter 2 goes to phone2 and 3 to phone3. An empty number is written as the word null, the
    // same mark the phone and prefix entries use.
    helper_set_param(2, "0219");
    helper_set_param(3, "");
    helper_set_param(4, "1");
    EXPECT_EQ(fileSetting("phone2=0219"), "yes");
    EXPECT_EQ(fileSetting("phone3=null"), "yes");
}

} // namespace
