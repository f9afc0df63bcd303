// The management messages against the switch simulator: the registration
// and the daily logon over the LAN and the modem, what their replies change
// and what a refused reply leaves alone; the login throttle, the settlement
// with its batch upload, the stamps and the settings checks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "flowtest.h"
#include "hdlc.h"
#include "management.h"
#include "menutree.h"
#include "pos_sys.h"
#include "sim/core.h"
#include "sim/modem.h"
#include "visualstring.h"
#include "sim/ped.h"

using namespace flowtest;

namespace {

// The keys are 32 hex digits, 16 bytes each. They must be the ones the simulator hands out, since
// the tests compare the check values of the installed keys with values worked out from these.
const std::string kSwitchPinKey = "89ABCDEF0123456776543210FEDCBA98";
const std::string kSwitchMacKey = "0F990EDB3DFB4DA61846ACE75EA20F85";
const std::string kSwitchTid = "12345678";
const std::string kSwitchMid = "000000000012345";

// One merchant record: BCD length of tag and value, tag, value.
std::string record(char tag, const std::string &value) {
    // The length counts the tag too and is written as two decimal digits in one byte. A value of
    // 10 characters gives n = 11 and the byte 0x11. The longest value that fits is 98 characters,
    // n = 99 and 0x99; beyond that the upper digit no longer fits.
    const size_t n = value.size() + 1;
    return std::string(1, static_cast<char>(((n / 10) << 4) | (n % 10))) + tag + value;
}

// Gives the first three check bytes as six upper-case hex digits, the form in which
// sim::ped_key_check_value is compared. The key itself is never read back from the PED.
std::string checkValue(const std::string &hexKey) {
    const std::vector<uint8_t> key = switchsim::unhex(hexKey);
    const std::vector<uint8_t> kcv = sim::key_check_bytes(key.data(), key.size());
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", kcv[0], kcv[1], kcv[2]);
    return text;
}

// A missing row gives -1, so it can pass neither for logged on (1) nor for logged off (0).
int logonStatus() {
    purse::database::Session s;
    cppdb::result r = s.sql() << "SELECT STATUS FROM ctrllogin_db WHERE ID = 1;" << cppdb::row;
    return r.empty() ? -1 : r.get<int>(0);
}

// An UPDATE alone: it relies on row 1 being there and creates none.
void setLogonStatus(int status) {
    purse::database::Session s;
    s.sql() << "UPDATE ctrllogin_db SET STATUS = ? WHERE ID = 1;" << status << cppdb::exec;
}

// The merchant data of the card host's row, as one text.
std::string merchant() {
    // The order of the parts is the one LogonCase::merchant and kKept are written in; a field
    // added here has to be added there as well.
    PurseConfig c(2);
    return std::string(c.tid) + "|" + c.mid + "|" + c.mName + "|" + c.mName_En + "|" + c.mAddress + "|" +
           c.recepL2 + "|" + c.phone + "|" + c.postalCode;
}

void storeMerchant(const char *name, const char *nameEn, const char *address, const char *line2,
                   const char *phone, const char *postal) {
    // The merchant and terminal ids are always overwritten with the old- values, so a test can
    // tell an id that a reply brought from one that was merely left alone. Nothing reaches the row
    // before update().
    PurseConfig c(2);
    std::snprintf(c.mName, sizeof c.mName, "%s", name);
    std::snprintf(c.mName_En, sizeof c.mName_En, "%s", nameEn);
    std::snprintf(c.mAddress, sizeof c.mAddress, "%s", address);
    std::snprintf(c.recepL2, sizeof c.recepL2, "%s", line2);
    std::snprintf(c.phone, sizeof c.phone, "%s", phone);
    std::snprintf(c.postalCode, sizeof c.postalCode, "%s", postal);
    std::snprintf(c.mid, sizeof c.mid, "%s", "old-mid");
    std::snprintf(c.tid, sizeof c.tid, "%s", "old-tid");
    c.update();
}

// The values the tests use are 0 for none, 1 for the modem and 3 for GPRS.
void setConnectionType(uint32_t type) {
    ConnectionConfig c(2);
    c.connectiontype = type;
    c.update();
}

// The terminal clock set to a fixed BCD date and time.
void setClock(uint8_t yy, uint8_t mm, uint8_t dd, uint8_t h, uint8_t m, uint8_t s) {
    // Each byte holds two decimal digits, so 0x31 is the year 31 and not 49. A failed assertion
    // here leaves only this helper; the calling test is marked failed but runs on.
    const unsigned char clock[7] = {yy, mm, dd, h, m, s, 0};
    ASSERT_EQ(0, sysSetTime(clock));
}

// The screen kept as build/<flavour>/screens/<name>.png for a person.
void saveScreen(const std::string &name) {
    // The result of mkdir is ignored because the folder is usually there from an earlier test. A
    // folder that could not be made shows up as a failed save on the next line.
    const std::string dir = std::string(PAYTERM_BINARY_ROOT) + "/screens";
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(sim::save_screen_png(dir + "/" + name + ".png"));
}

// The upper digit counts ten: 0x59 gives 5 * 10 + 9 = 59.
unsigned fromBcd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

// Whether the screen shows a Persian text, in the visual order the screen
// draws it.
bool shows(const std::string &logical) {
    // The text is reordered the same way before the search, since the logical order would not
    // match what was drawn. A text that cannot be reordered counts as not shown.
    VisualString vs;
    bidi_init(&vs);
    vs.inputString = logical.c_str();
    vs.inputLength = logical.size();
    char visual[256] = {0};
    if (bidi_visualize_line(&vs, visual, sizeof visual) < 0)
        return false;
    return sim::screen_has_text(visual);
}

class Management : public FlowTest {};

// ---- registration ----

TEST_F(Management, RegistrationInstallsKeysTerminalIdAndClockAndPrints) {
    start("");
    // A terminal whose working keys and identity are someone else's, on a
    // clock of another year.
    storeMerchant("n", "e", "a", "l", "p", "c");
    // The MAC key's bytes go in as the PIN key, a value known to be wrong. The next line proves
    // that the check value really differs, so the match after the registration can only come from
    // the key the reply installed.
    ASSERT_EQ(0, ped_write_pin_key(2, 2, 16, switchsim::unhex(kSwitchMacKey).data()));
    ASSERT_NE(checkValue(kSwitchPinKey), sim::ped_key_check_value(3, 2));
    setClock(0x31, 0x01, 0x02, 0x03, 0x04, 0x05);
    sim::reset_printer();
    ASSERT_EQ(0, taskPrinter_init());

    ASSERT_EQ(0, taskMagneticCard_Config());
    EXPECT_TRUE(shows("پیکربندی موفق"));
    saveScreen("registration-done");

    EXPECT_EQ(checkValue(kSwitchPinKey), sim::ped_key_check_value(3, 2));
    EXPECT_EQ(checkValue(kSwitchMacKey), sim::ped_key_check_value(4, 2));
    EXPECT_EQ(kSwitchTid, std::string(PurseConfig(2).tid));
    // The switch's month, day and time (Iran Standard Time); the year stays.
    unsigned char clock[7] = {0};
    // The year is compared as the raw BCD byte set above, while the other parts are compared with
    // the host's own clock.
    sysGetTime(clock);
    EXPECT_EQ(0x31, clock[0]);
    // 12600 s is 3 h 30 min, the offset of Iran Standard Time. Adding it before gmtime_r gives the
    // local time whatever time zone the test machine is set to.
    const time_t host = std::time(nullptr) + 12600;
    struct tm want;
    gmtime_r(&host, &want);
    EXPECT_EQ(static_cast<unsigned>(want.tm_mon + 1), fromBcd(clock[1]));
    EXPECT_EQ(static_cast<unsigned>(want.tm_mday), fromBcd(clock[2]));
    // Both times are turned into seconds of the day so that one difference covers hour, minute and
    // second: 10:20:05 is 36000 + 1200 + 5 = 37205.
    const int got = static_cast<int>(fromBcd(clock[3]) * 3600 + fromBcd(clock[4]) * 60 + fromBcd(clock[5]));
    const int now = want.tm_hour * 3600 + want.tm_min * 60 + want.tm_sec;
    // The terminal clock runs on under the time scale since the reply.
    EXPECT_LE(std::abs(now - got), 120);
    // The logon state is not the registration's.
    EXPECT_EQ(1, logonStatus());

    // Exactly one slip is expected. Its text and its picture are checked apart, because the text
    // alone would not show that anything was drawn on the paper.
    const auto out = printed();
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].has_text("Key received successfully"));
    EXPECT_FALSE(out[0].png.empty());
    EXPECT_TRUE(sim::png_has_ink_in_rows(out[0].png, 0, out[0].rows - 1));
}

