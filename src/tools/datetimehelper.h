// helper::DateTimeHelper: the terminal clock as a Gregorian DateTime, and
// setting the clock from one (the payment switch's reply sets it).
#ifndef PAYTERM_TOOLS_DATETIMEHELPER_H
#define PAYTERM_TOOLS_DATETIMEHELPER_H

#include "auto_lock.h"
#include "datetime.h"

namespace helper {

class DateTimeHelper {
public:
    DateTimeHelper() = delete;

    // The terminal clock's local date and time as a Gregorian DateTime (year
    // offset from 2000), read under dateTimeLock. The empty word when the
    // clock's year does not fit the word (before 2000 or after 2063).
    static DateTime getCurrentDateTime();

    // Sets the terminal clock's month, day, hour, minute and second from
    // dateTime. The switch sends no year: the clock takes the year (its own,
    // the one before or the one after) that puts the new date nearest to the
    // clock's, so a reply that crosses New Year never throws the clock a year
    // off. A dateTime that is not a real date and time changes nothing.
    static void setCurrentDateTime(DateTime dateTime);
};

} // namespace helper

// Serialises the reads of the terminal clock; built before main runs.
extern helper::AutoLock dateTimeLock;

#endif
