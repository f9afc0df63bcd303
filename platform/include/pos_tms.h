/* The terminal-management (TMS) service: downloads new software from the
 * TMS over a socket the caller has connected, and hands it to the platform's
 * installer.
 *
 * The simulated service keeps each package it fetched under the simulator's
 * state folder (tms/) and records every download and staging in tms/record;
 * it never installs or runs anything. Its wire protocol with the test TMS
 * (tools/tmssim) is its own:
 *   terminal: "TMS1 <termID>\n"
 *   TMS:      "NONE\n"  (nothing new), or
 *             "PKG <name> <size> <sha-256 in hex>\n" and the <size> bytes.
 * Reads and writes keep the limits set on the socket (SO_RCVTIMEO,
 * SO_SNDTIMEO); a socket without them waits as long as the TMS does.
 */
#ifndef PAYTERM_POS_TMS_H
#define PAYTERM_POS_TMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Download control record: 68 bytes, 32-bit little-endian integers. */
typedef struct {
    int32_t protocol;
    int32_t prompt;
    int32_t enbreak;  /* 1: the operator may cancel */
    int32_t commtype; /* 1 LAN, 3 dial-up PPP */
    int32_t commport; /* the socket connected to the TMS */
    char termID[16];  /* terminated within the field */
    int32_t specifiedtmk;
    int32_t tmklen;
    uint8_t tmk[24];
} TMS_DOWNLOAD_CTRL;

/* Results of tmsDownload and tmsUpdate. */
#define TMS_ERR_PARAM (-1001)    /* a bad control record or argument */
#define TMS_ERR_SEND (-1002)     /* the request could not be sent */
#define TMS_ERR_RECV (-1003)     /* no answer within the socket's limit, or the TMS closed */
#define TMS_ERR_PROTOCOL (-1004) /* an answer the service does not understand */
#define TMS_ERR_CUT (-1005)      /* the package ended before its length */
#define TMS_ERR_DIGEST (-1006)   /* the package does not match its digest */
#define TMS_ERR_STORE (-1007)    /* the package could not be kept */

/* Largest package the service takes (bytes). */
#define TMS_MAX_PACKAGE (64u * 1024u * 1024u)

/* Language of the service's own screens: 0 English (the only one here). */
int tmsSetDispLang(int lang);

/* Fetches what the TMS offers over ctrl->commport: the number of packages
 * fetched and checked (0: nothing new), or a TMS_ERR_ code. A package that
 * fails its length or digest is not kept. */
int tmsDownload(const TMS_DOWNLOAD_CTRL *ctrl);

/* Hands the checked packages to the installer: *updated counts them,
 * *remaining those left for later (always 0 here). 0 on success, negative
 * on failure (nothing staged, both counts 0). */
int tmsUpdate(int mode, int *updated, int *remaining);

/* Ends the download task: what was fetched and not handed over is dropped. */
int tmsRemoveTask(int mode);

/* The service's result screen for `code` at `row` in `mode` (pos_lcd.h),
 * starting at column `col`; shown at once (flipped). */
int tmsShowRet(int col, int row, int mode, int code);

#ifdef __cplusplus
}
#endif

#endif
