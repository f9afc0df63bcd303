// From the platform's start to the main loop.
#include "programstart.h"

#include "advice.h"
#include "beginning.h"
#include "driver.h"
#include "entry.h"
#include "menus.h"
#include "pos_lcd.h"
#include "purselogic.h"
#include "singelmifare.h"
#include "reversal.h"
#include "workingfiles.h"

void payterm_start() {
    // The keypad entry screens of the foundation reach the menu texts and the
    // password prompts through these, from the first screen on.
    registerMenuServices();

    startup_prepareWorkingFile(WORKING_DATABASE_FILE, INITIAL_DATABASE_FILE);
    startup_prepareWorkingFile(WORKING_SETTINGS_FILE, INITIAL_SETTINGS_FILE);

    task_beginning();

    // The one-shot settings import (setting.txt) attaches here.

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

    // The first-run cashier password reset attaches here, then the kiosk
    // port is opened, then the ECR server thread is started with the
    // main loop's ECR gate.
}
