// Request building: the PSP adapter fills the fields of the record's message
// type, and the fields every request shares are added here (routing field 24,
// field 48, PIN block, dates, MAC) before the message is framed.
#include "iso8583_messages.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "crashpoint.h"
#include "isohelper.h"
#include "melvopsp.h"
#include "purseconfig.h"
#include "reversal.h"

namespace {

// MAC key slot of the requests.
const uint32_t kRequestMacSlot = 2;
// Field 48 holds at most 999 bytes.
const uint32_t kField48Capacity = 999;

// Owns a dynamic field message for one build; released on every path.
struct Message {
    FE_ISO8583_MSG msg;
    Message() { FE_ISO8583_MSG_Init(nullptr, 0, &msg); }
    ~Message() { FE_ISO8583_MSG_Free(&msg); }
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    bool set(int field, const char *text) {
        return FE_ISO8583_MSG_SetField_Str(field, text, &msg) == FE_RESULT_OK;
    }
    bool setBin(int field, const void *data, uint32_t n) {
        return n <= 0xFFFF && FE_ISO8583_MSG_SetField_Bin(field, data, static_cast<uint16_t>(n),
                                                          &msg) == FE_RESULT_OK;
    }
};

enum class Kind {
    none,      // no request form
    fill,      // a fill operation of the adapter
    reversal,  // filled, then stored instead of framed
    batch,     // one batch-upload record
    settlement // settlement or batch trailer
};

// How a message type is built.
struct Recipe {
    Kind kind;
    int stanStep;  // 1 stepped, 0 the current one, -1 none taken
    bool pinBlock; // field 52
    bool now;      // fields 12 and 13 from the clock now (else from the record)
    bool mac;
};

Recipe recipeOf(uint8_t type) {
    switch (type) {
    case EMessageType_Login:
        return {Kind::fill, 1, false, true, false};
    case EMessageType_DailyLogon:
        return {Kind::fill, 1, false, true, true};
    case EMessageType_BalanceInquiry:
        return {Kind::fill, 1, true, true, true};
    case EMessageType_Sale:
    case EMessageType_BillPayment:
    case EMessageType_PrepaidCardSale:
        // The trace number and the date and time of the reversal built just
        // before.
        return {Kind::fill, 0, true, false, true};
    case EMessageType_TopUp:
        return {Kind::fill, 1, true, false, true};
    case EMessageType_AdviceSale:
    case EMessageType_AdviceBillPayment:
    case EMessageType_AdvicePrepaid:
    case EMessageType_AdviceSpecial:
    case EMessageType_AdviceSaleBill:
    case EMessageType_AdviceTopUp:
        return {Kind::fill, -1, false, false, true};
    case EMessageType_ReversalSale:
    case EMessageType_ReversalBill:
    case EMessageType_ReversalPrepaid:
    case EMessageType_ReversalTopUp:
        return {Kind::reversal, 1, false, true, false};
    case EMessageType_BatchUpload:
        return {Kind::batch, 0, false, true, true};
    case EMessageType_Settlement:
    case EMessageType_BatchTrailer:
        return {Kind::settlement, 1, false, true, true};
    default:
        // 24, 28, 29, 44, 53 have no request form; 81 reaches an operation
        // that sets no field, so it would go out as an empty message.
        return {Kind::none, -1, false, false, false};
    }
}

void fill(pspBase &psp, ISO8583Packet *p, FE_ISO8583_MSG *msg, char *stan) {
    switch (p->message_type) {
    case EMessageType_Login:
        psp.fillLogonData(p, msg, stan);
        break;
    case EMessageType_DailyLogon:
        psp.fillDailyLogonData(p, msg, stan);
        break;
    case EMessageType_BalanceInquiry:
        psp.fillBalanceData(p, msg, stan);
        break;
    case EMessageType_Sale:
        psp.fillSaleData(p, msg, stan);
        break;
    case EMessageType_BillPayment:
        psp.fillBillPaymentData(p, msg, stan);
        break;
    case EMessageType_PrepaidCardSale:
        psp.fillPrepaidCardSaleData(p, msg, stan);
        break;
    case EMessageType_TopUp:
        psp.fillTopupData(p, msg, stan);
        break;
    case EMessageType_ReversalSale:
    case EMessageType_ReversalBill:
    case EMessageType_ReversalPrepaid:
    case EMessageType_ReversalTopUp:
        psp.fillReversalData(p, msg, stan);
        break;
    default:
        psp.fillAdviceData(p, msg);
        break;
    }
}

// The operator code of a top-up, by the mobile number's second digit.
const char *topupOperator(const ISO8583Packet *p) {
    switch (p->additional1[0] == '\0' ? '\0' : p->additional1[1]) {
    case '1':
        return "12";
    case '2':
        return "11";
    case '3':
        return "17";
    default:
        return "99";
    }
}

// Field 48: the four common items and the items of the type. The bytes
// written, or a negative code when they do not fit.
int buildField48(const ISO8583Packet *p, uint8_t *buffer, uint32_t capacity) {
    const int common = iso8583_make_common_field48(buffer, capacity);
    if (common < 0)
        return common;
    uint32_t used = static_cast<uint32_t>(common);
    int rc = ESuccess;
    switch (p->message_type) {
    case EMessageType_BillPayment:
        rc = iso8583_add_field48_item(
            buffer, capacity, &used, 0x06, p->additional1,
            static_cast<uint32_t>(strnlen(p->additional1, sizeof p->additional1)));
        if (rc == ESuccess)
            rc = iso8583_add_field48_item(
                buffer, capacity, &used, 0x07, p->additional2,
                static_cast<uint32_t>(strnlen(p->additional2, sizeof p->additional2)));
        break;
    case EMessageType_PrepaidCardSale:
        rc = iso8583_add_field48_item(
            buffer, capacity, &used, 0x14, p->additional3,
            static_cast<uint32_t>(strnlen(p->additional3, sizeof p->additional3)));
        break;
    case EMessageType_TopUp: {
        rc = iso8583_add_field48_item(buffer, capacity, &used, 0x14, topupOperator(p), 2);
        // The mobile item's length byte is the plain binary 0x0C the switch
        // has always been sent, whatever the number's length.
        const uint32_t mobile =
            static_cast<uint32_t>(strnlen(p->additional1, sizeof p->additional1));
        if (rc == ESuccess) {
            if (capacity - used < 3 + mobile) {
                rc = EEr_SmallBuffer;
            } else {
                buffer[used++] = 0x0C;
                buffer[used++] = 0x08;
                buffer[used++] = '0';
                std::memcpy(buffer + used, p->additional1, mobile);
                used += mobile;
            }
        }
        if (rc == ESuccess)
            rc = iso8583_add_field48_item(buffer, capacity, &used, 0x22, "1", 1);
        break;
    }
    default:
        break;
    }
    return rc == ESuccess ? static_cast<int>(used) : rc;
}

// The approvals that count in the batch totals.
bool movesTotals(uint8_t type) {
    return type == EMessageType_Sale || type == EMessageType_BillPayment ||
           type == EMessageType_PrepaidCardSale || type == EMessageType_TopUp;
}

// A stepped trace number that did not reach the disk would be sent again
// after a restart: the request is not built.
bool stanNotStored(int rc) {
    return rc == EEr_OperationFailed;
}

void stampNow(ISO8583Packet *p) {
    ISOHelper::iso8583_getCurrentTime(&p->jalaliDateTime, &p->greDateTime);
}

bool setDateTime(Message &m, const ISO8583Packet *p) {
    char date[5], time[7];
    ISOHelper::iso8583_get_DateTime(p->greDateTime, date, time, nullptr);
    return m.set(12, time) && m.set(13, date);
}

int buildBatchUpload(ISO8583Packet *p, Message &m, const PurseConfig &config) {
    char pc[7] = {0}, pan[17] = {0};
    const int rc = iso8583_getbatchuploaddata(p, pc, pan);
    if (rc < 0)
        return rc;
    char stan[7] = {0};
    iso8583_get_stan(stan, 0);
    std::snprintf(p->stan, sizeof p->stan, "%s", stan);
    const bool ok = m.set(0, "0320") && m.set(2, pan) && m.set(3, "000000") &&
                    m.set(4, p->amount) && m.set(6, p->amount) && m.set(11, stan) &&
                    m.set(22, "021") && m.set(25, "00") && m.set(37, p->refNumber) &&
                    m.set(41, config.tid) && m.set(42, config.mid) && m.set(64, "");
    std::memset(pan, 0, sizeof pan);
    return ok ? ESuccess : EEr_MemoryFailed;
}

int buildSettlement(ISO8583Packet *p, Message &m, const PurseConfig &config) {
    char totals[31] = {0};
    const int rc = iso8583_maketotalblock(totals);
    if (rc < 0)
        return rc;
    char stan[7] = {0}, batch[7] = {0};
    if (stanNotStored(iso8583_get_stan(stan, 1)))
        return EEr_OperationFailed;
    iso8583_get_batchNO(batch);
    const bool ok = m.set(0, "0500") &&
                    m.set(3, p->message_type == EMessageType_Settlement ? "920000" : "960000") &&
                    m.set(11, stan) && m.set(41, config.tid) && m.set(42, config.mid) &&
                    m.set(60, batch) && m.set(63, totals) && m.set(64, "");
    return ok ? ESuccess : EEr_MemoryFailed;
}

// Nothing of a refused request (nor anything the buffer held before) is
// left to be sent by a caller that goes on regardless.
int fail(ISO8583Packet *p, int rc) {
    p->length = 0;
    std::memset(p->frame, 0, ISO8583_FRAME_SIZE);
    return rc;
}

} // namespace

