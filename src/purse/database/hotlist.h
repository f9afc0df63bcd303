// The e-purse hot list: card numbers that must no longer be served
// (hotlist_db), and the control row of its page-by-page download from the
// e-purse switch (hotlistCTRL_db row 1).
//
// Entries are looked up by equality and kept as the switch sends them. Every
// value is bound; a database error raises the database layer's exception.
#ifndef PURSE_DATABASE_HOTLIST_H
#define PURSE_DATABASE_HOTLIST_H

#include <cstdint>

#include "datetime.h"

class hotlist {
  public:
    char cardid[21]; // the card number text, at most 20 characters

    hotlist();
    // 0 when a row holds `cardid`; EEr_OperationFailed (-40) when none does.
    int32_t select();
    // Adds a row with `cardid`, then empties it. 0.
    int32_t insert();
    // Deletes every row holding `cardid`, then empties it.
    void remove();
    // Drops and creates the table, empty.
    void init();
};

class hotlistCltr {
  public:
    int32_t uid;              // always 1
    int32_t beginId;          // first entry of the window to ask for next
    int32_t endId;            // last entry of that window
    int32_t responce;         // 0 the switch has more; 1 the download is complete
    DateTime lastHotlistDate; // Jalali; when the download last completed

    // Loads row 1, creating it (window 0 to 0, state 0, now) when missing.
    hotlistCltr();
    void reset();
    // Writes DATE_TIME, BEGIN_ID, END_ID and RESPONCE of row `uid`.
    void update();
    void remove();
    // Drops and creates the table with row 1 (now, window and state 0).
    void init();

    // One hot-list exchange with the e-purse switch: 0; -40 no connection or
    // a refused reply; -20 a wrong reply MAC; -89 the terminal is not
    // allocated. The list changes and the control row are stored together,
    // only for an accepted reply. (Defined with the e-purse switch link.)
    int sendHotlist();
    // The request frame into buffer (2000 bytes); the packed message length
    // (the frame is 7 bytes longer); a negative code when it cannot be built.
    int32_t buildIso8583Packet(uint8_t *buffer);
    // Checks a whole reply frame of `length` bytes and applies it to the
    // lists and to this object (not to its row). 0 or a negative code.
    int32_t parse(uint8_t *frame, uint32_t length);

    // Adds (hot list) or removes (white list) each comma-separated card
    // number. An empty item or one longer than a card number is skipped.
    // The text is left as given. 0.
    int32_t hotlistParser(char *blacklist);
    int32_t whitelistParser(char *whitelist);
};

namespace purse {
// Puts the hot-list control row writer into the schema step's hooks;
// start-up calls it before task_AlterDatabase.
void installHotlistSchemaHooks();
} // namespace purse

#endif
