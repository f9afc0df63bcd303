/*
 * Fetches a software package from the TMS and has the platform service stage it for the next
 * start. The manual and the automatic task load the parameters and then go through runDownload,
 * which picks the LAN or the modem path by the card host's connection type. Both paths share
 * fillControl, connectTms and stage, and differ in how the link is made and torn down. The LAN
 * path reads the globals, so helper_getParam has to run before it; the modem path reads the
 * configuration rows itself. The stored schedule is cleared only after a result of 0.
 */
#include "tms.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connectionconfig.h"
#include "displaylanguage.h"
#include "entry.h"
#include "errors.h"
#include "globalparams.h"
#include "multimessagedisplay.h"
#include "passwordconfig.h"
#include "pos_kb.h"
#include "pos_lcd.h"
#include "pos_modem.h"
#include "pos_net.h"
#include "pos_sys.h"
#include "pos_tms.h"
#include "purseconfig.h"
#include "settings.h"
#include "stringplus.h"
#include "taskdisplay.h"
#include "hdlc.h"
#include "wipe.h"

char ucIP[30];
uint16_t netPort;
// Holds the bytes of a sockaddr_in, copied in by tms_updateApp_Net once the address has been
// accepted.
struct sockaddr DestIp;
char ucAPN[128];
char ucUID[128];
char ucUPWD[128];
DateTime tmsGregorianNow;
DateTime tmsJalaliNow;

namespace {

const char kModemDevice[] = "/dev/ttyS1";
// The modem's PPP mode, PAP and the login's own limit.
const int kPppMode = 4;
const int kPppAuthPap = 1;
const int kPppLoginMs = 959000;
// How long the PPP link may keep opening.
const uint32_t kPppOpeningMs = 65000;
// The receive and send limits of the download socket: a TMS that goes silent
// ends the download, it cannot hold the terminal.
const uint32_t kTmsSocketLimitMs = 30000;
const int kTmsLanCommtype = 1;
const int kTmsDialupCommtype = 3;

// Timer tick at which the last interval-driven attempt started.
uint32_t g_lastTime = 0;

// The size is deduced from the array, so a plain pointer cannot be passed as target. Longer text
// is cut to N - 1 characters and always terminated; null gives an empty text.
template <size_t N>
void copyText(char (&to)[N], const char *from) {
    std::snprintf(to, N, "%s", from != nullptr ? from : "");
}

// "center" / "connecttimeout" seconds, 30 when unset.
uint32_t connectLimitMs() {
    int v = 0;
    // Zero and negative settings fall back to 30000 ms as a missing one does; a setting of 45
    // gives 45000 ms.
    return ini_get_int("center", "connecttimeout", &v) >= 0 && v > 0 ? static_cast<uint32_t>(v) * 1000u : 30000u;
}

// The decimal TMS port, or 0 when it is not a port (1 to 65535).
uint16_t portOf(const char *text) {
    // strtol would also take leading blanks and a sign, so " 80" and "+80" are refused here by
    // their first character.
    if (text == nullptr || text[0] < '0' || text[0] > '9') {
        return 0;
    }
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The end test refuses trailing characters such as "80a". A number too long for long comes
    // back as LONG_MAX and fails the range test.
    return *end == '\0' && v >= 1 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
}

bool setLimit(int sock, int option, uint32_t ms) {
    // The limit passes through sysScaleMs before it is split: a scaled 1500 ms becomes 1 s and
    // 500000 us.
    const uint32_t host = sysScaleMs(ms);
    timeval tv;
    tv.tv_sec = static_cast<time_t>(host / 1000);
    tv.tv_usec = static_cast<suseconds_t>((host % 1000) * 1000);
    return NetSetsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Connects within the connect limit (a blocking connect keeps the send
// limit), then sets the download's receive and send limits. 0 or the failing
// result.
template <class Connect>
int connectTms(int sock, Connect connectCall) {
    if (!setLimit(sock, SO_SNDTIMEO, connectLimitMs())) {
        return -1;
    }
    const int r = connectCall();
    if (r != 0) {
        return r;
    }
    // A failure here leaves the socket connected; closing it is the caller's part, as after any
    // other non-zero result.
    if (!setLimit(sock, SO_RCVTIMEO, kTmsSocketLimitMs) || !setLimit(sock, SO_SNDTIMEO, kTmsSocketLimitMs)) {
        return -1;
    }
    return 0;
}

void fillControl(TMS_DOWNLOAD_CTRL &ctrl, int commtype) {
    // Fields not set below stay zero. The serial number is capped at 15 characters, the most that
    // fits its own buffer with the terminator.
    std::memset(&ctrl, 0, sizeof ctrl);
    ctrl.enbreak = 1;
    ctrl.commtype = commtype;
    char sn[16] = {0};
    sysReadSN(sn);
    std::snprintf(ctrl.termID, sizeof ctrl.termID, "%.15s", sn);
}

// The staging after a download that went through: 0 only when the service
// staged a package.
int32_t stage() {
    tmsSetDispLang(0);
    int updated = 0;
    int remaining = 0;
    const int r = tmsUpdate(0, &updated, &remaining);
    // The task is removed whatever tmsUpdate returned, before the result is judged.
    tmsRemoveTask(0);
    std::printf("\ntmsUpdate %d: %d staged, %d left\n", r, updated, remaining);
    if (r != 0) {
        // A positive failure code becomes -1, so a failed staging comes back negative.
        return r < 0 ? r : -1;
    }
    // A staging that ran well but staged nothing is still not 0, which keeps runDownload from
    // clearing the schedule.
    return updated > 0 ? 0 : EEr_dataNotFound;
}

void connectionError() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_khataertebat);
    lcdFlip();
}

int32_t runDownload(const ConnectionConfig &card) {
    const int32_t r = card.connectiontype == 1 ? tms_updateApp_Modem() : tms_updateApp_Net();
    if (r == 0) {
        helper_setNextUpdateTime();
    }
    // The update screens used the Latin font.
    setFontForLanguage(-1);
    return r;
}

} // namespace

