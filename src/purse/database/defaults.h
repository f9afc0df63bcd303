// Values of the deployment kept in the database table defaults_db (NAME,
// VALUE): the default passwords and TMS login, the daily-password constants,
// the texts the migrations write, and the record defaults that belong to the
// deployment. The initial database file holds them; see
// init/transactions.init.sql for the names.
#ifndef PURSE_DATABASE_DEFAULTS_H
#define PURSE_DATABASE_DEFAULTS_H

#include <cstdint>
#include <string>

namespace purse {
namespace database {

// The text stored under name; a name the database lacks (one left by an
// older build has no deployment values) is looked up in the initial database
// transactions.init.db of the working directory. False (value untouched)
// when neither has it.
bool defaultText(const char *name, std::string &value);

// The text under name, or fallback when there is none.
std::string defaultTextOr(const char *name, const char *fallback);

// The stored value read as an unsigned 32-bit decimal number; false when it
// is missing or not a number.
bool defaultUnsigned(const char *name, uint32_t &value);

// Copies text into a field of `capacity` bytes: at most capacity - 1
// characters and the terminator.
void copyField(char *field, size_t capacity, const std::string &text);

template <size_t N> inline void copyField(char (&field)[N], const std::string &text) {
    copyField(field, N, text);
}

} // namespace database
} // namespace purse

#endif
