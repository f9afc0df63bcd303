// The two screens the receipt store's searches show the operator: nothing
// found, and a date range that cannot be searched. Kept apart from the
// store so that its storage code draws nothing itself.
#ifndef PAYTERM_PURSE_DATABASE_PRINTDATABASE_SCREENS_H
#define PAYTERM_PURSE_DATABASE_PRINTDATABASE_SCREENS_H

namespace purse {
namespace database {

// "receipt Not Found!" (Persian in a right-to-left display), a beep, 2.5 s.
void showNotFound();
// "INVALID FORMAT" and its Persian line, a beep, 1 s.
void refuseDates();

} // namespace database
} // namespace purse

#endif
