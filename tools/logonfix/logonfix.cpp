/*
 * Brings a working folder to the logged-on state in two steps that go in order: prepareFolder
 * makes the files and opens the settings store, then logOn writes the master key and the card
 * host's row before it runs the two exchanges. Each returns at its first failure and hands the
 * reason back through fail, with the steps already done left in place.
 */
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
#include "magneticcard.h"
#include "management.h"
#include "cardmodule.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "receiptframe.h"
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

// Lets a caller set the reason and return false in one statement; with a null why the text is
// dropped.
bool fail(std::string *why, const std::string &text) {
    if (why != nullptr)
        *why = text;
    return false;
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
    clsMultiLangPrint::initilizeMessageForPrint();
    // Skipped when the PIN pad already has its key, so a second run on the same folder leaves the
    // passwords alone.
    if (!startup_pinPadHasKey()) {
        if (task_supGetFactoryKey(kStoredDataKeySlot) != 0)
            return fail(why, "the factory key could not be loaded");
        PasswordConfig passwords;
        passwords.Init();
    }
    return true;
}

bool logOn(const Options &options, std::string *why) {
    // The upper bound keeps the cast to uint16_t below exact: 65536 would turn into port 0.
    if (options.port <= 0 || options.port > 65535)
        return fail(why, "no switch port");
    uint8_t master[16];
    // The length check decides whether the loop starts at all, and the first bad pair ends it.
    // Byte i comes from the digits at 2 * i, so i = 15 takes digits 30 and 31, the last two.
    bool ok = options.masterKey.size() == 32;
    for (int i = 0; ok && i < 16; ++i)
        ok = kx_XXtoi(options.masterKey.c_str() + 2 * i, &master[i]) == 0;
    if (!ok)
        return fail(why, "the master key is not 32 hexadecimal digits");
    const int wrote = ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, kMasterSlot, 16, master);
    // Done before wrote is looked at, so the failure return also leaves with the buffer cleared.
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

    // The terminal's own registration and daily logon, on the card module's
    // request record.
    if (taskMagneticCard_init() != ESuccess)
        return fail(why, "no memory");
    // The notices the two messages print; a printer fault costs only them.
    taskPrinter_init();
    // Registration goes first because it installs the working keys and the terminal id; if it
    // fails, the daily logon is not tried.
    int rc = helper_doRegister();
    if (rc != ESuccess)
        return fail(why, "registration: refused or no reply (" + std::to_string(rc) + ", code " +
                             std::to_string(packet->response_code) + ")");
    rc = helper_doDailyLogon();
    if (rc != ESuccess)
        return fail(why, "daily logon: refused or no reply (" + std::to_string(rc) + ", code " +
                             std::to_string(packet->response_code) + ")");
    return true;
}

} // namespace logonfix
