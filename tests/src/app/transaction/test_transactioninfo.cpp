// The transaction kind and data entry on scripted keys and the virtual
// clock: one table of what the operator types and what the request record
// holds after it (purchase amounts around 999 and at 12 digits, bill ids
// with their check digits and types, payment ids and the amount they carry,
// voucher and top-up products of every operator, Rightel's "04"), the
// entries that end in -50 or -125 with nothing built, the check digit
// itself, the confirmation prompt's 20 s across the tick wrap, and the
// swipe wait.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apptest.h"
#include "cardmodule.h"
#include "errors.h"
#include "iso8583.h"
#include "magneticcard.h"
#include "menu_tables.h"
#include "menus.h"
#include "pos_kb.h"
#include "pos_sys.h"
#include "receiptframe.h"
#include "sim/display.h"
#include "sim/printer.h"
#include "transactioninfo.h"

namespace {

// Keys as a text: digits as they are, E Enter, X Esc, B back.
std::vector<int> keys(const std::string &text) {
    // The codes are ints because the key constants stand beside plain characters. Any other
    // character goes through as its own code.
    std::vector<int> out;
    for (char c : text)
        out.push_back(c == 'E' ? KEY_ENTER : c == 'X' ? KEY_CANCEL : c == 'B' ? KEY_BACKSPACE : c);
    return out;
}

// The modules are started once for each suite, so once for Entry and once for EntryTable, which
// inherits the static set-up. The request record, the printer state and card_action are put back
// before every test, since the entry writes its results into these globals.
class Entry : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        apptest::englishScreen();
        createMenus();
        sim::use_virtual_clock(true);
        // The reader's no-card waits are host waits: kept short.
        sim::set_time_scale(0.01);
        apptest::workingFiles();
        ASSERT_NE(nullptr, sim::dfb());
        ASSERT_EQ(0, taskPrinter_init());
        ASSERT_EQ(0, taskMagneticCard_init());
    }
    static void TearDownTestSuite() {
        sim::set_time_scale(1);
        sim::use_virtual_clock(false);
    }
    void SetUp() override {
        apptest::cleanDevices();
        sim::printer_set_status(0);
        iso8583_reset(packet);
        // Set by hand as well as by the reset, because the table reads 0 as "the entry never set a
        // type".
        packet->message_type = 0;
        packet->message_subtype = 0;
        card_action = ETransaction_None;
    }
    // All keys are queued before the entry starts. Once they run out, the prompts see no key and
    // run to their time limits on the virtual clock.
    static int enter(const std::string &typed, bool swipe = false) {
        sim::script_keys(keys(typed));
        return helper_getTransactionInfo(swipe);
    }
};

struct EntryCase {
    const char *name;
    const char *typed;
    int result;
    int kind; // card_action
    int type; // message type (0: none set)
    // For a bill the amount comes from the payment id: its last five digits are dropped and the
    // rest counts thousands. 1500020 gives 15, so 15000 Rials; 12345607 gives 123, so 123000.
    const char *amount;
    // The bill id for a bill, the operator code for a voucher and the phone number for a top-up.
    const char *additional1;
    // The payment id for a bill, "01" for a voucher; for a top-up the operator code followed by
    // "01", as in "0401".
    const char *additional2;
    const char *additional3;
    // In the rows below this is the amount in thousands plus 1 for MCI, 2 for Irancell or 5 for
    // Rightel: 50000 of Irancell gives 50 + 2 = 52. Rightel adds 5 although its operator code is
    // "04".
    int subtype;
};

