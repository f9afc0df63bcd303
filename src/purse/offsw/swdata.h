// The messages of the e-purse switch that settle the offline journals: the
// login (0800/0810, 920000), the settlement of purchases (0500/0510, 920000)
// and of charges (0500/0510, 970000), each window of at most 8 stored
// operations carried as upload elements in field 63; and the hot-list
// request (0800, 950000), which is built but never sent.
//
// A reply is taken only after its MAC (key 1) checked; a window leaves the
// journal only when the switch accepted it, and then its settlement row, the
// batch advance and the window's removal are one change.
#ifndef PURSE_OFFSW_SWDATA_H
#define PURSE_OFFSW_SWDATA_H

#include <cstdint>
#include <list>

#include "datetime.h"
#include "pursejournal.h"

namespace purse {

class SwData {
  public:
    static const uint32_t kFrameSize = 2000;
    static const uint32_t kBlockSize = 1000;

    uint8_t message_type;  // 82 after a login reply, 51 after a settlement reply
    uint8_t response_code; // the reply's field 39
    uint32_t stan;         // the purse STAN of the exchange just made
    uint32_t batch;        // not used
    char refNumber[13];    // field 37 of the last settlement reply
    char additional2[1025];
    char additional[kBlockSize]; // the upload block being built (field 63)
    DateTime dateTime;           // Jalali, when the last settlement reply was read
    uint8_t frame[kFrameSize];   // request, then reply
    uint32_t length;             // packed length of the request; after an exchange the reply's
    std::list<SaleTransaction> transactions; // not used

    SwData();
    int reset();

    // 0 after an accepted login; -2990 when the dial-up exchange fails, the
    // reply's MAC is wrong, the reply cannot be used (another MTI or
    // processing code, a field 39 that is not two digits, a date or time that
    // is not one) or the switch declines; -1 when no reply came.
    int sendLogin();
    // Settles the stored purchases (charges) window by window: 0 when at
    // least one window was settled and nothing is left; -2981 nothing to
    // settle; -410 link failure; -707 a reply failed its MAC; -20 a reply that
    // is no settlement reply, or a window whose upload block passes 999
    // bytes (the window is kept); otherwise the switch's response code.
    int sendTransaction(int printBatch);
    int sendChargeTr(int printBatch);

    // Builders: 0 with the frame in `frame` and the packed length in
    // `length`, or a negative code (nothing to send).
    int makeLogin();
    int makeHotlistTransaction();
    // -2981 when the window is empty; the count and the sum of the uploaded
    // operations in number and sum.
    int makeSettelSaleTr(int &number, int64_t &sum);
    int makeSettelChargeTr(int &number, int64_t &sum);
    // The upload block of the next window into `additional`: its length, 0
    // for an empty window, -20 when it would pass 999 bytes.
    int makeSaleTransaction(int64_t &sum, int &number);
    int makeChargeTransaction(int64_t &sum, int &number);

    // On the reply in frame/length (MAC already checked).
    // Login: 0; -2 nothing unpacked; -20 not an 0810 of 920000, a field 39
    // that is not two digits, or a date or time that is not one (the clock
    // and the key unchanged); -21 a response code other than 0.
    int parseLogin();
    // Settlement: 0 for 00, -123 for 94, the response code for any other;
    // -20 when it is not the 0510 of the request's processing code with a
    // two-digit field 39.
    int parseSettel();

  private:
    template <class Journal> int settle(int printBatch);
    template <class Journal> int makeSettel(int &number, int64_t &sum);
    template <class Journal> int makeUpload(int64_t &sum, int &number);
    // The exchange over connection row 1: the whole reply's length L, or a
    // value below 1 when nothing came (-2 the dial-up line failed, -3 no link
    // is defined for the connection type; nothing was sent then).
    int32_t exchange();
    const char *requestCode_ = "";
};

// Fault point (purse::database::faultPoint):
//   "settelment-recorded"  an accepted window's settlement row and batch
//                          advance are written, the window not yet removed

} // namespace purse

#endif
