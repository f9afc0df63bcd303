// The key card's commands, one function each: every command starts from an
// all-zero record, and every record that held a PIN or a key is wiped before
// the function returns.
#include <string.h>

#include "smartcard_internal.h"

namespace {

struct Exchange {
    APDU_SEND send;
    APDU_RESP resp;
    Exchange(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2) {
        memset(&send, 0, sizeof send);
        memset(&resp, 0, sizeof resp);
        send.CLA = cla;
        send.INS = ins;
        send.P1 = p1;
        send.P2 = p2;
    }
    ~Exchange() {
        explicit_bzero(&send, sizeof send);
        explicit_bzero(&resp, sizeof resp);
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    void data(const uint8_t *bytes, uint8_t count) {
        memcpy(send.DataIn, bytes, count);
        send.Lc = count;
    }
    int run() { return _send_apdu_sam_mod(&send, &resp); }
};

// VERIFY and CHANGE: the card's refusal of a PIN is told apart.
int verify(uint8_t ref, const uint8_t *pin, uint8_t count) {
    if (pin == nullptr)
        return kInvalidFormat;
    Exchange x(0x80, 0x20, 0x00, ref);
    x.data(pin, count);
    const int rc = x.run();
    if (rc == kStatusNotOk && x.resp.SWA == 0x98)
        return kPinBlocked;
    if (rc == kStatusNotOk && x.resp.SWA == 0x69 && x.resp.SWB == 0x85)
        return kNoApplet;
    return rc;
}

int change(uint8_t ins, const uint8_t *pin) {
    if (pin == nullptr)
        return kInvalidFormat;
    Exchange x(0x80, ins, 0x00, 0x00);
    x.data(pin, 2);
    return x.run();
}

// A read: `len` bytes of the reply into `dst`, only when the card sent at
// least that many; a shorter reply fills nothing.
int read(uint8_t ins, uint8_t p2, uint8_t *dst, uint8_t len) {
    if (dst == nullptr)
        return kOperationFailed;
    Exchange x(0x20, ins, 0x00, p2);
    x.send.Le = len;
    if (x.run() != 0 || x.resp.LenOut < len)
        return kOperationFailed;
    memcpy(dst, x.resp.DataOut, len);
    return 0;
}

int write(uint8_t p2, const uint8_t *key) {
    if (key == nullptr)
        return kOperationFailed;
    Exchange x(0x20, 0x00, 0x00, p2);
    x.data(key, 16);
    return x.run() != 0 ? kOperationFailed : 0;
}

} // namespace

extern "C" {

// PIN reference 1 is PIN1 (4 bytes) or the write PIN (2 bytes); reference 2
// is PIN2, which is the read PIN (2 bytes).
int _verify_master_pin(const uint8_t *pin, int ref) {
    if (ref == 1)
        return verify(1, pin, 4);
    if (ref == 2)
        return verify(2, pin, 2);
    return kBadReference;
}

int _verify_pin_write(const uint8_t *pin) { return verify(1, pin, 2); }

int _verify_pin_read(const uint8_t *pin) { return verify(2, pin, 2); }

int _change_read_pin(const uint8_t *pin) { return change(0x40, pin); }

int _change_write_pin(const uint8_t *pin) { return change(0x30, pin); }

int _get_masterkey(uint8_t *dst, uint8_t len) { return read(0x01, 0x00, dst, len); }

int _get_mackey(uint8_t *dst, uint8_t len) { return read(0x01, 0x01, dst, len); }

int _get_pinkey(uint8_t *dst, uint8_t len) { return read(0x01, 0x02, dst, len); }

// The offline key-encryption key is the master key read at 16 bytes.
int _get_offline_kek(uint8_t *dst) { return read(0x01, 0x00, dst, 16); }

int _get_offline_encrypted_keys(uint8_t *dst, int block) {
    if (block < 1 || block > 4)
        return kOperationFailed;
    return read(0x02, static_cast<uint8_t>(block), dst, 250);
}

int _inject_masterkey(const uint8_t *key) { return write(0x00, key); }

int _inject_mackey(const uint8_t *key) { return write(0x01, key); }

int _inject_pinkey(const uint8_t *key) { return write(0x02, key); }

int _sam_get_version(const uint8_t *data, uint8_t *version) {
    if (data == nullptr || version == nullptr)
        return kOperationFailed;
    Exchange x(0x80, 0x01, 0x00, 0x00);
    x.data(data, 64);
    x.send.LeFlag = 1;
    x.send.Le = 64;
    if (x.run() != 0 || x.resp.LenOut < 64)
        return kOperationFailed;
    memcpy(version, x.resp.DataOut, 64);
    return 0;
}

} // extern "C"
