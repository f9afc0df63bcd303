// The charge-authorisation SAM model: issues the 4-byte charge licence of a
// card UID, HMAC-SHA-256(licence key, UID), which the charge card checks.
//
// Card file lines:
//   model licence-sam
//   serial HEX8         chip serial number
//   licence-key HEX     16 to 32 bytes, the same as the charge card's
#include "iccard_models.h"

namespace simicc {
namespace {

Response licence(CardState &state, const Apdu &apdu) {
    if (apdu.p1 != 0 || apdu.p2 != 0)
        return status(kSwWrongP1P2);
    if (apdu.data.size() != 4)
        return status(kSwWrongLength);
    const Bytes mac = hmac(file_bytes(state, "licence-key"), apdu.data);
    return with_data(Bytes(mac.begin(), mac.begin() + 4));
}

Response answer(CardState &state, const Apdu &apdu) {
    bool answered = false;
    Response common = answer_common(state, apdu, kPurseApplet, {0x80}, answered);
    if (answered)
        return common;
    if (apdu.ins == 0x33)
        return licence(state, apdu);
    return status(kSwInsUnknown);
}

} // namespace

extern const CardModel kLicenceSamModel;
const CardModel kLicenceSamModel = {
    "licence-sam",
    {0x3B, 0x68, 0x00, 0x00, 0x4C, 0x53, 0x41, 0x4D, 0x31, 0x00, 0x00, 0x00},
    {{"serial", true, valid_serial, "8 hexadecimal digits"},
     {"licence-key", true, valid_key, "16 to 32 bytes in hexadecimal"}},
    answer,
};

} // namespace simicc
