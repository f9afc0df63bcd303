// The SAM inputs the card operations build and the SAM replies they decode:
// key entries, write orders, card numbers and the history block.
#include <cstdio>
#include <cstring>

#include "cardinterface.h"
#include "integerencoding.h"
#include "private/cardorders.h"
#include "pursejournal.h"
#include "stringplus.h"
#include "terminalid.h"
#include "tools.h"

namespace purse {
namespace {

// The limits a purchase input carries (Rials).
constexpr uint32_t kMaxDailyAmount = 100000;
constexpr uint32_t kMaxAmountWithoutPin = 40000;

// GET KEY reply entry: block number, key type, read key.
constexpr int kEntrySize = 10;
// Write order: block number, key type, write key, block data.
constexpr int kOrderSize = 24;

void take_key_entry(const uint8_t *entry, BlockData &block) {
    block.blockNumber = entry[0];
    block.type = entry[3];
    std::memcpy(block.keyRead, entry + 4, 6);
}

// The card date and time words of the operation's date-time. The card
// counts its years from 1390, the date-time from 1380.
void put_card_time(const DateTime &when, uint8_t *out) {
    helper::Tools tools;
    DateTime cardDate = when;
    cardDate.year = (when.year + 64u - 10u) & 0x3Fu;
    uint16_t date = 0, time = 0;
    tools.make_date1(&cardDate, &date);
    tools.make_time(&when, &time);
    IntegerEncoding::toLE(date, out);
    IntegerEncoding::toLE(time, out + 2);
}

// Bytes 0 to 107 of the purchase, charge and unblock inputs: UID, both
// groups as read, card date and time, terminal id.
void put_common_head(const PurseData &card, const PurseData &firstGroup, uint8_t *dataIn) {
    std::memcpy(dataIn, card.serialNo, 4);
    std::memcpy(dataIn + 4, firstGroup.block.dataBlock, 48);
    std::memcpy(dataIn + 52, card.block.dataBlock, 48);
    put_card_time(card.transactionDate, dataIn + 100);
    std::memcpy(dataIn + 104, terminalId, 4);
}

} // namespace

namespace cardorders {

void take(const uint8_t *order, BlockData &block) {
    block.blockNumber = order[0];
    block.type = order[1];
    std::memcpy(block.keyWrite, order + 2, 6);
    std::memcpy(block.dataBlock[1], order + 8, 16);
}

void takeHistory(const uint8_t *order, BlockData &block) {
    block.blockNumber = order[0];
    block.type = order[1];
    std::memcpy(block.keyRead, order + 2, 6);
}

bool decimal(const uint8_t *bcd, int count) {
    for (int i = 0; i < count; ++i)
        if ((bcd[i] >> 4) > 9 || (bcd[i] & 0x0F) > 9)
            return false;
    return true;
}

} // namespace cardorders

int32_t CardInterface::buildDataNewBuy(PurseData &card, uint8_t *dataIn, bool sendRestrictedValues) {
    std::memset(dataIn, 0, 122);
    put_common_head(card, idata, dataIn);
    std::memcpy(dataIn + 108, card.pin, 2);
    std::memcpy(dataIn + 110, card.amount + 1, 4);
    if (sendRestrictedValues) {
        IntegerEncoding::toLE(kMaxDailyAmount, dataIn + 114);
        IntegerEncoding::toLE(kMaxAmountWithoutPin, dataIn + 118);
    }
    return 0;
}

int32_t CardInterface::buildDataNewCharge(PurseData &card, uint8_t *dataLicence, uint8_t *dataIn) {
    std::memset(dataIn, 0, 120);
    put_common_head(card, idata, dataIn);
    // The charge card's serial, 8 hexadecimal characters, as 4 bytes.
    for (int i = 0; i < 4; ++i)
        kx_XXtoi(ChargeTransaction::samID + 2 * i, dataIn + 108 + i);
    std::memcpy(dataIn + 112, card.amount + 1, 4);
    std::memcpy(dataIn + 116, dataLicence, 4);
    return 0;
}

int32_t CardInterface::buildDataNewBalance(PurseData &card, uint8_t *dataIn) {
    std::memset(dataIn, 0, 52);
    std::memcpy(dataIn, card.serialNo, 4);
    std::memcpy(dataIn + 4, idata.block.dataBlock, 48);
    return 0;
}

int32_t CardInterface::buildDataNewChangePin(PurseData &card, uint8_t *dataIn, uint8_t *retPin) {
    buildDataNewBalance(card, dataIn);
    std::memcpy(dataIn + 52, retPin, 4);
    return 0;
}

int32_t CardInterface::parseKeyBuy(const uint8_t *dataRead, BlockData &data) {
    take_key_entry(dataRead, idata.block);
    take_key_entry(dataRead + kEntrySize, data);
    return 0;
}

int32_t CardInterface::parseKeyCharge(const uint8_t *dataRead, BlockData &data) { return parseKeyBuy(dataRead, data); }

int32_t CardInterface::parseKeyBalance(const uint8_t *dataRead) {
    take_key_entry(dataRead, idata.block);
    return 0;
}

int32_t CardInterface::parseKeyChangePin(const uint8_t *dataRead) { return parseKeyBalance(dataRead); }

int32_t CardInterface::parsBuyNew(const uint8_t *dataRead, BlockData &block, CardData &card) {
    cardorders::take(dataRead, idata.block);
    cardorders::take(dataRead + kOrderSize, block);
    cardorders::take(dataRead + 2 * kOrderSize, isabeghe.block);
    // Reply bytes 83 to 92, after the status byte.
    getPan(dataRead + 82, card.pan);
    return 0;
}

int32_t CardInterface::parsOnblockNew(const uint8_t *dataRead, BlockData &, CardData &) {
    cardorders::take(dataRead, idata.block);
    return 0;
}

int32_t CardInterface::getPan(const uint8_t *dataRead, char *pan) {
    char digits[20];
    for (int i = 0; i < 10; ++i) {
        digits[2 * i] = static_cast<char>('0' + (dataRead[i] >> 4));
        digits[2 * i + 1] = static_cast<char>('0' + (dataRead[i] & 0x0F));
    }
    std::memcpy(pan, digits + 1, 19);
    pan[19] = '\0';
    return 20;
}

int32_t CardInterface::makeFromHistory(uint8_t *in_buff, char *out_buff) {
    const uint32_t when = IntegerEncoding::fromLE32(in_buff);
    const unsigned day = when & 0x1F;
    const unsigned month = (when >> 5) & 0x0F;
    const unsigned second = (when >> 16) & 0x3F;
    const unsigned minute = (when >> 22) & 0x3F;
    const unsigned hour = (when >> 28) & 0x0F;
    // Byte 7: bit 0 is the kind (set: a purchase, 1; clear: a charge, 2);
    // its upper four bits are not part of the amount either.
    const unsigned kind = (in_buff[7] & 0x01) ? 1 : 2;
    uint8_t amountBytes[4];
    std::memcpy(amountBytes, in_buff + 4, 4);
    amountBytes[3] &= 0x0E;
    const uint32_t amount = IntegerEncoding::fromLE32(amountBytes);
    const uint32_t balance = IntegerEncoding::fromLE32(in_buff + 8);
    char terminal[9] = {0};
    for (int i = 0; i < 4; ++i)
        kx_itoXX(in_buff[12 + i], terminal + 2 * i);
    std::snprintf(out_buff, 50, "%u,%02u%02u,%02u%02u%02u,%u,%u,%s", kind, month, day, hour, minute, second, amount,
                  balance, terminal);
    return 0;
}

} // namespace purse