// The registration no menu reaches: the same exchange, its outcome shown in
// one line.
TEST_F(Management, RegistrationWithoutTheManagersScreensShowsItsOutcome) {
    // The 2 in the script picks the second registration the switch sees. The first belongs to
    // start(), as the counts in the throttle test show, so the refusal meets the first call below
    // and the next call goes through.
    start("registration 2 decline 05");
    EXPECT_EQ(-40, task_cashier_doregister());
    EXPECT_TRUE(sim::screen_has_text("Operation failed")) << sim::screen_rows()[2];
    EXPECT_EQ(0, task_cashier_doregister());
    EXPECT_TRUE(sim::screen_has_text("Operation success")) << sim::screen_rows()[2];
    EXPECT_EQ(checkValue(kSwitchPinKey), sim::ped_key_check_value(3, 2));
}

// An empty screen text means that the case checks no message.
struct RefusedRegistration {
    const char *name;
    const char *script;
    int result;
    const char *screen;
};

class RegistrationRefused : public Management, public ::testing::WithParamInterface<RefusedRegistration> {};

// The PIN key, the merchant row and the clock are noted before the exchange and compared after it,
// so a reply that is refused halfway through must not have stored any part of itself.
TEST_P(RegistrationRefused, KeepsKeysTerminalIdAndClock) {
    start(GetParam().script);
    storeMerchant("n", "e", "a", "l", "p", "c");
    ASSERT_EQ(0, ped_write_pin_key(2, 2, 16, switchsim::unhex(kSwitchMacKey).data()));
    const std::string pinKey = sim::ped_key_check_value(3, 2);
    const std::string before = merchant();
    setClock(0x31, 0x01, 0x02, 0x03, 0x04, 0x05);
    // Taken after setClock, or the jump to the year 31 would count as a change made by the reply.
    const int64_t clock = sim::terminal_seconds();

    EXPECT_EQ(GetParam().result, helper_doRegister());
    if (GetParam().screen[0] != '\0') {
        EXPECT_TRUE(sim::screen_has_text(GetParam().screen)) << GetParam().screen;
    }
    EXPECT_EQ(pinKey, sim::ped_key_check_value(3, 2));
    EXPECT_EQ(before, merchant());
    // The terminal clock runs on during the exchange, so an exact match is not possible. Up to an
    // hour forward passes as untouched; any step backwards fails.
    EXPECT_GE(sim::terminal_seconds() - clock, 0);
    EXPECT_LE(sim::terminal_seconds() - clock, 3600);
    EXPECT_EQ(1, logonStatus());
}

