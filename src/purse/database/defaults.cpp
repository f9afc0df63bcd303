#include "defaults.h"

#include "database.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace purse {
namespace database {

namespace {

// The initial database the terminal ships in its working directory.
const char *const kInitialDatabase = "transactions.init.db";

// A database left by an older build has no deployment values of its own (the
// schema step gives it an empty defaults_db): a value it lacks is read from
// the initial database, opened read-only on its own connection so that the
// session and any transaction on it are not touched.
bool initialDefault(const char *name, std::string &value) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(kInitialDatabase, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool found = false;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT VALUE FROM defaults_db WHERE NAME = ?;", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
        const unsigned char *text = sqlite3_column_text(st, 0);
        const int n = sqlite3_column_bytes(st, 0);
        if (text != nullptr && n >= 0) {
            value.assign(reinterpret_cast<const char *>(text), static_cast<size_t>(n));
            found = true;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

} // namespace

bool defaultText(const char *name, std::string &value) {
    {
        Session s;
        cppdb::result r = s.sql() << "SELECT VALUE FROM defaults_db WHERE NAME = ?;" << name
                                  << cppdb::row;
        if (!r.empty() && !r.is_null(0)) {
            r.fetch(0, value);
            return true;
        }
    }
    return initialDefault(name, value);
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