// Prefix "9" and phone "1234" give "9,1234"; without a prefix the result is "1234". A result
// longer than `capacity` is cut, and a null phone counts as empty.
void tms::dialString(const char *prefix, const char *phone, char *out, size_t capacity) {
    if (prefix == nullptr || prefix[0] == '\0' || std::strcmp(prefix, "null") == 0) {
        std::snprintf(out, capacity, "%s", phone != nullptr ? phone : "");
    } else {
        std::snprintf(out, capacity, "%s,%s", prefix, phone != nullptr ? phone : "");
    }
}

void tms::testing::resetAutomatic() { g_lastTime = 0; }

// The result is 0 even when the port is unusable: netPort is then 0, and tms_updateApp_Net refuses
// it.
int32_t helper_getParam() {
    ConnectionConfig card(2);
    PurseConfig config(2);
    PasswordConfig passwords(1);
    copyText(ucIP, config.tmsIp);
    netPort = portOf(config.tmsPort);
    if (card.prefix.empty() || card.prefix == "null") {
        copyText(ucAPN, config.tmsPhone);
    } else {
        // Joined without the comma that dialString puts in: prefix "9" and phone "1234" give
        // "91234" here.
        std::snprintf(ucAPN, sizeof ucAPN, "%s%s", card.prefix.c_str(), config.tmsPhone);
    }
    copyText(ucUID, passwords.TmsUsername);
    std::memset(ucUPWD, 0, sizeof ucUPWD);
    std::printf("\nTMS ip %s port %u apn %s user %s\n", ucIP, static_cast<unsigned>(netPort), ucAPN, ucUID);
    return 0;
}

void helper_setNextUpdateTime() {
    PurseConfig config(2);
    // These two values are the ones helper_checkForUpdateTime reads as "no schedule". The row is
    // loaded first, so its other fields are written back as they were.
    copyText(config.scheduleType, "00");
    copyText(config.scheduleDt, "000000000000");
    config.update();
}

void helper_tms_getCurrentTime() {
    unsigned char bcd[7] = {0};
    sysGetTime(bcd);
    int v[6];
    for (int i = 0; i < 6; ++i) {
        // Each byte holds two BCD digits: 0x25 gives 2 * 10 + 5 = 25. The year has two digits and
        // is counted from 2000.
        v[i] = (bcd[i] >> 4) * 10 + (bcd[i] & 0x0F);
    }
    dt_reset(&tmsGregorianNow);
    dt_set_date(2000 + v[0], v[1], v[2], &tmsGregorianNow);
    dt_reset(&tmsJalaliNow);
    // The conversion runs on the bare date. The time of day is then set on both copies separately,
    // so they agree on it.
    dt_gregorian_to_jalali(&tmsGregorianNow, &tmsJalaliNow);
    dt_set_time(v[3], v[4], v[5], &tmsGregorianNow);
    dt_set_time(v[3], v[4], v[5], &tmsJalaliNow);
}

