// One APDU exchange with a card slot: the command and reply records, their
// byte packing, the exchange itself and the map from purse-SAM status words
// to purse result codes.
#ifndef PAYTERM_SAM_APDU_H
#define PAYTERM_SAM_APDU_H

#include <cstddef>
#include <cstdint>

// One command. Every command starts from an all-zero record.
struct APDU_SEND {
    uint8_t CLA;
    uint8_t INS;
    uint8_t P1;
    uint8_t P2;
    uint8_t Lc;          // data bytes in DataIn
    uint8_t DataIn[300];
    uint8_t LeFlag;      // sent before Le
    uint8_t Le;          // expected reply length
};

// One reply.
struct APDU_RESP {
    uint32_t LenOut;     // reply data bytes (the received length less SW1 SW2)
    uint8_t DataOut[300];
    uint8_t SWA;         // SW1
    uint8_t SWB;         // SW2
};

// The records' bytes are the same on every target (the 32-bit terminal and
// the build machine): the command all single bytes, the reply a 32-bit length
// before its bytes.
static_assert(offsetof(APDU_SEND, Lc) == 4 && offsetof(APDU_SEND, DataIn) == 5, "APDU_SEND header");
static_assert(offsetof(APDU_SEND, LeFlag) == 305 && offsetof(APDU_SEND, Le) == 306, "APDU_SEND trailer");
static_assert(sizeof(APDU_SEND) == 307, "APDU_SEND is 307 bytes");
static_assert(offsetof(APDU_RESP, DataOut) == 4 && offsetof(APDU_RESP, SWA) == 304 &&
                  offsetof(APDU_RESP, SWB) == 305,
              "APDU_RESP fields");
static_assert(sizeof(APDU_RESP) == 308, "APDU_RESP is 308 bytes");

// The exchange buffers: a frame carries at most kApduMaxData data bytes, a
// reply at most kApduMaxReplyData data bytes.
constexpr uint32_t kApduBufferSize = 150;
constexpr uint32_t kApduMaxData = kApduBufferSize - 8;
constexpr uint32_t kApduMaxReplyData = kApduBufferSize - 2;

// The result of a command that came back with a status other than 90 00
// (and of a 90 00 reply shorter than the command reads).
constexpr int kApduWrongStatus = -500;

// Writes the command frame into dest: CLA INS P1 P2 Lc, the data, one zero
// byte, LeFlag, Le; returns its length, Lc + 8. dest holds Lc + 8 bytes.
uint32_t ApduSendToChar(APDU_SEND apdu_send, uint8_t *dest);
// Splits a received reply of apdu_len bytes: the data, then SW1 SW2. A reply
// shorter than two bytes gives LenOut 0 and status 00 00.
void CharToApduResp(APDU_RESP *apdu_resp, uint8_t *source, uint32_t apdu_len);
// Not used: the slots never hand a command in, nor take a reply out.
void CharToApduSend(uint8_t *source, APDU_SEND *apdu_send);
void ApduRespToChar(APDU_RESP apdu_resp, uint8_t *dest);

// One exchange on slot ifd: 0 for status 90 00, kApduWrongStatus for any
// other, the platform's code when the exchange itself failed, and -20 (nothing
// sent) for more data than a frame carries. sam_resp holds what came back.
int send_apdu_sam_mod(APDU_SEND sam_send, APDU_RESP *sam_resp, int ifd);

// The purse result code of a purchase, charge or unblock command that did
// not end in 90 00, from its status bytes.
int get_error_sam(APDU_RESP sam_resp);

#endif