// A reply that came but was refused gives -40, while no reply at all gives -1. Callers can tell
// the two apart by the result alone.
INSTANTIATE_TEST_SUITE_P(Replies, RegistrationRefused,
                         ::testing::Values(RefusedRegistration{"Declined", "registration 2 decline 05", -40, ""},
                                           RefusedRegistration{"KeysTooShort", "registration 2 short62", -40,
                                                               "Security error"},
                                           RefusedRegistration{"NoResponseCode", "registration 2 no39", -40,
                                                               "Security error"},
                                           RefusedRegistration{"Dropped", "registration 2 drop", -1, ""}),
                         [](const ::testing::TestParamInfo<RefusedRegistration> &i) { return std::string(i.param.name); });

// ---- daily logon ----

struct LogonCase {
    // The name becomes part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    std::string records;
    // tid|mid|name|English name|address|line 2|phone|postal code afterwards
    std::string merchant;
};

// The logon replaces the merchant id but not the terminal id, which only the registration brings.
// Defined after kSwitchMid because the constants of one file are initialised in the order they
// stand in.
const std::string kKept = "old-tid|" + kSwitchMid + "|";

std::vector<LogonCase> logonCases() {
    // 60 letters are 120 bytes in UTF-8, more than the name field holds.
    const std::string longName(60, '\xC7'); // 60 alefs, two bytes each in UTF-8
    std::string alefs;
    // What is left of them: 24 letters, 48 bytes. The cut must not fall between the two bytes of a
    // letter.
    for (int i = 0; i < 24; ++i)
        alefs += "\u0627";
    // In the 0x12 case the tag and "Main St (7)" make 1 + 11 = 12 bytes. Read as binary, 0x12
    // would be 18 and swallow the start of the phone record. Its length byte is a literal of its
    // own, since "\x122" would be taken as one longer escape. Tag 1 carries both names: the part
    // before the backslash is the Persian one, the next the English one, and a third is dropped.
    // An empty English part keeps the old name, but an empty record clears the Persian one.
    return {
        {"NameAndPostalCodeOnly", record('1', "\xDD\xD1\xE6\xD4\x90\xC7\xE5") + record('5', "1234567890"),
         kKept + "فروشگاه|E|A|L|P|1234567890"},
        {"NameSplitAtTheBackslash", record('1', "\xC8\xC7\xDA\\Garden\\third"), kKept + "باع|Garden|A|L|P|C"},
        {"NameAfterALeadingBackslashKeepsTheEnglishName", record('1', "\\\xC8\xC7"), kKept + "با|E|A|L|P|C"},
        {"EmptyNameClearsIt", record('1', ""), kKept + "|E|A|L|P|C"},
        {"LengthByte0x12IsTwelve", std::string("\x12") + "2" + "Main St (7)" + record('4', "02188776655"),
         kKept + "N|E|Main St )7(|L|02188776655|C"},
        {"OverLongTextsAreCutAtAWholeCharacter",
         record('1', longName) + record('4', std::string(30, '9')) + record('3', std::string(98, 'x')),
         kKept + alefs + "|E|A|" + std::string(98, 'x') + "|" + std::string(20, '9') + "|C"},
        {"UnknownAndUnusedTagsAreSkipped",
         record('Z', "zz") + record('9', "bank") + record('C', "1234") + record('I', "30") + record('6', "1") +
             record('W', "w") + record('5', "55"),
         kKept + "N|E|A|L|P|55"},
        {"RecordsEndAtALengthByteZero", record('2', "there") + std::string(1, '\0') + record('5', "99"),
         kKept + "N|E|there|L|P|C"},
    };
}

