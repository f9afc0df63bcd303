// Reply parsing: replies made and MAC'ed by the switch simulator's own codec
// and crypto. A table of reply kinds and what each takes over; the terminal
// effects (keys, merchant data, clock, batch close); and a table of refused
// replies that must change nothing but mark the record's response code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "datetimehelper.h"
#include "iso8583_messages.h"
#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "psp_support.h"
#include "sim/display.h"

namespace {

using psptest::Bytes;
using switchsim::Message;

// Becomes the card part of track 2 in every test's record, so a reply that brings another card
// number in field 2 visibly replaces it.
const char *kPan = "6037991234567893";

// Builds the fields the replies here share. Passing nullptr as code leaves field 39 out
// altogether, which is how the MissingField39 case is made.
Message reply(const char *mti, const char *pc, const char *code = "00") {
    Message m;
    m.set(0, mti);
    m.set(3, pc);
    if (code != nullptr)
        m.set(39, code);
    // Eight zero bytes reserve the MAC's place at the end of the message. When putReply is told
    // not to MAC the reply, they go out as they are.
    m.set(64, std::string(8, '\0'));
    return m;
}

// Packs a length as four BCD digits in two bytes: 66 becomes 0x00 0x66, and 1234 becomes 0x12
// 0x34. Digits above the thousands are dropped, so n must stay below 10000.
std::string bcd2(size_t n) {
    std::string s;
    s += static_cast<char>((((n / 1000) % 10) << 4) | ((n / 100) % 10));
    s += static_cast<char>((((n / 10) % 10) << 4) | (n % 10));
    return s;
}

// Field 61: one table of id 7 holding ten [length][text] items.
std::string table7(const std::vector<std::string> &items) {
    // The id counts towards the table length. With the default merchantItems the texts hold 54
    // bytes, the ten length bytes make 64 and the id makes 66, so the table starts with 0x00 0x66.
    // The item lengths are plain binary, unlike the table length: the 17-character address gets
    // 0x11.
    std::string data = "07";
    for (const std::string &i : items)
        data += static_cast<char>(i.size()) + i;
    return bcd2(data.size()) + data;
}

// Position decides the meaning: items 0, 5, 7 and 8 come back as name, phone, postal code and
// address in the configuration test. The i1 to i9 texts are fillers that keep the others in place.
std::vector<std::string> merchantItems(const std::string &name = "Shop") {
    return {name, "i1", "i2", "i3", "i4", "02112345678", "i6", "1234567890", "Tehran, Azadi St.",
            "i9"};
}

// Enciphers each 16-byte key on its own under the master key and joins the results in the order
// PIN, MAC, data. That gives the 48 bytes a registration reply must carry; 40 or 49 bytes are
// refused further down.
std::string field62(const Bytes &master, const char *pin, const char *mac, const char *data) {
    std::string out;
    for (const char *k : {pin, mac, data}) {
        const Bytes e = switchsim::tdes_ecb(master, switchsim::unhex(k), true);
        out.append(e.begin(), e.end());
    }
    return out;
}

// Enciphers eight zero bytes under the key and keeps the first three bytes as six upper-case hex
// digits. Tests can then compare a key inside the PIN pad with the expected one without reading
// the key out.
std::string checkValue(const char *keyHex) {
    const Bytes e = switchsim::tdes_ecb(switchsim::unhex(keyHex), Bytes(8, 0), true);
    return psptest::upper(switchsim::hex(e.data(), 3));
}

// Seconds of the terminal clock as a broken-down wall time.
struct tm terminalTime() {
    const time_t t = static_cast<time_t>(sim::terminal_seconds());
    struct tm tm;
    gmtime_r(&t, &tm);
    return tm;
}

// Uses timegm here and gmtime_r in terminalTime, so the host's time zone cannot shift the values
// between setting and reading. It returns void because ASSERT_TRUE needs a void function.
void setTerminalClock(int year, int mon, int day, int h, int mi, int s) {
    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    ASSERT_TRUE(sim::set_terminal_seconds(timegm(&tm)));
}

// Gives each test the same starting point: a fresh database, loaded keys, known settings, a fixed
// clock and a record that looks like a 5000 purchase waiting for its reply. Tests set message_type
// themselves, because the parser's treatment of a reply depends on the request it answers.
class ParseTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        clsMultiMessageDisplay::initilizeMessageForDisplay();
        // The refusal test looks for the English text "Security error" on the screen, so the
        // language must be fixed here.
        GlobalDefinitions::curLang = LangPrnt_English;
        GlobalDefinitions::RightToLeft = false;
    }
    void SetUp() override {
        sim::use_virtual_clock(true);
        psptest::freshDatabase();
        psptest::loadAllKeys();
        psptest::settingsFile(psptest::kSettings);
        psptest::setIdentity("11");
        // The clock cases that must leave the time alone expect exactly this moment, and the logon
        // case takes its year from it.
        setTerminalClock(2026, 3, 5, 10, 20, 30);
        // The settlement and refusal tests create this file on disk, where it can outlive the
        // test; a leftover would make the next check of its presence meaningless.
        std::remove(ISO8583_BATCH_UPLOAD_FILE);
        p = iso8583_new_packet();
        ASSERT_NE(nullptr, p);
        std::snprintf(p->tr2, sizeof p->tr2, "%s=2512123", kPan);
        std::snprintf(p->amount, sizeof p->amount, "5000");
        std::snprintf(p->stan, sizeof p->stan, "000041");
        // Marker values, here and in auditTopup: a reply that must not touch these fields has to
        // leave -1 and "before" in place, which a zeroed record could not show as clearly.
        p->response_code_isg = -1;
        std::snprintf(p->auditTopup, sizeof p->auditTopup, "before");
    }
    void TearDown() override {
        // Faults armed with ped_fail would otherwise still be there when the next test writes its
        // keys.
        sim::ped_clear_faults();
        iso8583_free_packet(p);
    }
    ISO8583Packet *p = nullptr;
};

