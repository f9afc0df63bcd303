// The two records of an e-purse operation that the offline journals read:
// the operation itself (amount, time, the STAN it was given, charge details)
// and the decoded state of the purse card after it.
#ifndef PURSE_DATABASE_PURSEDATA_H
#define PURSE_DATABASE_PURSEDATA_H

#include <cstdint>

#include "datetime.h"

namespace purse {

struct PurseData {
    char amountStr[10];       // Rials as decimal text
    DateTime transactionDate; // Jalali, from the clock when the operation ran
    uint32_t stan;            // written by the journals' insert
    uint8_t chargetool;       // charge tool code (1 from the charge screen)
    bool chargeIsComplete;    // false for a charge stored after it ended half-way
};

struct CardData {
    char pan[21];          // card number text
    uint32_t CTC;          // the card's transaction counter
    char historyStr[50];   // the card's history record as text
    uint32_t balance;      // purse balance after the operation, Rials
    uint32_t remainCharge; // operator charge card's remaining credit, Rials
};

} // namespace purse

#endif
