// Frames rebuilt from the stored rows of the reversal and advice queues.
#include <cstring>

#include "advice.h"
#include "iso8583_messages.h"
#include "melvopsp.h"
#include "reversal.h"

namespace {

// Owns a dynamic field message for one frame.
struct Message {
    FE_ISO8583_MSG msg;
    Message() { FE_ISO8583_MSG_Init(nullptr, 0, &msg); }
    ~Message() { FE_ISO8583_MSG_Free(&msg); }
    void set(int field, const char *text) { FE_ISO8583_MSG_SetField_Str(field, text, &msg); }
};

} // namespace

int melvoPSP::fillAdviceData(unsigned char *frame, Advice *advice) {
    if (frame == nullptr || advice == nullptr)
        return EEr_InvalidPointer;
    Message m;
    m.set(0, "0220");
    // The switch answers every stored advice as a purchase advice, whatever
    // processing code the row was stored with.
    m.set(3, "000000");
    m.set(4, advice->amount);
    m.set(11, advice->stan);
    m.set(12, advice->local_time);
    m.set(13, advice->local_date);
    m.set(24, advice->nii);
    m.set(25, advice->POSCM);
    m.set(41, advice->tid);
    m.set(42, advice->mid);
    m.set(49, "364");
    m.set(64, "");
    return iso8583_pack_frame(&m.msg, frame, true);
}

int melvoPSP::fillReversalData(unsigned char *frame, Reversal *reversal) {
    if (frame == nullptr || reversal == nullptr)
        return EEr_InvalidPointer;
    Message m;
    m.set(0, "0420");
    m.set(3, reversal->proccess_code1);
    m.set(4, reversal->amount);
    m.set(11, reversal->stan);
    m.set(12, reversal->local_time);
    m.set(13, reversal->local_date);
    m.set(24, reversal->nii);
    m.set(41, reversal->tid);
    m.set(42, reversal->mid);
    uint8_t items[256];
    const int n = iso8583_make_common_field48(items, sizeof items);
    if (n < 0)
        return EEr_OperationFailed;
    FE_ISO8583_MSG_SetField_Bin(48, items, static_cast<uint16_t>(n), &m.msg);
    m.set(49, "364");
    m.set(64, "");
    // The stored card number is not sent: field 2 stays absent.
    return iso8583_pack_frame(&m.msg, frame, true);
}
