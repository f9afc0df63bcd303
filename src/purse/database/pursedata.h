// The records that carry one e-purse operation: a MIFARE order as a SAM
// gives it (BlockData), the operation itself (PurseData: card UID, amount,
// time, PIN, the STAN it was given, charge details, the order in hand) and
// the decoded state of the purse card after it (CardData), which the
// offline journals store.
#ifndef PURSE_DATABASE_PURSEDATA_H
#define PURSE_DATABASE_PURSEDATA_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "datetime.h"

namespace purse {

// One MIFARE order (read or write): keys, block number and key type from a
// SAM, and the blocks read or the data to write.
struct BlockData {
    uint8_t keyWrite[8];       // write key; the first 6 bytes are used
    uint8_t keyRead[8];        // read key; the first 6 bytes are used
    uint8_t blockNumber;       // absolute block number (first block of a group)
    uint8_t partNumber;        // not used
    uint8_t dataBlock[3][16];  // the blocks read; a write order's data in dataBlock[1]
    uint8_t type = 0;          // key type byte from the SAM, handed to the reader as it is

    BlockData() { reset(); }
    // Zeroes the keys, the block and part numbers and the blocks; the key
    // type stays.
    void reset() {
        std::memset(keyWrite, 0, sizeof keyWrite);
        std::memset(keyRead, 0, sizeof keyRead);
        blockNumber = 0;
        partNumber = 0;
        std::memset(dataBlock, 0, sizeof dataBlock);
    }
};

// The order's bytes are the same on every target: keys, numbers, blocks and
// key type with no padding.
static_assert(offsetof(BlockData, keyRead) == 8 && offsetof(BlockData, blockNumber) == 16 &&
                  offsetof(BlockData, partNumber) == 17 && offsetof(BlockData, dataBlock) == 18 &&
                  offsetof(BlockData, type) == 66,
              "BlockData fields");
static_assert(sizeof(BlockData) == 67, "BlockData is 67 bytes");

// The working record of one card operation.
struct PurseData {
    uint8_t serialNo[5];      // card UID in bytes 0 to 3 (byte 4 stays 0)
    uint8_t amount[5];        // Rials, little-endian 32-bit in bytes 1 to 4 (byte 0 stays 0)
    char amountStr[10];       // the amount as decimal text
    DateTime transactionDate; // Jalali, from the clock when the operation ran
    uint8_t transactionType;  // 1 purchase, 2 charge
    uint8_t pin[2] = {0, 0};  // the card PIN as 4 BCD digits; 00 00 when none was entered
    uint32_t stan = 0;        // written by the journals' insert
    uint8_t chargetool;       // charge tool code (1 from the charge screen)
    BlockData block;          // the order worked on: second group, then write and history orders
    bool chargeIsComplete = false; // false for a charge stored after it ended half-way

    PurseData() { reset(); }
    // Zeroes UID, amount, amount text, type, charge tool and date and resets
    // the order; the PIN, the STAN and the charge flag stay.
    void reset() {
        std::memset(serialNo, 0, sizeof serialNo);
        std::memset(amount, 0, sizeof amount);
        std::memset(amountStr, 0, sizeof amountStr);
        transactionType = 0;
        chargetool = 0;
        dt_reset(&transactionDate);
        block.reset();
    }
};

// The decoded card state handed back to the purse logic.
struct CardData {
    uint32_t maxPurchaseDay;
    uint32_t maxPurchaseNoPin;
    uint32_t maxCountNoPin;
    uint32_t sumPurchaseNoPin;
    uint32_t CTC;             // the card's transaction counter
    uint8_t sumCountNoPin;
    uint32_t sumPurchaseDaily;
    uint8_t cardState;
    uint8_t wrongCountPin;
    DateTime dateToday;
    uint8_t historyIndex;
    uint8_t preHistoryIndex;
    char historyStr[50];      // text of the card's last history entry
    uint8_t history[16] = {0}; // the raw history block
    uint32_t balance;         // purse balance after the operation, Rials
    char pan[21];             // in: the UID text the kiosk sent (empty: none); out: the card number
    uint8_t pinBlock[8];
    uint32_t sum;
    uint8_t resCode;          // result code; the balance sets 0
    uint32_t remainCharge;    // operator charge card's remaining credit, Rials

    CardData() { reset(); }
    // Zeroes every field but the raw history block.
    void reset() {
        maxPurchaseDay = maxPurchaseNoPin = maxCountNoPin = sumPurchaseNoPin = 0;
        CTC = 0;
        sumCountNoPin = 0;
        sumPurchaseDaily = 0;
        cardState = 0;
        wrongCountPin = 0;
        dt_reset(&dateToday);
        historyIndex = preHistoryIndex = 0;
        std::memset(historyStr, 0, sizeof historyStr);
        balance = 0;
        std::memset(pan, 0, sizeof pan);
        std::memset(pinBlock, 0, sizeof pinBlock);
        sum = 0;
        resCode = 0;
        remainCharge = 0;
    }
};

} // namespace purse

#endif