int iso8583_pack_frame(const FE_ISO8583_MSG *msg, uint8_t *frame, bool mac) {
    if (msg == nullptr || frame == nullptr)
        return EEr_InvalidPointer;
    FE_ISO8583_HANDLER handler;
    FE_ISO8583_DEFS_1993_GetHandler(&handler);
    FE_ISO8583_MSG_Dump(nullptr, "\r\n", &handler, msg);

    if (mac) {
        // The MAC goes over the message less its last 8 bytes, which are field
        // 64: it must be there and be the last field.
        bool last = FE_ISO8583_MSG_HaveField(64, msg);
        for (int f = 65; last && f < FE_ISO8583_MAX_FIELDS; ++f)
            last = !FE_ISO8583_MSG_HaveField(f, msg);
        if (!last)
            return EEr_OperationFailed;
    }
    uint16_t n = 0;
    const int packed = FE_ISO8583_MSG_Pack(&handler, msg, frame + ISO8583_FRAME_HEADER_SIZE,
                                           ISO8583_FRAME_SIZE - ISO8583_FRAME_HEADER_SIZE, &n);
    if (packed != FE_RESULT_OK || iso8583_make_header(n, frame) != ESuccess) {
        std::memset(frame, 0, ISO8583_FRAME_SIZE);
        std::printf("message cannot be packed \r\n");
        std::fflush(stdout);
        return packed == FE_RESULT_NOMEM ? EEr_MemoryFailed : EEr_OperationFailed;
    }
    if (mac) {
        uint8_t *message = frame + ISO8583_FRAME_HEADER_SIZE;
        char text[ISO8583_MAC_SIZE];
        const int rc = iso8583_make_mac(message, text, n - ISO8583_MAC_SIZE, kRequestMacSlot);
        if (rc != ESuccess) {
            // A request whose MAC could not be computed is not sent at all.
            if (rc == -1)
                std::printf("mac is null \n\r");
            std::fflush(stdout);
            std::memset(frame, 0, ISO8583_FRAME_SIZE);
            return rc == -1 ? EEr_MemoryFailed : EEr_OperationFailed;
        }
        std::memcpy(message + n - ISO8583_MAC_SIZE, text, ISO8583_MAC_SIZE);
    }
    return n;
}

