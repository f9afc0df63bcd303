/* Terminal system services: clock, identity, start-up, sound and lights.
 *
 * Two clocks:
 *   - the run-time clock (getruntime, sysGetTimerCount): time since start-up,
 *     monotonic; every time limit is measured on it. sysGetTimerCount is its
 *     value in milliseconds as an unsigned 32-bit count, so it wraps after
 *     about 49.7 days: compare ticks by unsigned difference, never by order.
 *   - the terminal clock (sysGetTime, sysSetTime, sysTerminalTime): the wall
 *     time shown and printed, by default Iran Standard Time. Setting it never
 *     touches the host's clock.
 * Results: 0 on success, a negative value on failure, unless noted.
 */
#ifndef PAYTERM_POS_SYS_H
#define PAYTERM_POS_SYS_H

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- run-time clock ---- */

/* Seconds and microseconds since start-up. -1 for a null pointer. */
int getruntime(struct timeval *tv);

/* Milliseconds of the run-time clock: seconds x 1000 + microseconds / 1000,
 * modulo 2^32. */
uint32_t sysGetTimerCount(void);

/* Waits `ms` milliseconds. */
void sysDelayMs(uint32_t ms);

/* The limit to hand to a host call (select, poll, socket time-outs, connect)
 * for a wait of `ms` terminal milliseconds. Every such limit passes through
 * here, so a wait on the host lasts as long as the same wait on the terminal's
 * own clock. 0 stays 0; any other value gives at least 1. */
uint32_t sysScaleMs(uint32_t ms);

/* ---- terminal clock ---- */

/* Clock record: 7 BCD bytes
 *   [0] year within the century (2000-2099), [1] month 1-12, [2] day 1-31,
 *   [3] hour 0-23, [4] minute 0-59, [5] second 0-59,
 *   [6] day of the week 0-6 (Sunday 0) on reading; ignored on setting, so a
 *       record read, edited and written back passes it through.
 * sysGetTime: -1 for a null pointer. sysSetTime: -1 for a null pointer or a
 * record that is not valid BCD or not a real date and time (nothing changes);
 * the new setting survives a restart. */
int sysGetTime(unsigned char *bcd7);
int sysSetTime(const unsigned char *bcd7);

/* Seconds of the terminal clock's wall time, counted like time() (since
 * 1970-01-01 00:00 of the terminal's own clock) but in 64 bits: the terminal's
 * time_t is 32 bits and ends in January 2038. The date and time the terminal
 * shows come from sysGetTime; ages and durations subtract two of these. Every
 * read of the local date or time, and time() for ages, goes through here. */
int64_t sysTerminalTime(void);

/* ---- identity and system ---- */

/* Writes the terminal serial number, 8 hexadecimal characters and a
 * terminator (9 bytes). -1 for a null pointer or when no valid serial number
 * is set (then `sn` holds an empty string). */
int sysReadSN(char *sn);

/* Starts the terminal's services: the simulator state, its control socket
 * and the headless graphics the screen and the printer draw with. Call once
 * at start-up, before any other device. The arguments are left as they are.
 * 0 on success, -1 when a service could not start (the others still run). */
int application_init(int *argc, char ***argv);

/* Restarts the terminal: ends the process with the exit code
 * POS_REBOOT_EXIT_CODE, which the simulator's caller treats as a restart. */
#define POS_REBOOT_EXIT_CODE 86
void sys_reboot(void) __attribute__((noreturn));

/* ---- sound and lights ---- */

/* A tone of `freq` Hz for `ms` milliseconds; returns at once. */
void beep(unsigned int freq, unsigned int ms);
/* The standard short beep. */
void sysBeep(void);
/* Tone number `tone` of the built-in tone table for `ms` milliseconds;
 * returns at once. */
void sysBeef(int tone, int ms);

/* Sets the named light ("arrow_up", "arrow_down", ...) to `brightness`
 * 0 (off) to 255 (full). -1 for a null or empty name or a value outside
 * 0-255. */
int led_set_brightness(const char *name, int brightness);

#ifdef __cplusplus
}
#endif

#endif
