// libFuzzer target of the e-purse switch's whole replies: any message bytes
// behind the switch's frame header, taken as the reply to a registration, a
// configuration download (either row) or a hot-list page. Unless the first
// byte's top bit says otherwise, field 64 carries the correct MAC, so that
// every reader behind the MAC check is reached: the field engine's unpacker,
// the registration and configuration payload readers and the hot-list
// parsers. The first byte's low bits pick the request. Whatever the bytes,
// the readers must stay within the frame and their fields; a hot-list page
// is applied in a transaction that is then thrown away, as a refused page
// would be.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "alterdatabase.h"
#include "crypto.h"
#include "database.h"
#include "frameutil.h"
#include "fuzzwork.h"
#include "hotlist.h"
#include "ped.h"
#include "purseconfig.h"
#include "wire.h"

namespace {

// The test MAC key of both e-purse rows (the switch simulator's as well).
const char *const kMacKey = "0123456789ABCDEFFEDCBA9876543210";

struct Terminal {
    PurseConfig row1, row2;
    hotlistCltr hotlist;
};

Terminal *setUp() {
    fuzzwork::enterMemoryFolder();
    fuzzwork::quiet();
    {
        std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/transactions.init.db", std::ios::binary);
        std::ofstream out("transactions.db", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    task_AlterDatabase();
    {
        // Nothing here must survive a power cut: the pages are rolled back.
        purse::database::Session s;
        s.sql() << "PRAGMA synchronous = OFF;" << cppdb::exec;
        s.sql() << "PRAGMA journal_mode = MEMORY;" << cppdb::row;
    }
    const switchsim::Bytes mac = switchsim::unhex(kMacKey);
    ped_inject_mac_key(1, 16, mac.data());
    ped_inject_mac_key(2, 16, mac.data());
    // The records are read once; each input works on a copy.
    Terminal *t = new Terminal{PurseConfig(1), PurseConfig(2), hotlistCltr()};
    return t;
}

uint8_t bcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Terminal *terminal = setUp();
    if (size < 1 || size - 1 > 4000)
        return 0;
    const unsigned kind = data[0] & 3;
    const size_t msgLen = size - 1;
    // The frame exactly as long as header and message, so a read past it is caught.
    std::vector<uint8_t> frame(7 + msgLen);
    const unsigned total = static_cast<unsigned>(msgLen + 5);
    frame[0] = bcd(total / 100 % 100);
    frame[1] = bcd(total % 100);
    frame[2] = 0x60;
    frame[3] = 0x00;
    frame[4] = 0x01;
    std::memcpy(frame.data() + 7, data + 1, msgLen);
    const uint32_t keyIndex = kind == 2 ? 2 : 1;
    if ((data[0] & 0x80) == 0 && msgLen > 8) {
        const std::string mac =
            switchsim::field64_mac(switchsim::unhex(kMacKey), frame.data() + 7, msgLen);
        std::memcpy(frame.data() + 7 + msgLen - 8, mac.data(), 8);
    }
    const uint32_t length = static_cast<uint32_t>(frame.size());
    if (purse::offsw::checkReplyMac(frame.data(), length, keyIndex) != 0)
        return 0;
    switch (kind) {
    case 0: {
        PurseConfig row = terminal->row1;
        row.parseRegistration(frame.data(), length);
        if (row.tid[sizeof row.tid - 1] != '\0' || row.mid[sizeof row.mid - 1] != '\0')
            __builtin_trap();
        break;
    }
    case 1:
    case 2: {
        PurseConfig row = kind == 1 ? terminal->row1 : terminal->row2;
        row.parseConfig(frame.data(), length);
        if (row.mName[sizeof row.mName - 1] != '\0' || row.tmsPort[sizeof row.tmsPort - 1] != '\0')
            __builtin_trap();
        break;
    }
    default: {
        hotlistCltr control = terminal->hotlist;
        purse::database::Transaction tr; // not committed: the page is thrown away
        control.parse(frame.data(), length);
        break;
    }
    }
    return 0;
}
