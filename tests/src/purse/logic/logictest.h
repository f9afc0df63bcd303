// The purse logic's test bench: the card bench (SAMs, charge card, purse
// card in the field) on a fresh database with the stored-data key, the
// terminal clock on the operations' date, and the simulated e-purse switch
// in-process behind the switch link.
#ifndef TESTS_PURSE_LOGIC_LOGICTEST_H
#define TESTS_PURSE_LOGIC_LOGICTEST_H

#include <cstring>
#include <string>

#include <fstream>

#include "alterdatabase.h"
#include "batchcontrol.h"
#include "cardtest.h"
#include "crypto.h"
#include "dbtest.h"
#include "epurse.h"
#include "errors.h"
#include "hotlist.h"
#include "ped.h"
#include "pos_sys.h"
#include "settelment.h"
#include "settings.h"
#include "sim/core.h"
#include "sim/ped.h"
#include "sim/printer.h"
#include "newprinter.h"
#include "swconnection.h"

namespace logictest {

// Sixteen bytes written as 32 hex digits. SetUp gives the same bytes to the PIN pad and to the
// simulated switch, so the two ends can verify each other's MACs.
constexpr const char *kMacKeyHex = "0123456789ABCDEFFEDCBA9876543210";

// The transport is a plain function with no context argument, so the switch has to be reachable
// from outside the fixture. Returning a reference to the pointer lets SetUp and TearDown replace
// it in place. It is null until startSwitch has run and again after TearDown.
inline switchsim::epurse::Switch *&theSwitch() {
    static switchsim::epurse::Switch *sw = nullptr;
    return sw;
}

// The lengths passed over this link leave out two bytes of the frame: a sendlength of 100 hands
// 102 bytes to the switch, and a reply of 102 bytes returns 100. An empty reply, or one larger
// than the buffer, becomes a receive error.
inline int32_t toSimulator(uint8_t *data, uint32_t sendlength, uint32_t capacity) {
    switchsim::Bytes reply = theSwitch()->onFrame(data, sendlength + 2);
    if (reply.empty() || reply.size() > capacity)
        return EEr_NET_Receive;
    // Request and reply share this buffer. It is cleared after the switch has read the request, so
    // a shorter reply has no request bytes behind it.
    std::memset(data, 0, capacity);
    std::memcpy(data, reply.data(), reply.size());
    return static_cast<int32_t>(reply.size()) - 2;
}

class Bench : public ::testing::Test {
  protected:
    // The order matters. The schema hooks are installed before task_AlterDatabase, and the
    // terminal's ids are written after it. The switch is built from swCfg, so the key must be in
    // place first, and the transport is connected once there is a switch to call. The sound counts
    // are reset last, so that a test counts only its own beeps.
    void SetUp() override {
        dbtest::loadStoredDataKey();
        dbtest::freshFromInit();
        purse::installBatchControlSchemaHooks();
        purse::installHotlistSchemaHooks();
        purse::installSettelmentSchemaHooks();
        task_AlterDatabase();
        dbtest::rawExec("UPDATE center_db SET CONNECTION_TYPE = 2 WHERE UID = 1;"
                        "UPDATE config_db SET TID = '87654321', MID = '000000000087654' WHERE UID = 1;"
                        "DELETE FROM hotlist_db;");
        std::remove("pos5927.ini");
        ASSERT_LE(0, ini_init(2048, "pos5927.ini", "[Print]\n"));
        ASSERT_TRUE(cards.setUp());
        // Gregorian 2023-09-06 is the card bench's Jalali 1402/06/15.
        setClock(0x23, 0x09, 0x06);
        const switchsim::Bytes key = switchsim::unhex(kMacKeyHex);
        ASSERT_EQ(0, ped_inject_mac_key(1, 16, key.data()));
        swCfg.macKey = key;
        startSwitch();
        purse::offsw::testing::setTransport(toSimulator);
        startPrinter();
        sim::reset_sound_counts();
    }
    // The simulated printer reset and the engine started on it, the purse
    // printouts' pictures in the working folder.
    static void startPrinter() {
        for (const char *logo : {"zelmar2.jpg", "zuzav2.ovi"}) {
            std::ifstream in(std::string(PAYTERM_BINARY_ROOT) + "/" + logo, std::ios::binary);
            std::ofstream out(logo, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        // Settings live in the simulator, outside the fixture, so values set by an earlier test
        // are overwritten before the printer is reset and the engine started.
        for (const char *key : {"printer_width", "printer_status", "printer_open_fails"})
            sim::set_setting(key, "");
        sim::reset_printer();
        ASSERT_NE(nullptr, sim::dfb());
        ASSERT_EQ(0, Dfb::NewPrinter::initialize());
    }
    // The completed printouts.
    static std::vector<sim::Printout> printed() {
        // A printout that was begun but not completed is left out. The entries are moved, so a
        // test that needs one for several checks keeps the returned value.
        std::vector<sim::Printout> out;
        for (sim::Printout &p : sim::printouts())
            if (p.complete)
                out.push_back(std::move(p));
        return out;
    }
    void TearDown() override {
        sim::ped_clear_faults();
        // The transport is disconnected before the switch is deleted, so no frame can reach a dead
        // object. The pointer is then nulled, which makes the delete in the next startSwitch
        // harmless.
        purse::offsw::testing::setTransport(nullptr);
        delete theSwitch();
        theSwitch() = nullptr;
        cards.tearDown();
        ini_uninit();
    }
    // The arguments are BCD, so the year 23 is passed as 0x23. Minutes and seconds are fixed,
    // which is why the tests expect 10:30:45.
    static void setClock(unsigned char yy, unsigned char mm, unsigned char dd, unsigned char hh = 0x10) {
        const unsigned char clock[7] = {yy, mm, dd, hh, 0x30, 0x45, 0};
        ASSERT_EQ(0, sysSetTime(clock));
    }
    // May be called again after changing swCfg. The previous switch is deleted, so references
    // taken from sw() before the call are no longer valid.
    switchsim::epurse::Switch &startSwitch() {
        delete theSwitch();
        theSwitch() = new switchsim::epurse::Switch(swCfg);
        return *theSwitch();
    }
    switchsim::epurse::Switch &sw() { return *theSwitch(); }
    static int rows(const char *table) {
        return std::stoi(dbtest::queryText(std::string("SELECT count(*) FROM ") + table + ";"));
    }
    static std::string screen() {
        std::string out;
        // The newline between rows keeps a search from matching text that runs from the end of one
        // row into the next.
        for (const std::string &row : sim::screen_rows())
            out += row + "\n";
        return out;
    }
    // The card PIN typed at the prompt after the card wait.
    static void typePin(const std::string &digits) {
        // The card wait swallows this first key. Without it the first digit of the PIN would be
        // lost.
        sim::script_key(cardtest::kDroppedByTheWait);
        sim::script_digits(digits);
        sim::script_key(KEY_ENTER);
    }

    cardtest::Bench cards;
    switchsim::epurse::Config swCfg;
};

} // namespace logictest

#endif
