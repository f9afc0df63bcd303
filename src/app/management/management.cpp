// The management messages with the card host.
#include "management.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cardmodule.h"
#include "connectionconfig.h"
#include "database.h"
#include "datetime.h"
#include "errors.h"
#include "globalparams.h"
#include "hdlc.h"
#include "iso8583.h"
#include "iso8583_messages.h"
#include "multimessagedisplay.h"
#include "netfunctions.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "receipts.h"
#include "settings.h"
#include "stringplus.h"
#include "taskdisplay.h"
#include "terminalprintouts.h"

namespace {

constexpr int kCardHostRow = 2;
constexpr uint32_t kDialUp = 1;
constexpr uint32_t kLan = 2;
constexpr uint32_t kShownMs = 2000;
// A host that keeps answering a settlement or a trailer with another code
// is given up after this many sends.
constexpr int kMaxSettlementSends = 3;
constexpr int64_t kLoginAgeSeconds = 86400;
// A merchant record's value is at most 98 bytes (its length byte counts
// the tag too, in two BCD digits).
constexpr size_t kRecordValueSize = 100;

// Results of the exchanges.
constexpr int kRefused = EEr_OperationFailed;
constexpr int kLanFailed = -1;

void log(const char *text) {
    std::printf("%s \r\n", text);
    std::fflush(stdout);
}

void showBox(uint8_t message, uint32_t mode = 0x40) {
    lcdCls();
    show_message(0, 2, mode, message);
    lcdFlip();
}

// Every other connection type (GPRS) is not offered to the card host's
// management messages: the operator is sent to the connection settings.
int showSettingsHint() {
    lcdCls();
    uLcdDisplay(0, 2, 0x40, "%s", "تنظیمات ارتباطی ");
    uLcdDisplay(0, 4, 0x40, "%s", "چک شود");
    lcdFlip();
    sysDelayMs(500);
    sysBeef(6, 500);
    sysDelayMs(kShownMs);
    kbFlush();
    return kRefused;
}

// A reply the parse refused (its MAC, or its form): nothing of it was
// applied.
int showSecurityError() {
    showBox(EMessage_khataamniat);
    sysBeef(6, 500);
    sysDelayMs(kShownMs);
    kbFlush();
    return kRefused;
}

void showRefusal(uint8_t code) {
    lcdCls();
    task_display_response_message(code);
    sysBeef(6, 500);
    sysDelayMs(kShownMs);
}

void showSuccess(const char *line2, const char *line4) {
    lcdCls();
    if (line2 != nullptr)
        uLcdDisplay(0, 2, 0x40, "%s", line2);
    uLcdDisplay(0, 4, 0x40, "%s", line4);
    lcdFlip();
    sysBeep();
    kbFlush();
    sysDelayMs(kShownMs);
}

// One exchange of the request built in `packet`, without retries: the reply
// stands in the frame with `packet->length` set. A result that carries no
// message is a failed exchange like any other.
//   dial-up: -40 with "Error in connection";
//   LAN (and, with `networkForOthers`, every other type): -1;
//   other types: the settings hint, -40.
// 0 on a reply.
int sendOnce(const ConnectionConfig &host, bool networkForOthers, bool closeLine) {
    const int length = static_cast<int>(packet->length) + 5;
    int received = 0;
    if (host.connectiontype == kDialUp) {
        received = modem_hdlc_transaction(packet->frame + 2, length);
        if (closeLine && received >= 0)
            modem_hdlc_hangup();
        if (received <= 5) {
            showBox(EMessage_khataertebat);
            return kRefused;
        }
    } else if (host.connectiontype == kLan || networkForOthers) {
        received = net_serverTransaction(packet->frame, length, kCardHostRow);
        if (closeLine)
            net_serverDisconnect(kCardHostRow);
        if (received <= 5)
            return kLanFailed;
    } else {
        return showSettingsHint();
    }
    packet->length = static_cast<uint32_t>(received - 5);
    return ESuccess;
}

// The request of `type` built and exchanged; 0 with the reply parsed and
// accepted in `packet`, else the message's result (the security error shown
// for a reply the parse refused).
int exchange(uint8_t type, bool networkForOthers) {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_shorubecar);
    show_message(0, 4, 0x40, EMessage_ertebatbanki);
    lcdFlip();
    iso8583_reset(packet);
    packet->message_type = type;
    const ConnectionConfig host(kCardHostRow);
    if (host.connectiontype != kDialUp && host.connectiontype != kLan && !networkForOthers)
        return showSettingsHint();
    if (iso8583_make(packet) < 0) {
        log("management request could not be built");
        showBox(EMessage_khataertebat);
        return kRefused;
    }
    const int sent = sendOnce(host, networkForOthers, true);
    if (sent != ESuccess)
        return sent;
    // The parse checks the MAC itself (the registration's reply carries
    // none) and applies nothing of a reply it refuses.
    const int parsed = iso8583_parse(packet);
    if (parsed != ESuccess) {
        std::printf("management reply refused: %d \r\n", parsed);
        std::fflush(stdout);
        return showSecurityError();
    }
    return ESuccess;
}

