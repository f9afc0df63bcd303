// The runtime record: the one process-wide record of transient terminal
// state. It is never saved; each start begins from zero and start-up sets
// the fields that matter. Reached through global_param().
//
// The flags word is shared by the main thread and the ECR thread, so every
// flag changes by an atomic bit operation on the one 32-bit word; the other
// fields that steer the main loop are written by the main thread only.
#ifndef PAYTERM_INCLUDE_GLOBALPARAMS_H
#define PAYTERM_INCLUDE_GLOBALPARAMS_H

#include <atomic>
#include <cstdint>

#include "datetime.h"

// Kinds of transaction the record can hold; the card flows keep their own
// kind in the card module, so nothing fills it.
enum transaction_type {
    ETransaction_Unset = 0,
    EMagneticTransaction_Purchase = 51,
    EMagneticTransaction_GetValue = 52,
    EMagneticTransaction_Bill = 53,
    EMagneticTransaction_Charge = 54,
    EMagneticTransaction_reverse = 55,
    EMifareTransaction_purchase = 56,
    EMifareTransaction_Getvalue = 57,
    ECombinedTransaction_Charge = 58,
};

enum Miftrans_type {
    EMifTransType_Unset = 0,
    EMifTransType_BalanceInquiry = 51,
    EMifTransType_Purchase = 52,
    EMifTransType_Other = 53,
    EMifTransType_charity = 54,
    EMifTransType_bill = 55,
    EMifTransType_charge = 56,
    EMifTransType_IncreaseCredit = 57,
};

// Bit numbers of the flags word, from the least significant bit.
enum RuntimeFlag : unsigned {
    SAMAvailable = 0,
    POSConfigured = 1,
    LCDChange = 2,              // a card flow, the menus or an update check changed the screen
    TaximeterConnected = 3,
    TaximeterActive = 4,
    RiversalNotResponded = 5,
    TaximeterNotResponded = 6,
    MagneticCardActive = 7,     // the settings ask the main loop to poll the card reader
    ResetIndependentAmount = 8, // set when a card flow starts
    ReaderActive = 9,           // the card reader may be polled
};

// One 32-bit word of one-bit flags.
class RuntimeFlags {
  public:
    bool test(RuntimeFlag flag) const { return (word_.load() >> flag) & 1u; }
    void set(RuntimeFlag flag, bool on) {
        if (on)
            word_.fetch_or(1u << flag);
        else
            word_.fetch_and(~(1u << flag));
    }
    uint32_t word() const { return word_.load(); }
    void clear() { word_.store(0); }

  private:
    std::atomic<uint32_t> word_{0};
};
static_assert(sizeof(RuntimeFlags) == 4, "the flags are one 32-bit word");

struct MifTransaction {
    Miftrans_type miftransactionType;
    uint8_t cardType;
    uint32_t amount;
    bool amount_confirmed;
    uint32_t remained;
    uint32_t cardID;
    uint8_t purchaseType;
    uint32_t seqID;
    uint8_t contract;
    uint32_t stan;
    uint8_t ESxCode[8];
    DateTime dateTime;
};

struct TaximeterTransaction {
    uint8_t S_cardType;
    uint64_t S_serialNo;
    uint8_t S_contrType;
    uint32_t S_credit;
    uint32_t S_timertic;
    uint8_t P_cardType;
    uint64_t P_serialNo;
    uint32_t P_fare;
    uint8_t P_BLOB[75];
    uint8_t P_TravelInfo[50];
    uint32_t P_timertic;
    uint32_t magAmount;
    uint32_t magTic;
    uint32_t magTimeOut;
    uint64_t last_serialNo;
    uint8_t activationMode;
    char passengerInfo[256];
};

struct RuntimeParams {
    int32_t connectionType; // card host: 1 dial-up, 2 LAN, 3 GPRS, as read at start-up
    RuntimeFlags Flags;
    uint32_t taximeterTimeOut;
    transaction_type transactionType;
    MifTransaction mifTransaction;
    TaximeterTransaction taximeterTransaction;
    uint8_t destransactiontype;
    int32_t LCDTIC;     // the main loop reads the keypad while it is 0 (it stays 0)
    int32_t pressedKey; // the key the main loop read in its current pass, 0 when none
    uint32_t currentTurnoffTimer; // tick (ms) of the last operator activity
    uint32_t turnoffTimeout;      // screen turn-off delay (ms)
};

struct GlobalParams {
    RuntimeParams runtime;
};

// The single instance: static, zero-filled at process start, never released.
inline GlobalParams iGlobal{};

inline GlobalParams *global_param() { return &iGlobal; }

#endif
