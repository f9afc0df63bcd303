/* The external key device ("rezorar"), a small USB key loader: it holds up to
 * ten master keys (indexes 1 to 10) and a PIN and a MAC key under each.
 *
 * open_device opens the device when it is connected; the inject calls need it
 * open. Every call returns 0 on success and a negative LErrors code on
 * failure. */
#ifndef PAYTERM_PLATFORM_REZORAR_H
#define PAYTERM_PLATFORM_REZORAR_H

#ifdef __cplusplus
extern "C" {
#endif

/* One key handed to the device (32 bytes). */
typedef struct {
    unsigned char key[16];
    unsigned char kvc[4]; /* not read by the device */
    int index;            /* master key index, 1 to 10 */
    int type;             /* 1: a master key */
    int length;           /* key bytes used: 8 or 16 */
} KeyInformation;

enum LErrors {
    EEr_OpenDevice = -5000,       /* the device is not connected */
    EEr_ConnectDevice = -4999,    /* the device is not open */
    EEr_GetSerialNumber = -4998,
    EEr_EncryptionKVC = -4997,
    EEr_BuildKVC = -4996,
    EEr_GetKVC = -4995,
    EEr_InjectMaster = -4994,     /* the master key was refused */
    EEr_MasterIsNotExist = -4993, /* no master key at that index */
    EEr_InjectPinKey = -4992,     /* the PIN key was refused */
    EEr_InjectMacKey = -4991,     /* the MAC key was refused */
    EEr_ClearMaster = -4990,
    EEr_LastError = -4989
};

/* 0 when the device is connected (it is then open), else EEr_OpenDevice. */
int open_device(void);

/* Clears the record (every byte 0). */
void reset_data(KeyInformation *info);

/* Stores info->key (info->length bytes) as master key info->index; the PIN
 * and MAC keys kept under the old master key at that index are dropped. */
int inject_master_key(KeyInformation *info);

/* Stores the 16-byte `key`, given in the clear, as the PIN (MAC) key under
 * master key master->index; EEr_MasterIsNotExist when there is none. */
int inject_pin_key(KeyInformation *master, const unsigned char *key);
int inject_mac_key(KeyInformation *master, const unsigned char *key);

/* Closes the device: 0, or EEr_ConnectDevice when it was not open. */
int close_device(void);

#ifdef __cplusplus
}
#endif

#endif
