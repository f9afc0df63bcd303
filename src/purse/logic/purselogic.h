// The business logic of the offline e-purse: whole operations made of the
// purse screens, the SAM-mediated card operations, the purse journals and
// the e-purse switch's settlement, and the operator message of a result.
//
// An object serves one operation: the caller makes it on its stack, calls
// one operation (and, for the kiosk purchase, errorHandler with its result)
// and drops it. Main thread only.
#ifndef PAYTERM_PURSE_LOGIC_PURSELOGIC_H
#define PAYTERM_PURSE_LOGIC_PURSELOGIC_H

#include <cstdint>
#include <string>

#include "cardinterface.h"
#include "datetime.h"
#include "displaypurse.h"
#include "minikiosk.h"
#include "pursedata.h"
#include "pursejournal.h"
#include "tools.h"

namespace purse {

class PurseLogic {
public:
    // The 4-byte purse terminal id, set at start-up from the terminal serial
    // number (byte i from hexadecimal characters 2i and 2i + 1). It is the
    // card layer's purse::terminalId, which the purchase and charge inputs
    // carry to the SAMs.
    static uint8_t (&posID)[4];

    PurseLogic();
    ~PurseLogic();
    int32_t initialize();
    void reset();

    // One offline purchase. amount: decimal Rials (the kiosk's text, 1 to 9
    // digits, not 0; for the keypad the typed amount replaces it); uid: the
    // card UID the kiosk read (haveUid; decimal, at most 20 characters). The
    // kiosk reply text goes into *res. 0 when the card operation succeeded
    // and the purchase is stored (also when the SAM declined it with its own
    // result, with no reply text then), else a purse code with its failure
    // reply. A purchase the card took although not every block reached it
    // is stored, printed and answered as the purchase it is.
    int32_t purchase(char *amount, bool fromKiosk, std::string *res, bool haveUid, char *uid);
    // The operator message of a result code.
    void errorHandler(int32_t code);

    // The balance of the purse card in the field, shown once the kiosk has
    // acknowledged its card number: the number goes to the kiosk ("Cn"),
    // then for up to 10 s the kiosk's requests are served as they come
    // until its "Ok" arrives. With timeInterval not 0, a call sooner than
    // timeInterval ms after the last one accepted is refused (-2980); the
    // first call is always accepted. 0, or the card operation's code.
    int32_t balance(uint32_t timeInterval, miniKiosk &kiosk);
    // The kiosk's dispatcher the balance flow runs for each request while it
    // waits (the kiosk handlers install theirs); none: requests wait.
    typedef int (*KioskDispatcher)(miniKiosk &kiosk);
    static void setKioskDispatcher(KioskDispatcher dispatcher);

    // Charge of a purse card from the operator's charge card (-124: stored
    // as incomplete); unblock; PIN change; the charge card's credit screen.
    int32_t charge();
    int32_t onBlock_Card();
    int32_t changePass();
    void Display_balance_chargecard();
    // The card host's master key from the key card (the purse state reset
    // first), a failure shown: the key-card load's result. Defined with the
    // key-card load, which a program calling it links.
    int32_t getMasterKey();

    // Settles purchases, then charges, with the e-purse switch; type 1 is
    // the automatic settlement (throttled to one call per timeInterval ms,
    // and only when due), any other an operator's. A reply code 38, 97 or 98
    // starts its login, hot-list or configuration action once per call;
    // asked for again within the call, the code is returned.
    int32_t settelment(uint32_t timeInterval, int type);
    // Prints the settlement printouts not yet printed (purchases, then
    // charges), each once more after a paper check when it failed.
    int32_t printLastSettelment();
    // The current print-batch counter of purchases (sale) or charges; the
    // counter is stored plus `add`.
    int getBatchPrint(bool sale, int add);
    // True when as many purchases wait behind the last window as the
    // settings allow, or the last settlement is as many days old.
    bool isSettelTime();
    int32_t dailyLogin();
    int32_t dailyHotlist();
    int32_t dailyConfig();

    // -2990 with its message when the last offline login failed or is more
    // than 2 days old (the last settlement, for the second).
    int32_t checkForLoginOffline();
    int32_t checkForSettelmentOffline();
    int32_t checkCanOfflineTransaction();
    int32_t updateLoginInfo(bool success);
    int32_t updateLastSettelmentDate();

private:
    // The kiosk reply of a stored purchase.
    std::string purchaseReply(const char *amountText) const;
    // Whether the purchase journal can take one more operation of the
    // amount: its totals have room and the PIN pad can encipher a card
    // number.
    bool journalHasRoom(int controlRow) const;
    int32_t settle(uint32_t timeInterval, int type);
    // A settlement printout, once more after a paper check when it failed:
    // its result, or -2990 when the paper check failed.
    int32_t printChecked(bool sale);
    // The action a reply code asks for, once within one settlement call.
    int32_t replyAction(int code);

    CardInterface ihCard;
    PurseData icard;
    SaleTransaction itransaction;
    ChargeTransaction icharge;
    CardData irecdata;
    DisplayPurse idisplay;
    helper::Tools itool;

    // The actions (bit 0 login, 1 hot list, 2 configuration) started within
    // the settlement call in progress, and how deep the calls are nested.
    unsigned actionsStarted_ = 0;
    int nesting_ = 0;
};

} // namespace purse

#endif
