// Upload elements of the purse journals, byte for byte: each is unpacked by
// the switch simulator's own codec and compared with the message the
// simulator packs from the expected fields.
#include "dbtest.h"

#include <cstring>
#include <vector>

#include "errors.h"
#include "pursejournal.h"
#include "wire.h"

namespace {

using purse::ChargeTransaction;
using purse::SaleTransaction;

template <class R> void common(R &r) {
    std::strcpy(r.pan, "6362141234567890123");
    r.ctc = 42;
    std::strcpy(r.stan, "7");
    std::strcpy(r.amount, "5000");
    std::strcpy(r.additional1, "0123456789012345678901234567890123456789EXTRA");
    dt_set(1395, 7, 12, 14, 5, 9, &r.dateTime);
}

switchsim::Message expectedCommon() {
    switchsim::Message m;
    m.set(0, "0200");
    m.set(2, "6362141234567890123");
    m.set(4, "000000005000");
    m.set(11, "000007");
    m.set(12, "140509");
    m.set(13, "1003"); // 2016-10-03
    m.set(22, "021");
    m.set(25, "14");
    m.set(32, "");
    m.set(33, "");
    m.set(62, "0000000042");
    m.set(63, "012345678901234567890123456789012345678"); // the first 39 history characters
    return m;
}

// The element's three length digits, then the message exactly as the
// simulator packs the expected fields.
void expectElement(const uint8_t *element, int length, const switchsim::Message &expected) {
    ASSERT_GT(length, 3);
    char digits[4] = {0};
    std::memcpy(digits, element, 3);
    EXPECT_EQ(length - 3, std::atoi(digits));
    std::string why;
    auto unpacked = switchsim::unpack(element + 3, static_cast<size_t>(length - 3), &why);
    ASSERT_TRUE(unpacked.has_value()) << why;
    EXPECT_EQ(expected.fields, unpacked->fields);
    auto packed = switchsim::pack(expected, &why);
    ASSERT_TRUE(packed.has_value()) << why;
    EXPECT_EQ(switchsim::hex(*packed),
              switchsim::hex(element + 3, static_cast<size_t>(length - 3)));
}

TEST(UploadElement, OfAPurchase) {
    SaleTransaction sale;
    common(sale);
    std::strcpy(sale.cardBalance, "90000");
    uint8_t element[105];
    const int n = sale.toIso8583(element);
    switchsim::Message m = expectedCommon();
    m.set(3, "000000");
    m.set(6, "000000090000");
    expectElement(element, n, m);
    EXPECT_LE(n, 105);
}

struct ChargeCase {
    int completed;
    const char *code;
};

class ChargeElement : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(ChargeElement, CarriesItsProcessingCodeToolAndSerial) {
    ChargeTransaction charge;
    common(charge);
    std::strcpy(charge.balanceCard, "90000");
    std::strcpy(charge.balanceSam, "700000");
    std::strcpy(charge.additional2, "0A1B2C3D");
    charge.tool = 1;
    charge.chargeIsCompleted = GetParam().completed;
    uint8_t element[152];
    const int n = charge.toIso8583(element, sizeof element);
    switchsim::Message m = expectedCommon();
    m.set(3, GetParam().code);
    m.set(5, "000000700000");
    m.set(6, "000000090000");
    m.set(60, "10A1B2C3D");
    expectElement(element, n, m);
    EXPECT_LE(n, 124);
}

// The element's length follows the charge card serial: a buffer that holds a
// short one is not written past by a long one.
TEST(UploadElement, AChargeElementLongerThanItsBufferIsRefusedUntouched) {
    ChargeTransaction charge;
    common(charge);
    std::strcpy(charge.balanceCard, "90000");
    std::strcpy(charge.balanceSam, "700000");
    std::memset(charge.additional2, 'S', 38);
    charge.tool = 1;
    uint8_t element[152];
    const int whole = charge.toIso8583(element, sizeof element);
    ASSERT_GT(whole, 124);
    std::vector<uint8_t> small(static_cast<size_t>(whole) - 1, 0xEE);
    EXPECT_EQ(EEr_SmallBuffer, charge.toIso8583(small.data(), small.size()));
    EXPECT_EQ(std::vector<uint8_t>(small.size(), 0xEE), small);
    std::vector<uint8_t> exact(static_cast<size_t>(whole));
    EXPECT_EQ(whole, charge.toIso8583(exact.data(), exact.size()));
}

INSTANTIATE_TEST_SUITE_P(Charges, ChargeElement,
                         ::testing::Values(ChargeCase{0, "960000"}, ChargeCase{1, "960001"}));

TEST(UploadElement, AnAmountThatDoesNotFitIsAnErrorNotAnEmptyElement) {
    SaleTransaction sale;
    common(sale);
    // Thirteen digits fill the field without a terminator: one digit more
    // than field 4 holds.
    static_assert(sizeof sale.amount == 13, "the amount field holds 12 digits and a terminator");
    std::memcpy(sale.amount, "1234567890123", sizeof sale.amount);
    std::strcpy(sale.cardBalance, "1");
    uint8_t element[105];
    std::memset(element, 0xEE, sizeof element);
    EXPECT_EQ(EEr_InvalidFormat, sale.toIso8583(element));
    EXPECT_EQ(0xEE, element[0]); // nothing that could pass for an element
}

TEST(UploadElement, AnInvalidDateGivesZeroBlocks) {
    SaleTransaction sale;
    common(sale);
    dt_reset(&sale.dateTime);
    std::strcpy(sale.cardBalance, "1");
    uint8_t element[105];
    const int n = sale.toIso8583(element);
    ASSERT_GT(n, 3);
    auto unpacked = switchsim::unpack(element + 3, static_cast<size_t>(n - 3));
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_EQ("000000", unpacked->get(12));
    EXPECT_EQ("0000", unpacked->get(13));
}

} // namespace
