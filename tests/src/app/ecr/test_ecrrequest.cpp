// The cash register's request as the server reads it: the kind, the items
// up to offset L + 4, unknown characters passed one at a time, a later item
// over an earlier one, and everything malformed (short header, length
// characters that are not digits, an item past the bytes received, an
// amount of more than 12 characters or not all digits) as one table.
#include <gtest/gtest.h>

#include <string>

#include "ecrserver.h"

namespace {

struct RequestCase {
    const char *name;
    std::string bytes;
    EcrRequest::Kind kind;
    EcrRequest::Form form;
    const char *amount;
};

const EcrRequest::Kind P = EcrRequest::purchase, T = EcrRequest::toll, U = EcrRequest::unknown;
const EcrRequest::Form OK = EcrRequest::wellFormed, BAD = EcrRequest::malformed;

const RequestCase kCases[] = {
    {"Purchase", "RQ013AM00812345678", P, OK, "12345678"},
    {"NoItems", "RQ000", P, OK, ""},
    {"AmountOfLengthZero", "RQ005AM000", P, OK, ""},
    {"UnknownTagIsSkippedOneCharacterAtATime", "RQ010XYAM003900", P, OK, "900"},
    {"UnknownTagThenAmountTwoLater", "RQ012ZZ12AM003900", P, OK, "900"},
    {"LaterAmountReplacesEarlier", "RQ019AM0011AM00812345678", P, OK, "12345678"},
    {"ItemsPastLPlusFourAreNotRead", "RQ000AM003900", P, OK, ""},
    {"TwelveDigits", "RQ017AM012123456789012", P, OK, "123456789012"},
    {"TollItemsInAPurchaseAreItemsToo", "RQ016PN003AM5AM003700", P, OK, "700"},
    {"UnknownKind", "XX008AM003900", U, OK, ""},
    {"LowerCaseKind", "rq008AM003900", U, OK, ""},
    {"Empty", "", U, OK, ""},
    {"OneByte", "R", U, OK, ""},
    {"ShortHeader", "RQ0", P, BAD, ""},
    {"LengthNotDigits", "RQ0a8AM003900", P, BAD, ""},
    {"LengthBelowZeroCharacter", std::string("RQ0") + '\x2f' + "8AM003900", P, BAD, ""},
    {"ItemLengthNotDigits", "RQ008AM0/3900", P, BAD, ""},
    {"ItemLengthPastTheBytes", "RQ008AM009900", P, BAD, ""},
    {"ItemHeaderPastTheBytes", "RQ008AM0", P, BAD, ""},
    {"AmountOverTwelve", "RQ018AM0131234567890123", P, BAD, ""},
    {"AmountNotDigits", "RQ008AM0039a0", P, BAD, ""},
    {"AmountWithSign", "RQ008AM003-90", P, BAD, ""},
    {"LengthLongerThanTheBytes", "RQ999AM003900", P, OK, "900"},
};

class Request : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Request, Parses) {
    const RequestCase &c = GetParam();
    const EcrRequest r =
        ecr_parseRequest(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_EQ(c.form, r.form);
    if (c.form == OK) {
        EXPECT_EQ(c.amount, r.amount);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Request, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RequestCase> &i) { return std::string(i.param.name); });

TEST(Request, TollCarriesItsNames) {
    const std::string b = "HW040AM0041500TN005KarajPN00812B34567SN003ETC";
    const EcrRequest r = ecr_parseRequest(reinterpret_cast<const uint8_t *>(b.data()), b.size());
    EXPECT_EQ(EcrRequest::toll, r.kind);
    EXPECT_EQ(EcrRequest::wellFormed, r.form);
    EXPECT_EQ("1500", r.amount);
    EXPECT_EQ("Karaj", r.tollName);
    EXPECT_EQ("12B34567", r.plateNo);
    EXPECT_EQ("ETC", r.systemName);
}

// Parsing stops at the bytes given even where more follow in memory.
TEST(Request, NeverReadsPastTheBytes) {
    const std::string b = "RQ013AM00812345678";
    const EcrRequest r = ecr_parseRequest(reinterpret_cast<const uint8_t *>(b.data()), 12);
    EXPECT_EQ(EcrRequest::malformed, r.form);
}

} // namespace
