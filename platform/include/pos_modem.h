/* The dial-up modem (synchronous, HDLC framing).
 *
 * One write sends one frame and one read returns one frame: the modem keeps
 * the frame boundaries. Results: 0 (or a descriptor, a count) on success, a
 * negative value on failure, unless noted.
 */
#ifndef PAYTERM_POS_MODEM_H
#define PAYTERM_POS_MODEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status word of modem_get_status: MODEM_STATUS_BUSY set while the modem is
 * still working (dialling, answering); the rest is the state. */
#define MODEM_STATUS_BUSY 0x80
#define MODEM_STATE_MASK 0x7F
#define MODEM_STATE_NOT_INIT 0
#define MODEM_STATE_NO_SET_MODE 1
#define MODEM_STATE_DISCONNECT 4
#define MODEM_STATE_CONNECT_SDLC 7
#define MODEM_STATE_CONNECT 8

#define MODEM_COMM_SYNC 1
#define MODEM_CONNECT_2400BPS 2
#define MODEM_DAIL_DTMF 0
#define ModemPakistan 70

typedef struct {
    uint8_t connect_mode;  /* MODEM_COMM_SYNC */
    uint8_t connect_speed; /* MODEM_CONNECT_2400BPS */
    uint8_t dial_mode;     /* MODEM_DAIL_DTMF: tone dialling */
    uint8_t dial_pause;
    uint8_t dial_timeo;    /* seconds to wait for the answer */
    uint8_t idle_timeo;    /* seconds */
    uint8_t extension_chk;
    uint8_t region;
    uint8_t bell_ccitt;
    uint8_t without_fc;
    uint8_t t_answertone;
    uint8_t t_dialtone;
    uint8_t dtmf_level;
    uint8_t reserved[11];
} ModemDialParms_t;

/* Opens the modem on `device` ("/dev/ttyS1"); the state is then
 * MODEM_STATE_NO_SET_MODE until the dial parameters are set. */
int modem_open(const char *device, int flags);
/* Sets the dial parameters; the modem goes idle (MODEM_STATE_DISCONNECT). */
int modem_set_dial_parms(int fd, const ModemDialParms_t *parms);
/* Starts dialling `number`; 0 when dialling started. The call's progress
 * shows in modem_get_status. */
int modem_dialing(int fd, const char *number);
int modem_get_status(int fd, int *status);
/* Sends `count` bytes as one frame within `timeout_ms`: `count`, or 0 or less
 * when nothing was sent (no call, time-out, line dropped). */
int modem_write_timeout(int fd, const void *data, size_t count, int timeout_ms);
/* Receives one frame into `buffer` within `timeout_ms`: its length; 0 when
 * none came in time; a negative value when the line dropped or the frame does
 * not fit `size` (the call is then cleared). */
int modem_read_timeout(int fd, void *buffer, size_t size, int timeout_ms);
int modem_wait_until_sent(int fd);
/* Clears the call; the state goes to MODEM_STATE_DISCONNECT. */
int modem_hangup(int fd);
int modem_close(int fd);
/* The error number of the modem's last failure (0 none). */
int modem_get_last_errno(int fd);

/* Powers the modem on (1) or off (0); -1 for another value. Dial-up PPP
 * (PPPLogin) needs it on; the HDLC calls above do not look at it. */
int modem_power_control(int on);

#ifdef __cplusplus
}
#endif

#endif