// ---- what each reply kind takes over ----

struct ReplyCase {
    // Also becomes the test's name, so it must be unique in the table and made of letters, digits
    // or underscores, as GoogleTest requires.
    const char *name;
    // Goes into the record before parsing. It can differ from the type found afterwards, since
    // some replies are retyped by their processing code.
    uint8_t requestType;
    std::function<Message()> make;
    std::function<void(const ISO8583Packet *)> check;
};

// Carries the same trace number as the record, 000041. The refused cases build on it too, so a
// change here reaches both tables.
Message approvedSale() {
    Message m = reply("0210", "000000");
    m.set(11, "000041");
    m.set(37, "000000001234");
    m.set(38, "654321");
    return m;
}

std::vector<ReplyCase> replyCases() {
    return {
        {"PurchaseApproved", EMessageType_Sale, approvedSale,
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_Sale, r->message_type);
             EXPECT_EQ(0, r->response_code);
             EXPECT_STREQ("000041", r->stan);
             EXPECT_STREQ("000000001234", r->refNumber);
             EXPECT_STREQ("654321", r->authResp);
             // The reply carries no batch number; this is the settings' batch counter, 7, written
             // with six digits.
             EXPECT_STREQ("000007", r->batch);
         }},
        {"PurchaseDeclined", EMessageType_Sale,
         [] {
             Message m = approvedSale();
             m.set(39, "51");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_Sale, r->message_type);
             // A decline is still a well-formed reply: iso8583_parse returns 0 and the refusal
             // shows up just here, as the number 51.
             EXPECT_EQ(51, r->response_code);
         }},
        {"TopUpResult", EMessageType_TopUp,
         [] {
             Message m = reply("0210", "200000");
             m.set(11, "000041");
             // 0093 marks the table that holds a top-up result. The two digits after it become
             // response_code_isg, so 05 gives 5, and the audit text keeps them in front:
             // "05AUDIT-TEXT".
             m.set(63, "0093"
                       "05"
                       "AUDIT-TEXT");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_TopUp, r->message_type);
             EXPECT_EQ(200000, r->message_subtype);
             EXPECT_EQ(5, r->response_code_isg);
             EXPECT_STREQ("05AUDIT-TEXT", r->auditTopup);
         }},
        {"TopUpResultOfAnotherTable", EMessageType_TopUp,
         [] {
             Message m = reply("0210", "190000");
             // Differs from the case above in its table mark, 0094 for 0093. The parse must
             // succeed and leave both marker values alone.
             m.set(63, "0094"
                       "05"
                       "AUDIT-TEXT");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(190000, r->message_subtype);
             EXPECT_EQ(-1, r->response_code_isg);
             EXPECT_STREQ("before", r->auditTopup);
         }},
        {"TopUpResultTooShortForItsCode", EMessageType_TopUp,
         [] {
             Message m = reply("0210", "210000");
             // One character follows the table mark where the result code needs two. This counts
             // as nothing to take over, not as a malformed reply, so the parse still returns 0.
             m.set(63, "00930");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(-1, r->response_code_isg);
             EXPECT_STREQ("before", r->auditTopup);
         }},
        {"Balance", EMessageType_BalanceInquiry,
         [] {
             Message m = reply("0110", "310000");
             m.set(4, "000000123456");
             // Not the 000041 in the record, so the check on stan proves that the reply's number
             // replaced the request's.
             m.set(11, "000042");
             m.set(37, "000000001235");
             m.set(38, "111111");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_BalanceInquiry, r->message_type);
             // The leading zeros of field 4 are dropped for the balance: 000000123456 becomes
             // "123456". The next case makes sure that twelve zeros still leave one digit and not
             // an empty text.
             EXPECT_STREQ("123456", r->additional1);
             EXPECT_STREQ("000042", r->stan);
             EXPECT_STREQ("000007", r->batch);
         }},
        {"BalanceOfZero", EMessageType_BalanceInquiry,
         [] {
             Message m = reply("0110", "310000");
             m.set(4, "000000000000");
             return m;
         },
         [](const ISO8583Packet *r) { EXPECT_STREQ("0", r->additional1); }},
        {"DailyLogon", EMessageType_DailyLogon,
         [] {
             Message m = reply("0110", "930000");
             m.set(42, psptest::kMid);
             // An item is a BCD length byte, a tag byte and the text, and the length counts the
             // tag. For "merchant" that is 0x09, 0x31 and eight letters.
             m.set(48, psptest::item(0x31, "merchant"));
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_DailyLogon, r->message_type);
             EXPECT_STREQ(psptest::kMid, r->additional3);
             // The records are kept as they came, with length and tag bytes still in them, not
             // reduced to their text.
             EXPECT_EQ(psptest::item(0x31, "merchant"), std::string(r->additional1));
         }},
        {"DailyLogonRecordsEndAtALengthByteZero", EMessageType_DailyLogon,
         [] {
             Message m = reply("0110", "930000");
             m.set(42, psptest::kMid);
             // After the end mark: bytes that are no record at all.
             m.set(48, psptest::item(0x31, "merchant") + std::string(1, '\0') + "\xFF\x99P");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_DailyLogon, r->message_type);
             // The text comparison below stops at a zero byte by itself, so the real proof is that
             // the parse succeeded: 0xFF is no BCD length and would have had the reply refused if
             // reading had gone on past the end mark.
             EXPECT_EQ(0, r->response_code);
             EXPECT_EQ(psptest::item(0x31, "merchant"), std::string(r->additional1));
         }},
        {"VoucherItems", EMessageType_PrepaidCardSale,
         [] {
             Message m = reply("0210", "180000");
             // The tags decide where each text goes: 0x40 to additional1, 0x41 to additional2 and
             // 0x51 to additional3. The lengths are BCD, so the 16-character text with its tag is
             // announced as 0x17.
             m.set(48, psptest::item(0x40, "000000123456") +
                           psptest::item(0x41, "0A1B2C3D4E5F6071") + psptest::item(0x51, "01"));
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_PrepaidCardSale, r->message_type);
             EXPECT_STREQ("000000123456", r->additional1);
             EXPECT_STREQ("0A1B2C3D4E5F6071", r->additional2);
             EXPECT_STREQ("01", r->additional3);
         }},
        {"VoucherItemsOfADeclinedSaleAreNotTaken", EMessageType_PrepaidCardSale,
         [] {
             Message m = reply("0210", "180000", "12");
             // The item is well formed, so the declining code 12 in field 39 is the reason it is
             // not taken.
             m.set(48, psptest::item(0x40, "000000123456"));
             return m;
         },
         [](const ISO8583Packet *r) { EXPECT_STREQ("", r->additional1); }},
        {"AdviceChargeData", EMessageType_AdvicePrepaid,
         [] {
             Message m = reply("0230", "190000");
             m.set(4, "000000020000");
             m.set(11, "000040");
             // After the table mark the first twelve characters are the serial and go to
             // additional2; the remaining six go to additional1.
             m.set(63, "0097"
                       "987654321098"
                       "654321");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_AdvicePrepaid, r->message_type);
             EXPECT_STREQ("987654321098", r->additional2);
             EXPECT_STREQ("654321", r->additional1);
             // Here field 4 keeps all its twelve digits, unlike the balance, which loses its
             // leading zeros.
             EXPECT_STREQ("000000020000", r->amount);
             EXPECT_STREQ("000040", r->stan);
         }},
        {"AdviceChargeDataTooShortForItsSerial", EMessageType_AdvicePrepaid,
         [] {
             Message m = reply("0230", "190000");
             // Five characters where the serial needs twelve. As with the short top-up result,
             // both fields stay empty and the parse still succeeds.
             m.set(63, "0097"
                       "98765");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_AdvicePrepaid, r->message_type);
             EXPECT_STREQ("", r->additional2);
             EXPECT_STREQ("", r->additional1);
         }},
        {"AdviceOfBill", EMessageType_AdviceBillPayment, [] { return reply("0230", "170000"); },
         [](const ISO8583Packet *r) { EXPECT_EQ(EMessageType_AdviceSale, r->message_type); }},
        {"AdviceOfAnotherKind", EMessageType_AdviceSale, [] { return reply("0230", "000000"); },
         [](const ISO8583Packet *r) { EXPECT_EQ(EMessageType_Advice, r->message_type); }},
        {"BillPaymentKeepsItsType", EMessageType_BillPayment,
         [] { return reply("0210", "170000"); },
         [](const ISO8583Packet *r) { EXPECT_EQ(EMessageType_BillPayment, r->message_type); }},
        {"ReversalReply", EMessageType_ReversalSale,
         [] {
             Message m = reply("0430", "000000");
             m.set(2, "6219861234567890");
             m.set(11, "000039");
             m.set(37, "000000009999");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_ReversalSale, r->message_type);
             // Field 2 replaces the whole track 2 text, so the "=2512123" part from SetUp must be
             // gone as well.
             EXPECT_STREQ("6219861234567890", r->tr2);
             EXPECT_STREQ("000039", r->stan);
             EXPECT_STREQ("000000009999", r->refNumber);
         }},
        {"ReversalOfBillReply", EMessageType_ReversalSale, [] { return reply("0430", "170000"); },
         [](const ISO8583Packet *r) { EXPECT_EQ(EMessageType_ReversalBill, r->message_type); }},
        {"ReversalOfVoucherReply", EMessageType_ReversalSale,
         [] { return reply("0430", "180000"); },
         [](const ISO8583Packet *r) { EXPECT_EQ(EMessageType_ReversalPrepaid, r->message_type); }},
        {"ReversalOfTopUpKeepsItsType", EMessageType_ReversalTopUp,
         [] {
             // This processing code does not change the type of a reversal, unlike 170000 and
             // 180000 above, but the trace number is still taken from the reply.
             Message m = reply("0430", "200000");
             m.set(11, "000038");
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_ReversalTopUp, r->message_type);
             EXPECT_STREQ("000038", r->stan);
         }},
        {"DeclinedRegistrationTakesNoTerminalId", EMessageType_Login,
         [] {
             Message m = reply("0810", "920000", "05");
             // The terminal id is present on purpose: only the code 05 keeps it out of
             // additional1.
             m.set(41, psptest::kTid);
             return m;
         },
         [](const ISO8583Packet *r) {
             EXPECT_EQ(EMessageType_Login, r->message_type);
             EXPECT_EQ(5, r->response_code);
             EXPECT_STREQ("", r->additional1);
         }},
        {"BatchUploadReply", EMessageType_BatchUpload, [] { return reply("0330", "000000"); },
         [](const ISO8583Packet *r) { EXPECT_EQ(EMessageType_BatchUpload, r->message_type); }},
    };
}