class DailyLogon : public Management, public ::testing::WithParamInterface<LogonCase> {};

// The old row is written after start(), whose own logon would otherwise have replaced the merchant
// id again.
TEST_P(DailyLogon, StoresTheMerchantRecordsAndLogsOn) {
    start("");
    storeMerchant("N", "E", "A", "L", "P", "C");
    // Logged off first, so that the 1 expected below must have been written by this logon.
    setLogonStatus(0);
    // Handed to the switch before the call, as they travel in the reply to it.
    switch_->setLogonRecords(GetParam().records);
    sim::reset_printer();
    ASSERT_EQ(0, taskPrinter_init());

    ASSERT_EQ(0, taskMagneticCard_DailyLogon(0));
    EXPECT_EQ(GetParam().merchant, merchant());
    EXPECT_EQ(1, logonStatus());
    EXPECT_TRUE(shows("دریافت اطلاعات از مرکز"));
    saveScreen("daily-logon-done");
    const auto out = printed();
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].has_text("Merchant Info received successfully"));
    // The slip carries the merchant id from the reply, not the old-mid stored above.
    EXPECT_TRUE(out[0].has_text(kSwitchMid));
}

INSTANTIATE_TEST_SUITE_P(Records, DailyLogon, ::testing::ValuesIn(logonCases()),
                         [](const ::testing::TestParamInfo<LogonCase> &i) { return std::string(i.param.name); });

// The records are sent even with a reply that is to be refused, so the test can see that none of
// them reaches the row.
struct RefusedLogon {
    const char *name;
    const char *script;
    std::string records;
    int status; // logon status afterwards
    bool clockKept; // a decline the MAC proves brings the host's clock like any reply
    const char *screen;
};

class DailyLogonRefused : public Management, public ::testing::WithParamInterface<RefusedLogon> {};

