/*
 * Puts the terminal's own state on paper: address, version, identity, connection, network
 * addresses and the outcome of management steps. The entry points call
 * helper_loadConfigInformation before they print anything, then add lines to a page and hand it
 * over with printerStart. A local Dfb::PrintJob spans the printing, so an early return also ends
 * its life. The print language, read from GlobalDefinitions::curLangPrint or through
 * persianPrint(), selects the texts and the address field, while an EnglishFont object covers the
 * lines printed within its scope. The two received notices share one frame, notice(), and differ
 * in the lambda that supplies their lines.
 */
#include "terminalprintouts.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "connectionconfig.h"
#include "iso8583.h"
#include "pos_net.h"
#include "pos_sys.h"
#include "print_texts.h"
#include "private/receipt_lines.h"
#include "purseconfig.h"
#include "receiptframe.h"
#include "taskdisplay.h"
#include "tools.h"

using Dfb::NewPrinter;
using namespace receipt;

namespace {

// Passed to both PurseConfig and ConnectionConfig, so the address, ids and connection details of a
// printout are read under the same row number.
constexpr unsigned kCardHostRow = 2;
constexpr const char *kAddressEn = "Address";
// The Ethernet port of the terminal's network settings.
constexpr int kEthernet = 0;

// The labels of the configuration printout: English for the English print
// language, Persian otherwise (Arabic included).
struct Labels {
    // labels() fills these by position in two separate lists. They share one type, so the compiler
    // does not notice a swap: a field added or moved here needs the same change in both lists.
    const char *version, *configuration, *terminal, *merchant, *connection, *dialUp, *lan;
};

Labels labels() {
    if (GlobalDefinitions::curLangPrint == LangPrnt_English)
        return {"VERSION", "CONFIGURATION", "TERMINAL", "MERCHANT", "CONNECTION TYPE", "HDLC",
                "LAN"};
    return {print_texts::kVersionWord,        print_texts::kTerminalSettingsWord,
            print_texts::kTerminalIdWord,     print_texts::kCustomerIdWord,
            print_texts::kConnectionTypeWord, print_texts::kDialUpWord,
            print_texts::kLanWord};
}

// A UTF-8 label at the right and its value at the left, one line.
void pairUtf8(const char *label, const char *value) {
    NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", label);
    // uPrinterLn has already ended the label's line; stepping back up is what places the value
    // beside the label instead of below it.
    NewPrinter::printerGoUp();
    NewPrinter::uPrinterLn(DSTF_LEFT, "%s", value);
}

// The address lines by print language; `arabicAt` places the Arabic
// address label.
void addressLines(const PurseConfig &config, DFBSurfaceTextFlags arabicAt) {
    switch (GlobalDefinitions::curLangPrint) {
    case LangPrnt_English: {
        // The braces of this case bound the font object's life to the two address lines; they also
        // keep the later case labels from jumping over its initialisation, which C++ forbids.
        EnglishFont english;
        NewPrinter::printerTXT(DSTF_LEFT, "%s", kAddressEn);
        NewPrinter::printerTXT(DSTF_LEFT, "%s", field(config.mAddress_En).c_str());
        break;
    }
    // Arabic has a label of its own but prints the same mAddress_En as English. The default
    // branch, which takes Persian and any other language value, is the one that prints mAddress.
    case LangPrnt_Arabic:
        NewPrinter::printerTXT(arabicAt, "%s", print_texts::address_txt_Arb);
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s", field(config.mAddress_En).c_str());
        break;
    default:
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", print_texts::address_txt_Fa);
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", field(config.mAddress).c_str());
        break;
    }
}

// An IPv4 address text of the network settings as "%u.%u.%u.%u" of its own
// four octets (first octet first) in 16 bytes; "" when it is none.
std::string octets(const char *text, size_t size) {
    // The settings field may be filled to its last byte without a terminator, so the length is
    // bounded by the field size; the std::string then gives inet_pton the terminated text it
    // needs.
    const std::string dotted(text, strnlen(text, size));
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return "";
    const auto *b = reinterpret_cast<const unsigned char *>(&a.s_addr);
    char out[16];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return out;
}

// The connection-type line: the label, and on its line the kind with its
// details below; for another kind the label alone, so that the lines after
// it never land on it.
void connectionLine(const ConnectionConfig &conn, const Labels &l) {
    NewPrinter::uPrinterLn(DSTF_LEFT, "%s", l.connection);
    if (conn.connectiontype == 1) {
        // The step up is taken only for a known kind, right before the text that shares the
        // label's line. A new kind needs the same pair of calls.
        NewPrinter::printerGoUp();
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", l.dialUp);
        NewPrinter::uPrinterLn(DSTF_LEFT, "PREFIX : %s", conn.prefix.c_str());
        NewPrinter::uPrinterLn(DSTF_LEFT, "PHONE1 NUMBER : %s", field(conn.phone1).c_str());
    } else if (conn.connectiontype == 2) {
        NewPrinter::printerGoUp();
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", l.lan);
        NewPrinter::uPrinterLn(DSTF_LEFT, "server IP: %s", field(conn.ip).c_str());
        NewPrinter::uPrinterLn(DSTF_LEFT, "server port: %d", static_cast<int>(conn.port1));
    }
}

void networkLines() {
    NET_IPV4_CONFIG net;
    // Zeroed first so that an address the call leaves unset reads as empty text; octets() then
    // returns "" and the label prints with nothing beside it.
    std::memset(&net, 0, sizeof net);
    // On failure the three lines are left out altogether, and the rest of the configuration
    // printout goes on.
    if (NetGetTCPIPCfg(kEthernet, &net) != 0)
        return;
    const struct {
        const char *label;
        std::string address;
    } lines[] = {{"Local IP", octets(net.ip, sizeof net.ip)},
                 {"Subnet Mask", octets(net.mask, sizeof net.mask)},
                 {"Gateway", octets(net.gateway, sizeof net.gateway)}};
    for (const auto &l : lines) {
        NewPrinter::printerTXT(DSTF_LEFT, "%s", l.label);
        NewPrinter::printerGoUp();
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", l.address.c_str());
    }
}

// The two notices: logo, merchant block, the notice's lines, footer.
template <class Lines> int32_t notice(bool withRule, Lines lines) {
    // The frame calls `lines` once, with the loaded row and true for Persian, so a notice has to
    // supply both language variants. It must not hand the page over itself, as that follows here.
    const PurseConfig config(kCardHostRow);
    helper_loadConfigInformation();
    Dfb::PrintJob job;
    NewPrinter::printerInit(0);
    const int32_t logo = NewPrinter::printerLogo(kLogo);
    // Nothing but the logo has been attempted at this point, and its result is the one failure a
    // caller gets to see; the results of the later hand-offs are not passed on.
    if (logo != 0)
        return logo;
    print_MerchantName();
    if (withRule) {
        NewPrinter::printerGap(5);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", fittingDashes(0).c_str());
        NewPrinter::printerGap(5);
    }
    if (persianPrint()) {
        lines(config, true);
        NewPrinter::printerStart();
    } else {
        EnglishFont english;
        lines(config, false);
        // Handed over while the EnglishFont object still exists, hence a printerStart in both
        // branches instead of one after them.
        NewPrinter::printerStart();
    }
    print_footer();
    NewPrinter::printerStart();
    return 0;
}

} // namespace