class ReplyTable : public ParseTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTable, TakesOverWhatTheReplyKindCarries) {
    // Must come before the parse, which uses the request type, for instance to keep a bill
    // payment's type or to accept a registration reply without a MAC.
    p->message_type = GetParam().requestType;
    psptest::putReply(p, GetParam().make());
    ASSERT_EQ(0, iso8583_parse(p));
    GetParam().check(p);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplyTable, ::testing::ValuesIn(replyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase> &i) {
                             return std::string(i.param.name);
                         });

// ---- terminal effects ----

TEST_F(ParseTest, RegistrationWritesTheKeysAndKeepsTheDataKeyEnciphered) {
    // The request type matters for more than routing: the same un-MACed reply to a purchase is
    // refused with EEr_ISO8583_MacNotVerified in the refusal table.
    p->message_type = EMessageType_Login;
    Message m = reply("0810", "920000");
    m.set(41, psptest::kTid);
    m.set(62, field62(switchsim::unhex(psptest::masterKeyHex()), "00112233445566778899AABBCCDDEEFF",
                      "FFEEDDCCBBAA99887766554433221100", psptest::dataKeyHex()));
    psptest::putReply(p, m, false); // the registration reply carries no MAC

    ASSERT_EQ(0, iso8583_parse(p));
    EXPECT_EQ(EMessageType_Login, p->message_type);
    EXPECT_STREQ(psptest::kTid, p->additional1);
    // The keys travelled under the master key, so matching check values show that they were
    // deciphered on the way into slot 2 and that PIN and MAC were not swapped.
    EXPECT_EQ(checkValue("00112233445566778899AABBCCDDEEFF"),
              sim::ped_key_check_value(PED_KEY_PIN, 2));
    EXPECT_EQ(checkValue("FFEEDDCCBBAA99887766554433221100"),
              sim::ped_key_check_value(PED_KEY_MAC, 2));

    // Not the clear key, not even in the file; read back it is the key again.
    const std::string stored = psptest::iniText("pan");
    // 16 key bytes as hex digits. The length check also keeps the comparison below from passing on
    // an empty setting.
    EXPECT_EQ(32u, stored.size());
    EXPECT_NE(psptest::dataKeyHex(), stored);
    EXPECT_EQ(std::string::npos, psptest::fileText("pos5927.ini").find(psptest::dataKeyHex()));
    uint8_t key[16];
    ASSERT_EQ(16, iso8583_read_pan_key(key));
    EXPECT_EQ(psptest::dataKeyHex(), psptest::upper(switchsim::hex(key, 16)));
}

