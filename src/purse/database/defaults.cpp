#include "defaults.h"

#include "database.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace purse {
namespace database {

bool defaultText(const char *name, std::string &value) {
    Session s;
    cppdb::result r = s.sql() << "SELECT VALUE FROM defaults_db WHERE NAME = ?;" << name
                              << cppdb::row;
    if (r.empty() || r.is_null(0))
        return false;
    r.fetch(0, value);
    return true;
}

std::string defaultTextOr(const char *name, const char *fallback) {
    std::string value;
    if (!defaultText(name, value))
        value = fallback;
    return value;
}

bool defaultUnsigned(const char *name, uint32_t &value) {
    std::string text;
    if (!defaultText(name, text) || text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

void copyField(char *field, size_t capacity, const std::string &text) {
    if (capacity == 0)
        return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, capacity - n);
}

} // namespace database
} // namespace purse
