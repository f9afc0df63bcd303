// Message helpers of the e-purse switch: its routing header with a BCD
// length, its MAC and MAC check, the reply unpacker, the saving of its MAC
// key, its trace and batch numbers (purse::TotalCltr), the masked card
// numbers of purse receipts, and the date and time texts of fields 12 and 13
// (which the payment-switch side uses too).
//
// Every member is static and runs on the caller's thread; parse keeps the
// last reply in isoMsg until the next parse, so two parses must not overlap.
#ifndef PURSE_ISOHELPER_ISOHELPER_H
#define PURSE_ISOHELPER_ISOHELPER_H

#include <cstdint>

#include "datetime.h"
#include "fe_iso8583.h"

class ISOHelper {
public:
    ISOHelper() {}

    static FE_ISO8583_HANDLER isoHandler; // the 1993 field table
    static FE_ISO8583_MSG isoMsg;         // the last reply unpacked by parse

    // Unpacks length bytes at frame + 7 into isoMsg (the previous reply
    // released first). isoMsg when the reply unpacked whole and carries
    // fields 0, 3 and 39; null otherwise, with isoMsg left empty.
    static FE_ISO8583_MSG *parse(const uint8_t *frame, uint32_t length);

    // 32 hexadecimal characters (datalen 32) as a 16-byte MAC key, written
    // with ped_write_mac_key(type, type, ...). The PIN pad's result; -1 (no
    // key written) for any other text.
    static int saveKey(const char *dataBuffer, uint32_t datalen, uint32_t type);

    // The 7 header bytes for a message of packet_size bytes: L = size + 5 as
    // four BCD digits, 0x60, the e-purse side's NII (PurseConfig row 1) as
    // four BCD digits, 0x00 0x00. 0; -2 for null; -21 when L is above 9999;
    // -20 when the stored NII is not 1 to 4 digits.
    static int iso8583_make_header(uint32_t packet_size, uint8_t *header);

    // MAC of length bytes with the PIN pad's MAC key in slot type (zero
    // padded to a multiple of 8) as 8 upper-case hexadecimal characters into
    // mac (not terminated). 0; -1 when the work buffer cannot be allocated;
    // the PIN pad's code when it failed (mac then holds the characters of a
    // zero result).
    static int iso8583_make_mac(const uint8_t *data, char *mac, uint32_t length, uint32_t type);

    // Upper-cases the 8 received characters at dataMac in place and compares
    // them with the MAC of dataSize bytes at data under slot type. 0 when
    // they match; -707 on a mismatch or a PIN-pad failure; -2 for null.
    static int iso8583_verify(const uint8_t *data, uint32_t dataSize, char *dataMac, uint32_t type);

    // The terminal clock: the Gregorian date and time into gre_DateTime, its
    // Jalali form into jal_DateTime (either may be null); returns the Jalali
    // value (empty when the clock holds no valid date).
    static DateTime iso8583_getCurrentTime(DateTime *jal_DateTime, DateTime *gre_DateTime);

    // For dt: DateBlock MMDD (5 bytes), TimeBlock hhmmss (7), dateTime
    // MMDDhhmmss (11).
    static void iso8583_get_DateTime(DateTime dt, char *DateBlock, char *TimeBlock, char *dateTime);
    // The same texts for the current Gregorian date and time.
    static void iso8583_get_DateTime(char *DateBlock, char *TimeBlock, char *GreDateTime);

    // The e-purse trace number as six digits into stan (7 bytes), without
    // stepping it. Past 999999 it runs on from 000001.
    static void iso8583_get_stan(char *stan);
    // The e-purse batch number as six digits (7 bytes), wrapping alike.
    static void iso8583GetBatch(char *batch);

    // Masked card number of purse receipts into 21 bytes: characters 15-18,
    // nine "*", characters 3-8 (counted from 0). -20 (empty text) when
    // panstr is shorter than 19 characters.
    static int getcardnumberOffline(const char *panstr, char *cardno);
    // Characters 12-15, six "*", characters 1-6 into 17 bytes; -20 (empty
    // text) when panstr is shorter than 16 characters.
    static int getcardnumberOnline(const char *panstr, char *cardno);
};

#endif
