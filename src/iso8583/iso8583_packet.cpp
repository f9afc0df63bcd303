// The request record, the counters and totals of the open batch, and the
// batch-upload file.
#include "iso8583.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "crashpoint.h"
#include "settings.h"
#include "utility/encryption.h"

namespace {

const char *const kSection = "psp";
const int kStanMax = 999999;
const int kBatchMax = 999999;
const uint64_t kTotalMax = 999999999999ull; // 12 digits of the totals block
const int kCountMax = 999;                  // 3 digits of the totals block

// Six-digit counters run 1 .. max and then 1 again.
int stepCounter(int value, int step, int max)
{
    if (step == 0)
        return value;
    long long v = (static_cast<long long>(value) - 1 + step) % max;
    if (v < 0)
        v += max;
    return static_cast<int>(v + 1);
}

// Commits the settings file and reads it back; 0 or the store's code.
int commitAndReload()
{
    const int rc = ini_commit();
    if (rc < 0)
        return rc;
    ini_reinit();
    return 0;
}

// A decimal text of 1 to maxDigits digits as a number.
bool parseDigits(const char *text, size_t maxDigits, uint64_t *value)
{
    const size_t n = strnlen(text, maxDigits + 1);
    if (n == 0 || n > maxDigits)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    *value = v;
    return true;
}

// A key that is not there at all: a batch that never counted starts from 0.
bool missingKey(int rc)
{
    return rc == EEr_Ini_SectionNotFound || rc == EEr_Ini_ValueNotFound;
}

// A stored counter of up to maxDigits digits. A missing key or an empty value
// reads as 0; any other text is refused (-20), so that a damaged total is
// reported and never overwritten by a count from 0; a store that cannot be
// read gives its code.
int readStoredNumber(const char *name, size_t maxDigits, uint64_t *value)
{
    char text[24] = {0};
    *value = 0;
    const int rc = ini_get_string(kSection, name, text, sizeof text);
    if (missingKey(rc))
        return ESuccess;
    if (rc < 0) {
        std::printf("\n\r ini_get_string error %s %d \n\r", name, rc);
        std::fflush(stdout);
        return rc;
    }
    if (text[0] == '\0')
        return ESuccess;
    if (!parseDigits(text, maxDigits, value)) {
        std::printf("\n\r stored %s is not a number \n\r", name);
        std::fflush(stdout);
        return EEr_InvalidFormat;
    }
    return ESuccess;
}

int readTotal(uint64_t *total, size_t maxChars)
{
    return readStoredNumber("amount", maxChars, total);
}

int readCount(int *count)
{
    uint64_t v = 0;
    *count = 0;
    const int rc = readStoredNumber("count", 9, &v);
    if (rc == ESuccess)
        *count = static_cast<int>(v);
    return rc;
}

// Copies the text between two commas into a field of capacity bytes; false
// when it does not fit.
bool copyPiece(const char *from, const char *to, char *field, size_t capacity)
{
    const size_t n = static_cast<size_t>(to - from);
    if (n >= capacity)
        return false;
    std::memcpy(field, from, n);
    field[n] = '\0';
    return true;
}

// The batch-upload reader's open stream, kept from one record to the next.
FILE *fileptr = nullptr;
bool fileAlreadyOpened = false;

void closeBatchUpload()
{
    if (fileptr != nullptr)
        std::fclose(fileptr);
    fileptr = nullptr;
    fileAlreadyOpened = false;
}

// The file lists the batch's card numbers: its owner's only, also when an
// older build left it readable by others.
void narrowMode(FILE *f)
{
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && (st.st_mode & 077) != 0 && fchmod(fileno(f), st.st_mode & 0600) != 0)
        std::printf("batch upload file mode not narrowed\r\n");
}

// The batch-upload file opened for appending, created readable and
// writable by its owner only.
FILE *openForAppending()
{
    const int fd = open(ISO8583_BATCH_UPLOAD_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "ab");
    if (f == nullptr)
        close(fd);
    return f;
}

