// The merchant's value-added service parameters (vas_tbl_db, one row per
// parameter set; the table has no key, so a UID may occur more than once)
// and the supervisor's actions on the online loyalty score of set 1.
//
// Values are bound; each statement commits by itself; a database error
// raises the database layer's exception.
#ifndef PAYTERM_VAS_VAS_H
#define PAYTERM_VAS_VAS_H

#include <cstdint>

#include "tools.h"

class vas {
  public:
    int32_t id;
    int32_t statusScore; // 2 the online score is on, 0 off
    int32_t statusOff;
    int32_t statusEshantion;
    int32_t statusCoupon;
    int32_t defaultOff;
    int32_t percentOff;
    int32_t amountOff;
    int32_t amountScore;
    uint32_t amountScorePos; // least purchase that earns a score, Rials
    int32_t countScore;      // no column; 0 after a load
    int32_t maxCardScore;
    uint32_t maxPosScore;
    int32_t maxBankPos;
    uint32_t typeScore; // 0 to 5
    int32_t guild;

    // Leaves the fields unset.
    vas() {}
    // reset, then loads the parameter set `id`.
    explicit vas(uint32_t id);

    void reset();
    // Loads the rows of `id` (the last one read wins; none leaves the
    // fields as they are). Always 0.
    int32_t select();
    void insert();
    // Writes ST_SCORE, AM_SCORE_POS, M_POSSCORE and TY_SCORE of the rows of
    // `id`. 0; EEr_OperationFailed (-40) when no row has that UID.
    int32_t updateOnline();
    void remove();
    // Drops and re-creates the table with its three seed rows. Always 0.
    int32_t firstinit();
};

class Score {
  public:
    helper::Tools itools;

    Score() {}
    ~Score() {}

    // Asks the maximum score, the minimum amount and the score type, then
    // switches the online score of set 1 on. 0; -50 on Esc; -20 for a type
    // above 5; -40 when set 1 has no row (nothing stored).
    int32_t ActiveOnline();
    // Switches the online score of set 1 off. 0; -40 when set 1 has no row.
    int32_t removeOnline();
    // Nothing. Always 0.
    int32_t report();
};

#endif
