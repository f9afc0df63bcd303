// The payment service provider's message profile: which ISO 8583 fields each
// request to the payment switch carries and with which fixed values. One fill
// operation per request kind; the request builder (iso8583_make) calls the
// one of the record's message type on a fresh field message and adds the
// fields every request shares. The two frame builders turn a stored reversal
// or advice row into a complete, MAC'ed frame.
#ifndef PAYTERM_PSP_PSPBASE_H
#define PAYTERM_PSP_PSPBASE_H

#include "fe_iso8583.h"
#include "iso8583.h"

class Advice;
class Reversal;

class pspBase {
  public:
    virtual ~pspBase() {}

    // 0: type 81, a configuration request; the profile has no such request
    // and sets nothing (the builder refuses the type before it gets here).
    virtual void fillRegistrationData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 1: registration (82).
    virtual void fillLogonData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 2: daily logon (83).
    virtual void fillDailyLogonData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 3: balance inquiry (11).
    virtual void fillBalanceData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 4: purchase (21).
    virtual void fillSaleData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 5: bill payment (22).
    virtual void fillBillPaymentData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 6: top-up (27).
    virtual void fillTopupData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 7: voucher sale (23).
    virtual void fillPrepaidCardSaleData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 8: advice (64 to 68, 70) from the record.
    virtual void fillAdviceData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg) = 0;
    // 9: advice frame from a stored row into frame (at least 2001 bytes):
    // the message length (without the 7 header bytes), or a negative code
    // with nothing written when the row cannot be framed.
    virtual int fillAdviceData(unsigned char *frame, Advice *advice) = 0;
    // 10: reversal (41, 42, 43, 45), to be stored rather than sent.
    virtual void fillReversalData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) = 0;
    // 11: reversal frame from a stored row, as slot 9.
    virtual int fillReversalData(unsigned char *frame, Reversal *reversal) = 0;

    // The three characters of the display version string's last word
    // ("0.1.5" gives '0', '1', '5'); a missing part gives '0' for it and for
    // the parts after it.
    void getApplicationVersion(char &major, char &minor, char &patch);
};

#endif
