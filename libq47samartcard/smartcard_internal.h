// The key-card store's transport and command functions. They are exported
// with the rest (the library's interface carries them) but used only inside.
#ifndef Q47SAMARTCARD_INTERNAL_H
#define Q47SAMARTCARD_INTERNAL_H

#include <stdint.h>

// One command, as the slot's other cards take it.
struct APDU_SEND {
    uint8_t CLA;
    uint8_t INS;
    uint8_t P1;
    uint8_t P2;
    uint8_t Lc; // data bytes in DataIn
    uint8_t DataIn[300];
    uint8_t LeFlag;
    uint8_t Le; // reply bytes expected
};

// One reply: its data and status.
struct APDU_RESP {
    uint32_t LenOut; // reply data bytes, status not counted
    uint8_t DataOut[300];
    uint8_t SWA;
    uint8_t SWB;
};

// Buffers of one exchange: the largest reply is a 250-byte key block with
// its status.
constexpr uint32_t kTransmitBuffer = 310;
constexpr uint32_t kReceiveBuffer = 305;

// Results inside the library.
constexpr int kStatusNotOk = -500;     // a status other than 90 00
constexpr int kOperationFailed = -40;  // a key command's exchange failed; an entry of the wrong length
constexpr int kInvalidFormat = -20;    // a reply that does not split into data and status
constexpr int kPinBlocked = -600;      // VERIFY answered 98 xx
constexpr int kNoApplet = -700;        // VERIFY answered 69 85
constexpr int kBadReference = -21;     // a PIN reference other than 1 or 2
constexpr int kCanceled = -50;         // Esc, or no key in time
constexpr int kEntryEmpty = -10;       // the platform entry gave nothing

extern "C" {

int _smart_init(void);
int _smart_close(void);
int _smart_card_init(const uint8_t *aid);
int _smart_select_applet(const uint8_t *aid);
int _send_apdu_sam_mod(const APDU_SEND *send, APDU_RESP *resp);
int _ApduSendToChar(const APDU_SEND *send, uint8_t *frame, uint32_t *length);
int _CharToApduResp(const uint8_t *reply, uint32_t length, APDU_RESP *resp);

int _verify_master_pin(const uint8_t *pin, int ref);
int _verify_pin_write(const uint8_t *pin);
int _verify_pin_read(const uint8_t *pin);
int _change_read_pin(const uint8_t *pin);
int _change_write_pin(const uint8_t *pin);
int _get_masterkey(uint8_t *dst, uint8_t len);
int _get_mackey(uint8_t *dst, uint8_t len);
int _get_pinkey(uint8_t *dst, uint8_t len);
int _get_offline_kek(uint8_t *dst);
int _get_offline_encrypted_keys(uint8_t *dst, int block);
int _inject_masterkey(const uint8_t *key);
int _inject_mackey(const uint8_t *key);
int _inject_pinkey(const uint8_t *key);
int _sam_get_version(const uint8_t *data, uint8_t *version);

int _helper_getPassword(uint8_t *out, int len);
int _getStringPass(uint8_t *out, int count);
int helper_get_key(uint8_t *out);

} // extern "C"

#endif
