// How each host is reached: one row of center_db per host (1 e-purse switch,
// 2 card host).
#ifndef PURSE_DATABASE_CONNECTIONCONFIG_H
#define PURSE_DATABASE_CONNECTIONCONFIG_H

#include <cstdint>
#include <string>

class ConnectionConfig {
  public:
    uint32_t uid;
    uint32_t connectiontype; // 1 dial-up HDLC, 2 LAN, 3 GPRS
    std::string sms;
    char sslIp[16];
    uint16_t sslPort;
    char ip[16];
    uint16_t port1;
    uint16_t port2;
    uint16_t port3;
    char apn[16];
    uint32_t gprsTimeout; // seconds; 0 stands for kDefaultGprsTimeout
    uint32_t sslActive;
    char phone1[19];
    char phone2[19];
    char phone3[19];
    std::string prefix; // "null": no prefix
    uint32_t dialTimeout;
    uint32_t connectionTimeout;
    uint32_t readTimeout;

    // The default row's gprsTimeout, which a stored 0 stands for.
    static const uint32_t kDefaultGprsTimeout = 60;

    ConnectionConfig();
    explicit ConnectionConfig(int auid);
    ~ConnectionConfig();

    uint32_t insert();
    uint32_t remove();
    uint32_t update();
    static int first_init();

  private:
    void clear();
    void setDefaults();
};

#endif