// Appends the whole record and flushes it to the disk; on any failure the
// file is cut back to its old size so that no half record stays behind.
// *oldSize: the file's size before.
bool appendRecord(const char *record, size_t length, off_t *oldSize)
{
    FILE *f = openForAppending();
    if (f == nullptr) {
        std::printf("file does not exist .. try to create\r\n");
        std::fflush(stdout);
        f = openForAppending();
        if (f == nullptr)
            return false;
    }
    narrowMode(f);
    struct stat st;
    const bool sized = fstat(fileno(f), &st) == 0;
    *oldSize = sized ? st.st_size : 0;
    bool ok = sized && std::fwrite(record, 1, length, f) == length && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (!ok && sized) {
        std::clearerr(f);
        if (ftruncate(fileno(f), st.st_size) != 0)
            std::printf("batch upload file could not be restored\r\n");
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

} // namespace

ISO8583Packet *iso8583_new_packet()
{
    ISO8583Packet *p = new (std::nothrow) ISO8583Packet;
    uint8_t *frame = new (std::nothrow) uint8_t[ISO8583_FRAME_SIZE];
    if (p == nullptr || frame == nullptr) {
        delete p;
        delete[] frame;
        std::printf("p is NULL \n\r");
        std::fflush(stdout);
        return nullptr;
    }
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    p->frame = frame;
    iso8583_reset(p);
    return p;
}

int iso8583_reset(ISO8583Packet *p)
{
    if (p == nullptr)
        return EEr_InvalidPointer;
    std::memset(p->pin, 0, sizeof p->pin);
    std::memset(p->tr2, 0, sizeof p->tr2);
    std::memset(p->stan, 0, sizeof p->stan);
    std::memset(p->refNumber, 0, sizeof p->refNumber);
    std::memset(p->authResp, 0, sizeof p->authResp);
    std::memset(p->amount, 0, sizeof p->amount);
    std::memset(p->additional1, 0, sizeof p->additional1);
    std::memset(p->additional2, 0, sizeof p->additional2);
    std::memset(p->additional3, 0, sizeof p->additional3);
    std::memset(p->addMessage, 0, sizeof p->addMessage);
    if (p->frame != nullptr)
        std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    dt_reset(&p->jalaliDateTime);
    dt_reset(&p->greDateTime);
    return ESuccess;
}

int iso8583_free_packet(ISO8583Packet *p)
{
    if (p == nullptr)
        return EEr_InvalidPointer;
    delete[] p->frame;
    delete p;
    return ESuccess;
}

int iso8583_get_stan(char *stan, int value_add)
{
    if (stan == nullptr)
        return EEr_InvalidPointer;
    int value = 0;
    const int rc = ini_get_int(kSection, "stan", &value);
    if (rc < 0) {
        std::printf("\n\r ini_get_string error %d \n\r", rc);
        std::fflush(stdout);
        value = 0;
    }
    // A value outside the six digits (an older file) is folded back in.
    if (value < 0)
        value = 0;
    else if (value > kStanMax)
        value = (value - 1) % kStanMax + 1;
    int result = rc < 0 ? rc : ESuccess;
    if (value_add != 0) {
        const int previous = value;
        value = stepCounter(value, value_add, kStanMax);
        int wrc = ini_set_int(kSection, "stan", value);
        if (wrc >= 0)
            wrc = commitAndReload();
        if (wrc < 0) {
            // A trace number that is not on the disk would be given out
            // again after a restart: it is not given out at all.
            ini_reinit();
            std::printf("\n\r stan not stored %d \n\r", wrc);
            std::fflush(stdout);
            value = previous;
            result = EEr_OperationFailed;
        }
        helper::crash::at("stan_stored");
    }
    std::snprintf(stan, 7, "%06d", value);
    return result;
}

int iso8583_get_batchNO(char *batchNO)
{
    if (batchNO == nullptr)
        return EEr_InvalidPointer;
    int value = 1;
    const int rc = ini_get_int(kSection, "batch", &value);
    if (rc < 0) {
        std::printf("\n\r ini_get_int error batch %d \n\r", rc);
        std::fflush(stdout);
        value = 1;
    }
    if (value < 0 || value > kBatchMax)
        value = 1;
    std::snprintf(batchNO, 7, "%06d", value);
    return rc < 0 ? rc : ESuccess;
}

int iso8583_inc_batchNO()
{
    int value = 1;
    const int rc = ini_get_int(kSection, "batch", &value);
    if (rc < 0) {
        std::printf("\n\r ini_get_int error batch %d \n\r", rc);
        std::fflush(stdout);
        value = 1;
    }
    if (value < 0 || value > kBatchMax)
        value = 1;
    value = stepCounter(value, 1, kBatchMax);
    int wrc = ini_set_int(kSection, "batch", value);
    if (wrc >= 0)
        wrc = commitAndReload();
    if (rc < 0)
        return rc;
    return wrc < 0 ? wrc : ESuccess;
}

namespace {

// Checks that the totals can take one more amount: the amount and the stored
// total and count read, *total and *count set. 0, -20 for an amount that is
// not 1 to 12 digits, a stored value that is no number, or totals that would
// pass the settlement's digits; or the store's code.
int checkTotals(const char *new_amount_str, uint64_t *amount, uint64_t *total, int *count)
{
    if (!parseDigits(new_amount_str, 12, amount))
        return EEr_InvalidFormat;
    const int rcAmount = readTotal(total, 14);
    if (rcAmount < 0)
        return rcAmount;
    const int rcCount = readCount(count);
    if (rcCount < 0)
        return rcCount;
    // A total or count that would no longer fit the settlement's totals is
    // refused rather than cut: the batch must add up at the switch.
    if (*total > kTotalMax - *amount || *count < 0 || *count == 0x7FFFFFFF)
        return EEr_InvalidFormat;
    return ESuccess;
}

// Adds one amount to the totals: 0, the error of checkTotals (nothing
// changed), or the store's code (nothing changed in the file).
int updateTotals(const char *new_amount_str)
{
    uint64_t amount = 0, total = 0;
    int count = 0;
    const int rc = checkTotals(new_amount_str, &amount, &total, &count);
    if (rc < 0)
        return rc;
    total += amount;
    count += 1;

    char totalText[16];
    std::snprintf(totalText, sizeof totalText, "%" PRIu64, total);
    char lastText[13];
    std::snprintf(lastText, sizeof lastText, "%s", new_amount_str);
    int wrc = ini_set_string(kSection, "lastamount", lastText);
    if (wrc >= 0)
        wrc = ini_set_string(kSection, "amount", totalText);
    if (wrc >= 0)
        wrc = ini_set_int(kSection, "count", count);
    if (wrc >= 0)
        wrc = ini_commit();
    if (wrc < 0) {
        ini_reinit(); // drop the half-made edit
        return wrc;
    }
    std::printf("new amount is %lld \n\r ", static_cast<long long>(total));
    std::printf("new count is %d \n\r ", count);
    std::fflush(stdout);
    return ESuccess;
}

} // namespace

int iso8583_totalsAccept(const char *amount)
{
    if (amount == nullptr)
        return EEr_InvalidPointer;
    uint64_t value = 0, total = 0;
    int count = 0;
    return checkTotals(amount, &value, &total, &count);
}

int iso8583_amountUpdate(const char *new_amount_str)
{
    if (new_amount_str == nullptr)
        return EEr_InvalidPointer;
    return updateTotals(new_amount_str);
}

int iso8583_amountReset()
{
    int rc = ini_set_string(kSection, "amount", "0");
    if (rc >= 0)
        rc = ini_set_int(kSection, "count", 0);
    if (rc >= 0)
        rc = commitAndReload();
    return rc < 0 ? rc : ESuccess;
}

int iso8583_maketotalblock(char *data)
{
    if (data == nullptr)
        return EEr_InvalidPointer;
    data[0] = '\0';
    uint64_t total = 0;
    int count = 0;
    const int rcAmount = readTotal(&total, 12);
    if (rcAmount == EEr_InvalidFormat)
        return rcAmount;
    const int rcCount = readCount(&count);
    if (rcCount == EEr_InvalidFormat)
        return rcCount;
    if (count < 0 || count > kCountMax || total > kTotalMax)
        return EEr_InvalidFormat;
    std::snprintf(data, 31, "%03d%012" PRIu64 "000000000000000", count, total);
    return ESuccess;
}

int iso8583_get_pan(const char *tr2, char *pan)
{
    if (tr2 == nullptr || pan == nullptr)
        return EEr_InvalidPointer;
    // Look no further than the longest card number a track can carry.
    size_t n = 0;
    while (n < 20 && tr2[n] != '\0' && tr2[n] != '=')
        ++n;
    if (n >= 20 || tr2[n] != '=')
        return EEr_InvalidFormat;
    const size_t keep = n > 16 ? 16 : n;
    std::memcpy(pan, tr2, keep);
    pan[keep] = '\0';
    return ESuccess;
}

namespace {

// The batch-upload record of an approved purchase: 0, or -1 when it cannot
// be made or written (reported without the card number; the file keeps only
// whole records).
int appendBatchUploadRecord(const ISO8583Packet *p)
{
    char pan[17];
    if (iso8583_get_pan(p->tr2, pan) != ESuccess) {
        std::printf("batch upload record not written: no card number in track 2\r\n");
        std::fflush(stdout);
        return -1;
    }
    // A comma would split the record into more pieces than the reader takes.
    if (strnlen(p->refNumber, sizeof p->refNumber) >= sizeof p->refNumber ||
        std::strchr(p->refNumber, ',') != nullptr) {
        std::memset(pan, 0, sizeof pan);
        std::printf("batch upload record not written: reference number unusable\r\n");
        std::fflush(stdout);
        return -1;
    }
    // The card number rests in the file enciphered under the stored-data key.
    char encrypted[49];
    const bool enciphered = purse::database::utility::Encryption::encryptPan(pan, encrypted);
    std::memset(pan, 0, sizeof pan);
    if (!enciphered) {
        std::printf("batch upload record not written: card number cannot be enciphered\r\n");
        std::fflush(stdout);
        return -1;
    }
    char text[128];
    const int length = std::snprintf(text, sizeof text, ",000000,%s,%s,%s,\r\n", encrypted, p->amount, p->refNumber);
    if (length <= 0 || length > 99) {
        std::printf("batch upload record not written: record too long\r\n");
        std::fflush(stdout);
        return -1;
    }
    char record[132];
    const int total = std::snprintf(record, sizeof record, "%02d%s", length, text);
    off_t oldSize = 0;
    if (!appendRecord(record, static_cast<size_t>(total), &oldSize)) {
        std::printf("batch upload record not written: file cannot be appended to\r\n");
        std::fflush(stdout);
        return -1;
    }
    return ESuccess;
}

} // namespace

int iso8583_approve(ISO8583Packet *p)
{
    if (p == nullptr)
        return EEr_InvalidPointer;
    // The switch has approved: the totals move first, whatever becomes of
    // the batch-upload record, so that the batch adds up at the switch.
    const int rc = iso8583_amountUpdate(p->amount);
    if (rc < 0)
        return rc;
    helper::crash::at("totals_stored");
    if (p->message_type != EMessageType_Sale)
        return ESuccess;
    return appendBatchUploadRecord(p);
}

int iso8583_getbatchuploaddata(ISO8583Packet *p, char *pc, char *pan)
{
    if (p == nullptr || pc == nullptr || pan == nullptr)
        return EEr_InvalidPointer;
    std::printf("inside of iso8583_getbatchuploaddata  \r");
    std::fflush(stdout);
    if (!fileAlreadyOpened) {
        fileptr = std::fopen(ISO8583_BATCH_UPLOAD_FILE, "rb");
        if (fileptr == nullptr)
            return EEr_ISO8583_noDataForBatchUpload;
        narrowMode(fileptr);
        fileAlreadyOpened = true;
    }
    char lengthDigits[2];
    const size_t got = std::fread(lengthDigits, 1, 2, fileptr);
    if (got < 2) {
        std::printf("read 2 data failed  return value %d  \r\n", static_cast<int>(got));
        std::fflush(stdout);
        closeBatchUpload();
        return EEr_ISO8583_noDataForBatchUpload;
    }
    // Digits that are no length leave nothing to find the next record by.
    if (lengthDigits[0] < '0' || lengthDigits[0] > '9' || lengthDigits[1] < '0' || lengthDigits[1] > '9') {
        closeBatchUpload();
        return EEr_ISO8583_noDataForBatchUpload;
    }
    const int length = (lengthDigits[0] - '0') * 10 + (lengthDigits[1] - '0');
    char text[100];
    const size_t read = length > 0 ? std::fread(text, 1, static_cast<size_t>(length), fileptr) : 0;
    if (length == 0 || read < static_cast<size_t>(length)) {
        std::printf("read %d data failed  return value %d \r\n", length, static_cast<int>(read));
        std::fflush(stdout);
        closeBatchUpload();
        return EEr_ISO8583_noDataForBatchUpload;
    }
    text[length] = '\0';

    // ",pc,pan,amount,ref,\r\n": the pieces between the first five commas.
    const char *comma[5];
    const char *at = text;
    for (int i = 0; i < 5; ++i) {
        at = static_cast<const char *>(std::memchr(at, ',', static_cast<size_t>(text + length - at)));
        if (at == nullptr)
            return EEr_InvalidFormat;
        comma[i] = at++;
    }
    char code[7], encrypted[49], amount[sizeof p->amount], ref[sizeof p->refNumber];
    if (!copyPiece(comma[0] + 1, comma[1], code, sizeof code) ||
        !copyPiece(comma[1] + 1, comma[2], encrypted, sizeof encrypted) ||
        !copyPiece(comma[2] + 1, comma[3], amount, sizeof amount) || !copyPiece(comma[3] + 1, comma[4], ref, sizeof ref))
        return EEr_InvalidFormat;
    char clear[20];
    if (!purse::database::utility::Encryption::decryptPan(encrypted, clear))
        return EEr_InvalidFormat;
    clear[16] = '\0'; // the upload carries at most 16 digits
    std::memcpy(pc, code, sizeof code);
    std::memcpy(pan, clear, std::strlen(clear) + 1);
    std::memset(clear, 0, sizeof clear);
    std::memcpy(p->amount, amount, sizeof amount);
    std::memcpy(p->refNumber, ref, sizeof ref);
    return ESuccess;
}

int zu_lenToBCD(uint32_t len, uint8_t *data)
{
    if (data == nullptr)
        return EEr_InvalidPointer;
    if (len > 9999)
        return EEr_InvalidArgument;
    const uint32_t high = len / 100, low = len % 100;
    data[0] = static_cast<uint8_t>(((high / 10) << 4) | (high % 10));
    data[1] = static_cast<uint8_t>(((low / 10) << 4) | (low % 10));
    return ESuccess;
}

int zu_BCDToLen(const uint8_t *data)
{
    if (data == nullptr)
        return EEr_InvalidPointer;
    for (int i = 0; i < 2; ++i) {
        if ((data[i] >> 4) > 9 || (data[i] & 0x0F) > 9)
            return EEr_InvalidFormat;
    }
    return ((data[0] >> 4) * 10 + (data[0] & 0x0F)) * 100 + (data[1] >> 4) * 10 + (data[1] & 0x0F);
}
