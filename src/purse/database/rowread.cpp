/*
 * Fetches one named column into a fresh local, so a NULL yields an empty value, and parses numbers
 * from their text form with strtoll.
 */
#include "rowread.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace purse {
namespace database {

std::string columnText(cppdb::result &r, const char *name) {
    std::string value;
    r.fetch(name, value); // NULL leaves the empty text
    return value;
}

int64_t columnNumber(cppdb::result &r, const char *name, bool *valid) {
    if (valid != nullptr)
        *valid = false;
    std::string text;
    if (!r.fetch(name, text) || text.empty())
        return 0;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // A fraction is dropped, so "12.50" gives 12, while "12x" or a value beyond 64 bits gives 0
    // with `valid` false.
    if (errno != 0 || (*end != '\0' && *end != '.'))
        return 0;
    if (valid != nullptr)
        *valid = true;
    return v;
}

std::string columnBytes(cppdb::result &r, const char *name) {
    std::ostringstream out;
    if (!r.fetch(name, out))
        return std::string();
    return out.str();
}

} // namespace database
} // namespace purse
