/* GPRS (PPP on the wireless module) and the network sockets.
 *
 * The Net* calls are the host's sockets; NetGetTCPIPCfg / NetSetTCPIPCfg keep
 * a model of the Ethernet settings and never touch the host's interfaces.
 * Results: 0 (or a descriptor, a count) on success, a negative value on
 * failure, unless noted.
 */
#ifndef PAYTERM_POS_NET_H
#define PAYTERM_POS_NET_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- GPRS ---- */

/* Starts PPP on the multiplexer channel `device` ("/var/mux1") with the chat
 * script text `chat`, the login `user` / `password`, `auth` (1: PAP) and
 * `timeout` seconds for the chat. Returns at once: the link comes up later,
 * as ppp_check reports. 0 when the start was accepted. */
int ppp_open(const char *device, const char *chat, const char *user, const char *password, int auth,
             int timeout);
/* The link is still coming up (ppp_check). */
#define NET_ERR_LINKOPENING (-1032)

/* 0 when the PPP link on `device` is up, NET_ERR_LINKOPENING while it is
 * still coming up, another negative value when it is down. `device` is the
 * GPRS channel ("/var/mux1") or the dial-up modem ("/dev/ttyS1"): the two
 * links are apart. */
int ppp_check(const char *device);
/* Takes the PPP link on `device` down. 0 also when it was not up. */
int ppp_close(const char *device);
/* Powers the wireless module down (the PPP link goes down with it). */
int wnet_power_down(void);

/* ---- dial-up PPP (the modem on "/dev/ttyS1") ---- */

/* Dials `dial` (a prefix, a comma and the number, or the number alone) on the
 * modem and starts PPP with the login `user` / `password`, `auth` (1: PAP)
 * and `timeout_ms` for the whole login. The modem must be powered
 * (modem_power_control). Returns at once: the link comes up later, as
 * ppp_check ("/dev/ttyS1") reports. 0 when the start was accepted. `mode` 4
 * is the modem's PPP mode; other values are refused. */
int PPPLogin(int mode, const char *dial, const char *user, const char *password, int auth, int timeout_ms);

/* setsockopt(2) on the host (the terminal's levels and option numbers are
 * Linux's). A time limit in it is a host-call limit: pass it through
 * sysScaleMs. */
int NetSetsockopt(int sockfd, int level, int optname, const void *optval, socklen_t optlen);

/* ---- sockets ---- */

int NetSocket(int domain, int type, int protocol);
/* connect(2) on the host; -1 with errno set on failure (EINPROGRESS on a
 * non-blocking socket). */
int NetConnect(int sockfd, const struct sockaddr *addr, socklen_t addrlen);
int NetClose(int sockfd);
/* Fills an IPv4 address from dotted text and a port. -1 when `ip` is not a
 * dotted IPv4 address (nothing is resolved). */
int SockAddrset(struct sockaddr_in *addr, const char *ip, unsigned short port);

/* The terminal's own Ethernet settings (a model only). */
typedef struct {
    char ip[16];
    char mask[16];
    char gateway[16];
    char dns[16];
    int dhcp; /* 1: address from DHCP */
} NET_IPV4_CONFIG;

/* `dev` 0 is the Ethernet port; -1 for another device or a null pointer. */
int NetGetTCPIPCfg(int dev, NET_IPV4_CONFIG *cfg);
/* -1 also when a text is not a dotted IPv4 address (nothing changes). */
int NetSetTCPIPCfg(int dev, const NET_IPV4_CONFIG *cfg);

#ifdef __cplusplus
}
#endif

#endif