void setLogonStatus(int status) {
    // A new row carries today's Gregorian date as yymmdd.
    unsigned char clock[7] = {0};
    sysGetTime(clock);
    char date[8];
    std::snprintf(date, sizeof date, "%02x%02x%02x", clock[0], clock[1], clock[2]);
    purse::database::Transaction tr;
    cppdb::result r = tr.sql() << "SELECT ID FROM ctrllogin_db WHERE ID = 1;" << cppdb::row;
    const bool found = !r.empty();
    r.clear();
    if (found)
        tr.sql() << "UPDATE ctrllogin_db SET STATUS = ? WHERE ID = 1;" << status << cppdb::exec;
    else
        tr.sql() << "INSERT INTO ctrllogin_db (ID, STATUS, DATE) VALUES (1, ?, ?);" << status << date
                 << cppdb::exec;
    tr.commit();
}

uint8_t toBcd(unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
unsigned fromBcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0Fu); }

// The clock takes the reply's month and day and its time; its year and
// weekday byte stay. A reply without a date (month 0) is not a real date
// and the clock refuses it, so it keeps its time.
void setClockFromReply() {
    unsigned char clock[7] = {0};
    if (sysGetTime(clock) != 0)
        return;
    clock[1] = toBcd(packet->greDateTime.month);
    clock[2] = toBcd(packet->greDateTime.day);
    clock[3] = toBcd(packet->jalaliDateTime.hour);
    clock[4] = toBcd(packet->jalaliDateTime.minute);
    clock[5] = toBcd(packet->jalaliDateTime.second);
    if (sysSetTime(clock) != 0)
        log("the reply's date and time are not a real date: clock kept");
}

// A text stored into a field of `capacity` bytes: at most capacity - 1
// bytes, cut before a UTF-8 character that would not fit whole.
void storeText(char *field, size_t capacity, const std::string &text) {
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n < text.size()) {
        // Back over at most three continuation bytes to the character's lead.
        size_t back = 0;
        while (n > 0 && back < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
            ++back;
        }
    }
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}
template <size_t N> void storeText(char (&field)[N], const std::string &text) { storeText(field, N, text); }

// The name record: its parts are separated by '\' (empty parts skipped);
// the first, converted, is the name, the second, as sent, the English name.
// A name without a second part leaves the English name as it was.
void storeName(PurseConfig &config, const char *value) {
    config.mName[0] = '\0';
    std::vector<std::string> parts;
    std::string part;
    for (const char *c = value;; ++c) {
        if (*c == '\\' || *c == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*c == '\0')
                break;
        } else {
            part += *c;
        }
    }
    if (!parts.empty())
        storeText(config.mName, arabic1256Toutf8(parts[0].c_str()));
    if (parts.size() > 1)
        storeText(config.mName_En, parts[1]);
}