// The first key picks the kind, and a bill's last E is the confirmation. The failing bills show
// the order of the checks: a wrong check digit leaves the amount empty, while an invalid type (the
// last digit but one of the bill id) is found after the amount is written. The message type stays
// 0 until the bill is confirmed. The payment id's last digit depends on the bill id too: 150002 is
// followed by 0 for bill 12345615 but by 5 for 12345674.
const EntryCase kEntryCases[] = {
    {"PurchaseOf1000", "11000E", 0, 1, 21, "1000", "", "", "", 0},
    {"PurchaseOf999RefusedThenLeft", "1999EX", -50, 1, 0, "999", "", "", "", 0},
    {"PurchaseOf999AskedAgain", "1999EBBB1000E", 0, 1, 21, "1000", "", "", "", 0},
    {"PurchaseOfTwelveDigitsThirteenthRefused", "11234567890123E", 0, 1, 21, "123456789012", "", "", "", 0},
    {"PurchaseLeftAtTheAmount", "1X", -50, 1, 0, "", "", "", "", 0},
    {"Balance", "2", 0, 2, 11, "", "", "", "", 0},
    {"BillOfWater", "312345615E1500020EE", 0, 3, 22, "15000", "12345615", "1500020", "", 0},
    {"BillOfThirteenDigitIds", "31234567890125E1234567890180EE", 0, 3, 22, "12345678000", "1234567890125",
     "1234567890180", "", 0},
    {"BillPaymentIdOfEightDigits", "398765433E12345607EE", 0, 3, 22, "123000", "98765433", "12345607", "", 0},
    {"BillPaymentIdOfSixDigits", "398765433E123432EE", 0, 3, 22, "1000", "98765433", "123432", "", 0},
    {"BillIdShortAskedAgain", "312345E615E1500020EE", 0, 3, 22, "15000", "12345615", "1500020", "", 0},
    {"BillTypeNine", "312345690E1500027EE", 0, 3, 22, "15000", "12345690", "1500027", "", 0},
    {"BillTypeSevenInvalid", "312345674E1500025E", -50, 3, 0, "15000", "12345674", "1500025", "", 0},
    {"BillTypeEightInvalid", "312345682E1500026E", -50, 3, 0, "15000", "12345682", "1500026", "", 0},
    {"BillTypeZeroInvalid", "312345607E1500029E", -50, 3, 0, "15000", "12345607", "1500029", "", 0},
    {"BillIdCheckDigitWrong", "312345616E1500020E", -50, 3, 0, "", "12345616", "1500020", "", 0},
    {"BillPaymentCheckDigitWrong", "312345615E1500021E", -50, 3, 0, "", "12345615", "1500021", "", 0},
    {"BillNotConfirmed", "312345615E1500020EX", -50, 3, 0, "15000", "12345615", "1500020", "", 0},
    {"VoucherMci", "4111", 0, 4, 23, "10000", "01", "01", "1241", 11},
    {"VoucherIrancell", "4123", 0, 4, 23, "50000", "02", "01", "1145", 52},
    {"VoucherRightel", "4135", 0, 4, 23, "500000", "04", "01", "1755", 505},
    {"TopUpRightelIsOperatorFour", "42319351234567E", 0, 4, 27, "20000", "9351234567", "0401", "1742", 25},
    {"TopUpMci", "42149121234567E", 0, 4, 27, "100000", "9121234567", "0101", "1251", 101},
    {"TopUpPhoneTooShortThenLeft", "4211912EX", -50, 4, 27, "10000", "912", "", "1241", 0},
    {"ChargeKindLeft", "4X", -50, 4, 27, "", "", "", "", 0},
    {"OperatorMenuLeft", "41X", -50, 4, 23, "", "", "", "", 0},
    {"ProductMenuLeft", "411X", -50, 4, 23, "", "", "", "", 0},
    {"KindMenuLeft", "X", -50, -50, 0, "", "", "", "", 0},
};

class EntryTable : public Entry, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTable, Case) {
    const EntryCase &c = GetParam();
    EXPECT_EQ(c.result, enter(c.typed));
    EXPECT_EQ(c.kind, card_action);
    EXPECT_EQ(c.type, packet->message_type);
    EXPECT_STREQ(c.amount, packet->amount);
    EXPECT_STREQ(c.additional1, packet->additional1);
    EXPECT_STREQ(c.additional2, packet->additional2);
    EXPECT_STREQ(c.additional3, packet->additional3);
    EXPECT_EQ(c.subtype, packet->message_subtype);
    // A key left over would mean that the entry ended before the prompt the row was written for.
    // Refused keys, such as a thirteenth digit, are read as well.
    EXPECT_EQ(0u, sim::scripted_keys_left()) << "keys left unread";
    // Nothing is stored or sent by the entry.
    EXPECT_EQ(0u, packet->length);
}

INSTANTIATE_TEST_SUITE_P(Typed, EntryTable, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase> &i) { return std::string(i.param.name); });

// The refused 999 stays in the field, so the next key is added to it: 999 and then 1 gives 9991,
// which is accepted.
TEST_F(Entry, RefusedAmountBeepsAndAsksAgain) {
    EXPECT_EQ(ESuccess, enter("1999E1E"));
    EXPECT_STREQ("9991", packet->amount);
    EXPECT_EQ(1u, sim::sound_counts().sysBeef);
}

TEST_F(Entry, InvalidBillShowsItsScreen) {
    EXPECT_EQ(EEr_OperationCanceled, enter("312345674E1500025E"));
    EXPECT_TRUE(sim::screen_has_text("Invalid Bill"));
}

// The keys stop before the confirming E, so what is measured is almost wholly the wait for the
// confirmation.
TEST_F(Entry, UnconfirmedBillEndsAfterTenSeconds) {
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationCanceled, enter("312345615E1500020E"));
    const uint32_t took = sysGetTimerCount() - start;
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 11000u);
}

TEST_F(Entry, KindMenuTimesOut) {
    EXPECT_EQ(EEr_OperationTimedOut, helper_getTransactionInfo(false));
    // The menu's failure code is stored in card_action too, so after an entry that ended early it
    // does not name a kind.
    EXPECT_EQ(EEr_OperationTimedOut, card_action);
}

// The paper check comes before the message type is set: with paper "4X" leaves type 27 in the
// table above, here it leaves 0. X answers the paper message.
TEST_F(Entry, NoPaperEndsEveryKindButTheBalance) {
    sim::printer_set_status(0x4);
    for (const char *kind : {"1X", "3X", "4X"}) {
        iso8583_reset(packet);
        packet->message_type = 0;
        EXPECT_EQ(EEr_OperationCanceled, enter(kind)) << kind;
        EXPECT_EQ(0, packet->message_type) << kind;
        // A key that was not read would otherwise answer the next kind's menu.
        sim::clear_keys();
    }
    EXPECT_EQ(ESuccess, enter("2"));
    EXPECT_EQ(EMessageType_BalanceInquiry, packet->message_type);
}

