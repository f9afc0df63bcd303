// libFuzzer target of the settings import: any file content as setting.txt.
// The import may store or skip each value, but every record field it fills
// stays within its field and terminated, the settings file stays one that
// reads back, and the file is either removed or left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "alterdatabase.h"
#include "connectionconfig.h"
#include "database.h"
#include "fuzzwork.h"
#include "purseconfig.h"
#include "settings.h"
#include "settingsimport.h"

namespace {

void copy(const std::string &from, const char *to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

bool setUp() {
    fuzzwork::enterMemoryFolder();
    fuzzwork::quiet();
    copy(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", "transactions.db");
    copy(std::string(PAYTERM_BINARY_ROOT) + "/pos5927.init.ini", "pos5927.ini");
    task_AlterDatabase();
    ini_init(2048, "pos5927.ini", nullptr);
    purse::database::Session s;
    s.sql() << "PRAGMA synchronous = OFF;" << cppdb::exec;
    s.sql() << "PRAGMA journal_mode = MEMORY;" << cppdb::row;
    return true;
}

template <std::size_t N> void terminated(const char (&field)[N]) {
    if (memchr(field, 0, N) == nullptr)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    {
        std::ofstream out(SETTINGS_IMPORT_FILE, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    update_ini(SETTINGS_IMPORT_FILE);
    const bool removed = access(SETTINGS_IMPORT_FILE, F_OK) != 0;
    // Five bytes or fewer are never imported; anything longer is.
    if (removed != (size > 5))
        __builtin_trap();
    std::remove(SETTINGS_IMPORT_FILE);

    for (unsigned row = 1; row <= 2; ++row) {
        const PurseConfig p(row);
        terminated(p.tid);
        terminated(p.mid);
        terminated(p.nii);
        terminated(p.mName);
        terminated(p.mAddress);
        terminated(p.recepL2);
        terminated(p.receptL3);
        terminated(p.tmsIp);
        terminated(p.tmsPort);
        terminated(p.tmsPhone);
        const ConnectionConfig c(static_cast<int>(row));
        terminated(c.ip);
        terminated(c.sslIp);
        terminated(c.phone1);
        if (c.connectiontype < 1 || c.connectiontype > 3 || c.sslActive > 1 || c.port1 == 0)
            __builtin_trap();
    }
    // The settings file reads back whole.
    if (ini_reinit() < 0)
        __builtin_trap();
    return 0;
}
