// The screens and printouts of the offline e-purse: the amount stage of a
// purchase and of a charge, the card PIN, the result of an operation the SAM
// declined, the balance and totals screens, the paper check, the purchase
// and charge receipts, the offline reports and the settlement printouts.
#ifndef PAYTERM_PURSE_LOGIC_DISPLAYPURSE_H
#define PAYTERM_PURSE_LOGIC_DISPLAYPURSE_H

#include <cstdint>

#include "datetime.h"
#include "pursedata.h"
#include "pursejournal.h"
#include "tools.h"

namespace purse {

class DisplayPurse {
  public:
    DisplayPurse() {}
    ~DisplayPurse() {}

    // A kiosk purchase: the amount already in data.amountStr becomes the
    // amount field; the date and the operation type are set. 0.
    int32_t purchaseKiosk(PurseData &data);
    // The amount typed on the keypad (at most 8 digits): 0, or -2988 when
    // the entry is left with Esc, by time-out or empty.
    int32_t purchase(PurseData &data);
    // The charge amount menu (100000, 200000, 500000 or another amount): 0,
    // or -2980 when the menu or the free amount is left with Esc or by
    // time-out, or the free amount is empty.
    int32_t charge(PurseData &data);
    // The four-digit card PIN, typed as stars: 0, or -2988 when the entry is
    // left or is short.
    int32_t getPin(PurseData &data);
    // The screen of an operation the SAM declined with card.resCode.
    void showResult(CardData &card);
    // The card balance with its thousand separators; up to a second, Esc
    // ends it. 0.
    int32_t balance(int32_t amount);
    // The purchases stored since the last acknowledged window: sum and
    // count, until Enter or Esc or 10 s.
    void Display_total_incom();

    // The paper check: "no paper" until the printer has paper, then "print
    // the last transaction?": 0 on Enter; -1 on Esc or when 60 s (keys
    // waited for included) have passed.
    int32_t IsPaperExist();
    // Receipts: 0, or -1 when the printer reported a fault at the last
    // block. stored false: the purchase was taken from the card but not
    // kept, which the receipt says.
    int32_t printPurchase(PurseData &data, CardData &card, bool stored = true);
    int32_t printCharge(PurseData &data, CardData &card);
    // The head of every purse printout; the printer's result.
    int32_t print_header_offline();
    void print_header(int type);
    void print_footer();
    void print_report_transactoin(SaleTransaction &tx);
    void print_report_charge_tr(ChargeTransaction &tx);
    // 1: the newest purchase; 2: the newest completed charge; other types
    // print nothing.
    void print_last_tr_offline(int type);
    void print_all_tr_offline();
    void print_all_charge_offline();
    // The settlement printouts not yet printed, print batch by print batch:
    // 0, -2981 with nothing to print, -1 on a printer fault (that batch stays
    // unprinted).
    int32_t printSettelSale();
    int32_t printSettelCharge();
    int32_t initPrinter();

  private:
    helper::Tools itool;
};

// The amount text as the amount field of an operation: the value,
// little-endian, in bytes 1 to 4 (byte 0 stays 0); an empty text is 0.
void setAmountField(PurseData &data);

} // namespace purse

#endif
