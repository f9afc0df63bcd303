// The first-start steps of the program start.
#include "firststart.h"

#include <cstdio>

#include "database.h"
#include "errors.h"
#include "keycardkey.h"
#include "passwordconfig.h"
#include "purseconfig.h"

namespace {

// Resets the cashier password once, on a terminal whose firstTime is still 0, and hands the
// protection of the key-card key to the database layer.
constexpr unsigned kCardHostRow = 2;

} // namespace

int checkFirstTimelounch() {
    // The record's load inserts the default row when it is missing.
    PurseConfig config(kCardHostRow);
    (void)config;
    purse::database::Transaction tr;
    cppdb::result r = tr.sql() << "SELECT firstTime FROM config_db WHERE UID = ?;" << kCardHostRow << cppdb::row;
    // A missing or null flag counts as not due, the same as a value other than 0.
    if (r.empty() || r.is_null(0))
        return ESuccess;
    int firstTime = -1;
    r.fetch(0, firstTime);
    r.clear();
    if (firstTime != 0)
        return ESuccess;
    PasswordConfig passwords(1);
    // The reset comes before the flag: a failure returns with firstTime still 0, so the next start
    // tries again.
    if (!passwords.ResetCashierPasswd()) {
        std::printf("\r\nfirst start: the cashier password could not be reset; again at the next start\r\n");
        std::fflush(stdout);
        return EEr_OperationFailed;
    }
    tr.sql() << "UPDATE config_db SET firstTime = 1 WHERE UID = ?;" << kCardHostRow << cppdb::exec;
    tr.commit();
    return ESuccess;
}

void startup_protectKeyCardKey() { purse::database::protectKeyCardKey(); }