// A decline logs the terminal off, but a reply that fails its checks leaves it logged on: such a
// reply proves nothing about what the host decided.
TEST_P(DailyLogonRefused, ChangesOnlyWhatTheRefusalSays) {
    start(GetParam().script);
    storeMerchant("N", "E", "A", "L", "P", "C");
    switch_->setLogonRecords(GetParam().records);
    setClock(0x31, 0x01, 0x02, 0x03, 0x04, 0x05);
    const int64_t clock = sim::terminal_seconds();
    const std::string before = merchant();

    EXPECT_EQ(-40, helper_doDailyLogon());
    EXPECT_EQ(GetParam().status, logonStatus());
    EXPECT_EQ(before, merchant());
    // Looked at only where the clock must stay. A proven decline may set it, and then the
    // difference could be anything.
    if (GetParam().clockKept) {
        EXPECT_GE(sim::terminal_seconds() - clock, 0) << "the clock moved";
        EXPECT_LE(sim::terminal_seconds() - clock, 3600) << "the clock moved";
    }
    EXPECT_TRUE(sim::screen_has_text(GetParam().screen)) << GetParam().screen;
}

// The last two cases have broken records only. 0x1A is not BCD, since A is no decimal digit. 0x20
// announces 20 bytes where only 4 follow, the tag and "abc". Either one refuses the whole logon
// instead of storing the records that could be read.
INSTANTIATE_TEST_SUITE_P(
    Replies, DailyLogonRefused,
    ::testing::Values(RefusedLogon{"DeclinedLogsOff", "logon 2 decline 05", record('1', "x"), 0, false, ""},
                      RefusedLogon{"BadMac", "logon 2 badmac", record('1', "x"), 1, true, "Security error"},
                      RefusedLogon{"ZeroMac", "logon 2 zeromac", record('1', "x"), 1, true, "Security error"},
                      RefusedLogon{"NoResponseCode", "logon 2 no39", record('1', "x"), 1, true, "Security error"},
                      RefusedLogon{"RecordLengthNotBcd", "", std::string("\x1A") + "1abcdefghi", 1, true,
                                   "Security error"},
                      RefusedLogon{"RecordRunningPastTheField", "", std::string("\x20") + "1abc", 1, true,
                                   "Security error"}),
    [](const ::testing::TestParamInfo<RefusedLogon> &i) { return std::string(i.param.name); });

// Silence gives -1 and, unlike a decline, does not log the terminal off.
TEST_F(Management, NoReplyLeavesTheLogonAsItWas) {
    start("logon 2 drop");
    storeMerchant("N", "E", "A", "L", "P", "C");
    const std::string before = merchant();
    EXPECT_EQ(-1, helper_doDailyLogon());
    EXPECT_EQ(1, logonStatus());
    EXPECT_EQ(before, merchant());
}

// ---- connection types ----

struct TypeCase {
    // The flag picks which of the two messages is tried, so each type is run once for either.
    const char *name;
    uint32_t type;
    bool registration;
};

class OtherConnectionType : public Management, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(OtherConnectionType, ShowsTheSettingsHintAndSendsNothing) {
    start("");
    setConnectionType(GetParam().type);
    const std::string before = merchant();
    // The counts are compared with their values from before, not with zero, because start() has
    // already talked to the switch.
    const int registrations = switch_->count("registration"), logons = switch_->count("logon");
    const int connections = switch_->connections();

    EXPECT_EQ(-40, GetParam().registration ? helper_doRegister() : helper_doDailyLogon());
    EXPECT_TRUE(shows("تنظیمات ارتباطی")) << "the settings hint";
    saveScreen("management-settings-hint");
    EXPECT_TRUE(shows("چک شود"));
    EXPECT_EQ(registrations, switch_->count("registration"));
    EXPECT_EQ(logons, switch_->count("logon"));
    // Not even a connection is opened: the type is looked at before any traffic.
    EXPECT_EQ(connections, switch_->connections());
    EXPECT_EQ(before, merchant());
    EXPECT_EQ(1, logonStatus());
}

INSTANTIATE_TEST_SUITE_P(Types, OtherConnectionType,
                         ::testing::Values(TypeCase{"NoneRegistration", 0, true}, TypeCase{"NoneLogon", 0, false},
                                           TypeCase{"GprsRegistration", 3, true}, TypeCase{"GprsLogon", 3, false}),
                         [](const ::testing::TestParamInfo<TypeCase> &i) { return std::string(i.param.name); });

