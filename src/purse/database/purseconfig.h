// The terminal's identity, merchant details, receipt texts and TMS settings:
// one row of config_db per host (1 e-purse switch side, 2 card host side).
#ifndef PURSE_DATABASE_PURSECONFIG_H
#define PURSE_DATABASE_PURSECONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "multilanguagemessage.h" // DefinedLanguagePrint

class PurseConfig {
  public:
    char nii_buffer[5];
    uint32_t uid;
    char nii[5];
    char tid[9];
    char mid[16];
    char mName[50];
    char mAddress[100];
    char mName_En[50];
    char mAddress_En[100];
    char recepL2[100];
    char recepL2_EN[100];
    char recepL2_AR[100];
    char receptL3[100];
    char phone[21];
    char postalCode[11];
    char scheduleType[3];
    char scheduleDt[13];
    char tmsType[3];
    char tmsPhone[21];
    char tmsIp[21];
    char tmsPort[6];
    char tmsTime[13];
    uint32_t balanceInqueryFee;
    uint32_t active;
    uint32_t mReceipt;

    PurseConfig();
    explicit PurseConfig(unsigned int auid);
    explicit PurseConfig(std::string text);

    void reset();
    uint32_t insert();
    void remove();
    uint32_t update();
    void updateMerchant();
    std::vector<std::string> getRecepL2ForLanguage(DefinedLanguagePrint language) const;
    const char *get4BytesNii();

    // The registration and configuration download with the e-purse switch
    // (defined with that exchange, in its own source file).
    int32_t sendConfig(bool registration, uint32_t type);
    int32_t buildIso8583Packet(uint8_t *buffer, bool registration);
    int32_t parseRegistration(uint8_t *frame, uint32_t length);
    int32_t parseConfig(uint8_t *frame, uint32_t length);
    int32_t customIsoParser(uint8_t *additionalData, uint16_t frameSize);
    int32_t customIsoParserRegistration(uint8_t *additionalData, uint16_t frameSize);

  private:
    void setDefaults(unsigned int auid);
};

#endif
