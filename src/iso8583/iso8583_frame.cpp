// The payment switch's frame header, the common field-48 items, the PIN
// block and the MAC of field 64.
#include "iso8583.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display_texts.h"
#include "displaylanguage.h"
#include "globaldefinitions.h"
#include "multimessagedisplay.h"
#include "ped.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "stringplus.h"
#include "taskdisplay.h"
#include "tools.h"

namespace {

// PIN key slot filled by the registration reply; the accepted PIN length.
const uint32_t kPinKeySlot = 2;
const char *const kPinLengths = "4";
// MAC key slot of the replies.
const uint32_t kReplyMacSlot = 2;

// Puts one decimal digit in each half of a byte, so 4 and 2 give 0x42. Neither digit is
// range-checked here; callers must pass 0 to 9.
uint8_t bcdPair(int tens, int units) { return static_cast<uint8_t>((tens << 4) | units); }

// The MAC of length bytes (already a multiple of 8, or copied into a zero
// padded buffer) into an 8-byte result; the PIN pad's code.
int padAndMac(const uint8_t *data, uint32_t length, uint32_t type, uint8_t result[8], bool *allocFailed)
{
    *allocFailed = false;
    // Zeroed before anything can fail, so a caller finds defined bytes on the paths that return
    // without a MAC.
    std::memset(result, 0, 8);
    // Rounds up to the next multiple of 8: 13 becomes 16, while 16 and 0 stay as they are.
    const uint32_t padded = (length + 7u) / 8u * 8u;
    // An aligned message goes to the PIN pad straight from the caller's buffer; only an uneven one
    // needs the copy below.
    if (padded == length)
        return ped_get_mac(type, PED_MAC_X919, length, data, result);
    uint8_t *buffer = new (std::nothrow) uint8_t[padded];
    if (buffer == nullptr) {
        *allocFailed = true;
        return -1;
    }
    // Clearing comes before the copy, so the bytes behind the message are the zero padding the MAC
    // is computed over.
    std::memset(buffer, 0, padded);
    std::memcpy(buffer, data, length);
    const int rc = ped_get_mac(type, PED_MAC_X919, padded, buffer, result);
    delete[] buffer;
    return rc;
}

} // namespace

int iso8583_add_field48_item(uint8_t *item, uint32_t capacity, uint32_t *used, uint8_t tag, const void *value,
                             uint32_t valueLength)
{
    if (item == nullptr || used == nullptr || (value == nullptr && valueLength != 0))
        return EEr_InvalidPointer;
    const uint32_t counted = valueLength + 1; // the tag and the value
    // The length byte holds two BCD digits, hence the limit of 99 and a longest value of 98 bytes.
    if (counted > 99)
        return EEr_InvalidArgument;
    // The first test must stay in front: with *used above capacity the unsigned subtraction would
    // wrap to a huge free space. The extra 1 is the length byte, which counted leaves out.
    if (*used > capacity || capacity - *used < counted + 1)
        return EEr_SmallBuffer;
    uint8_t *at = item + *used;
    // A 12-byte value gives counted 13, so the length byte is 0x13 and *used advances by 14.
    at[0] = bcdPair(static_cast<int>(counted / 10), static_cast<int>(counted % 10));
    at[1] = tag;
    if (valueLength != 0)
        std::memcpy(at + 2, value, valueLength);
    *used += counted + 1;
    return ESuccess;
}

int iso8583_make_common_field48(uint8_t *buffer, uint32_t capacity)
{
    char serial[16] = {0};
    sysReadSN(serial);
    serial[8] = '\0'; // the platform gives up to 8 characters
    const char *version = Display_getVersionString();
    // Starts at 0, so these items take the front of the buffer; further items are appended from
    // the returned count. The first item that fails stops the rest, and its code is returned.
    uint32_t used = 0;
    int rc = iso8583_add_field48_item(buffer, capacity, &used, 0x01, serial, static_cast<uint32_t>(std::strlen(serial)));
    if (rc == ESuccess)
        rc = iso8583_add_field48_item(buffer, capacity, &used, 0x02, version,
                                      static_cast<uint32_t>(std::strlen(version)));
    if (rc == ESuccess)
        rc = iso8583_add_field48_item(buffer, capacity, &used, 0x03, "0", 1);
    if (rc == ESuccess)
        rc = iso8583_add_field48_item(buffer, capacity, &used, 0x15, "2", 1);
    return rc == ESuccess ? static_cast<int>(used) : rc;
}

int iso8583_pin_account(const char *cardNumber, uint32_t length, char *account)
{
    if (cardNumber == nullptr || account == nullptr)
        return EEr_InvalidPointer;
    if (length < 16 || length > 19)
        return EEr_InvalidFormat;
    // "0000" and the 12 digits in front of the check digit.
    std::memcpy(account, "0000", 4);
    // With 16 digits the copy starts at index 3 and ends at index 14; with 19 it runs from 6 to
    // 17. Either way the last digit is left out.
    std::memcpy(account + 4, cardNumber + length - 13, 12);
    account[16] = '\0';
    return ESuccess;
}

