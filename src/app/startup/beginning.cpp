// The start-up routine.
#include "beginning.h"

#include <cstdio>
#include <cstring>

#include "alterdatabase.h"
#include "connectionconfig.h"
#include "displaylanguage.h"
#include "errors.h"
#include "factorykey.h"
#include "globalparams.h"
#include "hdlc.h"
#include "logos.h"
#include "magneticcard.h"
#include "multilangprint.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "passwordconfig.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "ped.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "receiptframe.h"
#include "settings.h"
#include "singlesam.h"
#include "stringplus.h"
#include "taskdisplay.h"

namespace {

constexpr unsigned short kSettingsCapacity = 2048;
constexpr uint32_t kDialUp = 1;
constexpr uint32_t kLan = 2;
constexpr uint32_t kFactoryKeyRetryMs = 2000;

} // namespace

void startup_haltOnPrinterFault() {
    std::printf("printer initialisation failed; the terminal must be restarted\n");
    std::fflush(stdout);
    show_message(0, 2, 0x40, EMessage_printer_fault);
    // Nothing more runs; the terminal sleeps (the control socket of the
    // simulated terminal still answers) until it is switched off.
    for (;;)
        sysDelayMs(1000);
}

bool startup_pinPadHasKey() {
    // The mode and key of the stored-password encryption: CBC, enciphering,
    // the PIN key of the stored-data slot.
    const uint8_t iv[8] = {0};
    uint8_t out[8];
    const int rc = ped_tdea(0x101, PED_KEY_PIN, kStoredDataKeySlot, iv, 8, "12345678", out);
    return rc == 0;
}

void startup_loadFactoryKey() {
    std::printf("\n you should Inject KEy First\n");
    std::fflush(stdout);
    for (;;) {
        const int32_t rc = task_supGetFactoryKey(kStoredDataKeySlot);
        if (rc == 0)
            break;
        std::printf("factory key loading failed: %d\n", static_cast<int>(rc));
        std::fflush(stdout);
        lcdCls();
        show_message(0, 2, 0x40, EMessage_namovafagh);
        lcdFlip();
        sysDelayMs(kFactoryKeyRetryMs);
    }
    PasswordConfig passwords;
    passwords.Init();
}

void startup_setRuntimeFlags() {
    RuntimeFlags &flags = global_param()->runtime.Flags;
    flags.set(LCDChange, true);
    flags.set(ReaderActive, true);
    // At most 4 characters of the value (and its terminator).
    char config[5] = {0};
    ini_get_string("psp", "config", config, sizeof config);
    flags.set(MagneticCardActive, std::strcmp(config, "yes") == 0);
}

void task_beginning() {
    task_AlterDatabase();

    const int iniResult = ini_init(kSettingsCapacity, "pos5927.ini", nullptr);
    std::printf("ini_init return value is %d \n", iniResult);

    Display_FindLastSetedLanguage();
    clsMultiMessageDisplay::initilizeMessageForDisplay();
    clsMultiLangPrint::initilizeMessageForPrint();
    setFontForLanguage(-1);
    Display_init();
    Display_logo_munrik();

    ConnectionConfig con_config_online(2);
    global_param()->runtime.connectionType = static_cast<int32_t>(con_config_online.connectiontype);
    std::printf("connectionType online is %d\n", global_param()->runtime.connectionType);
    ConnectionConfig con_config_offline(1);
    if (con_config_online.connectiontype == kDialUp || con_config_offline.connectiontype == kDialUp)
        modem_init();
    if (con_config_online.connectiontype == kLan || con_config_offline.connectiontype == kLan)
        net_init();

    char SerialNo[9] = {0};
    sysReadSN(SerialNo);

    taskMagneticCard_init();

    // The purse SAM, the operator charge card and the charge-authorisation
    // SAM (an empty slot costs its wait and a beep; start-up goes on), and
    // the purse terminal id from the serial number.
    epurse_sam_init();
    char serial[9] = {0}, serialLicence[9] = {0};
    epurse_sam_charge_init(serial);
    epurse_sam_charge_licence(serialLicence);
    std::memcpy(purse::ChargeTransaction::samID, serial, sizeof serial);
    std::memcpy(purse::ChargeTransaction::samIDLicence, serialLicence, sizeof serialLicence);
    for (int i = 0; i < 4; ++i)
        kx_XXtoi(SerialNo + 2 * i, &purse::PurseLogic::posID[i]);

    int site = 0;
    ini_get_int("card3", "sitenr", &site);
    ini_set_string("card3", "sitenr", SerialNo);
    ini_commit();
    ini_get_int("card3", "sitenr", &site);

    if (taskPrinter_init() != 0)
        startup_haltOnPrinterFault();

    kbSetSlipFW(0);
    kbFlush();
    std::printf("\ninit is successfull,%d\n", iniResult);
    std::fflush(stdout);

    if (!startup_pinPadHasKey())
        startup_loadFactoryKey();

    startup_setRuntimeFlags();
}
