// Everything the program does between the platform's start and the first
// pass of the main loop.
#ifndef PAYTERM_APP_STARTUP_PROGRAMSTART_H
#define PAYTERM_APP_STARTUP_PROGRAMSTART_H

#include "minikiosk.h"

// Working files, the start-up routine, the queues' rebuild, the screen and
// the menus, in that order, then the kiosk port of `kiosk` (none: no kiosk
// link). Returns when the main loop may begin.
void payterm_start(miniKiosk *kiosk = nullptr);

#endif