// The merchant records of the daily logon (field 48 as a text): one BCD
// length byte L, the tag, L - 1 value bytes, up to the text's end or a
// length byte 0. The parse refuses a field whose length bytes are not BCD
// or that runs past itself; a record cut by the text's end is not taken.
void storeMerchantRecords(PurseConfig &config, const char *records, size_t capacity) {
    const size_t len = strnlen(records, capacity);
    size_t at = 0;
    while (at < len) {
        const uint8_t b = static_cast<uint8_t>(records[at]);
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            break;
        const size_t counted = fromBcd(b);
        if (counted < 1 || counted > len - at - 1)
            break;
        const char tag = records[at + 1];
        char value[kRecordValueSize];
        const size_t n = counted - 1 < sizeof value - 1 ? counted - 1 : sizeof value - 1;
        std::memcpy(value, records + at + 2, n);
        value[n] = '\0';
        switch (tag) {
        case '1':
            storeName(config, value);
            break;
        case '2':
            storeText(config.mAddress, arabic1256Toutf8(value));
            break;
        case '3':
            storeText(config.recepL2, arabic1256Toutf8(value));
            break;
        case '4':
            storeText(config.phone, arabic1256Toutf8(value));
            break;
        case '5':
            storeText(config.postalCode, arabic1256Toutf8(value));
            break;
        default:
            // '6' payment type, '9' bank name, 'C' account, 'I' time-out,
            // 'P' date-time, 'W' and any other tag: not kept.
            break;
        }
        at += 1 + counted;
    }
}

// The module's date-times, also before the module was set up.
DateTime &moduleDateTime(DateTime *module, DateTime &fallback) { return module != nullptr ? *module : fallback; }
DateTime spareJal, spareGre, spareLastLogin;
DateTime &jal() { return moduleDateTime(jal_DateTime, spareJal); }
DateTime &gre() { return moduleDateTime(gre_DateTime, spareGre); }
DateTime &lastLogin() { return moduleDateTime(lastLogin_DateTime, spareLastLogin); }

int saveStamp(const char *key, bool login) {
    const DateTime &d = jal();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", static_cast<int>(d.year),
                  static_cast<int>(d.month), static_cast<int>(d.day), static_cast<int>(d.hour),
                  static_cast<int>(d.minute), static_cast<int>(d.second));
    int rc = ini_set_string("psp", key, stamp);
    if (rc >= 0 && login)
        rc = ini_set_string("psp", "login", "yes");
    if (rc >= 0)
        rc = ini_commit();
    if (rc >= 0)
        rc = ini_reinit();
    return rc < 0 ? rc : ESuccess;
}

int readStamp(const char *key) {
    char stamp[16] = {0};
    ini_get_string("psp", key, stamp, sizeof stamp);
    if (std::strlen(stamp) != 12)
        return EEr_InvalidFormat;
    unsigned v[6];
    for (int i = 0; i < 6; ++i) {
        unsigned char b = 0;
        if (kx_XXtoi(stamp + 2 * i, &b) != 0 || (b >> 4) > 9 || (b & 0x0F) > 9)
            return EEr_InvalidFormat;
        v[i] = fromBcd(b);
    }
    // Each part must fit the date-time's own width.
    if (v[0] > 63 || v[1] > 12 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59)
        return EEr_InvalidFormat;
    DateTime &d = lastLogin();
    d.year = v[0];
    d.month = v[1];
    d.day = v[2];
    d.hour = v[3];
    d.minute = v[4];
    d.second = v[5];
    return ESuccess;
}

int settingInt(const char *key) {
    int value = 0;
    if (ini_get_int("psp", key, &value) < 0)
        return 0;
    return value;
}