int32_t helper_checkForUpdateTime() {
    PurseConfig config(2);
    // Either cleared field alone is enough to mean that nothing is scheduled.
    if (std::strcmp(config.scheduleType, "00") == 0 || std::strcmp(config.scheduleDt, "000000000000") == 0) {
        return EEr_OperationFailed;
    }
    // All nines mean due at once, without a look at the clock. The test must come before the date
    // parsing, which would refuse month 99.
    if (std::strcmp(config.scheduleDt, "999999999999") == 0) {
        return 0;
    }
    if (std::strlen(config.scheduleDt) != 12) {
        return EEr_OperationFailed;
    }
    // Six pairs YYMMDDhhmmss, each two BCD digits.
    int v[6];
    for (int i = 0; i < 6; ++i) {
        unsigned char b = 0;
        // The pair is read as hexadecimal, so the digit tests are what refuse letters: "1A" gives
        // 0x1A, whose low half is 10.
        if (kx_XXtoi(config.scheduleDt + 2 * i, &b) != 0 || (b >> 4) > 9 || (b & 0x0F) > 9) {
            return EEr_OperationFailed;
        }
        v[i] = (b >> 4) * 10 + (b & 0x0F);
    }
    DateTime due;
    dt_reset(&due);
    if (dt_set(2000 + v[0], v[1], v[2], v[3], v[4], v[5], &due) != 0 || dt_is_valid(&due) != 1) {
        return EEr_OperationFailed;
    }
    helper_tms_getCurrentTime();
    // The update is due from a difference of 1 on; a difference of 0 still counts as not due.
    return dt_gregorian_diff(&tmsGregorianNow, &due) < 1 ? EEr_OperationFailed : 0;
}

// Works on ucIP and netPort as helper_getParam left them.
int32_t tms_updateApp_Net() {
    tmsSetDispLang(0);
    TMS_DOWNLOAD_CTRL ctrl;
    fillControl(ctrl, kTmsLanCommtype);

    // A port or address that is not one is refused here: the connect never
    // goes to a zeroed address.
    sockaddr_in dest;
    std::memset(&dest, 0, sizeof dest);
    std::memset(&DestIp, 0, sizeof DestIp);
    if (netPort == 0 || SockAddrset(&dest, ucIP, netPort) != 0) {
        std::printf("\nTMS address %s port %u refused\n", ucIP, static_cast<unsigned>(netPort));
        tmsShowRet(0, 4, 0x21, -1);
        sysDelayMs(2000);
        return -1;
    }
    // The global is filled only now, so a refused address leaves it zeroed.
    std::memcpy(&DestIp, &dest, sizeof dest);

    const int sock = NetSocket(AF_INET, SOCK_STREAM, 0);
    int r = sock < 0 ? -1 : connectTms(sock, [sock] { return NetConnect(sock, &DestIp, sizeof(sockaddr_in)); });
    if (r != 0) {
        NetClose(sock);
        tmsShowRet(0, 4, 0x21, r);
        sysDelayMs(2000);
        return r;
    }
    ctrl.commport = sock;
    r = tmsDownload(&ctrl);
    NetClose(sock);
    std::printf("\ntmsDownload %d\n", r);
    // Only a negative result is a failed download; zero and above go on to the staging.
    if (r < 0) {
        return r;
    }
    return stage();
}

