/* Serial ports.
 *
 * Port 0 is the line of the mini kiosk, opened with the settings text
 * "115200,8,n,1" (baud rate, data bits, parity, stop bits). The terminal has
 * no other port. A byte that arrives while nobody reads waits in the port's
 * receive buffer.
 *
 * Results: 0 on success, a negative value for a port that is not open or
 * not known.
 */
#ifndef PAYTERM_POS_PORT_H
#define PAYTERM_POS_PORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `port` with `settings`. 0 (also when it is open already); -1 for
 * another port or other settings, or when the line cannot be opened. */
int portOpen(int port, const char *settings);

/* Closes the port: later reads find nothing and sends fail. 0; -1 for a port
 * that is not open. */
int portClose(int port);

/* 1 while received bytes wait to be read, 0 when none does; -1 for a port
 * that is not open. Never waits. */
int portCheckRecvBuf(int port);

/* Waits up to `timeout_ms` for one byte and stores it in `byte`. 0 with the
 * byte; 1 when none came in time; -1 for a port that is not open or a null
 * buffer. */
int portRecv(int port, unsigned char *byte, unsigned int timeout_ms);

/* Writes `count` bytes. Never waits: bytes the line cannot take now are lost,
 * as on a line with nothing plugged in. 0; -1 for a port that is not open, a
 * null buffer or a write the line refused. */
int portSends(int port, const unsigned char *buffer, unsigned int count);

/* Drops every received byte still waiting. 0; -1 for a port that is not
 * open. */
int portReset(int port);

#ifdef __cplusplus
}
#endif

#endif