TEST_F(ParseTest, ConfigurationReplyStoresTheMerchantTextsCutToTheirFields) {
    p->message_type = EMessageType_Config;
    Message m = reply("0810", "930000");
    // Longer than the name field on purpose: 49 of the 60 characters must survive, and the items
    // after it must still be read from their right places.
    const std::string longName(60, 'N');
    // A table with another id comes first. Its length 4 covers "03" and "xy", and the parser has
    // to step over exactly that much to find table 07.
    m.set(61, bcd2(4) + "03" + "xy" + table7(merchantItems(longName)));
    psptest::putReply(p, m);
    ASSERT_EQ(0, iso8583_parse(p));
    EXPECT_EQ(EMessageType_Config, p->message_type);
    PurseConfig config(2);
    EXPECT_EQ(std::string(49, 'N'), config.mName);
    EXPECT_STREQ("02112345678", config.phone);
    EXPECT_STREQ("1234567890", config.postalCode);
    EXPECT_STREQ("Tehran, Azadi St.", config.mAddress);
}

TEST_F(ParseTest, ApprovedSettlementClosesTheBatchAndADeclinedOneDoesNot) {
    // The file must exist first, or its absence after the approved reply would prove nothing.
    std::ofstream(ISO8583_BATCH_UPLOAD_FILE) << "record";
    p->message_type = EMessageType_Settlement;
    // The declined reply comes first, because the approved one changes the counters that must be
    // seen untouched here: batch 7 and count 2.
    psptest::putReply(p, reply("0510", "920000", "05"));
    ASSERT_EQ(0, iso8583_parse(p));
    EXPECT_EQ(EMessageType_Settlement, p->message_type);
    EXPECT_EQ(7, psptest::iniInt("batch"));
    EXPECT_EQ(2, psptest::iniInt("count"));
    struct stat st;
    EXPECT_EQ(0, stat(ISO8583_BATCH_UPLOAD_FILE, &st));

    // Answers the same record again, whose type is still Settlement after the first parse. The
    // code 960000 then turns it into a batch trailer.
    psptest::putReply(p, reply("0510", "960000"));
    ASSERT_EQ(0, iso8583_parse(p));
    EXPECT_EQ(EMessageType_BatchTrailer, p->message_type);
    // Closing moves the batch from 7 to 8, clears count and amount, and removes the upload file,
    // so the next batch starts empty.
    EXPECT_EQ(8, psptest::iniInt("batch"));
    EXPECT_EQ(0, psptest::iniInt("count"));
    EXPECT_EQ("0", psptest::iniText("amount"));
    EXPECT_NE(0, stat(ISO8583_BATCH_UPLOAD_FILE, &st));
}

