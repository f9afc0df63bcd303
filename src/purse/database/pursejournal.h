// The offline e-purse journals: every purse purchase (purchase_db, batch
// control row 1) and every purse charge (charge_db, batch control row 2) made
// at the terminal, kept until the e-purse switch has accepted it in a
// settlement, and handed out window by window of at most 8.
//
// Card numbers are enciphered at rest (the stored-data key of the PIN pad)
// and deciphered when a row is read. A stored operation and the counters it
// moves (its batch control row, the shared e-purse STAN) are one
// transaction, and the STAN it is given is held by no other stored purchase
// or charge. Values are bound; a database error raises the database layer's
// exception.
//
// Upload elements (toIso8583) are packed with the field engine by the
// e-purse switch side (src/purse/offsw), where these members are defined.
#ifndef PURSE_DATABASE_PURSEJOURNAL_H
#define PURSE_DATABASE_PURSEJOURNAL_H

#include <cstddef>
#include <cstdint>
#include <list>

#include "datetime.h"
#include "pursedata.h"

namespace purse {

class SaleTransaction {
  public:
    char message_type[4];
    char pan[20];
    uint32_t ctc;
    char stan[7];
    char amount[13];
    char cardBalance[13];
    char additional1[51]; // the card's history text
    char additional2[1025];
    char additional3[1025];
    DateTime dateTime; // Jalali
    uint8_t tempBuffer[390];

    SaleTransaction();
    void resetData();

    // Stores one purchase, gives it its STAN (written into p.stan) and moves
    // the counters, as one change. 0; -40 when the PIN pad cannot encipher
    // the card number, -20 when the control row's totals would pass their
    // fields: nothing is then written and p.stan is left as it was.
    int insert(PurseData &p, CardData &q);
    // The next upload window (a repeat of the open one when it waits for
    // its acknowledgement); the number of elements of the list.
    int select(std::list<SaleTransaction> &transactions);
    // The upload element of this purchase into buffer (at least 105 bytes):
    // three ASCII length digits and the packed 0200 message. Its length, or
    // a negative code when the purchase cannot be packed.
    int toIso8583(uint8_t *buffer);
    // Deletes the open window and marks it acknowledged.
    void remove();
    // Every stored purchase, an open window's included.
    int selectAll(std::list<SaleTransaction> &transactions);
    // Loads the newest purchase: 0, or -2990 when there is none.
    int selectLastTr();
    // Drops and re-creates the table, empty.
    void init();
};

class ChargeTransaction {
  public:
    char message_type[4];
    char pan[20];
    uint32_t ctc;
    uint8_t tool;
    char stan[7];
    char amount[13];
    char balanceCard[13];
    char balanceSam[13];
    char additional1[51];   // the card's history text
    char additional2[1025]; // the charge card's serial number
    char additional3[1025];
    int chargeIsCompleted; // as stored: 0 completed, 1 left incomplete
    DateTime dateTime;     // Jalali
    uint8_t tempBuffer[390];

    // Serial numbers of the operator's charge card and of the
    // charge-authorisation SAM (8 hexadecimal characters), set at start-up
    // and after key loading.
    static char samID[9];
    static char samIDLicence[9];

    ChargeTransaction();
    void resetData();

    // As SaleTransaction::insert, on charge_db and control row 2.
    int insert(PurseData &p, CardData &q);
    int select(std::list<ChargeTransaction> &transactions);
    // Three ASCII length digits and the packed 0200 message into buffer of
    // `capacity` bytes (152 hold any charge; 124 one whose charge card serial
    // has its 8 characters); its length, -10 (buffer untouched) when it does
    // not fit, or another negative code when it cannot be packed.
    int toIso8583(uint8_t *buffer, size_t capacity);
    void remove();
    // The charges stored since the last window was selected.
    int selectAll(std::list<ChargeTransaction> &transactions);
    // Loads the newest completed charge: 0, or -2990 when there is none.
    int selectLastTr();
};

// Result of selectLastTr on an empty journal.
const int kJournalEmpty = -2990;

// Fault points (purse::database::faultPoint):
//   "purchase_db-inserted" / "charge_db-inserted"  the row is written, its
//                                                  counters not yet

} // namespace purse

#endif