int32_t print_Receipt_Version() {
    Dfb::PrintJob job;
    const PurseConfig config(kCardHostRow);
    helper_loadConfigInformation();
    helper_loaddata();
    print_MerchantName();
    const char *version = Display_getVersionString();
    if (persianPrint()) {
        NewPrinter::printerTXT(DSTF_CENTER, "%s", print_texts::address_txt_Fa);
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s", field(config.mAddress).c_str());
        NewPrinter::printerGap(32);
        pairUtf8(print_texts::kVersionWord, version);
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", print_texts::kConfigurationWord);
        pairUtf8(print_texts::kTerminalIdWord, terminalID_inv);
        pairUtf8(print_texts::kCustomerIdWord, merchantID_inv);
        NewPrinter::printerStart();
    } else {
        EnglishFont english;
        NewPrinter::printerTXT(DSTF_CENTER, "%s", kAddressEn);
        NewPrinter::printerTXT(DSTF_LEFT, "%s", field(config.mAddress_En).c_str());
        NewPrinter::printerGap(32);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", "VERSION");
        NewPrinter::printerTXT(DSTF_CENTER, "%s", version);
        NewPrinter::printerTXT(DSTF_CENTER, "%s", "CONFIGURATION");
        NewPrinter::printerTXT(DSTF_LEFT, "TERMINAL : %s", terminalID_inv);
        NewPrinter::printerTXT(DSTF_LEFT, "MERCHANT : %s", merchantID_inv);
        NewPrinter::printerStart();
    }
    print_footer();
    // The page is empty: this only waits until the printer is idle.
    NewPrinter::printerStart();
    return 0;
}

