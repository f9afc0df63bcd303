// Older SAM commands, SAM tests, the SAM PIN and master-key reads and the
// partition key: kept with the command set, invoked by nothing in the
// terminal.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "defaults.h"
#include "errors.h"
#include "ped.h"
#include "pos_sys.h"
#include "private/samexchange.h"
#include "samcommands.h"
#include "singlesam.h"
#include "wipe.h"

// Zero until sam_encrypt_init fills it, so that must run before sam_do_encryption_test sends it.
APDU_SEND sam_encrypt_data;

using samdetail::command;
using samdetail::exchange;

namespace {

// Sends and copies `wanted` reply bytes into out on success.
int run(APDU_SEND a, int ifd, uint8_t *out, uint8_t wanted) { return exchange(a, ifd, out, wanted); }

// wanted serves twice: as the Le asked of the card and as the shortest reply exchange accepts.
int run_with_le(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t *data, uint8_t size, int ifd,
                uint8_t *out, uint8_t wanted) {
    APDU_SEND a = command(cla, ins, p1, p2, data, size);
    a.LeFlag = 1;
    a.Le = wanted;
    return run(a, ifd, out, wanted);
}

// A 4-digit PIN of the deployment values; false when missing or malformed.
bool deployment_pin(const char *name, char pin[5]) {
    std::string value;
    bool found = false;
    try {
        found = purse::database::defaultText(name, value);
    } catch (const std::exception &) {
        std::printf("deployment values not readable\n");
    }
    // Refuses "123" and "12a4" alike, leaving pin untouched. The digits matter to verify_pin,
    // which subtracts '0' from each character.
    if (!found || value.size() != 4 || value.find_first_not_of("0123456789") != std::string::npos) {
        purse::wipe(&value[0], value.size());
        return false;
    }
    std::memcpy(pin, value.data(), 4);
    pin[4] = '\0';
    purse::wipe(&value[0], value.size());
    return true;
}

} // namespace

int sam_change_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return run(command(0x80, 0x03, 0x00, 0x00, dataIn, dataSize), SingleSam::ifd_sam1, dataOut, returnDataSize);
}

int sam_balance(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return run_with_le(0x80, 0x75, 0x00, 0x00, dataIn, dataSize, SingleSam::ifd_sam1, dataOut, returnDataSize);
}

int sam_charge_no_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return run_with_le(0x80, 0x30, 0x00, 0x00, dataIn, dataSize, SingleSam::ifd_smart_card, dataOut,
                       returnDataSize);
}

// Shares instruction 50 with sam_buy_no_pin; P2 is 3 here and 6 there.
int sam_buy_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return run_with_le(0x80, 0x50, 0x00, 0x03, dataIn, dataSize, SingleSam::ifd_sam1, dataOut, returnDataSize);
}

int sam_buy_no_pin(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut, uint8_t returnDataSize) {
    return run_with_le(0x80, 0x50, 0x00, 0x06, dataIn, dataSize, SingleSam::ifd_sam1, dataOut, returnDataSize);
}

int sam_buy_no_pin_fast(uint8_t *dataIn, uint8_t dataSize, uint8_t *dataOut) {
    return run_with_le(0x80, 0x55, 0x00, 0x00, dataIn, dataSize, SingleSam::ifd_sam1, dataOut, 3);
}

// Sends without exchange, which would wipe the reply; here the caller gets the whole of resp and
// checks its length itself.
int sam_do_decryption_test(uint8_t *dataIn, uint8_t length, APDU_RESP *resp) {
    if (resp == nullptr)
        return EEr_InvalidPointer;
    APDU_SEND a = command(0x80, 0x04, 0x01, 0x00, dataIn, length);
    a.LeFlag = 1;
    a.Le = length;
    return send_apdu_sam_mod(a, resp, SingleSam::ifd_sam1);
}

void sam_encrypt_init() {
    // Fixed test data: the SAM's answer to it identifies its cipher key.
    uint8_t test[32];
    for (uint8_t i = 0; i < sizeof test; ++i)
        test[i] = i;
    // command copies the 32 bytes, 00 to 1F, into the frame, so the local array may go out of
    // scope.
    sam_encrypt_data = command(0x80, 0x04, 0x02, 0x00, test, sizeof test);
    sam_encrypt_data.LeFlag = 1;
    sam_encrypt_data.Le = 32;
}