// A reply can bring the time in two ways: the 0x50 item of field 48 has a full date with its year,
// while fields 12 and 13 give time, month and day. Each row says which one is sent and what the
// clock must show afterwards.
struct ClockCase {
    const char *name;
    uint8_t requestType;
    const char *mti, *pc;
    bool withTimeItem;
    bool with1213;
    int year, mon, day, h, mi, s; // the clock afterwards
};

class ClockTable : public ParseTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTable, ServerTimeSetsTheClockOnlyWhereTheReplyKindTakesIt) {
    const ClockCase &c = GetParam();
    p->message_type = c.requestType;
    Message m = reply(c.mti, c.pc);
    if (c.withTimeItem)
        m.set(48, psptest::item(0x50, "20241231235959"));
    if (c.with1213) {
        m.set(12, "071500");
        // Month and day without a year: 0611 is 11 June. The logon case therefore expects 2026,
        // the year set in SetUp.
        m.set(13, "0611");
    }
    psptest::putReply(p, m);
    ASSERT_EQ(0, iso8583_parse(p));
    const struct tm tm = terminalTime();
    EXPECT_EQ(c.year, tm.tm_year + 1900);
    EXPECT_EQ(c.mon, tm.tm_mon + 1);
    EXPECT_EQ(c.day, tm.tm_mday);
    EXPECT_EQ(c.h, tm.tm_hour);
    EXPECT_EQ(c.mi, tm.tm_min);
    // Two seconds of difference are accepted in case the clock moves on during the parse; the
    // other parts must match exactly.
    EXPECT_NEAR(c.s, tm.tm_sec, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClockTable,
    ::testing::Values(ClockCase{"PurchaseTimeItem", EMessageType_Sale, "0210", "000000", true,
                                false, 2024, 12, 31, 23, 59, 59},
                      ClockCase{"TopUpTimeItemIgnored", EMessageType_TopUp, "0210", "190000", true,
                                false, 2026, 3, 5, 10, 20, 30},
                      ClockCase{"LogonDateAndTimeKeepTheYear", EMessageType_DailyLogon, "0110",
                                "930000", false, true, 2026, 6, 11, 7, 15, 0},
                      ClockCase{"PurchaseDateAndTimeDoNotSetTheClock", EMessageType_Sale, "0210",
                                "000000", false, true, 2026, 3, 5, 10, 20, 30}),
    [](const ::testing::TestParamInfo<ClockCase> &i) { return std::string(i.param.name); });

TEST_F(ParseTest, ReplyDateAndTimeGoIntoTheRecordWithTheClocksYear) {
    p->message_type = EMessageType_BalanceInquiry;
    Message m = reply("0110", "310000");
    m.set(12, "071500");
    m.set(13, "0611");
    psptest::putReply(p, m);
    ASSERT_EQ(0, iso8583_parse(p));
    // Years are kept as short offsets: 26 stands for 2026, and the 25 below for 1405, counted from
    // 1380.
    EXPECT_EQ(26u, p->greDateTime.year);
    EXPECT_EQ(6u, p->greDateTime.month);
    EXPECT_EQ(11u, p->greDateTime.day);
    EXPECT_EQ(7u, p->greDateTime.hour);
    EXPECT_EQ(15u, p->greDateTime.minute);
    // 11 June 2026 is 21 Khordad 1405.
    EXPECT_EQ(25u, p->jalaliDateTime.year);
    EXPECT_EQ(3u, p->jalaliDateTime.month);
    EXPECT_EQ(21u, p->jalaliDateTime.day);
    EXPECT_EQ(7u, p->jalaliDateTime.hour);
}

// ---- refused replies ----

struct Terminal {
    // Holds what a refused reply must leave alone outside the record. Two snapshots, one before
    // and one after the parse, are compared member by member, so a new terminal effect needs a
    // member here and a check in the refusal test.
    std::string settings;
    std::vector<std::string> slots;
    std::string merchant;
    bool batchFile;
    int64_t clock;
    int logon; // ctrllogin_db STATUS of row 1, -1 without the row

