// The request record, the trace and batch counters, the running totals of the
// open batch and the batch-upload file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "iso8583.h"
#include "msglayer_support.h"
#include "settings.h"
#include "utility/encryption.h"

namespace {

// These tests drive the counters, totals and batch-upload records through the settings file and
// the upload file, and check what is really stored there. Each fixture test starts from these
// settings, with no upload file and a new packet. An approval first moves the totals and then, for
// a purchase, appends a record with the card number enciphered; if the totals cannot be moved, no
// record is written. Reading the upload file is a walk whose position carries over from call to
// call and returns to the first record after the end has been reported. Packet resets do not
// disturb that position.
const char *const kSettings = "[psp]\nstan=0\nbatch=1\namount=0\ncount=0\nlastamount=0\n";

class CountersTest : public ::testing::Test {
protected:
    // Runs once per test suite, whereas the keys, settings and packet are renewed for each test.
    static void SetUpTestSuite() { msglayer::freshDatabase(); }
    void SetUp() override
    {
        msglayer::loadTestKeys();
        msglayer::settingsFile(kSettings);
        std::remove(ISO8583_BATCH_UPLOAD_FILE);
        // Some tests put a directory at this path to block the file, and one that stopped early
        // may have left it behind.
        rmdir(ISO8583_BATCH_UPLOAD_FILE);
        p = iso8583_new_packet();
        ASSERT_NE(nullptr, p);
    }
    void TearDown() override
    {
        // Repeated here because a failed assertion can leave a test before it clears its own
        // fault, which would then reach the next test.
        sim::ped_clear_faults();
        iso8583_free_packet(p);
        rmdir(ISO8583_BATCH_UPLOAD_FILE);
    }

    static std::string key(const char *name)
    {
        // Without this, a value changed in memory but never committed would pass as stored.
        ini_reinit(); // what the file holds, not the memory
        char value[32] = {0};
        // A negative result means the key could not be read. The marker keeps that apart from a
        // key with an empty value.
        if (ini_get_string("psp", name, value, sizeof value) < 0)
            return "<missing>";
        return value;
    }
    static void set(const char *name, const char *value)
    {
        // A fatal assertion in a helper returns from the helper only; the calling test carries on
        // and is marked as failed.
        ASSERT_GE(ini_set_string("psp", name, value), 0);
        ASSERT_EQ(0, ini_commit());
    }
    void sale(const char *tr2, const char *amount, const char *ref, uint8_t type = EMessageType_Sale)
    {
        // The reset leaves the message type as it was, so the type has to be assigned for each
        // sale, or the previous one would carry over.
        iso8583_reset(p);
        p->message_type = type;
        std::snprintf(p->tr2, sizeof p->tr2, "%s", tr2);
        std::snprintf(p->amount, sizeof p->amount, "%s", amount);
        std::snprintf(p->refNumber, sizeof p->refNumber, "%s", ref);
    }

