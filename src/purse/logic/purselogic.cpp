/*
 * Runs the purse's card operations and the settlement that sends their records to the switch. A
 * card operation passes icard and irecdata from the screen or kiosk to the card layer; purchases
 * and charges then go from there to the journal and the printer. Both check for journal room
 * before the card is debited or credited, because a card change cannot be taken back if its record
 * is refused. Settlement sends purchases, then charges, and a reply code may start a login,
 * hot-list or configuration action, of which the first two run the settlement again. The members
 * nesting_ and actionsStarted_ stop that recursion, and two rows of ctrllogin_db hold the dates
 * the age checks read.
 */
#include "purselogic.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "batchcontrol.h"
#include "database.h"
#include "errors.h"
#include "hotlistdownload.h"
#include "isohelper.h"
#include "lerrors.h"
#include "multimessagedisplay.h"
#include "pos_lcd.h"
#include "pos_sys.h"
#include "purseconfig.h"
#include "pursetexts.h"
#include "settelment.h"
#include "settings.h"
#include "swdata.h"
#include "taskdisplay.h"
#include "terminalid.h"
#include "utility/encryption.h"

namespace purse {

uint8_t (&PurseLogic::posID)[4] = terminalId;

namespace {

// Each reply is a three-digit length and then fields of tag, three-digit length and value, as
// item() builds them. Here 013 counts the 13 characters of RS 002 06 and PD 001 1.
const char *const kReplyNoCard = "013RS00206PD0011";
const char *const kReplyWrongCard = "013RS00204PD0011";
const char *const kReplyCancelled = "013RS00205PD0011";
const char *const kReplyFailed = "013RS00203PD0011";

// The longest kiosk amount (9 digits) and card number (20 characters) the
// purchase's fields hold.
const size_t kAmountDigits = 9;
const size_t kUidChars = 20;

// IDs of the two rows in ctrllogin_db. Both carry a date, but STATUS is judged for the login row
// only.
const int kLoginRow = 1;
const int kSettelmentRow = 2;
// A login or settlement older than this many days asks for a new one.
const int kMaxAgeDays = 2;

// Reply codes of a settlement that ask for an action first.
const int kAskLogin = 38;
const int kAskHotlist = 97;
const int kAskConfig = 98;

// Maps a card-layer code to the kiosk's reply; whatever has no case of its own becomes the general
// failure.
const char *failureReply(int32_t code) {
    switch (code) {
    case EEr_CardNotFound:
        return kReplyNoCard;
    case EEr_WrongCard:
        return kReplyWrongCard;
    case EEr_Canceled:
        return kReplyCancelled;
    default:
        return kReplyFailed;
    }
}

// strnlen stops one character past maxLen, so an overlong text is noticed without reading on to
// its end. With limits 1 and 9, a ten-digit text gives n = 10 and is refused, and so is an empty
// one.
bool isDecimal(const char *s, size_t minLen, size_t maxLen) {
    const size_t n = strnlen(s, maxLen + 1);
    if (n < minLen || n > maxLen)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// An empty string counts as all zero. The loop needs a terminated string, which purchase() ensures
// by calling isDecimal first.
bool allZero(const char *s) {
    for (; *s != '\0'; ++s)
        if (*s != '0')
            return false;
    return true;
}

// Stops at the first non-digit or after n characters, so the field needs no terminator when it is
// full. An empty field gives 0.
long long amountValue(const char *s, size_t n) {
    long long v = 0;
    for (size_t i = 0; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// Appends one reply field: tag "RS" with value "00" becomes RS00200. The modulo keeps the length
// at three digits, the width the format reserves for it.
void item(std::string &out, const char *tag, const std::string &value) {
    char len[8];
    std::snprintf(len, sizeof len, "%03zu", value.size() % 1000);
    out += tag;
    out += len;
    out += value;
}

// The first byte is the least significant: 01 02 00 00 gives 1 + 2 * 256 = 513. The casts come
// before the shifts because a plain byte would be promoted to signed int, and a high last byte
// would be shifted into its sign bit.
uint32_t uidNumber(const uint8_t *uid) {
    return static_cast<uint32_t>(uid[0]) | static_cast<uint32_t>(uid[1]) << 8 |
           static_cast<uint32_t>(uid[2]) << 16 | static_cast<uint32_t>(uid[3]) << 24;
}

// Today's Gregorian date as the six digits of ctrlLogin_db.
std::string todayText() {
    // Gives year, month and day two digits each, so 9 March 2031 becomes 310309. loginRowStale
    // splits the text at these same positions, so the two must change together.
    DateTime gre;
    dt_reset(&gre);
    ISOHelper::iso8583_getCurrentTime(nullptr, &gre);
    char text[16] = {0};
    std::snprintf(text, sizeof text, "%02u%02u%02u", static_cast<unsigned>(gre.year) % 100,
                  static_cast<unsigned>(gre.month), static_cast<unsigned>(gre.day));
    return text;
}

// Stamps the row with today's date whatever the status is. The lookup and the write share one
// transaction, and the select's result is cleared before the next statement runs on it.
void writeLoginRow(int id, int status) {
    const std::string date = todayText();
    database::Transaction tr;
    cppdb::result r = tr.sql() << "SELECT ID FROM ctrllogin_db WHERE ID = ?;" << id << cppdb::row;
    const bool found = !r.empty();
    r.clear();
    if (found)
        tr.sql() << "UPDATE ctrllogin_db SET STATUS = ?, DATE = ? WHERE ID = ?;" << status << date
                 << id << cppdb::exec;
    else
        tr.sql() << "INSERT INTO ctrllogin_db (ID, STATUS, DATE) VALUES (?, ?, ?);" << id << status
                 << date << cppdb::exec;
    tr.commit();
}

// Whether row `id` of ctrlLogin_db is missing, failed (when checkStatus) or
// older than two days; its DATE into dateStr.
bool loginRowStale(int id, bool checkStatus, char (&dateStr)[16]) {
    // Doubtful cases count as stale: a missing row, a malformed date or one dt_set_date refuses.
    // If the row is missing, dateStr keeps its former content.
    int status = 0;
    std::string date;
    {
        // The inner block releases the result and the session before the date work, which needs
        // only the two copied values.
        database::Session s;
        cppdb::result r = s.sql() << "SELECT STATUS, DATE FROM ctrllogin_db WHERE ID = ?;" << id
                                  << cppdb::row;
        if (r.empty())
            return true;
        r.fetch(0, status);
        r.fetch(1, date);
    }
    std::snprintf(dateStr, sizeof dateStr, "%s", date.c_str());
    if (checkStatus && status == 0)
        return true;
    // The digits are checked first because std::stoi throws on text that is not a number.
    if (date.size() != 6 || !isDecimal(date.c_str(), 6, 6))
        return true;
    DateTime stored, today;
    dt_reset(&stored);
    dt_reset(&today);
    if (dt_set_date(2000 + std::stoi(date.substr(0, 2)), std::stoi(date.substr(2, 2)),
                    std::stoi(date.substr(4, 2)), &stored) != 0)
        return true;
    // A row of 8 March is still fresh on 10 March, as 2 is not more than kMaxAgeDays, and stale on
    // 11 March.
    ISOHelper::iso8583_getCurrentTime(nullptr, &today);
    // A clock set back makes no row look older than it is.
    return dt_gregorian_to_daynum(&today) - dt_gregorian_to_daynum(&stored) > kMaxAgeDays;
}

// A nested call of the settlement and its actions.
class Nesting {
  public:
    // Only the outermost call clears the started actions; inner calls find depth_ above 0 and keep
    // them. The destructor lowers the depth on every return path, so the next outer call starts
    // afresh.
    Nesting(int &depth, unsigned &started) : depth_(depth) {
        if (depth_++ == 0)
            started = 0;
    }
    ~Nesting() { --depth_; }

  private:
    int &depth_;
};

// The journal's insert; a refusal (card number not enciphered, totals past
// their field) is -2990.
template <class Journal> int32_t store(Journal &journal, PurseData &p, CardData &q) {
    return journal.insert(p, q) == 0 ? 0 : EEr_OperationFailed;
}

} // namespace

PurseLogic::PurseLogic() {}

PurseLogic::~PurseLogic() {}

int32_t PurseLogic::initialize() {
    reset();
    return 0;
}

// Clears the input and the result of an operation together. It has to run before their fields are
// filled and after the last reader, such as the printout or the kiosk reply.
void PurseLogic::reset() {
    icard.reset();
    irecdata.reset();
}

int32_t PurseLogic::checkCanOfflineTransaction() {
    return 0;
}

bool PurseLogic::journalHasRoom(int controlRow) const {
    // The sum is formed in 64 bits so that it cannot overflow before it is compared. A stored
    // total of 2147483000 plus an amount of 1000 gives 2147484000, above INT32_MAX (2147483647),
    // and is refused.
    const CltrTransaction control(controlRow);
    const long long sum = static_cast<long long>(control.sumTransaction) +
                          amountValue(icard.amountStr, sizeof icard.amountStr);
    if (sum > INT32_MAX || control.countTransaction >= INT32_MAX || control.lastId >= INT32_MAX)
        return false;
    // The journal stores the card number only enciphered: without the PIN
    // pad's stored-data key nothing could be kept of the operation.
    char probe[49] = {0};
    return database::utility::Encryption::encryptPan("0000000000000000000", probe);
}

std::string PurseLogic::purchaseReply(const char *amountText) const {
    // Reads icard and irecdata, so it must be called before reset(). The body is built first
    // because its length goes in front of it.
    const PurseConfig config(1);
    std::string body;
    item(body, "RS", "00");
    item(body, "TR", std::to_string(icard.stan));
    item(body, "TM", std::string(config.tid, strnlen(config.tid, sizeof config.tid)));
    item(body, "AM", amountText);
    std::string pan(irecdata.pan, strnlen(irecdata.pan, sizeof irecdata.pan));
    // Padding to 19 characters keeps both substr calls within the string and at full width.
    // 1234567890123456789 is sent as 456789------6789, with the middle digits hidden.
    pan.resize(19, '0');
    item(body, "PN", pan.substr(3, 6) + "------" + pan.substr(15, 4));
    item(body, "ID", std::to_string(uidNumber(icard.serialNo)));
    char when[32] = {0};
    const DateTime &d = icard.transactionDate;
    // The year field counts from 1380, so 23 is printed as 1403. The modulo holds the other parts
    // to two digits.
    std::snprintf(when, sizeof when, "%04d/%02d/%02d-%02d:%02d:%02d", d.year + 1380,
                  d.month % 100, d.day % 100, d.hour % 100, d.minute % 100, d.second % 100);
    item(body, "TI", when);
    body += "PD0011";
    char len[8];
    std::snprintf(len, sizeof len, "%03zu", body.size() % 1000);
    return len + body;
}

int32_t PurseLogic::purchase(char *amount, bool fromKiosk, std::string *res, bool haveUid,
                             char *uid) {
    reset();
    if (amount == nullptr)
        return EEr_OperationFailed;
    // What does not fit the purchase's fields is refused before the card is
    // asked for.
    if ((fromKiosk && (!isDecimal(amount, 1, kAmountDigits) || allZero(amount))) ||
        (haveUid && (uid == nullptr || strnlen(uid, kUidChars + 1) > kUidChars))) {
        sysBeef(6, 500);
        if (res != nullptr)
            *res = kReplyFailed;
        return EEr_OperationFailed;
    }
    // Kept apart from icard.amountStr so that the reply echoes the kiosk's own text, leading zeros
    // included.
    const std::string amountText = amount;
    if (fromKiosk || isDecimal(amount, 1, 8))
        std::snprintf(icard.amountStr, sizeof icard.amountStr, "%s", amount);
    // The kiosk's card number travels to samTransaction in irecdata.pan, so irecdata must not be
    // reset between here and that call.
    if (haveUid)
        std::snprintf(irecdata.pan, sizeof irecdata.pan, "%s", uid);

    int32_t rc = fromKiosk ? idisplay.purchaseKiosk(icard) : idisplay.purchase(icard);
    if (rc != 0)
        return rc;
    if (checkCanOfflineTransaction() != 0)
        return EEr_OperationFailed;
    // A purchase the journal could not keep must not be taken from the card.
    if (!journalHasRoom(1)) {
        std::printf("\r\npurchase refused: the purchase journal cannot take it\r\n");
        std::fflush(stdout);
        sysBeef(6, 500);
        if (res != nullptr)
            *res = kReplyFailed;
        return EEr_OperationFailed;
    }

    icard.pin[0] = icard.pin[1] = 0;
    rc = ihCard.samTransaction(icard, irecdata, false);
    if (rc == EEr_CardWrite) {
        // The card took the debit though not every block reached it: the
        // purchase is kept and answered as what it is, so the passenger is
        // not asked to pay twice.
        std::printf("\r\npurchase: card debited, its write left incomplete\r\n");
        std::fflush(stdout);
        rc = 0;
    }
    if (rc != 0) {
        sysBeef(6, 500);
        if (res != nullptr)
            *res = failureReply(rc);
        return rc;
    }
    sysBeep();
    // The card operation ran but ended with a result of its own. That result is shown, nothing is
    // stored or printed as a purchase, *res stays untouched and the caller gets 0.
    if (irecdata.resCode != 0) {
        idisplay.showResult(irecdata);
        reset();
        sysDelayMs(1000);
        return 0;
    }

    // Read before the insert so that the message below can name a number even when no row was
    // written.
    const uint32_t expected = TotalCltr().stan;
    if (store(itransaction, icard, irecdata) != 0) {
        // The card is debited and the journal refused the row: nothing may
        // say the purchase is on record.
        std::printf("\r\npurchase with STAN %06u debited from the card but NOT stored\r\n",
                    expected);
        std::fflush(stdout);
        if (res != nullptr)
            *res = kReplyFailed;
        // A receipt is still printed because the card was debited; the false argument sets it
        // apart from the normal printout. A result of -1 is retried once, provided the paper check
        // returns 0.
        if (idisplay.printPurchase(icard, irecdata, false) == -1 && idisplay.IsPaperExist() == 0)
            idisplay.printPurchase(icard, irecdata, false);
        reset();
        return EEr_OperationFailed;
    }
    lcdCls();
    show_message(0, 2, 0x40, EMessage_movafagh_notbeep);
    lcdFlip();
    // The reply is built after the row is stored and before reset() clears the data it reads. A
    // printing failure further down no longer changes the outcome.
    if (fromKiosk && res != nullptr)
        *res = purchaseReply(amountText.c_str());
    if (idisplay.printPurchase(icard, irecdata) == -1 && idisplay.IsPaperExist() == 0)
        idisplay.printPurchase(icard, irecdata);
    reset();
    return 0;
}

namespace {

// Shared by all PurseLogic objects, which live for one operation each. While it is null, balance()
// leaves arriving requests unread and its wait runs out.
PurseLogic::KioskDispatcher g_kioskDispatcher = nullptr;

// The kiosk's acknowledgement of a card number is waited for this long,
// looking at the port this often.
const uint32_t kKioskAckWaitMs = 10000;
const uint32_t kKioskPollMs = 100;

} // namespace

void PurseLogic::setKioskDispatcher(KioskDispatcher dispatcher) {
    g_kioskDispatcher = dispatcher;
}

int32_t PurseLogic::balance(uint32_t timeInterval, miniKiosk &kiosk) {
    // Static because the throttle has to outlive the object that serves a single call. A refused
    // call leaves lastTime alone, so repeated early calls do not push the next accepted one
    // further away.
    static uint32_t lastTime = 0;
    static bool called = false;
    if (timeInterval != 0) {
        const uint32_t now = sysGetTimerCount();
        // The unsigned difference stays right when the counter wraps: from 4294967290 to 10 it
        // gives 16. The called flag lets the first call through whatever the counter reads.
        if (called && now - lastTime < timeInterval)
            return EEr_Canceled;
        lastTime = now;
        called = true;
    }
    reset();
    int32_t rc = ihCard.balanceDirect(icard, irecdata);
    if (rc != 0)
        return rc;
    if (irecdata.resCode != 0) {
        idisplay.showResult(irecdata);
        reset();
        return 0;
    }
    // The largest 32-bit number, 4294967295, has ten digits, so the text and its terminator fit
    // and n is the full length.
    char uid[16] = {0};
    const int n = std::snprintf(uid, sizeof uid, "%u", uidNumber(icard.serialNo));
    kiosk.miniSendData(miniKiosk::KIOSK_CARDUID, uid, n);
    std::memset(uid, 0, sizeof uid);

    bool acknowledged = false;
    const uint32_t start = sysGetTimerCount();
    while (!acknowledged && sysGetTimerCount() - start < kKioskAckWaitMs) {
        // Results other than the acknowledgement and a payment keep the loop waiting. The time
        // limit is tested between requests, so a request being served can carry the wait past 10
        // seconds.
        if (kiosk.isDataAvailable() && g_kioskDispatcher != nullptr) {
            rc = g_kioskDispatcher(kiosk);
            if (rc == EEr_KIOSK_SENDUIDOK) {
                acknowledged = true;
                break;
            }
            if (rc == EEr_KIOSK_PAY) {
                // The kiosk sent a payment instead: that was served.
                sysDelayMs(1000);
                reset();
                return 0;
            }
        }
        sysDelayMs(kKioskPollMs);
    }
    // Without an acknowledgement the balance is not shown, yet the call still returns 0 because
    // the card was read.
    if (!acknowledged) {
        reset();
        return 0;
    }
    sysBeep();
    sysDelayMs(700);
    idisplay.balance(static_cast<int32_t>(irecdata.balance));
    reset();
    sysDelayMs(1000);
    return 0;
}

void PurseLogic::errorHandler(int32_t code) {
    lcdCls();
    lcdFlip();
    if (code == 0)
        return;
    struct Row {
        int32_t code;
        uint8_t message;
    };
    // Several codes may share one message, as the three online errors do. A match shows its
    // message, beeps, waits a second and returns; codes without a row reach the fallback below the
    // loop.
    static const Row kRows[] = {
        {EEr_AlreadyRegistered, EMessage_Eregister},
        {EEr_ServiceNotValid, EMessage_Eservice},
        {EEr_CapacityISFull, EMessage_Ecapacity},
        {EEr_CardRead, EMessage_Ereadcard},
        {EEr_MIF_ReadBlock, EMessage_Ereadcard},
        {EEr_CardWrite, EMessage_Ereadcard},
        {EEr_MIF_AuthByKey, EMessage_Esam},
        {EER_SAMBuildKey, EMessage_Esam},
        {EEr_MIF_WriteBlock, EMessage_Ewritecard},
        {EEr_CardNotFound, EMessage_Card_not_detect},
        {EEr_SerialNumberNotValid, EMessage_Esncard},
        {EEr_CardBlock, EMessage_Ecardblock},
        {EEr_CardCharge_NotValid, EMessage_invalid_charge},
        {EEr_CARD_EXPIRATIONDATE, EMessage_monghazi},
        {EEr_Over_DailyAmount, Emessage_daily_overflow},
        {EEr_WrongPin, EMessage_ramz_namotabar},
        {EEr_DataIsNotExist, EMessage_dadevojudnadarad},
        {EEr_Canceled, EMessage_Ecancel},
        {EEr_Not_Allocated, EMessage_adam_takhsisi_tid},
        {EEr_WrongCard, EMessage_invalid_card},
        {EEr_MojodiNakafi, EMessage_mojudinakafi},
        {EEr_ActivatedBefore, EMessage_CardActiveBefore},
        {EEr_CARD_DEACTIVE, EMessage_CardNotActivate},
        {EEr_ONLINE_ERROR1, EMessage_CardNeedToOnline},
        {EEr_ONLINE_ERROR2, EMessage_CardNeedToOnline},
        {EEr_ONLINE_ERROR3, EMessage_CardNeedToOnline},
        {EEr_OverCardChargeBalance, EMessage_OverSAMChargeBalance},
        {EEr_ChargeLicence, EMessage_ErrChargeLicence},
        {EEr_NET_Receive, EMessage_khataertebat},
        {EEr_InvalidFormat, EMessage_FormatError},
    };
    for (const Row &row : kRows) {
        if (row.code == code) {
            show_message(0, 2, 0x40, row.message);
            lcdFlip();
            sysBeef(6, 500);
            sysDelayMs(1000);
            return;
        }
    }
    // A MAC refusal and every other failure: the message, without the beep.
    show_message(0, 2, 0x40,
                 code == EEr_ISO8583_MacNotVerified ? EMessage_khataamniat : EMessage_namovafagh);
}

int32_t PurseLogic::charge() {
    const int32_t can = checkCanOfflineTransaction();
    if (can != 0)
        return can;
    reset();
    int32_t rc = idisplay.charge(icard);
    if (rc != 0)
        return rc;
    // The charge card's credit is spent by the charge: it is not taken
    // unless the charge journal can keep its record.
    if (!journalHasRoom(2)) {
        std::printf("\r\ncharge refused: the charge journal cannot take it\r\n");
        std::fflush(stdout);
        return EEr_OperationFailed;
    }
    rc = ihCard.samCharge(icard, irecdata);
    // A charge that broke off is journalled too, marked by chargeIsComplete = false and with 19
    // zeros as card number. cardChargeBalance runs first so that irecdata is refreshed from the
    // charge card before it is stored. The caller gets the incomplete code whether or not the row
    // was kept.
    if (rc == EEr_UnCompleteCharge) {
        ihCard.cardChargeBalance(irecdata);
        icard.chargeIsComplete = false;
        std::memset(irecdata.pan, '0', 19);
        if (store(icharge, icard, irecdata) != 0) {
            std::printf("\r\nincomplete charge NOT stored\r\n");
            std::fflush(stdout);
        }
        return EEr_UnCompleteCharge;
    }
    if (rc != 0)
        return rc;
    if (irecdata.resCode != 0) {
        idisplay.showResult(irecdata);
        reset();
        return 0;
    }
    ihCard.cardChargeBalance(irecdata);
    icard.chargeIsComplete = true;
    if (store(icharge, icard, irecdata) != 0) {
        std::printf("\r\ncharge on the card but NOT stored\r\n");
        std::fflush(stdout);
        reset();
        return EEr_OperationFailed;
    }
    lcdCls();
    show_message(0, 2, 0x40, EMessage_movafagh);
    if (idisplay.printCharge(icard, irecdata) == -1 && idisplay.IsPaperExist() == 0)
        idisplay.printCharge(icard, irecdata);
    reset();
    return 0;
}

// Unlike purchase() and charge(), which show a card result and return 0, a non-zero resCode is a
// failure here.
int32_t PurseLogic::onBlock_Card() {
    reset();
    const int32_t rc = ihCard.samOnBlockCard(icard, irecdata);
    if (rc != 0)
        return rc;
    if (irecdata.resCode != 0)
        return EEr_OperationFailed;
    lcdCls();
    show_message(0, 2, 0x40, EMessage_movafagh);
    return 0;
}

int32_t PurseLogic::changePass() {
    reset();
    const int32_t rc = ihCard.ChangeMifarePasswd(icard);
    if (rc != 0)
        return rc;
    lcdCls();
    show_message(0, 2, 0x40, EMessage_movafagh);
    return 0;
}

void PurseLogic::Display_balance_chargecard() {
    reset();
    if (ihCard.cardChargeBalance(irecdata) != 0) {
        show_message(0, 2, 0x40, EMessage_namovafagh);
    } else {
        sysBeep();
        lcdCls();
        lcdDisplayPersian(0, 2, 0x200, "%s", texts::kBalanceLabel);
        lcdDisplayPersian(0, 4, 0x100, "%u %s", irecdata.remainCharge, texts::kRial);
        lcdFlip();
        sysDelayMs(5000);
    }
    reset();
}

// Returns the value from before the addition: with 7 stored, adding 1 returns 7 and leaves 8. A
// missing key counts as 0. settle() adds -1 to give a number back when there was nothing to send.
int PurseLogic::getBatchPrint(bool sale, int add) {
    const char *key = sale ? "BatchSale" : "BatchCharge";
    int value = 0;
    if (ini_get_int("Print", key, &value) != 0)
        value = 0;
    ini_set_int("Print", key, value + add);
    ini_commit();
    return value;
}

bool PurseLogic::isSettelTime() {
    const CltrTransaction control(1);
    const SettelmentSetting setting;
    // lastId is the newest purchase's UID and endId the first UID after the
    // last window: the purchases waiting are the UIDs endId to lastId.
    const int pending = control.lastId - control.endId + 1;
    DateTime now;
    dt_reset(&now);
    itool.getCurrentTime(&now);
    const int days = itool.dateDiffToDay(now, control.lastSettDate);
    // Either limit is enough. With endId 101 and lastId 120, 20 purchases wait, which is due at a
    // maxCountTr of 20; with lastId 100 none wait.
    return pending >= setting.maxCountTr || days >= setting.maxCountDay;
}

int32_t PurseLogic::settelment(uint32_t timeInterval, int type) {
    Nesting nest(nesting_, actionsStarted_);
    return settle(timeInterval, type);
}

// The bits are tested here but set by the actions themselves. If code 38 arrives, dailyLogin marks
// bit 1 and settles again; a second 38 then finds the bit set and is returned, which ends the
// recursion.
int32_t PurseLogic::replyAction(int code) {
    const unsigned bit = code == kAskLogin ? 1u : code == kAskHotlist ? 2u : 4u;
    // A switch that keeps asking for the same action gets its code back
    // instead of an endless round of actions and settlements.
    if ((actionsStarted_ & bit) != 0)
        return code;
    if (code == kAskLogin)
        return dailyLogin();
    if (code == kAskHotlist)
        return dailyHotlist();
    return dailyConfig();
}

int32_t PurseLogic::settle(uint32_t timeInterval, int type) {
    static uint32_t lastTime = 0;
    static bool called = false;
    const bool automatic = type == 1;
    // The throttle and the due test apply to the automatic type alone. The time is recorded even
    // when nothing is due, so isSettelTime is also asked at most once per interval.
    if (automatic) {
        const uint32_t now = sysGetTimerCount();
        if (timeInterval != 0 && called && now - lastTime < timeInterval)
            return EEr_OperationCanceled;
        lastTime = now;
        called = true;
        if (!isSettelTime())
            return 0;
    }

    SwData sw;
    sw.reset();
    bool noSales = false, salePrintoutsEmpty = false;
    // The counter moves on before sending and is put back only when there were no purchases, so a
    // failed attempt still uses up its number.
    const int p = getBatchPrint(true, 1);
    const int rc1 = sw.sendTransaction(p);
    if (rc1 == EEr_DataIsNotExist) {
        getBatchPrint(true, -1);
        noSales = true;
    } else if (rc1 == 0) {
        lcdCls();
        if (!automatic) {
            const int32_t printed = printChecked(true);
            if (printed == EEr_OperationFailed)
                return printed;
            salePrintoutsEmpty = printed == EEr_DataIsNotExist;
        }
        sw.reset();
    } else if (rc1 == kAskLogin || rc1 == kAskHotlist || rc1 == kAskConfig) {
        // This pass is given up and the action's result becomes the settlement's. The charges are
        // not lost, since an action that settles again starts from the purchases.
        return replyAction(rc1);
    } else if (rc1 == EEr_NET_Receive || rc1 == EEr_ISO8583_MacNotVerified) {
        return rc1;
    }

    sw.reset();
    const int q = getBatchPrint(false, 1);
    int rc2 = sw.sendChargeTr(q);
    if (rc2 == EEr_DataIsNotExist) {
        getBatchPrint(false, -1);
        // An empty charge half counts as done unless the purchases were empty too. In that case
        // rc2 keeps EEr_DataIsNotExist, which lets the end of the method recognise that there was
        // nothing to settle at all.
        if (!noSales) {
            SettelmentCharge().remove();
            rc2 = 0;
        }
    } else if (noSales) {
        SettelmentSale().remove();
    }
    if (rc2 == 0) {
        lcdCls();
        if (!automatic) {
            const int32_t printed = printChecked(false);
            if (printed == EEr_OperationFailed)
                return printed;
            // The no-data message appears only if both printouts had nothing; otherwise it would
            // follow a purchase printout that did come out.
            if (printed == EEr_DataIsNotExist && salePrintoutsEmpty)
                show_message(0, 2, 0x40, EMessage_dadevojudnadarad);
        }
        reset();
    } else if (rc2 == kAskLogin || rc2 == kAskHotlist || rc2 == kAskConfig) {
        return replyAction(rc2);
    } else if (rc2 == EEr_NET_Receive || rc2 == EEr_ISO8583_MacNotVerified) {
        return rc2;
    }

    sw.reset();
    reset();
    // Having nothing to send still renews the settlement date, so an idle terminal is not told to
    // settle by checkForSettelmentOffline. Below, success of one half is enough to renew it.
    if (rc1 == EEr_DataIsNotExist && rc2 == EEr_DataIsNotExist) {
        updateLastSettelmentDate();
        return EEr_DataIsNotExist;
    }
    if (rc1 == 0 || rc2 == 0) {
        updateLastSettelmentDate();
        return 0;
    }
    return rc1;
}

// Only -1 leads to a second try, and its result is returned as it is, even another -1.
// EEr_OperationFailed therefore means the paper check failed, and settle() stops on it.
int32_t PurseLogic::printChecked(bool sale) {
    int32_t rc = sale ? idisplay.printSettelSale() : idisplay.printSettelCharge();
    if (rc == -1) {
        if (idisplay.IsPaperExist() != 0)
            return EEr_OperationFailed;
        rc = sale ? idisplay.printSettelSale() : idisplay.printSettelCharge();
    }
    return rc;
}

// A failed paper check after the purchases ends with -1 before the charges are tried. Otherwise
// the result is that of the charge printout alone.
int32_t PurseLogic::printLastSettelment() {
    int32_t rc = idisplay.printSettelSale();
    if (rc == -1) {
        if (idisplay.IsPaperExist() != 0)
            return -1;
        idisplay.printSettelSale();
    }
    rc = idisplay.printSettelCharge();
    if (rc == -1 && idisplay.IsPaperExist() == 0)
        return idisplay.printSettelCharge();
    return rc;
}

int32_t PurseLogic::dailyLogin() {
    Nesting nest(nesting_, actionsStarted_);
    // Must follow the Nesting object: when this is the outermost call, its constructor clears the
    // bits and would wipe a mark set earlier.
    actionsStarted_ |= 1u;
    SwData sw;
    sw.reset();
    const int rc = sw.sendLogin();
    // The login row records every login with the switch, this one too.
    updateLoginInfo(rc == 0);
    lcdCls();
    lcdFlip();
    // A failed login has shown its message and ends here with 0, without a settlement.
    if (rc != 0) {
        show_message(0, 2, 0x41, EMessage_namovafagh);
        return 0;
    }
    show_message(0, 2, 0x41, EMessage_movafagh);
    // Type 2 makes the repeated settlement run as an operator's: it skips the throttle and the due
    // test, and it prints even if an automatic settlement led here.
    return settle(0, 2);
}

int32_t PurseLogic::dailyHotlist() {
    Nesting nest(nesting_, actionsStarted_);
    actionsStarted_ |= 2u;
    // No outcome of this step is looked at; the settlement is repeated either way.
    Hotlist();
    return settle(0, 2);
}

// Unlike the other two actions it does not settle again, so the records wait for the next
// settlement. The code -89 gets its own message and is returned as 89.
int32_t PurseLogic::dailyConfig() {
    Nesting nest(nesting_, actionsStarted_);
    actionsStarted_ |= 4u;
    PurseConfig config(1);
    const int32_t rc = config.sendConfig(false, 1);
    lcdCls();
    if (rc == 0) {
        show_message(0, 2, 0x40, EMessage_movafagh);
        return 0;
    }
    if (rc == -89) {
        show_message(0, 2, 0x40, EMessage_adam_takhsisi_tid);
        return 89;
    }
    return rc;
}

int32_t PurseLogic::checkForLoginOffline() {
    static char dateStr[16] = {0};
    // A terminal without a login row is treated like one whose login failed or is too old, so it
    // must log in first.
    if (!loginRowStale(kLoginRow, true, dateStr))
        return 0;
    lcdCls();
    show_message(0, 2, 0x40, EMessage_force_login);
    return EEr_OperationFailed;
}

int32_t PurseLogic::checkForSettelmentOffline() {
    static char dateStr[16] = {0};
    // STATUS is ignored here because updateLastSettelmentDate stores 0; checking it would make
    // every settlement look failed.
    if (!loginRowStale(kSettelmentRow, false, dateStr))
        return 0;
    lcdCls();
    show_message(0, 2, 0x40, EMessage_force_settelment);
    return EEr_OperationFailed;
}

int32_t PurseLogic::updateLoginInfo(bool success) {
    // A failed login also gets today's date, so the status 0 is what makes the row stale.
    writeLoginRow(kLoginRow, success ? 1 : 0);
    return 0;
}

int32_t PurseLogic::updateLastSettelmentDate() {
    writeLoginRow(kSettelmentRow, 0);
    return 0;
}

} // namespace purse