    static Terminal now() {
        Terminal t;
        {
            // The inner block closes the session before the rest of the snapshot is taken and
            // before the parse does its own work.
            purse::database::Session s;
            cppdb::result r = s.sql() << "SELECT STATUS FROM ctrllogin_db WHERE ID = 1;" << cppdb::row;
            t.logon = r.empty() ? -1 : r.get<int>(0);
        }
        t.settings = ini_get_buffer();
        // Writes each slot as type/index/check value. The refusal test finds the PIN key by the
        // start of this text, so the format has to change in both places together.
        for (const sim::PedSlot &s : sim::ped_slots())
            t.slots.push_back(std::to_string(s.keyType) + "/" + std::to_string(s.keyIndex) + "/" +
                              s.checkValue);
        PurseConfig config(2);
        t.merchant = std::string(config.mName) + "|" + config.phone + "|" + config.postalCode +
                     "|" + config.mAddress;
        struct stat st;
        t.batchFile = stat(ISO8583_BATCH_UPLOAD_FILE, &st) == 0;
        t.clock = sim::terminal_seconds();
        return t;
    }
};

// Leaves response_code out, because a refusal sets it to 100 and the caller checks that
// separately. A field added to the record needs its own line here.
void expectSameRecord(const ISO8583Packet &a, const ISO8583Packet &b) {
    EXPECT_EQ(a.message_type, b.message_type);
    EXPECT_STREQ(a.tr2, b.tr2);
    EXPECT_STREQ(a.refNumber, b.refNumber);
    EXPECT_STREQ(a.authResp, b.authResp);
    EXPECT_STREQ(a.stan, b.stan);
    EXPECT_STREQ(a.batch, b.batch);
    EXPECT_STREQ(a.amount, b.amount);
    EXPECT_EQ(a.message_subtype, b.message_subtype);
    EXPECT_EQ(a.response_code_isg, b.response_code_isg);
    EXPECT_STREQ(a.additional1, b.additional1);
    EXPECT_STREQ(a.additional2, b.additional2);
    EXPECT_STREQ(a.additional3, b.additional3);
    EXPECT_STREQ(a.auditTopup, b.auditTopup);
    EXPECT_EQ(0, std::memcmp(&a.greDateTime, &b.greDateTime, sizeof a.greDateTime));
    EXPECT_EQ(0, std::memcmp(&a.jalaliDateTime, &b.jalaliDateTime, sizeof a.jalaliDateTime));
}

struct RefusedCase {
    const char *name;
    uint8_t requestType;
    std::function<Message()> make;
    int macForm; // 0 the switch's MAC, 1 one character changed, 2 zero, 3 lower case, 4 none (left
                 // as packed)
    bool macFault; // the PIN pad fails the MAC key write (the PIN key is written)
    // The exact value iso8583_parse must return. The record shows 100 for every refusal, so the
    // return value is what tells the reasons apart.
    int result;
    bool pinFault = false; // the PIN pad fails the PIN key write (nothing written)
};

Message registrationReply(size_t keyBytes) {
    Message m = reply("0810", "920000");
    m.set(41, psptest::kTid);
    std::string keys =
        field62(switchsim::unhex(psptest::masterKeyHex()), "00112233445566778899AABBCCDDEEFF",
                "FFEEDDCCBBAA99887766554433221100", psptest::dataKeyHex());
    // 48 leaves the three keys whole and 40 cuts eight bytes off the data key. The PIN and MAC
    // keys stay complete then, so writing them before checking the length would show up in the
    // slots.
    keys.resize(keyBytes);
    m.set(62, keys);
    return m;
}

Message saleWithTime() {
    Message m = approvedSale();
    // A valid server time, so acting on the reply before its MAC is checked would move the clock
    // from 2026 to the end of 2024 and be noticed.
    m.set(48, psptest::item(0x50, "20241231235959"));
    return m;
}

Message settlementApproved() {
    return reply("0510", "920000");
}

std::vector<RefusedCase> refusedCases() {
    return {
        {"BadMac", EMessageType_Sale, saleWithTime, 1, false, EEr_ISO8583_MacNotVerified},
        {"ZeroMac", EMessageType_Sale, saleWithTime, 2, false, EEr_ISO8583_MacNotVerified},
        {"LowerCaseMac", EMessageType_Sale, saleWithTime, 3, false, EEr_ISO8583_MacNotVerified},
        {"SettlementWithBadMac", EMessageType_Settlement, settlementApproved, 1, false,
         EEr_ISO8583_MacNotVerified},
        {"MissingField39", EMessageType_Sale, [] { return reply("0210", "000000", nullptr); }, 0,
         false, EEr_InvalidFormat},
        {"Field39NotTwoDigits", EMessageType_Sale, [] { return reply("0210", "000000", "0A"); }, 0,
         false, EEr_InvalidFormat},
        {"ShortField62", EMessageType_Login, [] { return registrationReply(40); }, 4, false,
         EEr_InvalidFormat},
        {"LongField62", EMessageType_Login,
         [] {
             Message m = registrationReply(48);
             // One byte too many, 49 in all: the field must have the exact length, not just enough
             // bytes.
             m.set(62, m.get(62) + "x");
             return m;
         },
         4, false, EEr_InvalidFormat},
        {"KeysThatCannotBeWritten", EMessageType_Login, [] { return registrationReply(48); }, 4,
         true, EEr_OperationFailed},
        {"PinKeyThatCannotBeWritten", EMessageType_Login, [] { return registrationReply(48); }, 4,
         false, EEr_OperationFailed, true},
        {"UnMacedRegistrationReplyToAnotherRequest", EMessageType_Sale,
         [] { return registrationReply(48); }, 4, false, EEr_ISO8583_MacNotVerified},
        {"ConfigTableLongerThanTheField", EMessageType_Config,
         [] {
             Message m = reply("0810", "930000");
             std::string t = table7(merchantItems());
             // The table announces 66 bytes but 63 are left after the length, so reading it as
             // announced would run past the field.
             m.set(61, t.substr(0, t.size() - 3));
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"ConfigItemLongerThanItsTable", EMessageType_Config,
         [] {
             Message m = reply("0810", "930000");
             std::vector<std::string> items = merchantItems();
             std::string t = table7(items);
             // Adds up to the place of the tenth item's length byte: 2 for the table length, 2 for
             // the id, then a length byte and the text of each of the first nine items, 65 in all.
             // Two bytes follow there, not 90. The nine items before it are sound and must not be
             // stored either.
             t[2 + 2 + 1 + items[0].size() + 1 + items[1].size() + 1 + items[2].size() + 1 +
               items[3].size() + 1 + items[4].size() + 1 + items[5].size() + 1 + items[6].size() +
               1 + items[7].size() + 1 + items[8].size()] = 90; // the last item's length
             m.set(61, t);
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"ConfigTableWithoutRoomForItsId", EMessageType_Config,
         [] {
             Message m = reply("0810", "930000");
             // A length of 1 cannot cover the two-character id, and the field ends after one
             // character as well.
             m.set(61, bcd2(1) + "0");
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"VoucherItemPastItsField", EMessageType_PrepaidCardSale,
         [] {
             Message m = reply("0210", "180000");
             std::string items =
                 psptest::item(0x40, "000000123456") + psptest::item(0x41, "0A1B2C3D4E5F6071");
             items[0] = 0x20; // claims 20 bytes where 13 follow before the next item
             // Leaves 28 bytes. The false length swallows 21 of them, so the next length is read
             // from the middle of the second text: the letter C, 0x43, which claims 43 bytes where
             // 6 remain.
             items.resize(items.size() - 4);
             m.set(48, items);
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"TimeItemLengthNotBcd", EMessageType_Sale,
         [] {
             Message m = approvedSale();
             std::string item = psptest::item(0x50, "20241231235959");
             // The right length is 0x15, for the tag and 14 digits. F is no decimal digit, so the
             // byte has no BCD value at all.
             item[0] = 0x1F;
             m.set(48, item);
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"MerchantRecordLengthNotBcd", EMessageType_DailyLogon,
         [] {
             Message m = reply("0110", "930000");
             // Valid on purpose: a daily logon sets the clock from these two fields, so setting it
             // before the records are checked would be noticed.
             m.set(12, "071500");
             m.set(13, "0611");
             m.set(42, psptest::kMid);
             // The first record is sound and must still not reach additional1. The two records
             // take 10 and 12 bytes, so the byte changed below is at 22 - 12 = 10, where 0x11
             // would be right.
             std::string records = psptest::item(0x31, "merchant") + psptest::item(0x35, "1234567890");
             records[records.size() - 12] = 0x1A; // the second record's length byte
             m.set(48, records);
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"ServerTimeThatIsNoDate", EMessageType_Sale,
         [] {
             Message m = approvedSale();
             // The length and the digits are fine, but the month is 13, so the reply has to be
             // refused by the date check.
             m.set(48, psptest::item(0x50, "20241331235959"));
             return m;
         },
         0, false, EEr_InvalidFormat},
        {"DateThatIsNoDate", EMessageType_BalanceInquiry,
         [] {
             Message m = reply("0110", "310000");
             m.set(12, "071500");
             // 30 February: both numbers are in range on their own, and just the day for that
             // month is wrong.
             m.set(13, "0230");
             return m;
         },
         0, false, EEr_InvalidFormat},
    };
}

// Runs each refused reply against a terminal with something to lose: an open batch file, loaded
// keys, merchant data and a logged-on state.
class Refused : public ParseTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, ChangesNothingButTheResponseCode) {
    const RefusedCase &c = GetParam();
    std::ofstream(ISO8583_BATCH_UPLOAD_FILE) << "record";
    p->message_type = c.requestType;
    // Starts as approved, so the 100 checked after the parse must have been written by it.
    p->response_code = 0;
    const Message m = c.make();
    psptest::putReply(p, m, c.macForm != 4);
    // length does not count the first 7 bytes of the frame, so frame + 7 + length is the end of
    // the message and the MAC is the 8 bytes before it.
    uint8_t *mac = p->frame + 7 + p->length - 8;
    // Picks a character that is sure to differ: an A becomes B, and anything else becomes A.
    if (c.macForm == 1)
        mac[3] = mac[3] == 'A' ? 'B' : 'A';
    if (c.macForm == 2)
        std::memset(mac, 0, 8);
    // The MAC is sent as hex text. Lower case names the same digits, yet the comparison is exact
    // and must refuse it.
    if (c.macForm == 3)
        for (int i = 0; i < 8; ++i)
            mac[i] = static_cast<uint8_t>(std::tolower(mac[i]));
    if (c.macFault)
        sim::ped_fail(sim::PedCall::write_mac_key);
    // With this fault no key is written at all, so the case belongs to the branch below that
    // expects unchanged slots and logon state.
    if (c.pinFault)
        sim::ped_fail(sim::PedCall::write_pin_key);
    {
        // Marks the terminal as logged on, so that a fall from 1 to 0 can be seen. The block
        // closes the session before the parse runs.
        purse::database::Session s;
        s.sql() << "INSERT OR REPLACE INTO ctrllogin_db (ID, STATUS, DATE) VALUES (1, 1, '260305');"
                << cppdb::exec;
    }
    // Copied after the frame has been prepared and its MAC altered, so the later comparison shows
    // just what the parse did.
    const ISO8583Packet before = *p;
    const Terminal terminal = Terminal::now();
    // Clears earlier output, so the error text looked for below must come from this parse.
    sim::reset_display();

    EXPECT_EQ(c.result, iso8583_parse(p));
    EXPECT_EQ(100, p->response_code);
    expectSameRecord(before, *p);
    const Terminal after = Terminal::now();
    EXPECT_EQ(terminal.settings, after.settings);
    if (c.macFault) {
        // Only the new PIN working key went in; the terminal no longer trades
        // on that mixed pair until it registers and logs on again, and says so.
        const std::string newPin = std::to_string(PED_KEY_PIN) + "/2/" +
                                   checkValue("00112233445566778899AABBCCDDEEFF");
        std::vector<std::string> expected;
        // rfind with position 0 tests whether the text starts with the PIN key's type and index 2.
        // That slot gets the new check value, and every other one must be as before, the MAC key
        // included.
        for (const std::string &slot : terminal.slots)
            expected.push_back(slot.rfind(std::to_string(PED_KEY_PIN) + "/2/", 0) == 0 ? newPin : slot);
        EXPECT_EQ(expected, after.slots);
        EXPECT_EQ(0, after.logon);
        EXPECT_TRUE(sim::screen_has_text("Security error"));
    } else {
        EXPECT_EQ(terminal.slots, after.slots);
        EXPECT_EQ(terminal.logon, after.logon);
    }
    EXPECT_EQ(terminal.merchant, after.merchant);
    EXPECT_EQ(terminal.batchFile, after.batchFile);
    // The times offered by the refused replies are months or years from the clock's 5 March 2026,
    // so the two-second margin cannot hide one that was taken.
    EXPECT_NEAR(static_cast<double>(terminal.clock), static_cast<double>(after.clock), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Replies, Refused, ::testing::ValuesIn(refusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(ParseTest, FrameStaysAsItCameForAMacCheckAfterTheParse) {
    p->message_type = EMessageType_Sale;
    psptest::putReply(p, approvedSale());
    // Copies the whole frame buffer, not just the message, so a write behind the message's end is
    // caught too.
    const std::vector<uint8_t> frame(p->frame, p->frame + ISO8583_FRAME_SIZE);
    ASSERT_EQ(0, iso8583_parse(p));
    EXPECT_EQ(frame, std::vector<uint8_t>(p->frame, p->frame + ISO8583_FRAME_SIZE));
    // The MAC can be verified again just because the parse works without altering the frame, for
    // example without ending texts inside it.
    EXPECT_EQ(0, iso8583_verify(p));
}

TEST_F(ParseTest, ReplyLongerThanTheFrameIsRefused) {
    p->message_type = EMessageType_Sale;
    psptest::putReply(p, approvedSale());
    // length leaves out the 7 bytes at the front, so a message this long would end 7 bytes behind
    // the frame. The reply itself is sound, which leaves the length as the reason for the refusal.
    p->length = ISO8583_FRAME_SIZE;
    EXPECT_EQ(EEr_InvalidFormat, iso8583_parse(p));
    EXPECT_EQ(100, p->response_code);
}

TEST_F(ParseTest, DataKeyReaderRefusesATextThatIsNotAStoredKey) {
    uint8_t key[16];
    // Four hex digits where a stored key has 32.
    ASSERT_GE(ini_set_string("psp", "pan", "0123"), 0);
    EXPECT_EQ(EEr_InvalidFormat, iso8583_read_pan_key(key));
    // The array was never initialised, so the zeros must come from the reader: on a refusal it
    // clears all 16 bytes and a caller cannot go on with whatever was there.
    EXPECT_EQ(Bytes(16, 0), Bytes(key, key + 16));
}

} // namespace