TEST_F(Management, RegistrationAndDailyLogonOverTheModem) {
    start("");
    ConnectionConfig c(2);
    c.connectiontype = 1;
    std::snprintf(c.phone1, sizeof c.phone1, "%s", "1001");
    c.prefix = "null";
    c.update();
    // Maps the dialled number to the switch's port on this machine, so the modem call ends at the
    // same simulator as the LAN tests.
    ASSERT_TRUE(sim::set_setting("modem_1001", "127.0.0.1:" + std::to_string(switch_->port())));
    ASSERT_EQ(0, modem_init());
    storeMerchant("N", "E", "A", "L", "P", "C");
    setLogonStatus(0);
    switch_->setLogonRecords(record('5', "4455"));

    EXPECT_EQ(0, helper_doRegister());
    EXPECT_EQ(0, helper_doDailyLogon());
    // The terminal id comes from the registration, the merchant id and the postal code from the
    // logon. The other texts stay, as the reply has no record for them.
    EXPECT_EQ(kSwitchTid + "|" + kSwitchMid + "|N|E|A|L|P|4455", merchant());
    EXPECT_EQ(1, logonStatus());
    EXPECT_FALSE(sim::modem_dialled().empty());
    modem_uninit();
}

TEST_F(Management, ModemLineThatFailsShowsTheConnectionError) {
    start("");
    ConnectionConfig c(2);
    c.connectiontype = 1;
    std::snprintf(c.phone1, sizeof c.phone1, "%s", "1002");
    c.prefix = "null";
    c.update();
    // The number answers busy, so the call fails before a message can be sent. The result is then
    // -40, not the -1 of a reply that never came.
    ASSERT_TRUE(sim::set_setting("modem_1002", "busy"));
    ASSERT_EQ(0, modem_init());
    storeMerchant("N", "E", "A", "L", "P", "C");
    const std::string before = merchant();

    EXPECT_EQ(-40, helper_doDailyLogon());
    EXPECT_TRUE(sim::screen_has_text("Error in connection"));
    EXPECT_EQ(-40, helper_doRegister());
    EXPECT_EQ(before, merchant());
    EXPECT_EQ(1, logonStatus());
    // The one logon counted is that of start(); the failed call never reached the switch.
    EXPECT_EQ(1, switch_->count("logon"));
    modem_uninit();
}

// ---- what nothing invokes ----

TEST_F(Management, LoginIsThrottledAndOncePerDay) {
    start("");
    // Writes the time of the last login straight into the database, in seconds of the terminal
    // clock, to place it in the past without waiting.
    auto lastLogin = [](double seconds) {
        purse::database::Session s;
        s.sql() << "INSERT OR REPLACE INTO lastLogonTime (ID, TIME) VALUES (1, ?);" << seconds << cppdb::exec;
    };
    EXPECT_EQ(-40, helper_force_login());
    // A login less than a day old: the try counts, nothing is sent.
    lastLogin(static_cast<double>(sim::terminal_seconds()));
    // Two rules are at work: the interval since the last try, given in seconds, and one login per
    // day. A refusal by the day gives -40, one by the interval -50.
    EXPECT_EQ(-40, taskMagneticCard_Login(30));
    // 10 s after that try: too soon.
    ASSERT_TRUE(sim::set_terminal_seconds(sim::terminal_seconds() + 10));
    // Only 10 of the 30 seconds have passed.
    EXPECT_EQ(-50, taskMagneticCard_Login(30));
    // 31 s after it, and the last login more than a day ago: it goes out.
    lastLogin(0);
    // 10 + 21 = 31 s since the first try. Only 21 s were added after the call that came too soon,
    // so that call does not restart the interval.
    ASSERT_TRUE(sim::set_terminal_seconds(sim::terminal_seconds() + 21));
    EXPECT_EQ(0, taskMagneticCard_Login(30));
    // One is taken off for the registration made by start().
    EXPECT_EQ(1, switch_->count("registration") - 1);
    EXPECT_EQ(0, helper_force_login());
    // Six pairs of digits, from the year down to the second.
    EXPECT_EQ(12u, setting("psp", "lastlogin").size());
    EXPECT_EQ(1, logonStatus());
    // Without an interval only the day counts: the login just made holds it.
    EXPECT_EQ(-40, taskMagneticCard_Login(0));
    EXPECT_EQ(1, switch_->count("registration") - 1);
}

