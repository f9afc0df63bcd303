// Settlement records of the e-purse: one row per upload window the e-purse
// switch accepted (settel_sale_db for purchases, settel_charge_db for
// charges), kept until its receipt has been printed and the next accepted
// window of its kind replaces it; and the two thresholds that make an
// automatic settlement due (settel_setting_db row 1).
//
// Every value is bound; every statement commits by itself; a database error
// raises the database layer's exception.
#ifndef PURSE_DATABASE_SETTELMENT_H
#define PURSE_DATABASE_SETTELMENT_H

#include <cstdint>
#include <list>
#include <vector>

namespace purse {

// One accepted upload window. SettelmentSale works on settel_sale_db and
// prints diagnostics when it lists; SettelmentCharge is its twin on
// settel_charge_db.
#define PURSE_SETTELMENT_RECORD(Name)                                                              \
    class Name {                                                                                   \
      public:                                                                                      \
        int32_t uid;                                                                               \
        int32_t batch;                                                                             \
        uint32_t stan;                                                                             \
        int64_t sumTransaction; /* a window's sum passes 32 bits */                                \
        int32_t countTransaction;                                                                  \
        char refNumber[13];                                                                        \
        int32_t status; /* 0 stored, 1 receipt printed */                                          \
        char date[12];  /* Jalali "YYYY/MM/DD" */                                                  \
        char time[10];  /* "HH:MM:SS" */                                                           \
        int32_t printBatch;                                                                        \
                                                                                                   \
        /* Leaves the fields unset. */                                                             \
        Name() {}                                                                                  \
        void reset();                                                                              \
        /* A new row from the fields (the database gives the UID). */                              \
        void insert();                                                                             \
        /* Deletes the printed rows (STATUS not 0). */                                             \
        void remove();                                                                             \
        /* Writes `status` of the row `uid`. */                                                    \
        void updateStatus();                                                                       \
        /* The distinct print batches present, printed or not. */                                  \
        std::vector<int> getPrintBatchNumbers();                                                   \
        /* Appends the rows of a print batch; the number of elements of the list. */               \
        int32_t select(std::list<Name> &transactions, int printBatch);                             \
        /* Drops and creates the table with its first six columns only. */                         \
        void firstinit();                                                                          \
    }

PURSE_SETTELMENT_RECORD(SettelmentSale);
PURSE_SETTELMENT_RECORD(SettelmentCharge);

#undef PURSE_SETTELMENT_RECORD

class SettelmentSetting {
  public:
    int32_t maxCountTr;  // purchases behind the last window that make a settlement due
    int32_t maxCountDay; // whole days since the last acknowledgement that make it due
    int32_t uid;         // always 1

    // Loads row 1, creating it as (1, 100, 1) when missing. A NULL column
    // leaves its field at the default.
    SettelmentSetting();
    void updateCountTr();
    void updatemaxDate();
    // Drops and re-creates the table with the row (1, 100, 1).
    void firstInit();
};

// Puts the settings row writer into the schema step's hooks; start-up calls
// it before task_AlterDatabase.
void installSettelmentSchemaHooks();

} // namespace purse

#endif
