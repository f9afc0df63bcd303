// The hot-list download: one 0800/0810 exchange (processing code 950000)
// bringing card numbers to add, card numbers to take off, the next window
// and whether more is to come.
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchcontrol.h"
#include "database.h"
#include "errors.h"
#include "fe_iso8583.h"
#include "frameutil.h"
#include "hotlist.h"
#include "isohelper.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "purseconfig.h"
#include "swconnection.h"
#include "tools.h"

namespace {

// An absent field and an empty one both come back as an empty string, which the callers treat as
// nothing sent.
std::string fieldText(int f) {
    char *v = nullptr;
    if (FE_ISO8583_MSG_GetField_Str(f, &ISOHelper::isoMsg, &v) != FE_RESULT_OK || v == nullptr)
        return std::string();
    return v;
}

// A decimal field into `value`; an absent or non-numeric field leaves it.
void decimalField(int f, int32_t &value) {
    const std::string text = fieldText(f);
    if (text.empty())
        return;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first non-digit, so "12AB" stores 12, while "AB" moves end nowhere and
    // keeps the old value.
    if (end != text.c_str())
        value = static_cast<int32_t>(v);
}

} // namespace

int32_t hotlistCltr::buildIso8583Packet(uint8_t *buffer) {
    if (buffer == nullptr)
        return EEr_InvalidPointer;
    // Row 1 of the purse configuration supplies the nii, tid and mid sent below.
    PurseConfig config(1);
    char stan[7] = {0}, date[5] = {0}, time[7] = {0}, dateTime[11] = {0};
    ISOHelper::iso8583_get_stan(stan);
    ISOHelper::iso8583_get_DateTime(date, time, dateTime);
    // The window comes from this object's own fields, which parse() replaces from each accepted
    // page. That is how successive requests advance.
    const std::string begin = std::to_string(beginId), end = std::to_string(endId);
    // Holds the last 8 bytes of the message open for the MAC that buildFrame writes.
    const uint8_t noMac[8] = {0};
    FE_ISO8583_MSG msg;
    FE_ISO8583_MSG_Init(nullptr, 0, &msg);
    FE_ISO8583_MSG_SetField_Str(0, "0800", &msg);
    FE_ISO8583_MSG_SetField_Str(3, "950000", &msg);
    FE_ISO8583_MSG_SetField_Str(11, stan, &msg);
    FE_ISO8583_MSG_SetField_Str(12, time, &msg);
    FE_ISO8583_MSG_SetField_Str(13, date, &msg);
    FE_ISO8583_MSG_SetField_Str(24, config.nii, &msg);
    FE_ISO8583_MSG_SetField_Str(25, "14", &msg);
    FE_ISO8583_MSG_SetField_Str(41, config.tid, &msg);
    FE_ISO8583_MSG_SetField_Str(42, config.mid, &msg);
    FE_ISO8583_MSG_SetField_Str(59, begin.c_str(), &msg);
    FE_ISO8583_MSG_SetField_Str(60, end.c_str(), &msg);
    FE_ISO8583_MSG_SetField_Bin(64, noMac, sizeof noMac, &msg);
    const int32_t packed = purse::offsw::buildFrame(msg, buffer, SwConnection::kFrameCapacity, 1);
    FE_ISO8583_MSG_Free(&msg);
    return packed;
}

int32_t hotlistCltr::parse(uint8_t *frame, uint32_t length) {
    // The short-frame test also keeps the unsigned length - 7 from wrapping.
    if (frame == nullptr || length < 7 || ISOHelper::parse(frame, length - 7) == nullptr)
        return -11;
    const std::string rc = fieldText(39);
    if (rc.empty())
        return -11;
    if (fieldText(0) != "0810")
        return -1;
    const int code = purse::offsw::responseCode(rc.c_str());
    // The switch's refusal is passed on negated; sendHotlist picks out -89 to show a message of
    // its own.
    if (code != 0)
        return -code;
    if (fieldText(3) != "950000")
        return -1;

    // The lists of one reply change together.
    purse::database::Transaction tr;
    // The parsers receive writable copies instead of the message's own storage. The emptiness
    // tests let a page bring just one of the two lists, or neither.
    std::string added = fieldText(62), removed = fieldText(63);
    if (!added.empty())
        hotlistParser(&added[0]);
    if (!removed.empty())
        whitelistParser(&removed[0]);
    tr.commit();

    // The window moves only after the lists have been taken. A field missing from the reply leaves
    // that end of the window where it was.
    decimalField(59, beginId);
    decimalField(60, endId);
    // Starting from 0 means that a reply without a readable field 61 counts as the last page. Only
    // the value 1 asks for another.
    int32_t more = 0;
    decimalField(61, more);
    if (more == 1) {
        responce = 0;
    } else {
        responce = 1;
        // The date is stamped on the last page alone, so an interrupted download does not pass for
        // a finished one.
        helper::Tools().getCurrentTime(&lastHotlistDate);
    }
    return 0;
}

int hotlistCltr::sendHotlist() {
    uint8_t buffer[SwConnection::kFrameCapacity] = {0};
    lcdCls();
    show_message(0, 2, 0x40, EMessage_hotlist);

    const int32_t packed = buildIso8583Packet(buffer);
    if (packed < 0)
        return EEr_OperationFailed;
    const int32_t frameLength =
        purse::offsw::exchangeFrame(buffer, static_cast<uint32_t>(packed), 1);
    if (frameLength < 1) {
        lcdCls();
        show_message(0, 2, 0x40, EMessage_khataertebat);
        return EEr_OperationFailed;
    }
    // A reply uses up the trace number even if it fails the checks below. A request repeated after
    // silence goes out with the same number.
    purse::offsw::stepStan();

    // The MAC is checked before the transaction opens, so an unverified page never touches the
    // list.
    const int32_t mac =
        purse::offsw::checkReplyMac(buffer, static_cast<uint32_t>(frameLength), uid);
    if (mac != ESuccess) {
        lcdCls();
        // A frame too short to carry a MAC is no reply to take.
        show_message(0, 2, 0x40,
                     mac == EEr_InvalidFormat ? EMessage_khataertebat : EMessage_khataamniat);
        return mac == EEr_InvalidFormat ? EEr_OperationFailed : EEr_InvalidFormat;
    }

    // The list changes of the reply and the window and state it leaves are
    // one change: a page is either taken whole or asked for again.
    hotlistCltr before = *this;
    purse::database::Transaction tr;
    const int32_t rc = parse(buffer, static_cast<uint32_t>(frameLength));
    if (rc == 0) {
        // The new window and state are stored before the commit, inside the same transaction as
        // the list changes. Committing first could leave the cards of a page recorded with the old
        // window.
        update();
        tr.commit();
        lcdCls();
        show_message(0, 2, 0x40, EMessage_movafagh);
        return 0;
    }
    *this = before;
    // The object is back at its earlier window by now, so the next call asks for the same page
    // again.
    lcdCls();
    if (rc == -89) {
        show_message(0, 2, 0x40, EMessage_adam_takhsisi_tid);
        return -89;
    }
    show_message(0, 2, 0x40, EMessage_khataertebat);
    return EEr_OperationFailed;
}