// The stamp of the module's Jalali date-time, as the settings keep it.
std::string stampOf(const DateTime &d) {
    // Each part is padded to two digits, which keeps the stamp at 12 characters and lets a prefix
    // of 10 stand for everything but the seconds.
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%02u%02u%02u%02u", static_cast<unsigned>(d.year),
                  static_cast<unsigned>(d.month), static_cast<unsigned>(d.day), static_cast<unsigned>(d.hour),
                  static_cast<unsigned>(d.minute), static_cast<unsigned>(d.second));
    return text;
}

TEST_F(Management, StampsRoundTrip) {
    start("");
    // The clock runs on under the time scale: the seconds are not fixed.
    setClock(0x26, 0x03, 0x21, 0x10, 0x20, 0x00);
    // Fills both dates from the terminal clock. The hour and minute go only into the Jalali one;
    // the Gregorian one keeps them at 0, as checked below.
    helper_getCurrentTime();
    // 21 March 2026 is 1 Farvardin 1405.
    EXPECT_EQ(26u, gre_DateTime->year);
    EXPECT_EQ(3u, gre_DateTime->month);
    EXPECT_EQ(21u, gre_DateTime->day);
    EXPECT_EQ(0u, gre_DateTime->hour);
    EXPECT_EQ(0u, gre_DateTime->minute);
    // The Jalali year is held as a distance from 1380: 1405 - 1380 = 25.
    EXPECT_EQ(25u, jal_DateTime->year);
    EXPECT_EQ(1u, jal_DateTime->month);
    EXPECT_EQ(1u, jal_DateTime->day);
    EXPECT_EQ(10u, jal_DateTime->hour);
    EXPECT_EQ(20u, jal_DateTime->minute);

    ASSERT_EQ(0, helper_saveLastLogin());
    EXPECT_EQ(stampOf(*jal_DateTime), setting("psp", "lastlogin"));
    // The seconds are left out, since the clock may have moved on since it was set.
    EXPECT_EQ("2501011020", setting("psp", "lastlogin").substr(0, 10));
    EXPECT_EQ("yes", setting("psp", "login"));
    // Emptied first, so that the equality below proves the stamp was read back and not left over.
    dt_reset(lastLogin_DateTime);
    ASSERT_EQ(0, helper_getLastLogin());
    EXPECT_EQ(stampOf(*jal_DateTime), stampOf(*lastLogin_DateTime));

    setClock(0x26, 0x12, 0x31, 0x23, 0x58, 0x00);
    helper_getCurrentTime();
    ASSERT_EQ(0, helper_saveLastConfig());
    // 31 December 2026 is 10 Dey 1405, hence 25, 10, 10 and then 23:58.
    EXPECT_EQ("2510102358", setting("psp", "lastconfig").substr(0, 10));
    ASSERT_EQ(0, helper_getLastConfig());
    // The configuration stamp is read into lastLogin_DateTime too. Whoever needs the login stamp
    // after helper_getLastConfig has to read it again.
    EXPECT_EQ(stampOf(*jal_DateTime), stampOf(*lastLogin_DateTime));
    // The login stamp stays as it was.
    EXPECT_EQ("2501011020", setting("psp", "lastlogin").substr(0, 10));

    // A stamp that is not six decimal pairs changes nothing.
    for (const char *bad : {"12345", "1A0101102030", "250101102030999", "251301102030", ""}) {
        // The bad stamps are in turn too short, not decimal, too long, with a month 13, and empty.
        // Each must be refused before the first pair is stored, or the date would be left half
        // changed.
        ini_set_string("psp", "lastconfig", bad);
        const std::string kept = stampOf(*lastLogin_DateTime);
        EXPECT_EQ(-20, helper_getLastConfig()) << bad;
        EXPECT_EQ(kept, stampOf(*lastLogin_DateTime)) << bad;
    }
}