int iso8583_make_pin(ISO8583Packet *p, uint8_t *pinBlock)
{
    if (p == nullptr || pinBlock == nullptr)
        return EEr_InvalidPointer;
    // The search is bounded by the array size, so a track text that lacks its terminator is not
    // read past its 38 bytes.
    const char *equals = static_cast<const char *>(std::memchr(p->tr2, '=', strnlen(p->tr2, sizeof p->tr2)));
    const int begin = equals == nullptr ? -1 : static_cast<int>(equals - p->tr2);
    char account[17];
    // The test for a missing separator comes first, because -1 cast to unsigned would become a
    // huge length.
    if (begin < 0 || iso8583_pin_account(p->tr2, static_cast<uint32_t>(begin), account) != ESuccess) {
        std::printf("invalid format !!!!!!!!!!!!!!!!!!!!!! \n\r str2_begin is %d \n\r", begin);
        std::fflush(stdout);
        return EEr_InvalidFormat;
    }

    lcdCls();
    show_message(0, 0, 0x40, EMessage_ramz_kart);
    show_message(0, 2, 0x40, EMessage_only_customer);
    // Other message types add no line of their own and show just the two prompts above.
    if (p->message_type == EMessageType_BalanceInquiry) {
        show_message(0, 4, 0x40, EMessage_balance_fee);
    } else if (p->message_type == EMessageType_Sale) {
        char formatted[32] = {0};
        helper::Tools().helper_print_number(formatted, p->amount);
        char line[64];
        if (GlobalDefinitions::curLang == LangPrnt_English)
            std::snprintf(line, sizeof line, "%s Rials", formatted);
        else
            std::snprintf(line, sizeof line, "%s %s", formatted, display_texts::kFaRial);
        // Measures the amount without its currency word. Above 13 characters the line is drawn at
        // row 7 after selecting font 8, otherwise at row 4.
        if (std::strlen(formatted) > 13) {
            setFontForLanguage(8);
            lcdDisplayMulLang(0, 7, 0x40, line);
            setFontForLanguage(-1);
        } else {
            lcdDisplayMulLang(0, 4, 0x40, line);
        }
    }
    lcdFlip();

    const int rc = ped_get_pin(kPinKeySlot, PED_PIN_ISO9564_0, kPinLengths, account, pinBlock);
    // Wiped before the result is looked at, so the card digits are cleared on failure as well as
    // success.
    std::memset(account, 0, sizeof account);
    if (rc != 0) {
        std::printf("Get PIN Block Error = %d\r\n", rc);
        std::fflush(stdout);
        return EEr_OperationCanceled;
    }
    return ESuccess;
}

int iso8583_make_mac(const uint8_t *data, char *mac, uint32_t length, uint32_t type)
{
    if (data == nullptr || mac == nullptr)
        return EEr_InvalidPointer;
    uint8_t result[8];
    bool allocFailed = false;
    const int rc = padAndMac(data, length, type, result, &allocFailed);
    // Returns with mac unwritten, unlike a PIN-pad failure, which fills it with eight "0"
    // characters.
    if (allocFailed)
        return -1;
    if (rc != 0)
        std::memset(result, 0, sizeof result);
    // Only the first four of the eight result bytes are used, two characters each: a first byte of
    // 0xA1 becomes "A1" in mac[0] and mac[1].
    for (int i = 0; i < 4; ++i)
        kx_itoXX(result[i], mac + 2 * i);
    return rc == 0 ? ESuccess : rc;
}

int iso8583_verify(ISO8583Packet *p)
{
    if (p == nullptr || p->frame == nullptr)
        return EEr_InvalidPointer;
    // A reply too short to hold its MAC, or longer than the buffer, was not
    // sent by the switch as a MAC'ed message.
    if (p->length < ISO8583_MAC_SIZE || p->length > ISO8583_FRAME_SIZE - ISO8583_FRAME_HEADER_SIZE)
        return EEr_ISO8583_MacNotVerified;
    uint8_t *message = p->frame + ISO8583_FRAME_HEADER_SIZE;
    // The MAC is taken as the last 8 bytes: with a length of 120 it starts at offset 112, and the
    // 112 bytes before it are recomputed. The length check above keeps this pointer inside the
    // message.
    uint8_t *field64 = message + p->length - ISO8583_MAC_SIZE;
    char received[ISO8583_MAC_SIZE];
    // Must precede the clearing below, which destroys the only other copy of the received
    // characters.
    std::memcpy(received, field64, sizeof received);
    std::memset(field64, 0, ISO8583_MAC_SIZE);

    char computed[ISO8583_MAC_SIZE];
    const int rc = iso8583_make_mac(message, computed, p->length - ISO8583_MAC_SIZE, kReplyMacSlot);
    if (rc == -1)
        return -1;
    // A PIN pad that failed computed nothing to compare with.
    if (rc != ESuccess)
        return EEr_ISO8583_MacNotVerified;
    // The characters are compared as they stand, so a MAC with lower-case hexadecimal letters does
    // not match.
    bool match = true;
    for (int i = 0; i < ISO8583_MAC_SIZE; ++i) {
        if (received[i] != computed[i]) {
            std::printf("i is %d original is %02X ver is %02X \n", i, static_cast<unsigned char>(received[i]),
                        static_cast<unsigned char>(computed[i]));
            match = false;
        }
    }
    std::fflush(stdout);
    return match ? static_cast<int>(ESuccess) : static_cast<int>(EEr_ISO8583_MacNotVerified);
}