// One exchange of the settlement's requests, on the line the settlement
// opened; the reply parsed (a refused one has response code 100). False
// when the exchange failed.
bool settlementExchange() {
    const ConnectionConfig host(kCardHostRow);
    if (sendOnce(host, true, false) != ESuccess)
        return false;
    iso8583_parse(packet);
    return true;
}

} // namespace

int32_t taskMagneticCard_DailyLogon(uint32_t /*timeInterval*/) { return helper_doDailyLogon(); }

int taskMagneticCard_Config() { return helper_doRegister(); }

int helper_doDailyLogon() {
    const int rc = exchange(EMessageType_DailyLogon, false);
    if (rc != ESuccess)
        return rc;
    if (packet->response_code != ERC_Successful) {
        showRefusal(packet->response_code);
        setLogonStatus(0);
        return kRefused;
    }
    setLogonStatus(1);
    PurseConfig config(kCardHostRow);
    storeMerchantRecords(config, packet->additional1, sizeof packet->additional1);
    storeText(config.mid, packet->additional3);
    config.update();
    print_Receipt_config_succes();
    showSuccess("دریافت اطلاعات از مرکز", "موفق");
    return ESuccess;
}

int helper_doRegister() {
    const int rc = exchange(EMessageType_Login, false);
    if (rc != ESuccess)
        return rc;
    lcdCls();
    if (packet->response_code != ERC_Successful) {
        showRefusal(packet->response_code);
        return kRefused;
    }
    setClockFromReply();
    PurseConfig config(kCardHostRow);
    storeText(config.tid, packet->additional1);
    config.update();
    print_Receipt_doRegister();
    showSuccess(nullptr, "پیکربندی موفق");
    return ESuccess;
}

int taskMagneticCard_Register_noWait() {
    helper_getCurrentTime();
    return helper_doRegister() != ESuccess ? kRefused : ESuccess;
}

int helper_doLogin() {
    const int rc = exchange(EMessageType_Login, true);
    if (rc != ESuccess)
        return rc;
    lcdCls();
    if (packet->response_code != ERC_Successful) {
        print_Receipt(packet);
        setLogonStatus(0);
        return kRefused;
    }
    setLogonStatus(1);
    print_Receipt_config();
    setClockFromReply();
    return ESuccess;
}

int taskMagneticCard_Login(uint32_t timeInterval) {
    static int64_t lastTime_try = 0;
    const int64_t now = sysTerminalTime();
    if (timeInterval != 0 && lastTime_try != 0 && now - lastTime_try < static_cast<int64_t>(timeInterval))
        return EEr_OperationCanceled;
    if (timeInterval != 0)
        lastTime_try = now;
    double last = 0;
    {
        purse::database::Transaction tr;
        cppdb::result r = tr.sql() << "SELECT TIME FROM lastLogonTime WHERE ID = 1;" << cppdb::row;
        if (r.empty()) {
            r.clear();
            tr.sql() << "INSERT INTO lastLogonTime (ID, TIME) VALUES (1, 0);" << cppdb::exec;
        } else {
            r.fetch(0, last);
            r.clear();
        }
        tr.commit();
    }
    // A clock set back makes the last login look recent, never old.
    if (static_cast<double>(now) - last < static_cast<double>(kLoginAgeSeconds))
        return kRefused;
    if (helper_doLogin() != ESuccess) {
        lcdCls();
        show_message(0, 2, 0x41, EMessage_namovafagh);
        lcdFlip();
        return kRefused;
    }
    showBox(EMessage_movafagh);
    helper_saveLastLogin();
    purse::database::Session s;
    s.sql() << "UPDATE lastLogonTime SET TIME = ? WHERE ID = 1;" << static_cast<double>(now) << cppdb::exec;
    return ESuccess;
}

int taskMagneticCard_Login_noWait() {
    helper_getCurrentTime();
    if (helper_doLogin() != ESuccess)
        return kRefused;
    helper_saveLastLogin();
    flagLastLoginChange = true;
    return ESuccess;
}

