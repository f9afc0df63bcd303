// The one PSP profile the terminal speaks. Stateless: an object lives for
// one fill call or one frame.
#ifndef PAYTERM_PSP_MELVOPSP_H
#define PAYTERM_PSP_MELVOPSP_H

#include <cstdint>
#include <string>
#include <vector>

#include "pspbase.h"

class melvoPSP : public pspBase {
  public:
    // Bill id and payment id of the KH01 block; nothing assigns them.
    static std::string shenaseGhabz;
    static std::string shenasePardakht;

    struct ST_Kh02Fields {
        int id; // 1 to 16
        std::vector<uint8_t> data;
    };
    struct ST_messageError_indicator {
        char shedatKhata[3];
        char errorCode[5];
        char numBitError[4];
        char numSubBitError[3];
    };
    struct ST_Kh09Fields {
        char terminalType[3];
        std::vector<ST_messageError_indicator> messages;
        char messageReason[5];
        char functionCode[4];
    };

    melvoPSP() {}

    void fillRegistrationData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillLogonData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillDailyLogonData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillBalanceData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillSaleData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillBillPaymentData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillTopupData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillPrepaidCardSaleData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    void fillAdviceData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg) override;
    int fillAdviceData(unsigned char *frame, Advice *advice) override;
    void fillReversalData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan) override;
    int fillReversalData(unsigned char *frame, Reversal *reversal) override;

    // Alternative profiles no slot uses: a configuration request, and a
    // purchase or bill payment with a 12-digit amount.
    void fillConfigData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan);
    void fillSaleBillData(ISO8583Packet *p, FE_ISO8583_MSG *isoMsg, char *stan);

    // Field-63 blocks of the provider profile (no request carries them).
    // KH06 (22 bytes; with setKH10 also KH10, 31 bytes): the bytes written.
    int zu_FillField63KH06Velkorad(uint8_t *buffer, bool setKH10);
    // KH01 with the bill and payment id: the bytes written, or -21 when an id
    // is longer than 99 characters. buffer holds at least 28 + both ids.
    int fillKH01(uint8_t *buffer);
    // 0; -40 for a block too short for its fixed part, a mask that is not
    // hexadecimal, or an entry running past len (entries then unchanged).
    int parseKH02Tag(const uint8_t *data, uint32_t len, std::vector<ST_Kh02Fields> &entries);
    int parseKH09Tag(const uint8_t *data, uint32_t len, ST_Kh09Fields &fields);
};

#endif
