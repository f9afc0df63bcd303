/* One function per key-device command, on the node's descriptor. Results as
 * the exported pos_mini_* functions give them. */
#ifndef TALLOW_POS_MINI_CMD_H
#define TALLOW_POS_MINI_CMD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* These values go into byte 2 of the frame, and a reply is accepted only with the same value plus
   bit 0x80, so 0x27 is answered by 0xA7. */
#define POS_MINI_CMD_CONNECT 0x01
#define POS_MINI_CMD_SET_SN 0x07
#define POS_MINI_CMD_GET_SN 0x08
#define POS_MINI_CMD_MAIN_KEY_EXISTS 0x0F
#define POS_MINI_CMD_MAIN_KEY_KVC 0x10
#define POS_MINI_CMD_CLEAR_MAIN_KEY 0x11
#define POS_MINI_CMD_INJECT_MAIN_KEY 0x12
#define POS_MINI_CMD_GET_CHIP_CODE 0x27
#define POS_MINI_CMD_SET_CHIP_CODE 0x2B
#define POS_MINI_CMD_SET_TMK 0x2C
#define POS_MINI_CMD_SET_TWO_KEY 0x31

/* Any non-zero status counts as success, but out is written only for status 1. */
int DeviceConnect(int fd, char *out, int outSize);
int DeviceSetSN(int fd, const char *serial);
int DeviceGetSN(int fd, char *out, int outSize);
int DeviceisIfMainKeyExit(int fd, int index, uint8_t *out);
int DevicegettReqMainKvc(int fd, uint8_t *out, int outSize, int index);
int DeviceClearMainKey(int fd);
int DevicetInjectMainKey(int fd, const uint8_t *key, int keyLength, const uint8_t *kvc, int index);
/* Both outputs need room for a terminator: n chip-code bytes take 2n + 1 characters in hexOut. */
int DeviceGetChipeCode(int fd, char *hexOut, int hexOutSize, char *textOut, int textOutSize);
int DeviceSetChipeCode(int fd, const char *hex);
int DeviceSetTMK(int fd, const char *hexA, const char *hexB);
/* The payload carries the parameters in the order second, first, fourth, third, followed by the
   key. */
int DeviceSetTwoKey(int fd, uint8_t first, uint8_t second, uint8_t third, uint8_t fourth, const uint8_t *key,
                    int keyLength);

#ifdef __cplusplus
}
#endif

#endif
