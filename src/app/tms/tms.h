// Software update through the platform's TMS service: on request from the
// cashier menu, and from the main loop every 2.5 hours. The download runs
// over the LAN as plain TCP, or, when the card host is reached by dial-up,
// over a PPP link the modem dials to the TMS number. Everything runs on the
// main thread and blocks it until the download ends.
//
// An update counts only when the service staged something: a download that
// fails, finds nothing new, or whose staging fails is no success (no success
// text, no reboot, the TMS schedule kept).
#ifndef APP_TMS_TMS_H
#define APP_TMS_TMS_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>

#include "datetime.h"

// The TMS parameters (helper_getParam). ucAPN and ucUID are kept for the
// platform service, which may read them; the TMS password never rests here:
// ucUPWD stays empty, and the password is deciphered only for the PPP login.
extern char ucIP[30];
extern uint16_t netPort;
extern struct sockaddr DestIp;
extern char ucAPN[128];
extern char ucUID[128];
extern char ucUPWD[128];

// The TMS module's clock copy, refreshed by helper_tms_getCurrentTime.
extern DateTime tmsGregorianNow;
extern DateTime tmsJalaliNow;

// The interval of the automatic update the main loop asks for (2.5 hours).
const uint32_t kTmsUpdateIntervalMs = 9000000;

// -50 while less than `timeInterval` ms passed since the last attempt (the
// first comes once the timer reached it); otherwise 0 after an attempt,
// whatever its outcome. The running program goes on; what was staged takes
// effect at the next start.
int32_t task_updateAppAutomatic(uint32_t timeInterval);

// One update over the card host's connection type: 0 when the service staged
// a package; otherwise the failing code (-1, the platform's code, or -128
// when nothing new was staged).
int task_updateAppManual();

// The cashier menu's software update: on success shows the success text,
// beeps, and after 1500 ms reboots the terminal; otherwise returns the code.
int task_updateApp();

// One download over each path: 0 when a package was staged.
int32_t tms_updateApp_Net();
int32_t tms_updateApp_Modem();

// Loads the TMS parameters into the globals above; 0.
int32_t helper_getParam();
// Clears the TMS schedule of the card host's configuration row.
void helper_setNextUpdateTime();
// 0 when the TMS schedule says an update is due, -40 when not (or when the
// stored schedule is not a date).
int32_t helper_checkForUpdateTime();
// Refreshes tmsGregorianNow and tmsJalaliNow from the terminal clock.
void helper_tms_getCurrentTime();

namespace tms {

// The dial string of the dial-up login: `prefix`, a comma and `phone`, or
// `phone` alone when `prefix` is "null" (or empty).
void dialString(const char *prefix, const char *phone, char *out, size_t capacity);

namespace testing {
// Forgets the automatic update's last attempt.
void resetAutomatic();
} // namespace testing

} // namespace tms

#endif