int taskMagneticCard_sendSettlement() {
    lcdCls();
    global_param()->runtime.Flags.set(LCDChange, true);
    if (settingInt("count") == 0) {
        showBox(EMessage_dadevojudnadarad);
        return kRefused;
    }
    showBox(EMessage_tasvie);
    const ConnectionConfig host(kCardHostRow);
    const bool dialUp = host.connectiontype == kDialUp;
    if (dialUp)
        modem_hdlc_dial();
    const int rc = helper_sendSettlement();
    if (dialUp)
        modem_hdlc_hangup();
    else
        net_serverDisconnect(kCardHostRow);
    return rc;
}

int helper_sendSettlement() {
    for (int sends = 0; sends < kMaxSettlementSends; ++sends) {
        iso8583_reset(packet);
        packet->message_type = EMessageType_Settlement;
        if (iso8583_make(packet) < 0) {
            log("settlement request could not be built");
            return kRefused;
        }
        if (!settlementExchange())
            return kRefused;
        if (packet->response_code == ERC_Successful) {
            flagSettlementNeed = false;
            return ESuccess;
        }
        if (packet->response_code == 95) {
            flagSettlementNeed = false;
            return helper_sendBatchUpload();
        }
    }
    log("settlement not accepted: given up");
    return kRefused;
}

int helper_sendBatchUpload() {
    iso8583_amountReset();
    bool linesDone = false;
    int trailers = 0;
    for (;;) {
        iso8583_reset(packet);
        if (!linesDone) {
            packet->message_type = EMessageType_BatchUpload;
            const int built = iso8583_make(packet);
            // A line that is not well formed is passed over; the reader has
            // moved on to the next.
            if (built == EEr_InvalidFormat)
                continue;
            linesDone = built < 0;
        }
        if (linesDone) {
            // Once every line went, only the trailer is sent again.
            if (trailers == kMaxSettlementSends) {
                log("batch trailer not accepted: given up");
                return kRefused;
            }
            ++trailers;
            iso8583_reset(packet);
            packet->message_type = EMessageType_BatchTrailer;
            if (iso8583_make(packet) < 0) {
                log("batch trailer could not be built");
                return kRefused;
            }
        }
        char amount[sizeof packet->amount];
        std::memcpy(amount, packet->amount, sizeof amount);
        if (!settlementExchange())
            return kRefused;
        if (packet->response_code != ERC_Successful)
            continue;
        if (packet->message_type == EMessageType_BatchUpload)
            iso8583_amountUpdate(amount);
        else if (packet->message_type == EMessageType_BatchTrailer)
            return ESuccess;
    }
}

int helper_saveLastLogin() { return saveStamp("lastlogin", true); }

int helper_saveLastConfig() { return saveStamp("lastconfig", false); }

int helper_getLastLogin() { return readStamp("lastlogin"); }

int helper_getLastConfig() { return readStamp("lastconfig"); }

int helper_force_login() {
    char login[8] = {0};
    ini_get_string("psp", "login", login, sizeof login);
    return std::strcmp(login, "yes") == 0 ? ESuccess : kRefused;
}

bool helper_checkSettlementNeed() {
    const int max = settingInt("maxcntsettlement");
    return max == 0 || settingInt("count") >= max;
}

void helper_getCurrentTime() {
    unsigned char clock[7] = {0};
    sysGetTime(clock);
    DateTime &g = gre();
    DateTime &j = jal();
    dt_reset(&g);
    g.year = fromBcd(clock[0]);
    g.month = fromBcd(clock[1]);
    g.day = fromBcd(clock[2]);
    dt_reset(&j);
    dt_gregorian_to_jalali(&g, &j);
    j.hour = fromBcd(clock[3]);
    j.minute = fromBcd(clock[4]);
    j.second = fromBcd(clock[5]);
}
