// libFuzzer target of the reply parser. The first byte picks the request the
// record was built for; the rest is the reply message, given the switch's
// valid MAC (first byte below 0x80) so that every reader behind the MAC check
// is reached: merchant tables, registration keys, field-48 items, top-up and
// charge data. Whatever the bytes, parsing must not crash, read or write out
// of bounds, or leak. The field-63 and KH readers get the raw bytes too.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "alterdatabase.h"
#include "crypto.h"
#include "database.h"
#include "fuzzwork.h"
#include "iso8583_messages.h"
#include "melvopsp.h"
#include "ped.h"
#include "settings.h"
#include "wire.h"

namespace {

const char *kMacKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const char *kMasterKey = "0123456789ABCDEFFEDCBA9876543210";
const char *kStoredKey = "A1B2C3D4E5F60718293A4B5C6D7E8F90";

void injectMacKey() {
    const switchsim::Bytes mac = switchsim::unhex(kMacKey);
    ped_inject_mac_key(2, 16, mac.data());
}

ISO8583Packet *setUp() {
    // The settings commits and database writes of each reply go to memory.
    fuzzwork::enterMemoryFolder();
    fuzzwork::quiet();
    {
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db",
                         std::ios::binary);
        std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    task_AlterDatabase();
    {
        purse::database::Session s;
        s.sql() << "PRAGMA synchronous = OFF;" << cppdb::exec;
        s.sql() << "PRAGMA journal_mode = MEMORY;" << cppdb::row;
    }
    {
        std::ofstream out("pos5927.ini", std::ios::binary | std::ios::trunc);
        out << "[psp]\r\nstan=41\r\nbatch=7\r\namount=15000\r\ncount=2\r\n";
    }
    ini_init(2048, "pos5927.ini", nullptr);
    const switchsim::Bytes master = switchsim::unhex(kMasterKey);
    const switchsim::Bytes stored = switchsim::unhex(kStoredKey);
    ped_write_master_key(PED_KEY_MASTER, PED_MASTER_CLEAR, 2, 16, master.data());
    ped_inject_pin_key(3, 16, stored.data());
    injectMacKey();
    return iso8583_new_packet();
}

const uint8_t kTypes[] = {
    EMessageType_Login,         EMessageType_Sale,       EMessageType_BalanceInquiry,
    EMessageType_DailyLogon,    EMessageType_TopUp,      EMessageType_PrepaidCardSale,
    EMessageType_AdvicePrepaid, EMessageType_Settlement, EMessageType_Config};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ISO8583Packet *p = setUp();
    if (p == nullptr || size < 1 || size - 1 > ISO8583_FRAME_SIZE - ISO8583_FRAME_HEADER_SIZE)
        return 0;
    const uint8_t type = kTypes[(data[0] & 0x7F) % sizeof kTypes];
    const uint8_t *message = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);

    iso8583_reset(p);
    p->message_type = type;
    std::memcpy(p->frame + ISO8583_FRAME_HEADER_SIZE, message, length);
    if ((data[0] & 0x80) == 0 && length > 8) {
        const std::string mac = switchsim::field64_mac(switchsim::unhex(kMacKey), message, length);
        std::memcpy(p->frame + ISO8583_FRAME_HEADER_SIZE + length - 8, mac.data(), 8);
    }
    p->length = length;
    iso8583_parse(p);
    if (type == EMessageType_Login)
        injectMacKey(); // a registration may have replaced it

    iso8583_parse_topUpData(p, reinterpret_cast<const char *>(message), length);
    iso8583_parse_NormalChargeData(p, reinterpret_cast<const char *>(message), length);
    std::vector<melvoPSP::ST_Kh02Fields> entries;
    melvoPSP().parseKH02Tag(message, length, entries);
    melvoPSP::ST_Kh09Fields fields = {};
    melvoPSP().parseKH09Tag(message, length, fields);
    return 0;
}
