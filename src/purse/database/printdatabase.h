// The receipt store: table `print` keeps the receipts of finished card
// transactions for reprints, searches, reports and the ECR reply.
//
// printdatabase is both one stored receipt and the accessor of the table.
// Readers append to the caller's vector (never clearing it); each appended
// record starts from the cleared state. Every text a caller gives reaches the
// SQL as a bound value.
//
// The receipt-marker pool marks the newest receipt shown a moment after it
// was printed and drops the receipts of declined transactions; its job runs
// on the pool's worker while the main thread may be using the session, so it
// runs its statements under the session lock like every other user.
#ifndef PURSE_DATABASE_PRINTDATABASE_H
#define PURSE_DATABASE_PRINTDATABASE_H

#include <cstdint>
#include <vector>

#include "taskpool.h"

struct _ISO8583Packet_;

class printdatabase {
  public:
    int64_t id;
    int transactionType;
    int subType;
    char pan[20];
    char amount[13];
    char stan[7];
    char time[9];
    char date[11];
    char refNumber[13];
    int resCode;
    char tid[9];
    char mid[16];
    int language;
    char billID[20];
    char paymentID[20];
    char documentNumber[15];
    int32_t isgResCode;
    bool isShown;

    // The table holds at most this many receipts.
    static const int kMaxRows = 5000;

    printdatabase();
    void reset();

    // Stores the receipt of a finished request: types 21/41, 22/42, 23 and
    // 27 (a top-up or voucher sale only when its operator result is 0).
    // True when stored or skipped for its operator result; false for kinds
    // not kept. The card number, and a voucher sale's charge code, are
    // stored enciphered under the stored-data key; when the PIN pad cannot
    // encipher one the row is stored without it, and the console says so.
    // The newest-receipt reader deciphers the charge code (a row stored with
    // the code in the clear reads as it is).
    bool addReceipt(_ISO8583Packet_ *msg);

    // The newest `count` receipts, newest first: approved ones (response code
    // 0) of any type, or by type (27 also gives 23; -1 every type). False
    // when none; with a count of 20 the empty result is also shown.
    bool getLastReceipt(int count, std::vector<printdatabase> &receipts, bool getSuccessOnly,
                        int transaction_type);

    // Receipts whose Jalali date text (YYYY/MM/DD) lies in [startDate,
    // stopDate], by type as above. Bad dates are refused on the screen.
    bool getReceipt(char *startDate, char *stopDate, std::vector<printdatabase> &receipts,
                    int transaction_type);
    // The first receipt of a reference number (left-padded with "0" to 12),
    // with its operator (subType); a voucher sale's serial and code are not
    // read.
    bool getReceipt(char *rrn, std::vector<printdatabase> &receipts);
    // The first receipt of a STAN (left-padded with "0" to 6), read as above.
    bool getReceiptByStan(const char *stan, std::vector<printdatabase> &receipts);

    int32_t getRowCount(char *startDate, char *stopDate, int transaction_type);
    int32_t getRowCount();
    bool deleteFirstRow();

    // Deletes the receipts stored with exactly this STAN text.
    static bool removeByStan(const char *stan);

    // Queues the mark of the newest receipt `delay` ms from now; returns at
    // once.
    static void setIsShown(uint32_t delay);

  private:
    void readRow(void *result, bool withSubType, bool voucherIds);
};

struct PrintIsShownMarkerTask {
    enum _Operation { OPERATION_MARK_ISSHOWN = 1 };
    int64_t id;
    uint32_t wait;
    _Operation operation;
};

class PrintIsShownMarkerTaskPool : public helper::TaskPool {
  public:
    PrintIsShownMarkerTaskPool() {}
    ~PrintIsShownMarkerTaskPool();

  protected:
    void doWork(void *data, int *result) override;
};

extern PrintIsShownMarkerTaskPool printIsShownMarkerTaskPool;

// Fault points of the marker job (purse::database::faultPoint):
//   "print-marker-locked"  the job holds the session lock, its statements
//                          not yet run
//   "print-marker-done"    the job's statements ran, lock released

#endif