// Sends without exchange, which would wipe the shared frame's data after the first test.
int sam_do_encryption_test(APDU_RESP *resp) {
    if (resp == nullptr)
        return EEr_InvalidPointer;
    return send_apdu_sam_mod(sam_encrypt_data, resp, SingleSam::ifd_sam1);
}

// Null data sends an empty command, while 64 reply bytes are still required.
int sam_get_version(uint8_t *data, uint8_t *dataOut) {
    return run_with_le(0x80, 0x01, 0x00, 0x00, data, data == nullptr ? 0 : 64, SingleSam::ifd_sam1, dataOut, 64);
}

int sam_get_version_init() { return -1; }

int sam_decrypt_init() { return 0; }

int verify_pin(int samnumber) {
    char pin[5] = {0};
    if (!deployment_pin("sam_pin", pin))
        return EEr_OperationFailed;
    // Packs two digits into each byte: PIN 1234 becomes 0x12 0x34.
    uint8_t bcd[2] = {static_cast<uint8_t>((pin[0] - '0') << 4 | (pin[1] - '0')),
                            static_cast<uint8_t>((pin[2] - '0') << 4 | (pin[3] - '0'))};
    purse::wipe(pin, sizeof pin);
    APDU_SEND a = command(0x80, 0x20, 0x00, 0x03, bcd, sizeof bcd);
    purse::wipe(bcd, sizeof bcd);
    return run(a, samnumber, nullptr, 0);
}

int sam_v2_get_masterKeyOnline() {
    char pin[5] = {0};
    if (!deployment_pin("charge_card_pin", pin))
        return EEr_OperationFailed;
    // The PIN goes out as characters here, not packed as in verify_pin: 1234 is sent as 31 32 33
    // 34.
    APDU_SEND verify = command(0xA0, 0x20, 0x00, 0x00, reinterpret_cast<const uint8_t *>(pin), 4);
    purse::wipe(pin, sizeof pin);
    int rc = run(verify, SingleSam::ifd_smart_card, nullptr, 0);
    std::printf("master card PIN %s\n", rc == 0 ? "accepted" : "refused");
    if (rc != 0)
        return rc;
    // Reached only with an accepted PIN; a refusal has already returned, without the wait.
    sysDelayMs(2000);
    // part goes out as P1, 0 and then 1; a failure of the first leaves the second unasked.
    for (uint8_t part = 0; part < 2; ++part) {
        rc = run(command(0xA0, 0xCA, part, 0x00, nullptr, 0), SingleSam::ifd_smart_card, nullptr, 0);
        std::printf("master key part %u %s\n", static_cast<unsigned>(part), rc == 0 ? "read" : "failed");
        if (rc != 0)
            return rc;
    }
    return 0;
}

// data must hold 8 bytes and partition_key must have room for 16. One block is encrypted, then its
// 8 bytes are spread over both halves of the key.
int get_partitions_key(char *partition_key, int partitionNumber, char *data) {
    if (partition_key == nullptr || data == nullptr)
        return EEr_InvalidPointer;
    const uint8_t iv[8] = {0};
    uint8_t out[8] = {0};
    // The key index is the partition number plus 4, so partition 1 uses key 5.
    const int rc = ped_tdea(PED_TDEA_ENCRYPT, PED_KEY_PIN, static_cast<uint32_t>(partitionNumber + 4), iv, 8, data,
                            out);
    if (rc != 0) {
        std::printf("partition key: PIN pad error %d\n", rc);
        std::memset(partition_key, 0, 16);
        return rc;
    }
    // even gathers the XOR of bytes 0, 2, 4 and 6, odd that of bytes 1, 3, 5 and 7.
    uint8_t even = 0, odd = 0;
    for (int i = 0; i < 8; i += 2) {
        even ^= out[i];
        odd ^= out[i + 1];
    }
    // Each half is the block XORed with one of the two bytes. For a block 01 to 08, even is 00 and
    // odd is 08, so the halves begin with 01 and 09.
    for (int i = 0; i < 8; ++i) {
        partition_key[i] = static_cast<char>(out[i] ^ even);
        partition_key[8 + i] = static_cast<char>(out[i] ^ odd);
    }
    purse::wipe(out, sizeof out);
    return 0;
}
