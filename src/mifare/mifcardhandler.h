// Waiting for a MIFARE purse card and reading and writing its blocks with
// the keys, block numbers and key types a SAM gave (held in a PurseData's
// order, `block`). The handler knows no key of its own.
//
// Results: 0, or EEr_MIF_AuthByKey (-2996), EEr_MIF_WriteBlock (-2995),
// EEr_MIF_ReadBlock (-2994), EEr_CardNotFound (-2992), EEr_Canceled
// (-2980); every failure of a card command halts the card first.
#ifndef PAYTERM_MIFARE_MIFCARDHANDLER_H
#define PAYTERM_MIFARE_MIFCARDHANDLER_H

#include <cstdint>

#include "pursedata.h"

namespace purse {

class MifCardHandler {
public:
    MifCardHandler();
    ~MifCardHandler() {}

    // Waits up to 10 s for a card with a 4-byte UID (Esc cancels; other keys
    // are dropped) and puts its UID into card.serialNo. With showMessage the
    // card prompt is shown first. Without withTimeout it looks once: 0 also
    // when no card answered, with an all-zero UID.
    int32_t select(PurseData &card, bool showMessage, bool withTimeout);
    // One block (card.block.blockNumber) into dataRead (16 bytes), read key.
    int32_t readBlock(PurseData &card, uint8_t *dataRead);
    // Three blocks from card.block.blockNumber into card.block.dataBlock
    // under one authentication; the block number ends 3 higher (at the
    // failing block after a failed read).
    int32_t readThreeBlock(PurseData &card);
    // One block from dataWrite (16 bytes) with the write key.
    int32_t writeBlock(PurseData &card, const uint8_t *dataWrite);
    // card.block.dataBlock[0..2] to three blocks from card.block.blockNumber
    // with the write key, the block number moving with each.
    int32_t writeThreeBlock(PurseData &card);
    // Presence check without the card prompt: 0 when a card answers one
    // poll, -45 when none does; called again within timeInterval ms of the
    // last accepted check, -2980 (0 never throttles).
    static int32_t cardExist(uint32_t timeInterval);
    int32_t close() { return 0; }

private:
    uint8_t iserialnumber[4];
};

} // namespace purse

#endif
