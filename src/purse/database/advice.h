// The advice queue: table advice_db, the 0220 advice owed to the switch for
// every approved purchase, bill payment, voucher sale, special payment,
// top-up and toll payment.
//
// The card payment application stores the row right after the approval and
// sends the advice at once in the background; an accepted answer deletes the
// row. Rows left behind are sent one after another, lowest UID first, by the
// advice sender; a reversal sent for a transaction deletes that
// transaction's advice by its STAN.
//
// Card numbers rest enciphered (encryptPan); `pan` holds the clear number only
// in memory, after a load. Every statement binds its values and holds the
// session lock for as long as it and its result live.
#ifndef PURSE_DATABASE_ADVICE_H
#define PURSE_DATABASE_ADVICE_H

#include <cstdint>

struct _ISO8583Packet_;

class Advice {
  public:
    int64_t uid;           // UID of the row this object stands for; -1 when none
    char pan[20];          // card number, in clear after a load
    char proccess_code[7]; // chosen by the advice's message type
    char amount[13];
    char amount2[13];   // the same amount
    char stan[7];       // STAN of the approved request
    char local_time[7]; // hhmmss of the transaction
    char local_date[7]; // MMDD of the transaction
    char card_entry[4]; // "021"
    char nii[4];
    char POSCM[3];      // "00"
    char refNumber[13]; // retrieval reference number of the approval
    char authResp[7];   // authorisation code of the approval
    char tid[9];
    char mid[16];
    int year;              // Gregorian year of the transaction less 2000
    int repeat;            // 0 on insertion
    uint32_t creationTime; // terminal clock seconds at insertion

    // reset.
    Advice();

    // uid -1, texts cleared, year and creationTime 0 (repeat is left as is).
    void reset();

    // True when advice_db holds a row.
    static bool checkAdviceNeeded();

    // Rows of advice_db.
    static uint32_t count();

    // The processing code an advice of `messageType` is stored with
    // (64 "000000", 65 "170000", 66 "190000", 67 "160000", 68 "170000",
    // any other "666666").
    static const char *processCodeFor(int messageType);

    // Stores the advice of the approved request in `msg` (card number from
    // its track 2, amount, STAN, reference number, authorisation code and its
    // Gregorian date-time; message type already advanced to the advice type)
    // with the card host's nii, tid and mid. Sets repeat 0 and uid to the new
    // row; nothing else of the object changes. 0 on success;
    // EEr_InvalidPointer for a null argument; EEr_OperationFailed (nothing
    // stored, uid unchanged) when the card number cannot be enciphered.
    int insert(struct _ISO8583Packet_ *msg, const char *nii, const char *tid, const char *mid);

    // The stored row rebuilt into a complete, MAC'ed frame in `frame` (at
    // least 2001 bytes) by the PSP adapter: the message length, or a negative
    // code with the frame zeroed when the row cannot be packed. Defined with
    // the adapter; callers link it.
    int make_packet(unsigned char *frame);

    // Loads the row-th row (0 the first, lowest UID) into the object. False
    // for a negative row; false with the object unchanged on an empty table;
    // false with the object reset when there is no such row.
    bool selectToSendAdvice(int row);

    // Deletes the row uid stands for and sets uid -1. Returns 1.
    int remove();

    // Deletes every row whose STAN is stanRevers. Returns 1.
    static int remove(const char *stanRevers);

    // repeat + 1, written to the row uid stands for.
    void increaseRepeat();

    // True when the row was stored on a calendar day before today on the
    // terminal clock, or before creation times were kept (0). A row stamped
    // on a later day than today (the clock was set back since) is not old.
    bool createdBeforeToday() const;

    // Creates the table when missing, rebuilds it without a TRACK2 column an
    // older build left (rows kept in order, UIDs renumbered from 1) and adds
    // CREATIONTIME when it is missing, as one transaction. Returns 0.
    static int first_init();
};

#endif
