// The purse result codes of the whole e-purse and the kiosk link. 0 is
// success; the general codes (_TGeneral_Errors_) are used beside these.
#ifndef PAYTERM_SAM_LERRORS_H
#define PAYTERM_SAM_LERRORS_H

#include <cstdint>

namespace purse {

enum LErrors : int32_t {
    EEr_AlreadyRegistered = -3000,        // already registered (a message only)
    EEr_ServiceNotValid = -2999,          // SAM status 69 01
    EEr_CapacityISFull = -2998,           // capacity full (a message only)
    EEr_CardRead = -2997,                 // a block group of the purse card could not be read
    EEr_MIF_AuthByKey = -2996,            // the card refused the sector key
    EEr_MIF_WriteBlock = -2995,           // a block write failed
    EEr_MIF_ReadBlock = -2994,            // a block read failed
    EEr_CardWrite = -2993,                // a purchase reached the card only in part
    EEr_CardNotFound = -2992,             // no card came to the reader in time
    EEr_SerialNumberNotValid = -2991,     // the card's UID is empty
    EEr_OperationFailed = -2990,          // a purse operation failed (SAM, reply, input)
    EER_SAMBuildKey = -2989,              // SAM key build (a message only)
    EEr_InputInfoNotEnough = -2988,       // the amount entry was abandoned
    EEr_CardBlock = -2987,                // SAM status 69 03, or a hot-listed card number
    EEr_CardCharge_NotValid = -2986,      // charge not valid (a message only)
    EEr_CARD_EXPIRATIONDATE = -2985,      // SAM status 69 02
    EEr_Over_DailyAmount = -2984,         // SAM status 69 05 or 69 08
    EEr_WrongPin = -2983,                 // wrong PIN (a message only)
    EEr_NewDay = -2982,                   // new day (not used)
    EEr_DataIsNotExist = -2981,           // nothing stored to settle or print
    EEr_Canceled = -2980,                 // the operator pressed Esc (card wait, PIN entry)
    EEr_Not_Allocated = -2979,            // terminal not allocated (a message only)
    EEr_WrongCard = -2978,                // not the card the kiosk named
    EEr_PinNeeded = -2977,                // SAM status 69 04 or 69 07
    EEr_MojodiNakafi = -2976,             // SAM status 69 06: balance not sufficient
    EEr_INCORRECT_TRIES_REMANING = -2975, // SAM status 98 40: wrong PIN, tries remain
    EEr_PIN_NOT_SATISFIED = -2974,        // SAM status 69 09
    EEr_ActivatedBefore = -2973,          // SAM status 69 10
    EEr_CARD_DEACTIVE = -2972,            // SAM status 69 11
    EEr_ONLINE_ERROR1 = -2971,            // SAM status 69 12: the card must go online
    EEr_ONLINE_ERROR2 = -2970,            // SAM status 69 13
    EEr_ONLINE_ERROR3 = -2969,            // SAM status 69 14
    EEr_OverCardChargeBalance = -2968,    // SAM status 69 15: above the charge card's credit
    EEr_ChargeLicence = -2967,            // SAM status 69 16: the charge licence was refused
    EEr_LastError = -2966,                // end of the range
};

} // namespace purse

#endif