TEST_F(Management, SettlementNeedAndForcedLogin) {
    start("");
    // The batch has to be settled once the count reaches the maximum: 4 of 5 is not yet enough, 5
    // of 5 is. A maximum of 0 or an empty one is reached by any count, so it asks for settlement
    // every time.
    const struct {
        const char *max, *count;
        bool need;
    } kNeed[] = {{"0", "0", true}, {"5", "4", false}, {"5", "5", true}, {"5", "6", true}, {"", "3", true}};
    for (const auto &c : kNeed) {
        ini_set_string("psp", "maxcntsettlement", c.max);
        ini_set_string("psp", "count", c.count);
        EXPECT_EQ(c.need, helper_checkSettlementNeed()) << c.max << " " << c.count;
    }
    // Only "yes" lets the terminal go on; an empty setting is treated like "no".
    for (const auto &c : {std::make_pair("yes", 0), std::make_pair("no", -40), std::make_pair("", -40)}) {
        ini_set_string("psp", "login", c.first);
        EXPECT_EQ(c.second, helper_force_login()) << c.first;
    }
}

class Settlement : public Management {
  protected:
    // One approved purchase in the batch.
    void purchase() {
        auto f = swipeFlow();
        typePurchase("150000");
        f->result();
        // Both are checked here because a settlement with a count of 0 sends nothing, and the
        // tests below would then fail for the wrong reason.
        ASSERT_EQ("1", setting("psp", "count"));
        ASSERT_FALSE(batchUpload().empty());
    }
};

TEST_F(Settlement, Code95UploadsTheBatchAndSendsTheTrailer) {
    start("settlement 1 decline 95");
    purchase();
    char batch[7] = {0};
    // Read before the settlement, since the approved trailer moves the number on.
    iso8583_get_batchNO(batch);

    EXPECT_EQ(0, taskMagneticCard_sendSettlement());
    const auto req = switch_->requests();
    // Keeps n - 3 below from running under zero, which for an unsigned size would give a huge
    // index.
    ASSERT_GE(req.size(), 3u);
    const size_t n = req.size();
    // Counted from the end, so that what purchase() sent earlier does not matter. The order is
    // fixed: the settlement refused with 95, the batch, then the trailer.
    EXPECT_EQ("settlement", req[n - 3].at("kind"));
    EXPECT_EQ("batchupload", req[n - 2].at("kind"));
    // The typed 150000 padded to the twelve digits of the amount field.
    EXPECT_EQ("000000150000", req[n - 2].at("amount"));
    EXPECT_EQ("trailer", req[n - 1].at("kind"));
    EXPECT_EQ("ok", req[n - 1].at("mac"));
    // The approved trailer closed the batch.
    EXPECT_EQ("0", setting("psp", "count"));
    EXPECT_TRUE(batchUpload().empty());
    char next[7] = {0};
    iso8583_get_batchNO(next);
    // atoi drops the leading zeros, so the numbers are compared and not their texts.
    EXPECT_EQ(std::atoi(batch) + 1, std::atoi(next));
}

struct RepeatCase {
    const char *name;
    const char *script;
    // The kind of message expected to be sent three times.
    const char *repeated;
};

class SettlementRepeats : public Settlement, public ::testing::WithParamInterface<RepeatCase> {};

// The switch refuses every try, so only the limit of three ends the loop.
TEST_P(SettlementRepeats, StopAfterThreeSends) {
    start(GetParam().script);
    purchase();
    EXPECT_EQ(-40, taskMagneticCard_sendSettlement());
    EXPECT_EQ(3u, switch_->requests(GetParam().repeated).size());
    // While the trailer is repeated the batch is sent just once: a retry starts again at the
    // trailer, not at the upload. Code 12 on the settlement itself asks for no upload, so there
    // are none.
    EXPECT_EQ(std::string(GetParam().repeated) == "trailer" ? 1u : 0u, switch_->requests("batchupload").size());
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SettlementRepeats,
    ::testing::Values(RepeatCase{"Settlement", "settlement * decline 12", "settlement"},
                      RepeatCase{"Trailer", "settlement 1 decline 95\ntrailer * decline 12", "trailer"}),
    [](const ::testing::TestParamInfo<RepeatCase> &i) { return std::string(i.param.name); });

TEST_F(Settlement, NothingToSettleSendsNothing) {
    start("");
    // The count alone decides that there is nothing to settle.
    ini_set_string("psp", "count", "0");
    EXPECT_EQ(-40, taskMagneticCard_sendSettlement());
    EXPECT_TRUE(sim::screen_has_text("No data to send"));
    // Unlike count(), which includes the messages of start(), this list is expected to be empty
    // here.
    EXPECT_TRUE(switch_->requests().empty());
}

} // namespace
