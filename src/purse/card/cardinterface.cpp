// The card wait, the hot-list check, the PIN-change entries and the
// charge card's own commands.
#include "cardinterface.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "errors.h"
#include "hotlist.h"
#include "integerencoding.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "samcommands.h"
#include "stringplus.h"
#include "tools.h"
#include "wipe.h"

namespace purse {
namespace {

constexpr uint8_t kChargeCreditReply = 6;

// Four entered digits as 2 BCD bytes; false unless there are 4 digits.
bool pin_to_bcd(const char *digits, uint8_t *bcd) {
    // The terminator of a shorter entry fails this test too, so the loop ends before reading past
    // it.
    for (int i = 0; i < 4; ++i)
        if (digits[i] < '0' || digits[i] > '9')
            return false;
    // Two digits go into each byte: "1234" becomes 0x12, 0x34.
    return kx_XXtoi(digits, bcd) == 0 && kx_XXtoi(digits + 2, bcd + 1) == 0;
}

} // namespace

CardInterface::CardInterface() {}

CardInterface::~CardInterface() {
    wipe(&idata.block, sizeof idata.block);
    wipe(&isabeghe.block, sizeof isabeghe.block);
}

// The public card operations call this after their inner method returns, whatever its result. The
// caller's card loses its PIN and keys but keeps its UID and block data, while the blocks of the
// two member records are reset whole.
void CardInterface::wipeSecrets(PurseData &card) {
    wipe(card.pin, sizeof card.pin);
    wipe(card.block.keyRead, sizeof card.block.keyRead);
    wipe(card.block.keyWrite, sizeof card.block.keyWrite);
    idata.block.reset();
    isabeghe.block.reset();
}

int32_t CardInterface::isValid(PurseData &card, bool showMessage, bool withTimeout) {
    const int32_t rc = imifare.select(card, showMessage, withTimeout);
    // This runs before rc is checked, so the please-wait screen replaces the prompt after a failed
    // wait as well.
    if (showMessage) {
        lcdCls();
        show_message(0, 4, 64, EMessage_montazer);
        lcdFlip();
    }
    if (rc != 0)
        return rc;
    return card.serialNo[0] == 0 ? EEr_SerialNumberNotValid : 0;
}

int32_t CardInterface::isServiceValid(char *pan) {
    try {
        hotlist entry;
        std::memset(entry.cardid, 0, sizeof entry.cardid);
        // Twenty characters take the 19 digits and the terminator that getPan produces.
        std::strncpy(entry.cardid, pan, 20);
        // A select() result of 0 means the number is in the list, so success here is the refusal.
        return entry.select() == 0 ? EEr_CardBlock : 0;
    } catch (const std::exception &) {
        // A list that cannot be read serves no card.
        std::printf("hot list not readable\n");
        return EEr_OperationFailed;
    }
}

int32_t CardInterface::isChangePassAllowed(uint8_t *retPin) {
    helper::Tools tools;
    char oldPin[5] = {0};
    char first[8] = {0};
    char second[8] = {0};
    int32_t rc = tools.helper_getString(EMessage_ramz_kart, reinterpret_cast<uint8_t *>(oldPin), 4, true);
    if (rc != 0 || std::strlen(oldPin) != 4) {
        rc = EEr_Canceled;
    } else if (tools.task_askChangePassword(first, second) != 0 || !pin_to_bcd(oldPin, retPin) ||
               !pin_to_bcd(first, retPin + 2)) {
        rc = EEr_OperationFailed;
    } else {
        rc = 0;
    }
    wipe(oldPin, sizeof oldPin);
    wipe(first, sizeof first);
    wipe(second, sizeof second);
    // The old PIN may already be converted when the new one is rejected, so a failure clears all
    // four bytes. On success, old 1234 and new 5678 leave 12 34 56 78 (hex).
    if (rc != 0)
        wipe(retPin, 4);
    return rc;
}

int32_t CardInterface::readPurseBlock() { return imifare.readThreeBlock(idata); }

int32_t CardInterface::cardChargeBalance(CardData &responce) {
    uint8_t reply[kChargeCreditReply] = {0};
    if (sam_charge_balance(reply, sizeof reply) != 0 || reply[0] != 0) {
        std::printf("charge card credit read failed\n");
        return EEr_OperationFailed;
    }
    // Byte 0 was the status; the credit follows low byte first, so 10 27 00 00 (hex) reads as
    // 10000.
    responce.remainCharge = IntegerEncoding::fromLE32(reply + 1);
    return 0;
}

int32_t CardInterface::getMasterCard() {
    idata.reset();
    return sam_v2_get_masterKeyOnline();
}

} // namespace purse
