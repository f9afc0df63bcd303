// The reversal queue: table reversal_db, one row per financial request whose
// outcome the switch may not know yet.
//
// The request builder stores the reversal of every purchase, bill payment
// and voucher sale before that request is framed; the link marks the newest
// row RESIDENT once the request is about to leave the terminal; an answered
// exchange drops the row again. A row left behind is sent later as a 0420 by
// the reversal sender, newest first: every load takes the row with the
// highest UID, whatever its state.
//
// Card numbers rest enciphered (encryptPan); `pan` holds the clear number only
// in memory, after a load. Every statement binds its values and holds the
// session lock for as long as it and its result live.
#ifndef PURSE_DATABASE_REVERSAL_H
#define PURSE_DATABASE_REVERSAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "fe_iso8583.h" // FE_ISO8583_MSG

class Reversal {
  public:
    // Values of the ISVALID column.
    enum ReversalStates {
        DISABLED = 0,  // never written; loaded but not counted
        BRAND_NEW = 1, // stored with the request
        RESIDENT = 2,  // the request went out on a connected link
    };

    int64_t uid;            // UID of the loaded row; 0 when none is loaded
    char pan[20];           // field 2, in clear after a load
    char proccess_code1[7]; // field 3
    char amount[13];        // field 4
    char stan[7];           // field 11: the STAN the request itself carries
    char local_time[7];     // field 12, hhmmss
    char local_date[5];     // field 13, MMDD
    char card_entry[4];     // field 22
    char nii[4];            // field 24
    char POSCM[3];          // field 25
    char tid[9];            // field 41
    char mid[16];           // field 42
    char additional[1000];  // field 62
    int isValid;            // ReversalStates
    int isshown;            // 1 once the reversal receipt was printed
    uint32_t creationTime;  // terminal clock seconds at insertion

    // reset, then loads the newest row; an empty table leaves uid 0.
    Reversal();

    // uid 0, texts cleared, isValid BRAND_NEW, isshown 0, creationTime 0.
    void reset();

    // Rows whose ISVALID is set and not DISABLED.
    static uint32_t count();

    // Stores a new BRAND_NEW row from fields 2, 3, 4, 11, 12, 13, 22, 24, 25,
    // 41, 42 and 62 of the reversal message; the object is not changed.
    // 1 on success; EEr_InvalidPointer for a null message; EEr_OperationFailed
    // (nothing stored) when the card number cannot be enciphered, since it is
    // never stored in clear.
    int insert(FE_ISO8583_MSG *msg);

    // The stored row rebuilt into a complete, MAC'ed frame in `frame` (at
    // least 2001 bytes) by the PSP adapter: the message length, or a negative
    // code with the frame zeroed when the row cannot be packed (no frame to
    // send). Defined with the adapter; callers link it.
    int make_packet(unsigned char *frame);

    // isValid = value, written to the loaded row (no row with uid 0).
    void updateValidness(int value);

    // ISSHOWN = 1 on every row.
    static void updateIsshown();

    // Deletes the loaded row and sets uid 0. Returns 1.
    int remove();

    // Loads the newest row and removes it (nothing on an empty table).
    static int static_remove();

    // stan copied into the object and written to the loaded row.
    void updateStan(const char *newStan);

    // True when the row was stored more than `seconds` ago on the terminal
    // clock. A row stored before creation times were kept (0) is old; a row
    // stamped later than now (the clock was set back since) is not.
    bool olderThan(uint32_t seconds) const;

    // Creates the table when missing and rebuilds it without a TRACK2 column
    // an older build left (rows kept in order, UIDs renumbered from 1), as one
    // transaction. Returns 0.
    static int first_init();
};

namespace purse {
namespace database {

// The start-up repair both queues share: rebuilds `table` without a TRACK2
// column, keeping every other column's name and declared type and the rows
// in UID order (renumbered from 1), when that column is there. Runs inside
// the caller's transaction. `hasCreationTime` (optional) tells whether the
// table has a CREATIONTIME column. True when it rebuilt the table. A column
// name is quoted wherever it enters the statements; a declared type that is
// not a plain SQL type name is refused (std::runtime_error).
bool dropTrack2Column(const char *table, bool *hasCreationTime);

// The terminal clock now, as the unsigned seconds the queues stamp rows with.
uint32_t queueNow();

// The card number of a queue row deciphered into `pan` (`capacity` bytes);
// empty, with a diagnostic line naming the table and row (never the number),
// when the stored text cannot be deciphered.
void loadStoredPan(const std::string &stored, const char *table, long long uid, char *pan,
                   size_t capacity);

} // namespace database
} // namespace purse

#endif
