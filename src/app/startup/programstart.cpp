// From the platform's start to the main loop.
#include "programstart.h"

#include <cstdio>

#include "advice.h"
#include "beginning.h"
#include "driver.h"
#include "entry.h"
#include "firststart.h"
#include "kioskhandlers.h"
#include "menus.h"
#include "pos_lcd.h"
#include "purselogic.h"
#include "singelmifare.h"
#include "reversal.h"
#include "settingsimport.h"
#include "workingfiles.h"

void payterm_start(miniKiosk *kiosk) {
    // The keypad entry screens of the foundation reach the menu texts and the
    // password prompts through these, from the first screen on.
    registerMenuServices();

    startup_prepareWorkingFile(WORKING_DATABASE_FILE, INITIAL_DATABASE_FILE);
    startup_prepareWorkingFile(WORKING_SETTINGS_FILE, INITIAL_SETTINGS_FILE);

    task_beginning();

    // A settings file left in the working folder is imported once.
    if (checkFileExists(SETTINGS_IMPORT_FILE))
        update_ini(SETTINGS_IMPORT_FILE);

    Advice::first_init();
    Reversal::first_init();
    helper_uncountUnstoredApproval();

    SingelMifare::initialize();

    lcdClrRect(0, 25, 320, 220);
    task_resetTurnoffTimer();
    lcdCls();

    // The purse logic object of the start: made and initialised, none of its
    // operations used.
    purse::PurseLogic purseLogic;
    purseLogic.initialize();

    createMenus();

    // The first start: the key-card key to its stored form, the cashier
    // password reset once.
    startup_protectKeyCardKey();
    checkFirstTimelounch();

    if (kiosk != nullptr) {
        kioskhandlers::installServices();
        // A port that did not open is only reported: the loop polls it all
        // the same and finds nothing.
        std::printf(kiosk->openPort() ? "\r\nOpen port successfull" : "\r\nCan't open COM Port");
        std::fflush(stdout);
    }

    // main starts the ECR server thread after this, with the main loop's ECR
    // gate.
}
