// The commands of the purse SAM, the charge-authorisation SAM and the
// operator charge card, one function each, and the card services (applet
// selection, chip serial number).
//
// Results: 0 on success; each command's failure is given beside it. On
// success the reply data is copied into dataOut; a 90 00 reply shorter than
// returnDataSize is kApduWrongStatus (-500), never padded with zeros.
#ifndef PAYTERM_SAM_SAMCOMMANDS_H
#define PAYTERM_SAM_SAMCOMMANDS_H

#include <cstdint>

#include "apdu.h"

// Operation of GET KEY.
enum GetKeyType_SAM2 {
    GetKeyType_SAM2_Buy = 0,
    GetKeyType_SAM2_Balance = 1,
    GetKeyType_SAM2_ChangePin = 2,
    GetKeyType_SAM2_Charge = 3,
    GetKeyType_SAM2_OnBlock = 4,
    GetKeyType_SAM2_masterKey = 5, // no command of its own; refused
};

// Applet identifiers: the purse SAM applet (on the purse SAM and the licence
// SAM), 6 bytes, and the charge-card applet, 13 bytes.
extern const uint32_t *const kPurseSamApplet;
extern const uint32_t *const kChargeCardApplet;

// SELECT 00 A4 04 00 of the applet appId points to (one of the two above;
// another identifier is refused with -20 and nothing is sent); the exchange
// result.
int32_t smart_select_applet(uint32_t *appId, int samnumber);
// GET DATA 80 CA 9F 7F: the chip serial number (reply bytes 15 to 18) as 8
// upper-case hexadecimal characters into serialno (no terminator written);
// 0 or -500.
int smart_get_serial(char *serialno, int ifd);

// GET KEY 80 78 P1 00 with the card UID (dataSize 4 bytes); the purse SAM,
// or the charge card for Charge and OnBlock. Failure: the exchange result;
// -21 for GetKeyType_SAM2_masterKey.
int sam_v2_get_key(GetKeyType_SAM2 transType, uint8_t *serial, uint8_t dataSize, uint8_t *dataOut,
                   uint8_t returnDataSize);
// BUY 80 79 P1 00 (P1 1 when the purchase input carries the card PIN), purse
// SAM. Failure: get_error_sam.
int sam_buy_new(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize, bool pinValid);
// BALANCE 80 82 00 00, purse SAM. Failure: the exchange result.
int sam_balance_new(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
// CHANGE PIN 80 85 00 00, purse SAM. Failure: the exchange result.
int sam_change_pinNew(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
// CHARGE 80 88 00 00, charge card. Failure: get_error_sam.
int sam_charge_new(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
// UNBLOCK 80 49 01 00, charge card. Failure: get_error_sam.
int sam_onblock(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
// CHARGE LICENCE 80 33 00 00 with the card UID, licence SAM. Failure: the
// exchange result.
int get_charge_licence(uint8_t *dataIn, uint8_t dataInSize, uint8_t *dataOut, uint8_t returnDataSize);
// CHARGE-CARD BALANCE 80 89 00 00, charge card (after a SELECT of the purse
// SAM applet whose result is ignored). Failure: the exchange result.
int sam_charge_balance(uint8_t *dataOut, uint8_t returnDataSize);

// ---- commands nothing in the terminal invokes ----

int sam_change_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
int sam_balance(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
int sam_charge_no_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
int sam_buy_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
int sam_buy_no_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize);
// 3 reply bytes into dataOut.
int sam_buy_no_pin_fast(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut);
// 80 04 01 00 with length bytes (also the reply length); the reply stays in
// resp.
int sam_do_decryption_test(uint8_t *dataIn, uint8_t length, APDU_RESP *resp);
// The encryption test command 80 04 02 00 with 32 bytes of fixed test data.
extern APDU_SEND sam_encrypt_data;
void sam_encrypt_init();
int sam_do_encryption_test(APDU_RESP *resp);
// 80 01 00 00 with the 64 bytes of data; 64 reply bytes into dataOut.
int sam_get_version(uint8_t *data, uint8_t *dataOut);
int sam_get_version_init(); // -1
int sam_decrypt_init();     // 0
// VERIFY 80 20 00 03 of the SAM PIN (setting "sam_pin" of the deployment
// values) on slot samnumber; -40 without an exchange when the setting is
// missing or not 4 digits.
int verify_pin(int samnumber);
// The charge card's master-key read: VERIFY A0 20 00 00 with the charge-card
// PIN (setting "charge_card_pin") as 4 ASCII digits, then after 2 s
// A0 CA 00 00 and A0 CA 01 00. The data read is not kept. 0 or the first
// failure.
int sam_v2_get_masterKeyOnline();
// A 16-byte partition key from 8 data bytes through the PIN pad's
// triple-DES with PIN key partitionNumber + 4: 0, or the PIN pad's error with
// partition_key cleared.
int get_partitions_key(char *partition_key, int partitionNumber, char *data);

#endif
