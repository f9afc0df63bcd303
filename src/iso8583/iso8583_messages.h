// Building the payment switch's requests from the request record and taking
// its replies back into the record and the terminal.
//
// Everything here runs on the caller's thread and takes no lock; two builds
// or two parses must not overlap (the card payment application runs one
// transaction at a time).
#ifndef PAYTERM_ISO8583_ISO8583_MESSAGES_H
#define PAYTERM_ISO8583_ISO8583_MESSAGES_H

#include <cstdint>

#include "fe_iso8583.h"
#include "iso8583.h"

// ---- Requests ----

// Builds the request of p->message_type into p->frame (2 length bytes,
// routing header, message) and sets p->length to the message length.
//   0     built
//   -1    a reversal type (41, 42, 43, 45): the reversal was stored, nothing
//         was built
//   -20   the track 2 holds no card number usable for the PIN block; or, for
//         a purchase, bill payment, voucher sale or top-up, the batch totals
//         could not take its amount once approved (iso8583_totalsAccept):
//         refused before any counter moves
//   -50   the PIN entry failed or was cancelled
//   -708  no batch-upload record is left (batch upload, 31)
//   -21   the type has no request form (24, 28, 29, 44, 53, 81, or unknown);
//         refused before any counter moves or anything is packed
//   -40   the message could not be packed (for example an NII that does not
//         fit field 24), the reversal could not be stored, or the PIN pad
//         could not compute the MAC, or a stepped trace number could not be
//         stored (the counter stays where it was)
//   -3    no memory for the message or the MAC
// On every negative result p->length is 0 and the frame holds no request.
int iso8583_make(ISO8583Packet *p);

// Packs msg at frame + 7, writes the routing header in front and, when mac
// is set, the MAC of the message (MAC key slot 2) over its last 8 bytes
// (field 64, which must then be the last field). The message length, or -40
// (nothing packed: length bytes zero) / -3 as iso8583_make. frame holds
// ISO8583_FRAME_SIZE bytes.
int iso8583_pack_frame(const FE_ISO8583_MSG *msg, uint8_t *frame, bool mac);

// ---- Replies ----

// Unpacks the reply of p->length bytes at p->frame + 7 and takes it over.
// Every reply but the answer to a registration request (record type 82,
// reply 0810 / 920000) must carry a valid MAC; the check is made here and
// the frame is left as it came (iso8583_verify may still be called after,
// not before: it clears field 64 in the frame). Each structured field is
// checked against the bytes really there before anything is applied, so a
// refused reply changes nothing in the terminal (clock, keys, settings,
// merchant data, batch) and nothing in the record but response_code, which
// is set to 100.
//   0     taken over
//   -20   field 0, 3 or 39 missing, field 39 not two digits, the message not
//         unpackable, or a field the reply kind uses malformed (field 62 not
//         48 bytes, a field-61 table or item, a field-48 item running past
//         its field, a date or time that is not one)
//   -707  the MAC does not verify (or the PIN pad could not compute it)
//   -40   a registration whose keys could not be written or stored
int iso8583_parse(ISO8583Packet *p);

// The three keys of an approved registration's field 62 (exactly 48 bytes:
// PIN, MAC and data key, each enciphered under master key 2). The data key
// is deciphered, enciphered again under the PIN pad's stored-data key and
// kept as hexadecimal text in "psp" / "pan"; the settings are committed.
// 0; -20 for a field of another length (nothing written); -40 when the PIN
// pad or the settings store failed.
int iso8583_parse_LogOnData(const uint8_t *dataBuffer, uint32_t datalen);

// keyIndex EKey_Pin (4): writes a PIN key, EKey_Mac (3): a MAC key, given
// enciphered under master key 2, into PIN-pad slot `type`; the PIN pad's
// result. Any other keyIndex: the data key as above; 0 or -40.
int save_key(const uint8_t *keyBuf, uint32_t keylen, uint32_t keyIndex, uint32_t type);

// The data key of "psp" / "pan" deciphered into key (16 bytes): 16, or a
// negative code (the settings store's, -20 for a malformed text, -40 when the
// PIN pad cannot decipher it); key is zero on failure.
int iso8583_read_pan_key(uint8_t *key);

// The merchant tables of field 61: items 0, 5, 7 and 8 of table 7 into the
// card host's configuration row (PurseConfig row 2; each cut to its field).
// The whole field is checked first: 0; -20 (nothing stored) for a table or
// item that runs past the bytes there.
int iso8583_parse_ConfigData(const uint8_t *dataBuffer, uint32_t dataLen);

// Field 63 of a top-up reply: table "93", the operator's two-digit result
// into response_code_isg and the text from it on (at most 24 characters)
// into auditTopup. 0; -20 (record unchanged) for another table or a field
// too short for its result.
int iso8583_parse_topUpData(ISO8583Packet *p, const char *data, uint32_t len);

// Field 63 of a voucher-sale advice reply: table "97", the 12-character
// charge PIN into additional2 and the 6-character serial into additional1.
// 0; -20 (record unchanged) for another table or a shorter field.
int iso8583_parse_NormalChargeData(ISO8583Packet *p, const char *data, uint32_t len);

// A 12-digit amount without its leading zeros (at most 11 removed, so zero
// gives "0") into additional1. 0; -20 (unchanged) when amountBlock is not 12
// digits.
int iso8583_parse_amount(const char *amountBlock, ISO8583Packet *p);

#endif
