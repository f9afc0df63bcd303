// Schema creation and versioned migrations, run once at start-up before
// anything else touches the database.
#ifndef PURSE_DATABASE_ALTERDATABASE_H
#define PURSE_DATABASE_ALTERDATABASE_H

#include <string>
#include <vector>

// Creates every missing table, adds the columns older databases lack, writes
// the default rows and runs the pending migrations up to version 5.
void task_AlterDatabase();

// Applies the pending migrations in order.
void task_doMigration();

// Runs migration step `version` (1 to 5) as one transaction; false (nothing
// run) for 0 or 6 and above, and (nothing committed) when step 5 finds a
// clear card number the PIN pad cannot encipher; true when the step was
// applied. Step 5 enciphers the card numbers older builds left in the clear
// (reversal_db, advice_db, print, purchase_db, charge_db) and the generator
// key.
bool task_doMigration(unsigned int version);

namespace purse {
namespace database {

// The schema version stored in schema_version row 0; -1 when there is none.
int schemaVersion();

// Adds to `table` each listed column it lacks, in the order given; nothing
// when the table does not exist. Each entry is "NAME definition". Column
// names compare as SQLite compares them (without regard to case).
void upgradeColumns(const std::string &table, const std::vector<std::string> &columns);

// Default rows that record classes of other components write during the
// schema step (batch control, hot-list control, settlement settings, purse
// totals). task_AlterDatabase installs the record classes' own hooks first;
// an unset hook is skipped.
struct SchemaHooks {
    void (*batchControl)() = nullptr;   // after batchCTRL_db: purse::CltrTransaction()
    void (*hotlistControl)() = nullptr; // after hotlistCTRL_db: hotlistCltr row 1
    void (*settlementSetting)() =
        nullptr;                     // after settel_setting_db: purse::SettelmentSetting row 1
    void (*purseTotals)() = nullptr; // after totalCTRL_db: purse::TotalCltr row 1
};
SchemaHooks &schemaHooks();

} // namespace database
} // namespace purse

#endif
