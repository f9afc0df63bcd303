#include "logonfix.h"

#include <cstdio>
#include <cstring>

#include "alterdatabase.h"
#include "beginning.h"
#include "connectionconfig.h"
#include "database.h"
#include "datetimehelper.h"
#include "factorykey.h"
#include "iso8583_messages.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "passwordconfig.h"
#include "ped.h"
#include "purseconfig.h"
#include "settings.h"
#include "stringplus.h"
#include "workingfiles.h"

namespace logonfix {

const char *const kTestMasterKey = "0123456789ABCDEFFEDCBA9876543210";

namespace {

constexpr int kCardHostRow = 2;
constexpr uint32_t kMasterSlot = 2;

bool fail(std::string *why, const std::string &text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// One exchange of a management request, as the terminal's registration and
// daily logon make it: built, sent once, parsed. False with the reason.
bool exchange(ISO8583Packet *p, uint8_t type, const char *name, std::string *why) {
    iso8583_reset(p);
    p->message_type = type;
    if (iso8583_make(p) != ESuccess)
        return fail(why, std::string(name) + ": the request could not be built");
    const int n = net_serverTransaction(p->frame, static_cast<int>(p->length) + 5, kCardHostRow);
    net_serverDisconnect(kCardHostRow);
    if (n <= 5)
        return fail(why, std::string(name) + ": no reply from the switch (" + std::to_string(n) + ")");
    p->length = static_cast<uint32_t>(n - 5);
    const int parsed = iso8583_parse(p);
    if (parsed != ESuccess || p->response_code != 0)
        return fail(why, std::string(name) + ": refused (parse " + std::to_string(parsed) + ", code " +
                             std::to_string(p->response_code) + ")");
    return true;
}

} // namespace

bool prepareFolder(std::string *why) {
    if (!startup_prepareWorkingFile(WORKING_DATABASE_FILE, INITIAL_DATABASE_FILE) ||
        !startup_prepareWorkingFile(WORKING_SETTINGS_FILE, INITIAL_SETTINGS_FILE))
        return fail(why, "the working files could not be made");
    task_AlterDatabase();
    if (ini_init(2048, WORKING_SETTINGS_FILE, nullptr) < 0)
        return fail(why, "the settings store could not be opened");
    clsMultiMessageDisplay::initilizeMessageForDisplay();
    if (!startup_pinPadHasKey()) {
        if (task_supGetFactoryKey(kStoredDataKeySlot) != 0)
            return fail(why, "the factory key could not be loaded");
        PasswordConfig passwords;
        passwords.Init();
    }
    return true;
}

bool logOn(const Options &options, std::string *why) {
    if (options.port <= 0 || options.port > 65535)
        return fail(why, "no switch port");
    uint8_t master[16];
    bool ok = options.masterKey.size() == 32;
    for (int i = 0; ok && i < 16; ++i)
        ok = kx_XXtoi(options.masterKey.c_str() + 2 * i, &master[i]) == 0;
    if (!ok)
        return fail(why, "the master key is not 32 hexadecimal digits");
    const int wrote = ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, kMasterSlot, 16, master);
    std::memset(master, 0, sizeof master);
    if (wrote != 0)
        return fail(why, "the master key could not be written");

    {
        ConnectionConfig host(kCardHostRow);
        host.connectiontype = 2;
        std::snprintf(host.ip, sizeof host.ip, "%s", "127.0.0.1");
        host.port1 = static_cast<uint16_t>(options.port);
        host.sslActive = 0;
        host.update();
    }

    ISO8583Packet *p = iso8583_new_packet();
    if (p == nullptr)
        return fail(why, "no memory");
    bool done = exchange(p, EMessageType_Login, "registration", why);
    if (done) {
        PurseConfig config(kCardHostRow);
        std::snprintf(config.tid, sizeof config.tid, "%.*s", static_cast<int>(sizeof config.tid - 1), p->additional1);
        config.update();
        done = exchange(p, EMessageType_DailyLogon, "daily logon", why);
    }
    if (done) {
        PurseConfig config(kCardHostRow);
        std::snprintf(config.mid, sizeof config.mid, "%.*s", static_cast<int>(sizeof config.mid - 1), p->additional3);
        config.update();
        const DateTime now = helper::DateTimeHelper::getCurrentDateTime();
        char date[8];
        std::snprintf(date, sizeof date, "%02u%02u%02u", static_cast<unsigned>(now.year % 100),
                      static_cast<unsigned>(now.month), static_cast<unsigned>(now.day));
        purse::database::Session s;
        s.sql() << "INSERT OR REPLACE INTO ctrllogin_db (ID, STATUS, DATE) VALUES (1, 1, ?);" << date
                << cppdb::exec;
    }
    iso8583_free_packet(p);
    return done;
}

} // namespace logonfix
