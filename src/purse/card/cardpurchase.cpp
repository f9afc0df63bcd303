// The purchase from a purse card: GET KEY, both block groups, BUY, the card
// PIN when the SAM asks for it, the three writes and the history.
#include <cstdio>
#include <cstring>

#include "apdu.h"
#include "cardinterface.h"
#include "errors.h"
#include "integerencoding.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "private/cardorders.h"
#include "samcommands.h"
#include "stringplus.h"
#include "tools.h"
#include "wipe.h"

namespace purse {
namespace {

constexpr uint8_t kKeyReplyTwoGroups = 20;
constexpr uint8_t kBuyInput = 122;
constexpr uint8_t kBuyReply = 119;
// A SAM that keeps asking for the PIN gets three passes, no more.
constexpr int kMaxPinPasses = 3;

// Reply offsets (the reply starts with its status byte).
constexpr int kBuyPurchases = 73;
constexpr int kBuyCharges = 78;
constexpr int kBuyPan = 83;
constexpr int kBuyHistoryBlock = 109;

// Asks the card PIN: 0 with 4 digits in pin, EEr_Canceled for Esc, a
// time-out or fewer digits (nothing typed so far is ever sent).
int32_t ask_pin(uint8_t pin[2]) {
    helper::Tools tools;
    char digits[5] = {0};
    const int32_t rc = tools.helper_getString(EMessage_ramz_kart, reinterpret_cast<uint8_t *>(digits), 4, true);
    lcdCls();
    int32_t result = EEr_Canceled;
    if (rc == 0 && std::strlen(digits) == 4 && kx_XXtoi(digits, pin) == 0 && kx_XXtoi(digits + 2, pin + 1) == 0)
        result = 0;
    wipe(digits, sizeof digits);
    return result;
}

} // namespace

int32_t CardInterface::samTransaction(PurseData &card, CardData &data, bool withPin) {
    const int32_t rc = purchasePass(card, data, withPin, 0);
    wipeSecrets(card);
    std::printf("purchase result %d\n", rc);
    return rc;
}

int32_t CardInterface::purchasePass(PurseData &card, CardData &data, bool withPin, int pinPasses) {
    idata.reset();
    int32_t rc = isValid(card, true, true);
    if (rc != 0)
        return rc;

    cardorders::Secret<kKeyReplyTwoGroups> keys;
    const int keyResult = sam_v2_get_key(GetKeyType_SAM2_Buy, card.serialNo, 4, keys.bytes, sizeof keys.bytes);
    // The kiosk names the card by its UID, a little-endian number in
    // decimal; another card is refused whatever the SAM said.
    if (data.pan[0] != '\0') {
        char uidText[12] = {0};
        std::snprintf(uidText, sizeof uidText, "%u", IntegerEncoding::fromLE32(card.serialNo));
        if (std::strncmp(uidText, data.pan, 10) != 0) {
            std::printf("purchase: not the card the kiosk named\n");
            return EEr_WrongCard;
        }
    }
    if (keyResult != 0)
        return EEr_OperationFailed;
    parseKeyBuy(keys.bytes, card.block);
    std::memcpy(idata.serialNo, card.serialNo, 4);
    if (readGroups(card, false) != 0)
        return EEr_CardRead;

    cardorders::Secret<kBuyInput> input;
    cardorders::Secret<kBuyReply> reply;
    buildDataNewBuy(card, input.bytes, true);
    rc = sam_buy_new(input.bytes, sizeof input.bytes, reply.bytes, sizeof reply.bytes, withPin);
    if (rc != 0) {
        std::printf("purchase: SAM refused, %d\n", rc);
        // A reply cut short is an unexpected reply, like an unknown status.
        return rc == kApduWrongStatus ? EEr_OperationFailed : rc;
    }

    const uint8_t status = reply.bytes[0];
    if (status == 1 || status == 2) {
        // The SAM wants the card PIN, after the orders it gave are on the card.
        if (pinPasses >= kMaxPinPasses)
            return EEr_OperationFailed;
        for (int i = 0; i < status; ++i) {
            cardorders::take(reply.bytes + 1 + 24 * i, card.block);
            rc = imifare.writeBlock(card, card.block.dataBlock[1]);
            if (rc != 0)
                return rc;
        }
        rc = ask_pin(card.pin);
        if (rc != 0)
            return rc;
        return purchasePass(card, data, true, pinPasses + 1);
    }
    if (status != 0)
        return EEr_OperationFailed;

    parsBuyNew(reply.bytes + 1, card.block, data);
    const uint32_t purchases = IntegerEncoding::fromLE32(reply.bytes + kBuyPurchases);
    const uint32_t charges = IntegerEncoding::fromLE32(reply.bytes + kBuyCharges);
    // A card number that is not decimal could never be uploaded, and a
    // balance below zero is no balance: nothing is written for such a reply.
    if (!cardorders::decimal(reply.bytes + kBuyPan, 10) || purchases > charges) {
        std::printf("purchase: malformed SAM reply\n");
        std::memset(data.pan, 0, sizeof data.pan);
        return EEr_OperationFailed;
    }
    data.balance = charges - purchases;
    if (isServiceValid(data.pan) != 0) {
        std::printf("purchase: card refused by the hot list\n");
        return EEr_CardBlock;
    }

    std::memcpy(isabeghe.serialNo, card.serialNo, 4);
    rc = imifare.writeBlock(card, card.block.dataBlock[1]);
    if (rc != 0)
        return rc;
    // From here the debit is on the card: a failure must still reach the
    // journal, with the card number and balance the SAM gave.
    if (imifare.writeBlock(idata, idata.block.dataBlock[1]) != 0 ||
        imifare.writeBlock(isabeghe, isabeghe.block.dataBlock[1]) != 0) {
        std::printf("purchase: the card took the debit but not every block\n");
        return EEr_CardWrite;
    }

    cardorders::takeHistory(reply.bytes + kBuyHistoryBlock, card.block);
    if (imifare.readBlock(card, data.history) == 0)
        makeFromHistory(data.history, data.historyStr);
    return 0;
}

} // namespace purse
