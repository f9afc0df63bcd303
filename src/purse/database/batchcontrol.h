// Bookkeeping of the offline e-purse side: the upload window of each offline
// journal (batchCTRL_db, row 1 purchases, row 2 charges) and the one STAN and
// batch counter pair of the e-purse switch (totalCTRL_db row 1).
//
// Value records: the constructor loads the row (creating it with its
// defaults when it is missing), callers change the public fields, then call
// the update that writes the columns they changed. The counters are counted
// up by the callers, never by the records. Every statement binds its values
// and commits by itself; a database error raises the database layer's
// exception.
#ifndef PURSE_DATABASE_BATCHCONTROL_H
#define PURSE_DATABASE_BATCHCONTROL_H

#include <cstdint>

#include "datetime.h"

namespace purse {

class CltrTransaction {
public:
    int32_t uid;              // 1 purchases, 2 charges
    int32_t beginId;          // first journal UID of the upload window
    int32_t endId;            // first journal UID after the window
    int32_t responce;         // 1 acknowledged, 0 a window waits for its acknowledgement
    int32_t lastId;           // newest journal UID
    DateTime lastSettDate;    // Jalali time of the last acknowledgement
    int32_t sumTransaction;   // Rials stored since the last acknowledgement
    int32_t countTransaction; // transactions stored since then
    char stan[7];             // STAN of the open window's settlement request

    // Set by the journals' window selection: true when the window it
    // returned was sent before (whichever journal selected last).
    static bool duplicateSettelment;

    // Loads the row of auid, or creates it as an empty acknowledged window
    // [1, 1) stamped with the current Jalali time (the object's stan is then
    // empty while the row holds "0"). A stored STAN longer than six
    // characters is no STAN the terminal wrote and leaves stan empty.
    explicit CltrTransaction(int auid);
    // Leaves the fields unset.
    CltrTransaction() {}

    void reset();
    void updateSale();       // LAST_ID, SUM_TR, COUNT_TR
    void updateSettelment(); // BEGIN_ID, END_ID, RESPONCE, STAN
    void updateTime();       // DATE_TIME, RESPONCE, SUM_TR, COUNT_TR, STAN
    void updateStan();       // STAN
    // Drops and re-creates the table (without STAN) with rows 1 and 2.
    void firstinit();
};

class TotalCltr {
public:
    uint32_t stan;  // next STAN to give; starts at 0
    uint32_t batch; // number of the next settlement batch; starts at 1
    int32_t uid;    // always 1

    // Loads row 1, or creates it as (1, 1, 0). A NULL or out-of-range column
    // leaves the field at its default.
    TotalCltr();

    void updateStan();
    void updateBatch();
    // Drops and re-creates the table with the row (1, 1, 0).
    void firstInit();
};

// Puts the default-row writers of these two records into the schema step's
// hooks (purse::database::schemaHooks): start-up calls it before
// task_AlterDatabase.
void installBatchControlSchemaHooks();

} // namespace purse

#endif
