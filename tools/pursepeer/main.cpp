// pursepeer: the offline purse on the simulated terminal, driven one command
// a line from standard input (until the kiosk link drives the program):
//
//   purchase AMOUNT [UID]   a kiosk purchase (UID: the card the kiosk read)
//   charge                  a charge from the operator's charge card
//   login                   the login with the e-purse switch
//   hotlist                 the whole hot-list download
//   settle                  an operator's settlement of purchases and charges
//   quit
//
// Each command prints "result CODE" (and "reply TEXT" for a purchase). A word
// it does not know is refused ("error ..."), never taken as another command.
//
//   pursepeer [--epurse-port N] [--mac-key HEX] [--stored-data-key HEX]
//             [--slot user|sam1|sam2 FILE]...
//
// Start-up, in the program's working directory, is the terminal's own: the
// working files (made from transactions.init.db and pos5927.init.ini when
// missing), task_beginning (an empty card slot costs its 10 s; receipts need
// zelmar2.jpg and zuzav2.ovi here) and the contactless reader. --epurse-port points connection row 1 at
// a switch on 127.0.0.1 (plain TCP); --mac-key and --stored-data-key put the
// test keys of the e-purse MAC (slot 1) and the stored data (PIN key 3) into
// the simulated PIN pad; --slot puts a card file of sim/ into a slot before
// start-up opens it (posctl icc-insert can only come after). It prints
// "ready" when it reads commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "beginning.h"
#include "connectionconfig.h"
#include "globaldefinitions.h"
#include "hotlistdownload.h"
#include "menus.h"
#include "ped.h"
#include "posapi.h"
#include "pursejournal.h"
#include "purselogic.h"
#include "sim/iccard.h"
#include "singelmifare.h"
#include "stringplus.h"
#include "swdata.h"
#include "workingfiles.h"

namespace {

bool keyFromHex(const std::string &hex, unsigned char (&key)[16]) {
    if (hex.size() != 32)
        return false;
    for (int i = 0; i < 16; ++i)
        if (kx_XXtoi(hex.c_str() + 2 * i, &key[i]) != 0)
            return false;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: pursepeer [--epurse-port N] [--mac-key HEX] [--stored-data-key HEX]\n"
                         "                 [--slot user|sam1|sam2 FILE]...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int epursePort = -1;
    std::string macKey, dataKey;
    std::vector<std::pair<std::string, std::string>> slots;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--slot" && i + 2 < argc) {
            slots.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (a == "--epurse-port")
            epursePort = std::atoi(argv[++i]);
        else if (a == "--mac-key")
            macKey = argv[++i];
        else if (a == "--stored-data-key")
            dataKey = argv[++i];
        else
            return usage();
    }
    if (application_init(&argc, &argv) != 0) {
        std::fprintf(stderr, "pursepeer: the terminal did not start\n");
        return 2;
    }
    for (const auto &s : slots) {
        const bool known = s.first == "user" || s.first == "sam1" || s.first == "sam2";
        const sim::IccSlot slot = s.first == "user"   ? sim::IccSlot::user
                                  : s.first == "sam1" ? sim::IccSlot::sam1
                                                      : sim::IccSlot::sam2;
        std::string error = "no such slot";
        if (!known || !sim::icc_insert(slot, s.second, error)) {
            std::fprintf(stderr, "pursepeer: --slot %s %s: %s\n", s.first.c_str(), s.second.c_str(),
                         error.c_str());
            return 2;
        }
    }
    unsigned char key[16];
    if (!macKey.empty() && (!keyFromHex(macKey, key) || ped_inject_mac_key(1, 16, key) != 0))
        return usage();
    if (!dataKey.empty() && (!keyFromHex(dataKey, key) || ped_inject_pin_key(3, 16, key) != 0))
        return usage();
    std::memset(key, 0, sizeof key);
    // The program's own start-up: working files, then task_beginning (schema,
    // settings, texts, links, the purse SAM, charge card and licence SAM and
    // the purse terminal id, the printer, the PIN pad check), then the
    // contactless reader.
    registerMenuServices();
    if (!startup_prepareWorkingFile(WORKING_DATABASE_FILE, INITIAL_DATABASE_FILE) ||
        !startup_prepareWorkingFile(WORKING_SETTINGS_FILE, INITIAL_SETTINGS_FILE)) {
        std::fprintf(stderr, "pursepeer: no transactions.init.db / pos5927.init.ini here\n");
        return 2;
    }
    task_beginning();
    if (epursePort > 0) {
        ConnectionConfig row(1);
        row.connectiontype = 2;
        std::snprintf(row.ip, sizeof row.ip, "%s", "127.0.0.1");
        row.port1 = static_cast<uint16_t>(epursePort);
        row.sslActive = 0;
        row.update();
    }
    SingelMifare::initialize();
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, amount, uid, extra;
        in >> command >> amount >> uid >> extra;
        int rc = 0;
        if (command.empty()) {
            continue;
        } else if (command == "quit") {
            break;
        } else if (command == "purchase" && !amount.empty() && extra.empty()) {
            std::string reply;
            purse::PurseLogic logic;
            rc = logic.purchase(&amount[0], true, &reply, !uid.empty(), uid.empty() ? nullptr : &uid[0]);
            logic.errorHandler(rc);
            std::printf("result %d\nreply %s\n", rc, reply.c_str());
        } else if (amount.empty() && command == "charge") {
            purse::PurseLogic logic;
            rc = logic.charge();
            logic.errorHandler(rc);
            std::printf("result %d\n", rc);
        } else if (amount.empty() && command == "login") {
            rc = purse::SwData().sendLogin();
            purse::PurseLogic().updateLoginInfo(rc == 0);
            std::printf("result %d\n", rc);
        } else if (amount.empty() && command == "hotlist") {
            rc = Hotlist();
            std::printf("result %d\n", rc);
        } else if (amount.empty() && command == "settle") {
            purse::PurseLogic logic;
            rc = logic.settelment(0, 2);
            logic.errorHandler(rc);
            std::printf("result %d\n", rc);
        } else {
            std::printf("error unknown command: %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