int32_t print_Receipt_config() {
    const ConnectionConfig conn(kCardHostRow);
    const PurseConfig config(kCardHostRow);
    helper_loadConfigInformation();
    // The clock is read once, before printing, so the date and the time on the paper belong to the
    // same moment.
    DateTime now;
    std::memset(&now, 0, sizeof now);
    helper::Tools().getCurrentTime(&now);
    char serial[32];
    std::memset(serial, 0, sizeof serial);
    sysReadSN(serial);
    // Keeps the "%s" below inside the buffer even if the serial number takes up its full 32 bytes.
    serial[sizeof serial - 1] = '\0';

    Dfb::PrintJob job;
    const int32_t logo = NewPrinter::printerLogo(kLogo);
    if (logo != 0)
        return logo;
    print_MerchantName();
    addressLines(config, DSTF_CENTER);
    const bool active = config.mReceipt != 0;
    // Used for Arabic as well as English; only the font differs between those two cases.
    const char *copyEn = active ? "Merchant Receipt :  Active" : "Merchant Receipt :  Deactive";
    switch (GlobalDefinitions::curLangPrint) {
    case LangPrnt_English: {
        EnglishFont english;
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s", copyEn);
        break;
    }
    case LangPrnt_Arabic:
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s", copyEn);
        break;
    default:
        NewPrinter::uPrinterLn(DSTF_RIGHT, "%s",
                               active ? print_texts::kMerchantCopyOn : print_texts::kMerchantCopyOff);
        break;
    }
    int32_t result = 0;
    {
        // The rest in the English font whatever the language.
        EnglishFont english;
        const Labels l = labels();
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s : %s", l.version, Display_getVersionString());
        NewPrinter::uPrinterLn(DSTF_CENTER, "%s", l.configuration);
        // The clock counts years from 1380, so a stored 24 prints as 1404. uPrinter, unlike
        // uPrinterLn, leaves the line open, which lets the time follow at the left of the same
        // line. Neither is zero-padded: five past nine prints as 9:5:0.
        NewPrinter::uPrinter(DSTF_RIGHT, "%d/%d/%d ", static_cast<int>(now.year) + 1380,
                             static_cast<int>(now.month), static_cast<int>(now.day));
        NewPrinter::uPrinterLn(DSTF_LEFT, "%d:%d:%d", static_cast<int>(now.hour),
                               static_cast<int>(now.minute), static_cast<int>(now.second));
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s : %s", l.terminal, terminalID_inv);
        NewPrinter::uPrinterLn(DSTF_LEFT, "%s : %s", l.merchant, merchantID_inv);
        NewPrinter::uPrinterLn(DSTF_LEFT, "S/N: %s", serial);
        connectionLine(conn, l);
        networkLines();
        // Kept before the footer is printed, so the caller learns how the body fared whatever
        // happens to the footer. The printerInit after it starts the footer on a fresh page.
        result = NewPrinter::printerStart();
        NewPrinter::printerInit(0);
    }
    print_footer();
    return result;
}

int32_t print_Receipt_config_succes() {
    // The ids come from the configuration row that notice() loaded, not from terminalID_inv and
    // merchantID_inv as in the other printouts.
    return notice(true, [](const PurseConfig &config, bool persian) {
        // The ids as the row stores them, blanks included.
        if (persian) {
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", print_texts::kMerchantInfoLine1);
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", print_texts::kSuccessLine2);
            NewPrinter::uPrinterLn(DSTF_RIGHT, "%s : %s", print_texts::kTerminalIdWord,
                                   field(config.tid).c_str());
            NewPrinter::uPrinterLn(DSTF_RIGHT, "%s : %s", print_texts::kSellerIdWord,
                                   field(config.mid).c_str());
        } else {
            englishFitting(DSTF_LEFT, "Merchant Info received successfully");
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s : %s", "Terminal id", field(config.tid).c_str());
            NewPrinter::uPrinterLn(DSTF_LEFT, "%s : %s", "Merchant id", field(config.mid).c_str());
        }
    });
}