    ISO8583Packet *p = nullptr;
};

// ---- trace number ----

struct StanCase {
    const char *stored;
    // 0 reads the number without moving it, 1 takes the next one and -1 goes back one.
    int step;
    const char *text;   // what the caller gets
    const char *stored2; // what the file holds afterwards
};

class StanTest : public CountersTest, public ::testing::WithParamInterface<StanCase> {};

TEST_P(StanTest, StepsAndWrapsWithinSixDigits)
{
    const StanCase &c = GetParam();
    set("stan", c.stored);
    char stan[7] = {0};
    EXPECT_EQ(0, iso8583_get_stan(stan, c.step));
    EXPECT_STREQ(c.text, stan);
    EXPECT_EQ(c.stored2, key("stan"));
}

// The numbers run from 1 to 999999 and 0 is skipped in both directions: 999999 + 1 gives 1, and 1
// - 1 gives 999999. The cycle is therefore 999999 long, and an oversized stored value is folded
// into it: 1000005 + 1 = 1000006, less 999999, is 7.
INSTANTIATE_TEST_SUITE_P(Counters, StanTest,
                         ::testing::Values(StanCase{"0", 1, "000001", "1"}, StanCase{"41", 0, "000041", "41"},
                                           StanCase{"999998", 1, "999999", "999999"},
                                           StanCase{"999999", 1, "000001", "1"}, StanCase{"10", -1, "000009", "9"},
                                           StanCase{"1", -1, "999999", "999999"},
                                           StanCase{"1000005", 1, "000007", "7"}));

TEST_F(CountersTest, StanWithoutItsKeyStartsFromZero)
{
    ASSERT_GE(ini_delete_key("psp", "stan"), 0);
    char stan[7] = {0};
    // The result is negative because the key is missing, yet the number is handed out and stored.
    // A negative result alone does not mean that no number was produced.
    EXPECT_LT(iso8583_get_stan(stan, 1), 0);
    EXPECT_STREQ("000001", stan);
    EXPECT_EQ("1", key("stan"));
}

// ---- batch number ----

TEST_F(CountersTest, BatchIncrementsAndWraps)
{
    char batch[7] = {0};
    EXPECT_EQ(0, iso8583_get_batchNO(batch));
    EXPECT_STREQ("000001", batch);
    // Reading the batch number does not advance it; only these two calls take it from 1 to 3.
    EXPECT_EQ(0, iso8583_inc_batchNO());
    EXPECT_EQ(0, iso8583_inc_batchNO());
    EXPECT_EQ(0, iso8583_get_batchNO(batch));
    EXPECT_STREQ("000003", batch);
    EXPECT_EQ("3", key("batch"));

    set("batch", "999999");
    // As with the trace number, 999999 is followed by 1 and not by 0.
    EXPECT_EQ(0, iso8583_inc_batchNO());
    EXPECT_EQ(0, iso8583_get_batchNO(batch));
    EXPECT_STREQ("000001", batch);
}

// ---- totals ----

TEST_F(CountersTest, TotalsAddUpExactlyBeyond32Bits)
{
    // This is the largest signed 32-bit value, so the next addition would overflow a 32-bit total.
    EXPECT_EQ(0, iso8583_amountUpdate("2147483647"));
    EXPECT_EQ(0, iso8583_amountUpdate("2000"));
    EXPECT_EQ("2147485647", key("amount"));
    EXPECT_EQ("2", key("count"));
    EXPECT_EQ("2000", key("lastamount"));
    char block[31] = {0};
    EXPECT_EQ(0, iso8583_maketotalblock(block));
    // The block is the count in 3 digits, the amount in 12 and then 15 zeros: 002, 002147485647,
    // 000000000000000. With the terminator it needs 31 bytes.
    EXPECT_STREQ("002002147485647000000000000000", block);
    EXPECT_EQ(30u, std::strlen(block));

    EXPECT_EQ(0, iso8583_amountReset());
    EXPECT_EQ("0", key("amount"));
    EXPECT_EQ("0", key("count"));
    EXPECT_EQ(0, iso8583_maketotalblock(block));
    EXPECT_STREQ("000000000000000000000000000000", block);
}

struct RefusedAmountCase {
    const char *storedTotal;
    const char *amount;
};

class RefusedAmountTest : public CountersTest, public ::testing::WithParamInterface<RefusedAmountCase> {};

TEST_P(RefusedAmountTest, LeavesTheTotalsAsTheyWere)
{
    // The three keys stand or fall together: a refused amount must not raise the count or become
    // the last amount either.
    const RefusedAmountCase &c = GetParam();
    set("amount", c.storedTotal);
    set("count", "7");
    EXPECT_EQ(EEr_InvalidFormat, iso8583_amountUpdate(c.amount));
    EXPECT_EQ(c.storedTotal, key("amount"));
    EXPECT_EQ("7", key("count"));
    EXPECT_EQ("0", key("lastamount"));
}

// The limit applies to the sum as well as to the amount: 999999999000 + 1001 = 1000000000001,
// which has 13 digits although each operand fits.
INSTANTIATE_TEST_SUITE_P(Totals, RefusedAmountTest,
                         ::testing::Values(RefusedAmountCase{"999999999999", "1"},       // past 12 digits
                                           RefusedAmountCase{"999999999000", "1001"},    //
                                           RefusedAmountCase{"5", "12a"},                // not a number
                                           RefusedAmountCase{"5", ""},                   //
                                           RefusedAmountCase{"5", "1234567890123"}));    // 13 digits

TEST_F(CountersTest, TotalsBlockThatNoLongerFitsIsRefused)
{
    char block[31] = "untouched";
    set("count", "1000");
    EXPECT_EQ(EEr_InvalidFormat, iso8583_maketotalblock(block));
    // A refusal empties the buffer, so a caller that ignores the result cannot go on with an older
    // block.
    EXPECT_STREQ("", block);
    set("count", "999");
    set("amount", "999999999999");
    // Both fields are exactly full here; one more in either would need another digit and shift
    // everything behind it.
    EXPECT_EQ(0, iso8583_maketotalblock(block));
    EXPECT_STREQ("999999999999999000000000000000", block);
    set("amount", "1000000000000");
    EXPECT_EQ(EEr_InvalidFormat, iso8583_maketotalblock(block));
}

// ---- record ----

TEST_F(CountersTest, ResetKeepsTypeAndBatchAndClearsTheRest)
{
    p->message_type = EMessageType_Sale;
    p->response_code = 51;
    std::snprintf(p->batch, sizeof p->batch, "000007");
    std::snprintf(p->stan, sizeof p->stan, "000123");
    std::snprintf(p->tr2, sizeof p->tr2, "6037991234567890=2512");
    std::snprintf(p->auditTopup, sizeof p->auditTopup, "ok");
    p->length = 40;
    std::memset(p->frame, 0xAB, ISO8583_FRAME_SIZE);
    dt_set(2024, 3, 20, 8, 15, 0, &p->greDateTime);

    EXPECT_EQ(0, iso8583_reset(p));
    EXPECT_EQ(EMessageType_Sale, p->message_type);
    // The response code, the top-up audit text and the length survive as well. Code that reuses a
    // packet must set them itself: the length is still 40 although the frame is now all zeros.
    EXPECT_EQ(51, p->response_code);
    EXPECT_STREQ("000007", p->batch);
    EXPECT_STREQ("ok", p->auditTopup);
    EXPECT_EQ(40u, p->length);
    EXPECT_STREQ("", p->stan);
    EXPECT_STREQ("", p->tr2);
    EXPECT_EQ(0, p->greDateTime.year + p->greDateTime.month + p->greDateTime.day);
    for (int i = 0; i < ISO8583_FRAME_SIZE; ++i)
        ASSERT_EQ(0, p->frame[i]) << i;
    EXPECT_EQ(EEr_InvalidPointer, iso8583_reset(nullptr));
}

struct PanCase {
    const char *tr2;
    int result;
    const char *pan;
};

class GetPanTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(GetPanTest, CardNumberOfTrack2)
{
    const PanCase &c = GetParam();
    // Room for 16 digits and the terminator, which is the most the function may write.
    char pan[17] = "x";
    ASSERT_EQ(c.result, iso8583_get_pan(c.tr2, pan));
    // What the buffer holds after a refusal is left open, so callers must not use it then.
    if (c.result == 0) {
        EXPECT_STREQ(c.pan, pan);
    }
}

// The number is what stands before '='. 19 digits are cut to the first 16 and 12 digits stay as
// they are, while 20 digits or a missing separator are refused.
INSTANTIATE_TEST_SUITE_P(Track2, GetPanTest,
                         ::testing::Values(PanCase{"6037991234567890=25121010000", 0, "6037991234567890"},
                                           PanCase{"6037991234567890123=2512", 0, "6037991234567890"},
                                           PanCase{"603799123456=2512", 0, "603799123456"},
                                           PanCase{"6037991234567890", EEr_InvalidFormat, ""},
                                           PanCase{"60379912345678901234=2512", EEr_InvalidFormat, ""},
                                           PanCase{"", EEr_InvalidFormat, ""}));

struct BcdCase {
    uint32_t len;
    uint8_t high, low;
};

class BcdLengthTest : public ::testing::TestWithParam<BcdCase> {};

TEST_P(BcdLengthTest, RoundTrip)
{
    const BcdCase &c = GetParam();
    // The start value is no valid BCD, so a byte left unwritten shows up even for length 0.
    uint8_t bytes[2] = {0xEE, 0xEE};
    ASSERT_EQ(0, zu_lenToBCD(c.len, bytes));
    EXPECT_EQ(c.high, bytes[0]);
    EXPECT_EQ(c.low, bytes[1]);
    // The return value carries either the length or an error code, so callers must check for an
    // error before using it as a length.
    EXPECT_EQ(static_cast<int>(c.len), zu_BCDToLen(bytes));
}

// Each half byte holds one decimal digit, high byte first: 125 is stored as 01 25. Two bytes
// therefore end at 9999.
INSTANTIATE_TEST_SUITE_P(Lengths, BcdLengthTest,
                         ::testing::Values(BcdCase{0, 0x00, 0x00}, BcdCase{7, 0x00, 0x07}, BcdCase{125, 0x01, 0x25},
                                           BcdCase{9999, 0x99, 0x99}));

TEST(BcdLength, RefusesWhatIsNoBcdLength)
{
    uint8_t bytes[2] = {0, 0};
    EXPECT_EQ(EEr_InvalidArgument, zu_lenToBCD(10000, bytes));
    // The low half of 0x1A is ten, which is not a decimal digit.
    const uint8_t bad[2] = {0x1A, 0x00};
    EXPECT_EQ(EEr_InvalidFormat, zu_BCDToLen(bad));
}

// ---- batch-upload file ----

TEST_F(CountersTest, ApprovedPurchaseAppendsAnEncipheredRecord)
{
    sale("6037991234567890=25121010000", "120000", "123456789012");
    ASSERT_EQ(0, iso8583_approve(p));
    const std::string file = msglayer::fileText(ISO8583_BATCH_UPLOAD_FILE);
    // Taking a substring that starts past the end throws, so a missing or empty file has to stop
    // the test here.
    ASSERT_GE(file.size(), 2u);
    // The length prefix counts exactly the text behind it: 47 for the clear
    // 16 digits, 32 more for their 48-character enciphered form.
    EXPECT_EQ("79", file.substr(0, 2));
    EXPECT_EQ(79u, file.size() - 2);
    EXPECT_EQ(std::string::npos, file.find("6037991234567890"));
    // The text is 8 characters up to the card number, 48 for its enciphered form and 23 for
    // amount, reference and line end: 8 + 48 + 23 = 79.
    EXPECT_EQ(",000000,", file.substr(2, 8));
    EXPECT_EQ(",120000,123456789012,\r\n", file.substr(2 + 8 + 48));
    char clear[20] = {0};
    // Decrypting gives the card number back with the test keys loaded in SetUp, so the stored form
    // can still be used for the upload.
    ASSERT_TRUE(purse::database::utility::Encryption::decryptPan(file.substr(10, 48).c_str(), clear));
    EXPECT_STREQ("6037991234567890", clear);
    EXPECT_EQ("120000", key("amount"));
    EXPECT_EQ("1", key("count"));
}

// The file lists the batch's card numbers: its owner's only, also when an
// older build left it readable by others.
TEST_F(CountersTest, BatchUploadFileIsItsOwnersOnly)
{
    // Under this mask a file created with the usual mode 0666 would end up as 0644, so 0600 must
    // come from the code that writes the record.
    const mode_t old = umask(022);
    struct stat st;
    sale("6037991234567890=25121010000", "120000", "123456789012");
    ASSERT_EQ(0, iso8583_approve(p));
    ASSERT_EQ(0, stat(ISO8583_BATCH_UPLOAD_FILE, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_EQ(0, chmod(ISO8583_BATCH_UPLOAD_FILE, 0644));
    // The packet still holds the sale, so approving it again appends to the file that was just
    // opened up and must narrow its mode again.
    ASSERT_EQ(0, iso8583_approve(p));
    ASSERT_EQ(0, stat(ISO8583_BATCH_UPLOAD_FILE, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    umask(old);
}

TEST_F(CountersTest, ApprovedBillPaymentUpdatesTotalsOnly)
{
    sale("6037991234567890=2512", "5000", "000000000001", EMessageType_BillPayment);
    ASSERT_EQ(0, iso8583_approve(p));
    // A bill payment leaves no upload file at all, not even an empty one.
    EXPECT_NE(0, access(ISO8583_BATCH_UPLOAD_FILE, F_OK));
    EXPECT_EQ("5000", key("amount"));
    EXPECT_EQ("1", key("count"));
    EXPECT_EQ("5000", key("lastamount"));
}

// The switch approved the sale: it counts in the totals even when its
// batch-upload record cannot be written, and the console says why without
// the card number.
struct UnwritableRecordCase {
    // Becomes part of the test name, so it must be unique and may hold only letters, digits and
    // underscores.
    const char *name;
    const char *ref;
    bool directoryInPlace; // the file cannot be opened for appending
    bool pinPadFails;      // the card number cannot be enciphered
    const char *reason;    // on the console
};

class UnwritableRecordTest : public CountersTest, public ::testing::WithParamInterface<UnwritableRecordCase> {};

TEST_P(UnwritableRecordTest, StillMovesTheTotals)
{
    const UnwritableRecordCase &c = GetParam();
    if (c.directoryInPlace) {
        // A directory at this path cannot be opened for appending, whatever rights the test runs
        // with.
        ASSERT_EQ(0, mkdir(ISO8583_BATCH_UPLOAD_FILE, 0700));
    }
    if (c.pinPadFails)
        sim::ped_fail(sim::PedCall::tdea);
    sale("6037991234567890=2512", "5000", c.ref);
    ::testing::internal::CaptureStdout();
    // -1 means that the record is missing although the totals have moved. Approving the same sale
    // again would count it twice.
    EXPECT_EQ(-1, iso8583_approve(p));
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Cleared before the checks so that the fault covers the approval alone.
    sim::ped_clear_faults();
    EXPECT_EQ("5000", key("amount"));
    EXPECT_EQ("1", key("count"));
    EXPECT_EQ("5000", key("lastamount"));
    EXPECT_NE(std::string::npos, console.find(c.reason)) << console;
    EXPECT_EQ(std::string::npos, console.find("6037991234567890")) << console;
    // With the directory in place something does exist at this path, so absence can be checked
    // only in the other cases.
    if (!c.directoryInPlace) {
        EXPECT_NE(0, access(ISO8583_BATCH_UPLOAD_FILE, F_OK));
    }
}

// Fields are separated by commas, so a reference such as "12,45" would be read back as two fields
// and is refused before anything is written.
INSTANTIATE_TEST_SUITE_P(
    Approvals, UnwritableRecordTest,
    ::testing::Values(UnwritableRecordCase{"FileCannotBeOpened", "000000000001", true, false, "cannot be appended"},
                      UnwritableRecordCase{"CardNumberCannotBeEnciphered", "000000000001", false, true,
                                           "cannot be enciphered"},
                      UnwritableRecordCase{"ReferenceWithAComma", "12,45", false, false, "reference number"}),
    [](const ::testing::TestParamInfo<UnwritableRecordCase> &i) { return std::string(i.param.name); });

TEST_F(CountersTest, RecordAfterAnUnwritableOneKeepsTheFileWellFormed)
{
    sale("6037991234567890=2512", "100", "12,45");
    EXPECT_EQ(-1, iso8583_approve(p));
    sale("5022291234567891=2512", "200", "000000000002");
    ASSERT_EQ(0, iso8583_approve(p));
    char pc[7] = {0}, pan[17] = {0};
    // The first read already returns the second sale: the refused one left no partial bytes that
    // would upset the length prefixes behind it.
    ASSERT_EQ(0, iso8583_getbatchuploaddata(p, pc, pan));
    EXPECT_STREQ("5022291234567891", pan);
    EXPECT_STREQ("000000000002", p->refNumber);
    EXPECT_EQ(EEr_ISO8583_noDataForBatchUpload, iso8583_getbatchuploaddata(p, pc, pan));
    // Both sales count, 100 + 200, although only one of them has a record.
    EXPECT_EQ("300", key("amount"));
    EXPECT_EQ("2", key("count"));
}

TEST_F(CountersTest, TotalsThatNoLongerFitWriteNoRecord)
{
    set("amount", "999999999999");
    sale("6037991234567890=2512", "1", "000000000001");
    // 999999999999 + 1 no longer fits. The totals are settled before the record, so the upload
    // file is not even created.
    EXPECT_EQ(EEr_InvalidFormat, iso8583_approve(p));
    EXPECT_NE(0, access(ISO8583_BATCH_UPLOAD_FILE, F_OK));
    EXPECT_EQ("999999999999", key("amount"));
    // This asks in advance whether an amount would fit and stores nothing. At the limit 0 still
    // fits and 1 does not.
    EXPECT_EQ(EEr_InvalidFormat, iso8583_totalsAccept("1"));
    EXPECT_EQ(0, iso8583_totalsAccept("0"));
}

TEST_F(CountersTest, TotalsThatCannotBeStoredWriteNoRecord)
{
    sale("6037991234567890=2512", "700", "000000000001");
    ASSERT_EQ(0, iso8583_approve(p));
    const std::string before = msglayer::fileText(ISO8583_BATCH_UPLOAD_FILE);
    // The settings file's replacement cannot be written.
    ASSERT_EQ(0, mkdir("pos5927.ini.new", 0700));
    sale("5022291234567891=2512", "800", "000000000002");
    // The new totals must be on disk before the record is appended; otherwise the file would list
    // a sale that the totals do not contain.
    EXPECT_EQ(EEr_Ini_WriteFailed, iso8583_approve(p));
    // Removed before the checks so that later writes of the settings file work again, even if a
    // check fails.
    ASSERT_EQ(0, rmdir("pos5927.ini.new"));
    EXPECT_EQ(before, msglayer::fileText(ISO8583_BATCH_UPLOAD_FILE));
    EXPECT_EQ("700", key("amount"));
    EXPECT_EQ("1", key("count"));
}

// A damaged total is reported, never read as 0 and overwritten; a key that
// is not there at all starts the batch from 0.
struct StoredTotalsCase {
    const char *name;
    const char *amount; // nullptr: no key
    const char *count;  // nullptr: no key
    int result;
    const char *amountAfter, *countAfter;
};

class StoredTotalsTest : public CountersTest, public ::testing::WithParamInterface<StoredTotalsCase> {};

TEST_P(StoredTotalsTest, AreReadStrictly)
{
    const StoredTotalsCase &c = GetParam();
    for (const auto &kv : {std::make_pair("amount", c.amount), std::make_pair("count", c.count)}) {
        // A null pointer deletes the key, while an empty string keeps the key with no value. Both
        // are later read as 0.
        if (kv.second == nullptr) {
            ASSERT_GE(ini_delete_key("psp", kv.first), 0);
        } else {
            ASSERT_GE(ini_set_string("psp", kv.first, kv.second), 0);
        }
    }
    ASSERT_EQ(0, ini_commit());
    // The check in advance must give the same answer as the approval below, or a sale could pass
    // it and then fail to be counted.
    EXPECT_EQ(c.result, iso8583_totalsAccept("50"));
    // A bill payment writes no upload record, so the result depends on the totals alone.
    sale("6037991234567890=2512", "50", "000000000001", EMessageType_BillPayment);
    EXPECT_EQ(c.result, iso8583_approve(p));
    EXPECT_EQ(c.amountAfter, key("amount"));
    EXPECT_EQ(c.countAfter, key("count"));
}

// A lenient conversion would read "12a00" as 12 and go on from there. Here the damaged text stays
// in the file unchanged, and the undamaged key beside it is not moved either.
INSTANTIATE_TEST_SUITE_P(
    Totals, StoredTotalsTest,
    ::testing::Values(StoredTotalsCase{"MissingKeysStartFromZero", nullptr, nullptr, 0, "50", "1"},
                      StoredTotalsCase{"EmptyValuesStartFromZero", "", "", 0, "50", "1"},
                      StoredTotalsCase{"TotalThatIsNoNumber", "12a00", "3", EEr_InvalidFormat, "12a00", "3"},
                      StoredTotalsCase{"CountThatIsNoNumber", "1200", "x3", EEr_InvalidFormat, "1200", "x3"},
                      StoredTotalsCase{"NegativeCount", "1200", "-1", EEr_InvalidFormat, "1200", "-1"}),
    [](const ::testing::TestParamInfo<StoredTotalsCase> &i) { return std::string(i.param.name); });

TEST_F(CountersTest, StanStepThatCannotBeStoredIsNotGivenOut)
{
    set("stan", "41");
    // The new settings are written under this name first, so a directory there makes storing fail.
    ASSERT_EQ(0, mkdir("pos5927.ini.new", 0700));
    char stan[7] = {0};
    EXPECT_EQ(EEr_OperationFailed, iso8583_get_stan(stan, 1));
    ASSERT_EQ(0, rmdir("pos5927.ini.new"));
    // The caller gets the number still in force, not the 42 that could not be stored. Given out,
    // 42 would be used again after the next successful step.
    EXPECT_STREQ("000041", stan);
    EXPECT_EQ("41", key("stan"));
    EXPECT_EQ(0, iso8583_get_stan(stan, 1));
    // Once storing works again, the next number is 42, so the failed step neither skips nor
    // repeats one.
    EXPECT_STREQ("000042", stan);
}

TEST_F(CountersTest, BatchUploadWalksTheRecordsAndStartsAgain)
{
    sale("6037991234567890123=2512", "1000", "111111111111");
    ASSERT_EQ(0, iso8583_approve(p));
    sale("5022291234567891=2512", "250000", "222222222222");
    ASSERT_EQ(0, iso8583_approve(p));

    struct Expected {
        int result;
        const char *pan, *amount, *ref;
    };
    // The third read reports the end and takes the walk back to the start, so the fourth returns
    // the first record again. The first card has 19 digits and comes back as the 16 that were
    // stored.
    const Expected walk[] = {{0, "6037991234567890", "1000", "111111111111"},
                             {0, "5022291234567891", "250000", "222222222222"},
                             {EEr_ISO8583_noDataForBatchUpload, "", "", ""},
                             {0, "6037991234567890", "1000", "111111111111"},
                             {0, "5022291234567891", "250000", "222222222222"},
                             {EEr_ISO8583_noDataForBatchUpload, "", "", ""}};
    for (const Expected &e : walk) {
        // Clears the amount and reference of the previous record, so the values checked below must
        // come from this read.
        iso8583_reset(p);
        char pc[7] = {0}, pan[17] = {0};
        ASSERT_EQ(e.result, iso8583_getbatchuploaddata(p, pc, pan));
        if (e.result != 0)
            continue;
        EXPECT_STREQ("000000", pc);
        EXPECT_STREQ(e.pan, pan);
        EXPECT_STREQ(e.amount, p->amount);
        EXPECT_STREQ(e.ref, p->refNumber);
    }
}

struct BadFileCase {
    const char *name;
    std::string content; // written after one good record
    // If false, the content goes in raw and its own first characters are taken as the length.
    bool prefixed;       // given its true length prefix
    int second;          // result of the read after the good record
};

class BadBatchFileTest : public CountersTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadBatchFileTest, IsRefusedWithoutOverrun)
{
    const BadFileCase &c = GetParam();
    sale("6037991234567890=2512", "1000", "111111111111");
    // The good record comes first so that the damage is met in mid-walk and there is a known
    // record to return to.
    ASSERT_EQ(0, iso8583_approve(p));
    {
        FILE *f = std::fopen(ISO8583_BATCH_UPLOAD_FILE, "ab");
        ASSERT_NE(nullptr, f);
        char prefix[8];
        // The prefix is two digits wide, so the content of a prefixed case must stay below 100
        // bytes.
        std::snprintf(prefix, sizeof prefix, "%02zu", c.content.size());
        const std::string bytes = (c.prefixed ? std::string(prefix) : std::string()) + c.content;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    char pc[7], pan[17];
    EXPECT_EQ(0, iso8583_getbatchuploaddata(p, pc, pan));
    EXPECT_EQ(c.second, iso8583_getbatchuploaddata(p, pc, pan)) << c.name;
    // Whatever came, the walk ends and starts again at the good record.
    int guard = 0;
    // A refused record need not end the walk, so reading goes on until the end is reported. The
    // guard turns an endless walk into a failure.
    while (iso8583_getbatchuploaddata(p, pc, pan) != EEr_ISO8583_noDataForBatchUpload && ++guard < 10) {
    }
    EXPECT_LT(guard, 10);
    EXPECT_EQ(0, iso8583_getbatchuploaddata(p, pc, pan));
    EXPECT_STREQ("6037991234567890", pan);
    // Reads on to the end once more, so the walk is left at its start.
    while (iso8583_getbatchuploaddata(p, pc, pan) != EEr_ISO8583_noDataForBatchUpload) {
    }
}

// Where the length itself is unusable, or promises more than follows, the next record cannot be
// found and the walk ends: "40" is followed by only 11 bytes. Where the length is right but the
// fields are not, that record alone is refused, such as 16 clear digits in place of the 48
// enciphered characters, or an amount of 14 digits.
INSTANTIATE_TEST_SUITE_P(
    Files, BadBatchFileTest,
    ::testing::Values(BadFileCase{"one_digit", "7", false, EEr_ISO8583_noDataForBatchUpload},
                      BadFileCase{"no_length", "x9,000000,", false, EEr_ISO8583_noDataForBatchUpload},
                      BadFileCase{"zero_length", "00", false, EEr_ISO8583_noDataForBatchUpload},
                      BadFileCase{"truncated", "40,000000,abc", false, EEr_ISO8583_noDataForBatchUpload},
                      BadFileCase{"too_few_commas", ",000000,ab", true, EEr_InvalidFormat},
                      BadFileCase{"clear_card_number", ",000000,6037991234567890,10,1,\r\n", true, EEr_InvalidFormat},
                      BadFileCase{"long_amount",
                                  ",000000,0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF,12345678901234,1,\r\n",
                                  true, EEr_InvalidFormat}),
    [](const ::testing::TestParamInfo<BadFileCase> &info) { return std::string(info.param.name); });

} // namespace