int iso8583_make(ISO8583Packet *p) {
    if (p == nullptr || p->frame == nullptr)
        return EEr_InvalidPointer;
    p->length = 0;
    const Recipe recipe = recipeOf(p->message_type);
    if (recipe.kind == Kind::none) {
        std::printf("no request form for message type %d \r\n", p->message_type);
        std::fflush(stdout);
        return fail(p, EEr_InvalidArgument);
    }

    // An approval the totals could not count must never come back from the
    // switch: such a request is not sent.
    if (movesTotals(p->message_type)) {
        const int rc = iso8583_totalsAccept(p->amount);
        if (rc < 0) {
            std::printf("request refused: the batch totals cannot take its amount \r\n");
            std::fflush(stdout);
            return fail(p, rc == EEr_InvalidPointer ? rc : EEr_InvalidFormat);
        }
    }

    const PurseConfig config(2);
    Message m;
    if (!m.set(24, config.nii))
        return fail(p, EEr_MemoryFailed);

    if (recipe.kind == Kind::batch || recipe.kind == Kind::settlement) {
        const int rc = recipe.kind == Kind::batch ? buildBatchUpload(p, m, config)
                                                  : buildSettlement(p, m, config);
        if (rc < 0)
            return fail(p, rc);
    } else {
        char stan[7] = {0};
        if (recipe.stanStep >= 0 && stanNotStored(iso8583_get_stan(stan, recipe.stanStep)))
            return fail(p, EEr_OperationFailed);
        {
            std::unique_ptr<pspBase> psp(new melvoPSP());
            fill(*psp, p, &m.msg, stan);
        }
        if (!FE_ISO8583_MSG_HaveField(0, &m.msg))
            return fail(p, EEr_MemoryFailed);

        uint8_t items[kField48Capacity];
        const int n48 = buildField48(p, items, sizeof items);
        if (n48 < 0 || !m.setBin(48, items, static_cast<uint32_t>(n48)))
            return fail(p, EEr_OperationFailed);

        if (recipe.kind == Kind::reversal) {
            stampNow(p);
            if (!setDateTime(m, p))
                return fail(p, EEr_MemoryFailed);
            Reversal reversal;
            if (reversal.insert(&m.msg) != 1) {
                std::printf("reversal not stored \r\n");
                std::fflush(stdout);
                return fail(p, EEr_OperationFailed);
            }
            helper::crash::at("reversal_stored");
            return fail(p, -1);
        }

        if (recipe.pinBlock) {
            uint8_t block[8];
            const int rc = iso8583_make_pin(p, block);
            if (rc != ESuccess)
                return fail(p, rc);
            const bool ok = m.setBin(52, block, sizeof block);
            std::memset(block, 0, sizeof block);
            if (!ok)
                return fail(p, EEr_MemoryFailed);
        }
    }

    if (recipe.now)
        stampNow(p);
    // Advices carry the dates their fill operation took from the record.
    if (recipe.stanStep >= 0 || recipe.kind != Kind::fill) {
        if (!setDateTime(m, p))
            return fail(p, EEr_MemoryFailed);
    }

    const int n = iso8583_pack_frame(&m.msg, p->frame, recipe.mac);
    if (n < 0)
        return fail(p, n);
    p->length = static_cast<uint32_t>(n);
    return ESuccess;
}
