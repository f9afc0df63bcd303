// The menu actions that talk to the card host.
#include "management.h"
#include "menutree.h"

int32_t task_supConfig() { return taskMagneticCard_Config(); }

int32_t task_cashier_dologin() { return taskMagneticCard_DailyLogon(1); }