int32_t tms_updateApp_Modem() {
    ConnectionConfig card(2);
    PurseConfig config(2);
    PasswordConfig passwords(1);
    tmsSetDispLang(0);
    TMS_DOWNLOAD_CTRL ctrl;
    fillControl(ctrl, kTmsDialupCommtype);

    sockaddr_in dest;
    std::memset(&dest, 0, sizeof dest);
    dest.sin_family = AF_INET;
    const uint16_t port = portOf(config.tmsPort);
    // Tested before the modem is touched, so a bad address costs no dialling and needs no
    // clean-up.
    if (port == 0 || inet_pton(AF_INET, config.tmsIp, &dest.sin_addr) != 1) {
        std::printf("\nTMS address %s port %s refused\n", config.tmsIp, config.tmsPort);
        connectionError();
        return -1;
    }
    dest.sin_port = htons(port);

    // The modem is taken from its normal use for the PPP link. Every exit from here on has to call
    // modem_reinit, and once the login was tried ppp_close too, or later card traffic would find
    // the modem uninitialised.
    modem_uninit();
    char dial[64];
    tms::dialString(card.prefix.c_str(), config.tmsPhone, dial, sizeof dial);

    modem_power_control(1);
    char pass[sizeof passwords.TmsPass] = {0};
    if (!passwords.GetTmsPass(pass, sizeof pass)) {
        // Without a readable password the login is still tried, with an empty one.
        pass[0] = '\0';
    }
    int r = PPPLogin(kPppMode, dial, passwords.TmsUsername, pass, kPppAuthPap, kPppLoginMs);
    // Wiped before the result is looked at, so the failing and the succeeding branch both go on
    // without the clear password.
    purse::wipe(pass, sizeof pass);
    if (r != 0) {
        std::printf("\nPPPLogin %d\n", r);
        ppp_close(kModemDevice);
        connectionError();
        modem_reinit();
        return -1;
    }

    // Only an open link goes on; one still opening after the limit, or one
    // that went down, ends the download.
    const uint32_t start = sysGetTimerCount();
    for (r = ppp_check(kModemDevice); r == NET_ERR_LINKOPENING; r = ppp_check(kModemDevice)) {
        // The unsigned difference holds when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
        // is 512 ms. On a timeout r keeps NET_ERR_LINKOPENING, and the test after the loop treats
        // it as a failure.
        if (sysGetTimerCount() - start > kPppOpeningMs) {
            break;
        }
        sysDelayMs(1000);
    }
    if (r != 0) {
        std::printf("\nppp_check %d\n", r);
        ppp_close(kModemDevice);
        connectionError();
        modem_reinit();
        return -1;
    }
    sysDelayMs(1000);

    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        ppp_close(kModemDevice);
        connectionError();
        modem_reinit();
        return -1;
    }
    r = connectTms(sock, [sock, &dest] { return connect(sock, reinterpret_cast<sockaddr *>(&dest), sizeof dest); });
    if (r != 0) {
        NetClose(sock);
        connectionError();
        sysBeef(6, 500);
        ppp_close(kModemDevice);
        tmsShowRet(0, 4, 0x21, r);
        sysDelayMs(2000);
        modem_reinit();
        return r;
    }
    ctrl.commport = sock;
    r = tmsDownload(&ctrl);
    // The socket goes before the link under it. Both are down and the modem is back before the
    // result is judged, so staging runs without the PPP link.
    NetClose(sock);
    ppp_close(kModemDevice);
    modem_reinit();
    std::printf("\ntmsDownload %d\n", r);
    if (r < 0) {
        connectionError();
        sysBeef(6, 500);
        return r;
    }
    return stage();
}

int32_t task_updateAppAutomatic(uint32_t timeInterval) {
    // An interval of 0 forces an attempt and leaves the time of the last one untouched.
    if (timeInterval != 0) {
        const uint32_t now = sysGetTimerCount();
        if (now - g_lastTime < timeInterval) {
            return EEr_OperationCanceled;
        }
        // Noted before the download, so a failed attempt also waits a full interval instead of
        // being repeated on the next pass of the main loop.
        g_lastTime = now;
    }
    helper_getParam();
    lcdCls();
    show_message(0, 2, 0x40, EMessage_montazer);
    lcdFlip();
    ConnectionConfig card(2);
    global_param()->runtime.Flags.set(LCDChange, true);
    task_resetTurnoffTimer();
    Change_font();
    // The outcome is dropped: the caller learns only that an attempt was made.
    runDownload(card);
    return 0;
}

int task_updateAppManual() {
    lcdCls();
    show_message(0, 2, 0x40, EMessage_montazer);
    lcdFlip();
    ConnectionConfig card(2);
    Change_font();
    // Must come before runDownload, whose LAN path takes the address from the globals.
    helper_getParam();
    return runDownload(card);
}

int task_updateApp() {
    lcdCls();
    kbFlush();
    lcdCls();
    const int r = task_updateAppManual();
    // Any failure, including "nothing new", leaves before the success text and the reboot.
    if (r != 0) {
        return r;
    }
    lcdCls();
    uLcdDisplay(0, 4, 64, "%s", "به روز رسانی موفق");
    lcdFlip();
    sysBeep();
    sysDelayMs(1500);
    sys_reboot();
}
