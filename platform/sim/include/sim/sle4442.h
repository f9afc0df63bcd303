// Control of the simulated SLE4442 memory cards, for in-process tests and
// test equipment. An SLE4442 card is a card file of model "sle4442" (lines
// memory, psc, counter: see platform/sim/iccard/card_sle4442.cpp) inserted
// into a slot with icc-insert.
#ifndef PAYTERM_SIM_SLE4442_H
#define PAYTERM_SIM_SLE4442_H

#include <string>
#include <vector>

#include "sim/iccard.h"

namespace sim {

// What the card in `slot` shows without giving a secret away: "counter N"
// (tries left; 0 locked for good), then "part1 KCV", "part2 KCV" and "key
// KCV", the check values (6 hexadecimal characters, as the PIN pad shows
// them) of the custodian parts at 224 and 240 and of their XOR. False when
// the slot holds no SLE4442 card.
bool sle_image(IccSlot slot, std::vector<std::string> &lines);

// The next `count` sle4442_read calls fail (SLE_ERR_READ) and read nothing.
void sle_fail_read(int count = 1);
void sle_clear_faults();

} // namespace sim

#endif