TEST_F(Entry, OperatorWithoutProductsNamesNothing) {
    // A fourth operator row in the menu has no products behind it.
    std::strcpy(pre_paid_menu[3], "Another");
    EXPECT_EQ(EEr_OperationCanceled, enter("4141"));
    // The menu table is global; an emptied row takes the extra operator out again for later tests.
    pre_paid_menu[3][0] = '\0';
    EXPECT_STREQ("", packet->amount);
    EXPECT_STREQ("", packet->additional3);
    EXPECT_EQ(0, packet->message_subtype);
}

TEST_F(Entry, SwipeAfterTheEntry) {
    sim::Swipe s;
    s.track2 = "6037991234567893=29121010000";
    // The card is queued before the first key is read, and it has to be still there when the entry
    // is finished.
    ASSERT_TRUE(sim::mag_swipe(s));
    EXPECT_EQ(ESuccess, enter("2", true));
    EXPECT_STREQ(s.track2.c_str(), tr2);
    EXPECT_EQ(1u, sim::sound_counts().sysBeep);
}

// No card is queued, so after the balance is chosen the whole 20 s pass. The upper limit leaves
// 500 ms for pauses and polling steps.
TEST_F(Entry, SwipeWaitTimesOutAfterTwentySeconds) {
    const uint32_t start = sysGetTimerCount();
    EXPECT_EQ(EEr_OperationTimedOut, enter("2", true));
    const uint32_t took = sysGetTimerCount() - start;
    EXPECT_GT(took, 20000u);
    EXPECT_LT(took, 20500u);
    EXPECT_TRUE(sim::screen_has_text("Please sweep card"));
}

TEST_F(Entry, EscDuringTheSwipeWait) { EXPECT_EQ(EEr_OperationCanceled, enter("2X", true)); }

struct CheckDigitCase {
    const char *digits;
    int length;
    int result;
    char digit;
};

// The digits are weighted from the right, and the check digit is 11 minus the remainder of the sum
// by 11; remainders 0 and 1 both give '0'. For 2468 that is 11 - 5 = 6. For 1234567 the sum is
// 106, the remainder 7 and the digit 4.
TEST(BillCheckDigit, Table) {
    const CheckDigitCase cases[] = {
        {"2468", 4, 0, '6'},     // 8x2 + 6x3 + 4x4 + 2x5 = 60, 60 mod 11 = 5
        {"1008", 4, 0, '1'},     // remainder 10
        {"1003", 4, 0, '0'},     // remainder 0
        {"1009", 4, 0, '0'},     // remainder 1
        {"1234567", 7, 0, '4'},  // weights run 2 to 7 and start again
        {"12a4", 4, -20, 'x'},   // not a digit
        {"2468", 0, -20, 'x'},   // no digits
        {"24689", 4, 0, '6'},    // only the first four count
    };
    for (const CheckDigitCase &c : cases) {
        // Set anew for each row, so that a failing call is seen to leave the output untouched.
        char digit = 'x';
        EXPECT_EQ(c.result, helper_makeCRCBill(c.digits, c.length, &digit)) << c.digits;
        EXPECT_EQ(c.digit, digit) << c.digits;
    }
}

TEST_F(Entry, BillAmountAndTypeNeedSixDigits) {
    std::strcpy(packet->additional1, "12345");
    std::strcpy(packet->additional2, "12345");
    EXPECT_EQ(EEr_InvalidFormat, helper_billGetType());
    EXPECT_EQ(EEr_InvalidFormat, helper_billGetAmount());
    std::strcpy(packet->additional1, "123415");
    // The type is returned as the character, '1' and not 1, and is taken from the last place but
    // one of "123415".
    EXPECT_EQ('1', helper_billGetType());
}

TEST_F(Entry, ConfirmationPromptEndsAfterTwentySecondsAcrossTheTickWrap) {
    // The tick counter wraps 5 s into the 20 s wait. A limit compared as a plain end time would
    // stop too early or not at all.
    sim::set_tick_count(0xFFFFFFFFull - 5000);
    // Measured on the 64-bit runtime clock, because the tick counter itself wraps during the wait.
    const uint64_t start = sim::runtime_us();
    EXPECT_FALSE(helper_printBillReceipt(true, 60000));
    const uint64_t took = (sim::runtime_us() - start) / 1000;
    EXPECT_GE(took, 20000u);
    EXPECT_LT(took, 20300u);
    EXPECT_TRUE(sim::screen_has_text("Confirmation"));
}

// A digit is neither yes nor no: the prompt passes over the 5 and waits for Enter or Esc.
TEST_F(Entry, ConfirmationPromptKeys) {
    sim::script_keys(keys("5E"));
    EXPECT_TRUE(helper_printBillReceipt(false, 60000));
    sim::script_keys(keys("X"));
    EXPECT_FALSE(helper_printBillReceipt(false, 0));
}

} // namespace
