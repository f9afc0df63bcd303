// The serial link to the mini kiosk on port 0: opening the port, polling it,
// reading one request frame and splitting its items, writing one reply frame.
// What a request does is the command handlers' business; this only moves
// frames.
//
// The two directions have different frame forms:
//   kiosk to terminal  ':' 'P' 'K' command(2) L(3 decimal) data(L) ... LF
//                      data = items: tag(2) V(3 decimal) value(V)
//                      nothing after the data is examined;
//   terminal to kiosk  ':' 'K' 'P' command(2) N(2 hex) data(N) random(2 hex)
//                      CRC-8(2 hex) CR LF, N + 13 characters; the CRC starts
//                      from the CRC-8 of the link seed and covers the
//                      receiver through the data.
// The value frame the kiosk may send ("No") has the second form, sender 'K'.
//
// Main thread only: the frame records are shared statics.
#ifndef PAYTERM_KIOSK_MINIKIOSK_H
#define PAYTERM_KIOSK_MINIKIOSK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "modbus_packet.h"

class miniKiosk {
  public:
    enum KIOSKCOMMAND {
        KIOSK_PAYVALUEONLINE = 1,     // "On": online card payment, both ways
        KIOSK_VALUEPAYED = 2,         // "Kn": purse purchase stored
        KIOSK_SETTIME = 3,            // "Ti": the terminal's clock
        KIOSK_PRINTRECEIPT = 4,       // "Fr": bakery receipt printed
        KIOSK_PRINTREPORT = 5,        // "Gh": sales report printed
        KIOSK_PRINTPRODUCTSALE = 6,   // "Md": other-products receipt printed
        KIOSK_PRINTLASTRECEIPT = 7,   // "Fb": last sale printed
        KIOSK_PRINTCARDBALANCE = 8,   // "MK": bread-card balance printed
        KIOSK_PRINTALLUSERSSALE = 9,  // "PK": all users' payments printed
        KIOSK_RECEIVEDAMOUNT = 10,    // "Ra"
        KIOSK_CARDUID = 11,           // "Cn": number of a presented purse card
        KIOSK_SENDUIDOK = 12,         // "Ok" from the kiosk: card number acknowledged
        KIOSK_SHOWPASSENGERS = 13,    // "Sp" from the kiosk: passenger fares
        KIOSK_PAYVALUEOFFLINE = 14,   // "Of": offline purse payment, both ways
        KIOSK_ERROR = -1,             // read: frame longer than 268 characters
        KIOSK_TIMEOUT = -2,           // read: a 21st byte time-out within a frame
        KIOSK_VERIFYFAILED = -3,      // not returned by the request reader
        KIOSK_PARSEFAILED = -4,       // read: a length or item that is not whole
        KIOSK_SENDERERROR = -5,       // read: addresses other than 'P' 'K'
        KIOSK_DUPLICATECMD = -6,      // not returned by the request reader
        KIOSK_INVALIDCMD = -7,        // read: command letters not known
    };

    // Room of the reader's amount and card-number texts.
    static constexpr int KTextSize = 512;
    // Room of the value reader's text: 12 characters and a terminator.
    static constexpr int KValueSize = 13;
    // A passenger text keeps at most this many bytes (cut on a whole UTF-8
    // character).
    static constexpr std::size_t KPassengerMax = 99;
    // Passenger texts 0 to 4; the reader replaces those the frame carries.
    typedef std::array<std::string, 5> Passengers;

    miniKiosk();

    // Reads the link seed and opens serial port 0 with "115200,8,n,1". A
    // seed that is missing or not three printable characters leaves the port
    // closed (a line names the setting). True when open.
    bool openPort();
    bool closePort();
    // True exactly while received bytes wait on the port.
    bool isDataAvailable();

    // Builds one terminal-to-kiosk frame of `command` with the data text (up
    // to its first NUL, at most 255 characters) and writes it: exactly the
    // frame built, whatever `length` says. True when written; true without
    // writing for the commands that send nothing ("Ok", "Sp", values without
    // letters); false when the frame cannot be built or the write failed.
    bool miniSendData(KIOSKCOMMAND command, const char *data, int length);

    // Reads one kiosk-to-terminal frame and splits its items. amount and
    // cardNo hold KTextSize characters, zeroed by the caller; the lengths
    // start at 0. Returns the command, or a read error; on an error nothing
    // of the frame is handed out.
    int miniGetData(char *amount, int &amountLen, char *cardNo, int &cardNoLen, Passengers &passengers);

    // Reads one value frame ("No", sender 'K'): 0 with the data (at most 12
    // characters and a terminator, KValueSize) in value and its length; -10
    // after 21 byte time-outs, -500 for a frame longer than 268 characters,
    // -2 a frame whose form or CRC fails, -3 one that cannot be taken apart
    // or whose data is longer than 12 characters, -4 a sender other than 'K'
    // (or a receiver other than 'P'), -5 another command, -6 the random byte
    // of the last value accepted. Only 0 moves lastRandomCode.
    int miniGetValue(char *value, int &length);

    // The random byte of the last value frame accepted; -1 at first.
    int32_t lastRandomCode;

    // The link seed in use (empty until openPort found one).
    static const char *linkSeed() { return iv; }

  private:
    static modbus::Packet sendpacket;
    static modbus::Packet recpacket;
    static char iv[modbus::KSeedCapacity];
};

namespace kiosklink {

// The two letters of a command as the terminal sends it; null for the
// commands that send nothing.
const char *commandLetters(int command);

// A text for the terminal's output: every "ID" item's value (tag, three
// digits, value) shown with all but its last 4 characters as '*'; other
// bytes that are not printable as '.'.
std::string echoText(const char *text, std::size_t length);
// A card UID for the terminal's output: all but its last 4 characters '*'.
std::string maskedUid(const char *uid, std::size_t length);

// Cuts a UTF-8 text to at most `max` bytes, never inside a character.
std::string cutUtf8(const char *text, std::size_t length, std::size_t max);

} // namespace kiosklink

#endif
