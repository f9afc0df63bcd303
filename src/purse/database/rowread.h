// Reading one column of a result by name, the same way for every record: a
// NULL column gives the empty value, never text left from an earlier load,
// and a number stored as text (a column declared TEXT holds the fee, for
// instance) is parsed instead of raising a conversion error.
#ifndef PURSE_DATABASE_ROWREAD_H
#define PURSE_DATABASE_ROWREAD_H

#include <cppdb/frontend.h>

#include <cstdint>
#include <string>

namespace purse {
namespace database {

std::string columnText(cppdb::result &r, const char *name);

// The column as a signed 64-bit number; 0 for NULL or a text that is no
// number. `valid` (optional) tells whether a number was there.
int64_t columnNumber(cppdb::result &r, const char *name, bool *valid = nullptr);

// The column's bytes as stored (blob, text, or a number's text form).
std::string columnBytes(cppdb::result &r, const char *name);

} // namespace database
} // namespace purse

#endif
