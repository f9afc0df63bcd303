// The operations on a MIFARE purse card: purchase, balance, charge,
// unblock and PIN change, and the operator charge card's credit. For each,
// a SAM gives the card's block numbers and keys (GET KEY by UID), the
// terminal reads the card's block groups, hands them with the operation's
// data to the SAM, writes back the blocks the SAM computes and decodes the
// state the SAM reports. The terminal knows no card key and no card layout
// beyond the history block.
//
// Results: 0, a purse code (purse::LErrors) or a general code. Card keys and
// PINs are wiped from every record when an operation ends.
#ifndef PAYTERM_PURSE_CARD_CARDINTERFACE_H
#define PAYTERM_PURSE_CARD_CARDINTERFACE_H

#include <cstdint>

#include "mifcardhandler.h"
#include "pursedata.h"

namespace purse {

class CardInterface {
public:
    CardInterface();
    ~CardInterface();

    // Purchase of card.amount from the card in the field. data.pan holds the
    // UID the kiosk read (empty: any card) and comes back as the card
    // number; data.balance and the history as the card stands after it.
    // EEr_CardWrite (-2993): the card took the debit but not every block
    // (data.pan and data.balance are set, for the debit to be recorded).
    int32_t samTransaction(PurseData &card, CardData &data, bool withPin);
    // The balance of the card in the field (one look, no prompt).
    int32_t balanceDirect(PurseData &card, CardData &response);
    // Charge of card.amount from the operator charge card.
    // EEr_UnCompleteCharge (-124): a block write failed and the charge may
    // be on the card in part (responce.pan and responce.balance are set).
    int32_t samCharge(PurseData &card, CardData &responce);
    // Clears a card's wrong-PIN block through the charge card.
    int32_t samOnBlockCard(PurseData &card, CardData &data);
    // Asks the old and the new card PIN and changes it.
    int32_t ChangeMifarePasswd(PurseData &icard);
    // The charge card's remaining credit into responce.remainCharge.
    int32_t cardChargeBalance(CardData &responce);
    // The charge card's master-key read.
    int32_t getMasterCard();

    // The card wait: the prompt (showMessage), then the please-wait screen;
    // -2991 for a card whose UID starts with 00.
    int32_t isValid(PurseData &card, bool showMessage, bool withTimeout);
    // Hot-list check: -2987 for a listed card number, 0 otherwise (-2990
    // when the list cannot be read).
    int32_t isServiceValid(char *pan);
    // The old PIN, then the new one twice: retPin = old and new PIN, 2 BCD
    // bytes each. -2980 when the old PIN entry is abandoned or short, -2990
    // when the new entries differ or are not 4 digits.
    int32_t isChangePassAllowed(uint8_t *retPin);
    // The first block group into idata.
    int32_t readPurseBlock();
    // 10 BCD bytes to the 19-digit card number (the first digit dropped) and
    // a terminator; 20.
    int32_t getPan(const uint8_t *dataRead, char *pan);
    // The 16-byte history block as "kind,MMDD,HHMMSS,amount,balance,TERMINAL";
    // 0. out_buff holds 50 bytes.
    static int32_t makeFromHistory(uint8_t *in_buff, char *out_buff);

    // SAM inputs; 0.
    int32_t buildDataNewBuy(PurseData &card, uint8_t *dataIn, bool sendRestrictedValues);
    int32_t buildDataNewCharge(PurseData &card, uint8_t *dataLicence, uint8_t *dataIn);
    int32_t buildDataNewBalance(PurseData &card, uint8_t *dataIn);
    int32_t buildDataNewChangePin(PurseData &card, uint8_t *dataIn, uint8_t *retPin);

    // SAM replies; 0.
    int32_t parseKeyBuy(const uint8_t *dataRead, BlockData &data);
    int32_t parseKeyCharge(const uint8_t *dataRead, BlockData &data);
    int32_t parseKeyBalance(const uint8_t *dataRead);
    int32_t parseKeyChangePin(const uint8_t *dataRead);
    int32_t parsBuyNew(const uint8_t *dataRead, BlockData &block, CardData &card);
    int32_t parsOnblockNew(const uint8_t *dataRead, BlockData &block, CardData &card);

private:
    int32_t purchasePass(PurseData &card, CardData &data, bool withPin, int pinPasses);
    int32_t readBalance(PurseData &card, CardData &response);
    // The charge card's keys of both groups (GET KEY, charge type), then
    // both groups read: 0, -2990 when the keys are refused, otherwise
    // readGroups' result.
    int32_t keysAndGroups(PurseData &card, bool firstGroupCode);
    // The first group into idata, the second into card: 0, or -2997 (for
    // the first group its own code when firstGroupCode).
    int32_t readGroups(PurseData &card, bool firstGroupCode);
    int32_t chargeCard(PurseData &card, CardData &responce);
    int32_t unblockCard(PurseData &card, CardData &data);
    int32_t changePin(PurseData &icard);
    // Wipes the keys and the PIN of the records of an operation.
    void wipeSecrets(PurseData &card);

    MifCardHandler imifare;
    PurseData idata;    // the order of the card's first block group (the purse sector)
    PurseData isabeghe; // the order of an operation's third write (the history)
};

} // namespace purse

#endif
