// Result codes shared by every part of the terminal. 0 is success; failures
// are negative and grouped by source, each enumeration owning its own range.
#ifndef PAYTERM_INCLUDE_ERRORS_H
#define PAYTERM_INCLUDE_ERRORS_H

enum _TGeneral_Errors_ {
    ESuccess = 0,
    EEr_Uninitialized = -1,      // store or device not opened yet
    EEr_InvalidPointer = -2,     // a null pointer where data was required
    EEr_MemoryFailed = -3,       // an allocation failed
    EEr_SmallBuffer = -10,       // destination (or input) too short
    EEr_InvalidFormat = -20,     // malformed input
    EEr_InvalidArgument = -21,   // argument outside its range
    EEr_OperationFailed = -40,   // the operation failed
    EEr_OperationCanceled = -50, // the operator pressed Esc
    EEr_UserDefined = -100,      // first code free for callers' own meanings
    EEr_DuplicateSettel = -123,  // the batch was already settled
    EEr_UnCompleteCharge = -124, // a purse charge ended half-way
    EEr_OperationTimedOut = -125,// no key or answer within the time limit
    EEr_KIOSK_SENDUIDOK = -126,  // kiosk: card UID sent, waiting for its command
    EEr_KIOSK_PAY = -127,        // kiosk: payment requested
    EEr_dataNotFound = -128,     // no row or item matched
};

// Host link (TCP, GPRS, TLS, dial-up).
enum _gprs_errors {
    EEr_NET_settingsNotAvailable = -401,
    EEr_NET_WnetInit = -402,
    EEr_NET_WifiConnectionFailed = -403,
    EEr_NET_LanConnectionFailed = -404,
    EEr_NET_WnetCheckSim = -405,
    EEr_NET_PPPLogin = -406,     // GPRS link could not be brought up
    EEr_NET_Socket = -407,
    EEr_NET_Connect = -408,      // nothing left the terminal: no connection
    EEr_NET_Send = -409,         // nothing left the terminal: write failed
    EEr_NET_Receive = -410,      // the request went out; no (complete) reply
    EEr_NET_phoneNotSet = -411,  // no dial-up number is set
};

// Packed date-time.
enum _TDateTime_Errors_ {
    EEr_DT_InvalidDate = -500,
    EEr_DT_LastError = -509,
};

// ':'-framed serial packet.
enum _TModBus_Errors_ {
    EEr_ModBus_LargeData = -530,
    EEr_ModBus_SmallData = -531,
    EEr_ModBus_CRC = -532,
    EEr_ModBus_InvalidHex = -533,
    EEr_ModBus_InvalidACK = -534,
    EEr_ModBus_InvalidTRM = -535,
    EEr_ModBus_InvalidChar = -536,
    EEr_ModBus_LastError = -549,
};

// INI settings store.
enum _TINI_Errors_ {
    EEr_Ini_SectionNotFound = -550,
    EEr_Ini_ValueNotFound = -551,
    EEr_Ini_SmallCapacity = -552,
    EEr_Ini_WriteFailed = -553,
    EEr_Ini_SourceNotFound = -560,
    EEr_Ini_LastError = -574,
};

// Payment-switch message layer.
enum _ISO8583_Errors_ {
    EEr_ISO8583_KeyNotFound = -700,
    EEr_ISO8583_STANNotFound = -701,
    EEr_ISO8583_TIDNotFound = -702,
    EEr_ISO8583_CAIDNotFound = -703,
    EEr_ISO8583_NIINotFound = -704,
    EEr_ISO8583_BatchNotFound = -705,
    EEr_ISO8583_AmountNotFound = -706,
    EEr_ISO8583_MacNotVerified = -707,
    EEr_ISO8583_InvalidCardData = -708,
    EEr_ISO8583_noDataForBatchUpload = -708,
    EEr_ISO8583_LastError = -750,
};

#endif