int32_t print_Receipt_doRegister() {
    // The row is ignored because this notice shows no ids; false leaves out the dashed rule under
    // the merchant block.
    return notice(false, [](const PurseConfig &, bool persian) {
        if (persian) {
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", print_texts::kKeysLine1);
            NewPrinter::uPrinterLn(DSTF_CENTER, "%s", print_texts::kSuccessLine2);
        } else {
            NewPrinter::printerTXT(DSTF_LEFT, "%s", "Key received successfully");
        }
    });
}

// Works in several pages, because printerInit sets the mode for a whole page: mode 1 for the
// failure line and the response code, mode 0 for the details between them. A page has to be handed
// over before the next printerInit.
int32_t print_Receipt_Getconfig(_ISO8583Packet_ *p) {
    std::printf("\r\n INSIDE print_Receipt_GetConfig(p) FUNCTION  \r\n");
    std::fflush(stdout);
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    const PurseConfig config(kCardHostRow);
    const ConnectionConfig conn(kCardHostRow);
    print_MerchantName();
    addressLines(config, DSTF_LEFT);
    NewPrinter::printerStart();

    // Created only after the address page is handed over, so that page keeps the fonts of the
    // print language; from here to the return the texts are English.
    EnglishFont english;
    NewPrinter::printerInit(1);
    NewPrinter::printerGap(32);
    NewPrinter::uPrinterLn(DSTF_CENTER, "%s", "Getting Configuration Failed");
    NewPrinter::printerGap(32);
    NewPrinter::printerStart();

    NewPrinter::printerInit(0);
    NewPrinter::printerGap(32);
    NewPrinter::printerTXT(DSTF_LEFT, "%s", "Terminal ID ");
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", terminalID_inv);
    NewPrinter::printerTXT(DSTF_LEFT, "%s", "Merchant ID ");
    NewPrinter::printerTXT(DSTF_RIGHT, "%s", merchantID_inv);
    NewPrinter::printerGap(32);
    NewPrinter::printerTXT(DSTF_LEFT, "%s", "Connection type");
    NewPrinter::printerGoUp();
    // Another connection type prints no kind, leaving the label alone.
    if (conn.connectiontype == 1 || conn.connectiontype == 2)
        NewPrinter::printerTXT(DSTF_RIGHT, "%s", conn.connectiontype == 1 ? " PSTN " : " LAN ");
    NewPrinter::printerGap(32);
    pairRtl(currentdate, currenttime);
    NewPrinter::printerStart();

    NewPrinter::printerInit(1);
    // Without a record the code prints as 0, which on paper looks the same as a reply whose code
    // is 0.
    NewPrinter::uPrinterLn(DSTF_CENTER, "Reponse Code : %d", p != nullptr ? p->response_code : 0);
    NewPrinter::printerStart();
    NewPrinter::printerInit(0);
    // A page holding nothing but a gap, which feeds blank paper after the response code.
    NewPrinter::printerGap(120);
    NewPrinter::printerStart();
    return 0;
}

// The parameter serves only to tell this overload from print_Receipt_config(), the full
// configuration printout; a null pointer is therefore fine.
int32_t print_Receipt_config(_ISO8583Packet_ *p) {
    (void)p;
    Dfb::PrintJob job;
    helper_loadConfigInformation();
    NewPrinter::printerInit(1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", print_texts::peikarbandi_txt);
    pairRtl(print_texts::shomare_paiane_txt, terminalID_inv);
    pairRtl(print_texts::shomare_forushgah_txt, merchantID_inv);
    pairRtl(currentdate, currenttime);
    NewPrinter::printerLine(-1, -1);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", print_texts::glenvo_txt);
    NewPrinter::printerGap(30);
    NewPrinter::printerTXT(DSTF_CENTER, "%s", fittingDashes(0).c_str());
    NewPrinter::printerGap(60);
    NewPrinter::printerStart();
    // Puts the page mode back to 0 after the mode 1 notice, so that what is printed next does not
    // inherit it.
    NewPrinter::printerInit(0);
    return 0;
}
