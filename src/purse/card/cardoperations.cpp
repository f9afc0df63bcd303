// Balance, charge, unblock and PIN change of a purse card.
#include <cstdio>
#include <cstring>

#include "apdu.h"
#include "cardinterface.h"
#include "errors.h"
#include "integerencoding.h"
#include "lerrors.h"
#include "private/cardorders.h"
#include "samcommands.h"

namespace purse {
namespace {

using cardorders::Secret;

constexpr uint8_t kKeyReplyOneGroup = 10;
constexpr uint8_t kKeyReplyTwoGroups = 20;
constexpr uint8_t kBalanceInput = 52;
constexpr uint8_t kBalanceReply = 32;
constexpr uint8_t kLicenceSize = 4;
constexpr uint8_t kChargeInput = 120;
// Status byte, three 24-byte write orders from offset 1, the card number at 73, the history read
// order at 99, and the purchase and charge totals at 107 and 112.
constexpr uint8_t kChargeReply = 117;
// Eight bytes less than kBuyInput: unblockCard builds a 122-byte purchase input and sends its
// first 114.
constexpr uint8_t kUnblockInput = 114;
constexpr uint8_t kUnblockReply = 51;
constexpr uint8_t kChangePinInput = 56;
// One status byte and one 24-byte write order.
constexpr uint8_t kChangePinReply = 25;
constexpr uint8_t kBuyInput = 122;

// A refused exchange keeps its mapped code; a reply cut short is an
// unexpected reply.
int32_t refused(int rc) { return rc == kApduWrongStatus ? EEr_OperationFailed : rc; }

} // namespace

// readBalance has many early returns; calling it from here makes the wipe run after each of them.
// Charge, unblock and PIN change below are split in the same way.
int32_t CardInterface::balanceDirect(PurseData &card, CardData &response) {
    const int32_t rc = readBalance(card, response);
    wipeSecrets(card);
    std::printf("balance result %d\n", rc);
    return rc;
}

int32_t CardInterface::readBalance(PurseData &card, CardData &response) {
    idata.reset();
    const int32_t rc = isValid(card, false, false);
    if (rc != 0)
        return rc;
    Secret<kKeyReplyOneGroup> keys;
    if (sam_v2_get_key(GetKeyType_SAM2_Balance, card.serialNo, 4, keys.bytes, sizeof keys.bytes) != 0)
        return EEr_OperationFailed;
    parseKeyBalance(keys.bytes);
    // readPurseBlock works on idata, not on card, so the UID found by the card wait is copied
    // across before the read.
    std::memcpy(idata.serialNo, card.serialNo, 4);
    if (readPurseBlock() != 0)
        return EEr_CardRead;
    Secret<kBalanceInput> input;
    Secret<kBalanceReply> reply;
    buildDataNewBalance(card, input.bytes);
    if (sam_balance_new(input.bytes, sizeof input.bytes, reply.bytes, sizeof reply.bytes) != 0 || reply.bytes[0] != 0)
        return EEr_OperationFailed;
    const uint32_t purchases = IntegerEncoding::fromLE32(reply.bytes + 1);
    const uint32_t charges = IntegerEncoding::fromLE32(reply.bytes + 6);
    // Both totals are unsigned, so purchases above charges would wrap: 3 - 5 gives 4294967294.
    // Such a reply is refused before the subtraction; charges of 50000 and purchases of 12000 give
    // a balance of 38000.
    if (purchases > charges)
        return EEr_OperationFailed;
    response.balance = charges - purchases;
    response.resCode = 0;
    return 0;
}

int32_t CardInterface::keysAndGroups(PurseData &card, bool firstGroupCode) {
    Secret<kKeyReplyTwoGroups> keys;
    if (sam_v2_get_key(GetKeyType_SAM2_Charge, card.serialNo, 4, keys.bytes, sizeof keys.bytes) != 0)
        return EEr_OperationFailed;
    parseKeyCharge(keys.bytes, card.block);
    std::memcpy(idata.serialNo, card.serialNo, 4);
    return readGroups(card, firstGroupCode);
}

// Unblock asks for the reader's own code when the first group fails, while charge gets
// EEr_CardRead. The second group is not tried after such a failure, and its own failure is
// EEr_CardRead in both cases.
int32_t CardInterface::readGroups(PurseData &card, bool firstGroupCode) {
    const int32_t rc = readPurseBlock();
    if (rc != 0)
        return firstGroupCode ? rc : EEr_CardRead;
    return imifare.readThreeBlock(card) == 0 ? 0 : EEr_CardRead;
}

int32_t CardInterface::samCharge(PurseData &card, CardData &responce) {
    const int32_t rc = chargeCard(card, responce);
    wipeSecrets(card);
    std::printf("charge result %d\n", rc);
    return rc;
}

int32_t CardInterface::chargeCard(PurseData &card, CardData &responce) {
    idata.reset();
    int32_t rc = isValid(card, true, true);
    if (rc != 0)
        return rc;
    uint8_t licence[kLicenceSize] = {0};
    // The licence is requested for this UID and becomes part of the charge input, so it has to
    // come after the card wait and before buildDataNewCharge.
    if (get_charge_licence(card.serialNo, 4, licence, sizeof licence) != 0)
        return EEr_OperationFailed;
    rc = keysAndGroups(card, false);
    if (rc != 0)
        return rc;

    Secret<kChargeInput> input;
    Secret<kChargeReply> reply;
    buildDataNewCharge(card, licence, input.bytes);
    rc = sam_charge_new(input.bytes, sizeof input.bytes, reply.bytes, sizeof reply.bytes);
    if (rc != 0)
        return refused(rc);
    if (reply.bytes[0] != 0)
        return EEr_OperationFailed;

    const uint32_t purchases = IntegerEncoding::fromLE32(reply.bytes + 107);
    const uint32_t charges = IntegerEncoding::fromLE32(reply.bytes + 112);
    // Both tests come before any block is written, so a reply with a non-decimal card number or
    // with totals that would wrap leaves the card as it was.
    if (!cardorders::decimal(reply.bytes + 73, 10) || purchases > charges)
        return EEr_OperationFailed;
    cardorders::take(reply.bytes + 1, idata.block);
    cardorders::take(reply.bytes + 25, card.block);
    cardorders::take(reply.bytes + 49, isabeghe.block);
    // Each of the three writes goes through its own record, and each record needs the selected
    // card's UID; card already has it.
    std::memcpy(idata.serialNo, card.serialNo, 4);
    std::memcpy(isabeghe.serialNo, card.serialNo, 4);
    // Known before the writes: a charge that stops half-way is still stored,
    // with the card it went to.
    getPan(reply.bytes + 73, responce.pan);
    responce.balance = charges - purchases;
    // The chain stops at the first failed write and later blocks are not attempted. The code is
    // the same whichever of the three failed, so it does not tell how far the charge got.
    if (imifare.writeBlock(idata, idata.block.dataBlock[1]) != 0 ||
        imifare.writeBlock(card, card.block.dataBlock[1]) != 0 ||
        imifare.writeBlock(isabeghe, isabeghe.block.dataBlock[1]) != 0)
        return EEr_UnCompleteCharge;

    // This puts a read order into card.block, the record that held the second write order, so it
    // must come after that write.
    cardorders::takeHistory(reply.bytes + 99, card.block);
    // The charge is complete by now: a failed history read only skips the history text, and the
    // result stays 0.
    if (imifare.readBlock(card, responce.history) == 0)
        makeFromHistory(responce.history, responce.historyStr);
    return 0;
}

int32_t CardInterface::samOnBlockCard(PurseData &card, CardData &data) {
    const int32_t rc = unblockCard(card, data);
    wipeSecrets(card);
    std::printf("unblock result %d\n", rc);
    return rc;
}

int32_t CardInterface::unblockCard(PurseData &card, CardData &data) {
    idata.reset();
    int32_t rc = isValid(card, true, true);
    if (rc != 0)
        return rc;
    rc = keysAndGroups(card, true);
    if (rc != 0)
        return rc;

    // The purchase input without its limits, cut to the unblock's length.
    Secret<kBuyInput> input;
    Secret<kUnblockReply> reply;
    buildDataNewBuy(card, input.bytes, false);
    rc = sam_onblock(input.bytes, kUnblockInput, reply.bytes, sizeof reply.bytes);
    if (rc != 0)
        return refused(rc);
    // Only a reply that says so carries an order to write.
    if (reply.bytes[0] != 0)
        return EEr_OperationFailed;
    parsOnblockNew(reply.bytes + 1, card.block, data);
    // The order written is the one in idata, although card.block is handed to the parser as well;
    // the write's own code is returned.
    return imifare.writeBlock(idata, idata.block.dataBlock[1]);
}

int32_t CardInterface::ChangeMifarePasswd(PurseData &icard) {
    const int32_t rc = changePin(icard);
    wipeSecrets(icard);
    std::printf("PIN change result %d\n", rc);
    return rc;
}

int32_t CardInterface::changePin(PurseData &icard) {
    idata.reset();
    int32_t rc = isValid(icard, true, true);
    if (rc != 0)
        return rc;
    Secret<4> pins;
    // The PINs are asked before the keys are requested, so an abandoned entry ends here without a
    // GET KEY exchange.
    rc = isChangePassAllowed(pins.bytes);
    if (rc != 0)
        return rc;
    idata.reset();
    Secret<kKeyReplyOneGroup> keys;
    if (sam_v2_get_key(GetKeyType_SAM2_ChangePin, icard.serialNo, 4, keys.bytes, sizeof keys.bytes) != 0)
        return EEr_OperationFailed;
    parseKeyChangePin(keys.bytes);
    std::memcpy(idata.serialNo, icard.serialNo, 4);
    rc = readPurseBlock();
    if (rc != 0)
        return rc;
    Secret<kChangePinInput> input;
    Secret<kChangePinReply> reply;
    buildDataNewChangePin(icard, input.bytes, pins.bytes);
    if (sam_change_pinNew(input.bytes, sizeof input.bytes, reply.bytes, sizeof reply.bytes) != 0 ||
        reply.bytes[0] != 0)
        return EEr_OperationFailed;
    cardorders::take(reply.bytes + 1, icard.block);
    if (imifare.writeBlock(icard, icard.block.dataBlock[1]) != 0)
        return EEr_OperationFailed;
    return 0;
}

} // namespace purse
