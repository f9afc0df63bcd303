// The purse card in the contactless field: the wait for it and its
// authenticated block reads and writes.
#include "mifcardhandler.h"

#include <cstdio>
#include <cstring>

#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_nfc.h"
#include "pos_sys.h"
#include "singelmifare.h"

namespace purse {
namespace {

// Finds a contactless card and moves data blocks to and from it. select puts the card's UID into
// the PurseData, and the reads and writes need it there to authenticate, so select comes first.
// Each of them authenticates once, with the block's read or write key, and then works from the
// block number in the PurseData. The handlers share one reader descriptor, which select and
// cardExist open on demand.
constexpr uint32_t kCardWaitMs = 10000;
// Between two polls of the wait: the reader is asked 50 times a second,
// not as fast as the processor can, which leaves the terminal its time.
constexpr uint32_t kPollPauseMs = 20;
constexpr uint32_t kTargetBufferSize = 256;
constexpr int kKeyEsc = 27;
constexpr int32_t kNoCardPresent = -45;

void open_reader() {
    if (SingelMifare::ifd < 0)
        SingelMifare::initialize();
}

// 1 a card with a 4-byte UID answered (copied into uid), 0 none answered,
// -1 a card with another UID length answered.
int poll(uint8_t *uid) {
    uint8_t target[kTargetBufferSize];
    std::memset(target, 0, sizeof target);
    uint32_t length = sizeof target;
    if (compat_InListPassiveTarget(SingelMifare::ifd, 0, 0, 0, &length, target) != 0)
        return 0;
    // The answer holds the UID length at offset 4 and the UID from offset 5. Other lengths are
    // refused, since exactly four bytes are copied.
    if (target[4] != 4) {
        std::printf("error in uid_len : %d\n", target[4]);
        return -1;
    }
    if (uid != nullptr)
        std::memcpy(uid, target + 5, 4);
    return 1;
}

int32_t authenticate(PurseData &card, const uint8_t *key) {
    const int rc =
        mifare_one_authenticate(SingelMifare::ifd, card.block.blockNumber, card.block.type, key, card.serialNo);
    // A halted card stays silent until it is woken or reset, so after a failure the caller has to
    // go through select again.
    if (rc != 0) {
        std::printf("mifare authentication of block %u failed: %d\n", card.block.blockNumber, rc);
        mifare_one_halt(SingelMifare::ifd);
        return EEr_MIF_AuthByKey;
    }
    return 0;
}

int32_t read_one(PurseData &card, uint8_t *out) {
    const int rc = mifare_one_read_block(SingelMifare::ifd, card.block.blockNumber, out);
    if (rc != 0) {
        std::printf("mifare read of block %u failed: %d\n", card.block.blockNumber, rc);
        mifare_one_halt(SingelMifare::ifd);
        return EEr_MIF_ReadBlock;
    }
    return 0;
}

int32_t write_one(PurseData &card, const uint8_t *data) {
    std::printf("mifare write of block %u, key type %u\n", card.block.blockNumber, card.block.type);
    const int rc = mifare_one_write_block(SingelMifare::ifd, card.block.blockNumber, data);
    if (rc != 0) {
        std::printf("mifare write of block %u failed: %d\n", card.block.blockNumber, rc);
        mifare_one_halt(SingelMifare::ifd);
        return EEr_MIF_WriteBlock;
    }
    return 0;
}

} // namespace

MifCardHandler::MifCardHandler() { std::memset(iserialnumber, 0, sizeof iserialnumber); }

int32_t MifCardHandler::select(PurseData &card, bool showMessage, bool withTimeout) {
    open_reader();
    std::memset(card.serialNo, 0, sizeof card.serialNo);
    const uint32_t start = sysGetTimerCount();
    if (showMessage) {
        show_message(0, 6, 64, EMessage_kart);
        lcdFlip();
    }
    iso14443_reset_picc(SingelMifare::ifd);
    for (;;) {
        if (sysGetTimerCount() - start > kCardWaitMs)
            return EEr_CardNotFound;
        // The key comes before the poll: Esc wins over a card arriving in
        // the same instant.
        if (kbhit() && kbGetKey() == kKeyEsc)
            return EEr_Canceled;
        // A card with another UID length is treated like no card, so with a timeout the wait goes
        // on.
        const int found = poll(card.serialNo);
        if (found == 1) {
            std::printf("mifare card found\n");
            return 0;
        }
        if (!withTimeout)
            break;
        sysDelayMs(kPollPauseMs);
    }
    return 0;
}

int32_t MifCardHandler::readBlock(PurseData &card, uint8_t *dataRead) {
    const int32_t rc = authenticate(card, card.block.keyRead);
    if (rc != 0)
        return rc;
    return read_one(card, dataRead);
}

int32_t MifCardHandler::readThreeBlock(PurseData &card) {
    // One authentication serves all three blocks, so they must lie in the same sector. The block
    // number moves on after each success: from 4 it ends at 7, and a failure at the second block
    // leaves it at 5, so set it again before repeating.
    const int32_t rc = authenticate(card, card.block.keyRead);
    if (rc != 0)
        return rc;
    for (int i = 0; i < 3; ++i) {
        const int32_t r = read_one(card, card.block.dataBlock[i]);
        if (r != 0)
            return r;
        ++card.block.blockNumber;
    }
    return 0;
}

int32_t MifCardHandler::writeBlock(PurseData &card, const uint8_t *dataWrite) {
    const int32_t rc = authenticate(card, card.block.keyWrite);
    if (rc != 0)
        return rc;
    return write_one(card, dataWrite);
}

int32_t MifCardHandler::writeThreeBlock(PurseData &card) {
    const int32_t rc = authenticate(card, card.block.keyWrite);
    if (rc != 0)
        return rc;
    // Blocks written before a failure stay written, and the block number then points at the one
    // that failed.
    for (int i = 0; i < 3; ++i) {
        const int32_t r = write_one(card, card.block.dataBlock[i]);
        if (r != 0)
            return r;
        ++card.block.blockNumber;
    }
    return 0;
}

int32_t MifCardHandler::cardExist(uint32_t timeInterval) {
    static unsigned int lastTime = 0;
    if (timeInterval != 0) {
        const uint32_t now = sysGetTimerCount();
        // The last poll time is shared by all handlers. With an interval of 500 and a poll at
        // 1000, a call at 1300 gets EEr_Canceled without asking the reader, and one at 1500 polls
        // again.
        if (now - lastTime < timeInterval)
            return EEr_Canceled;
        lastTime = now;
    }
    open_reader();
    // A card with another UID length still counts as present here.
    return poll(nullptr) != 0 ? 0 : kNoCardPresent;
}

} // namespace purse
